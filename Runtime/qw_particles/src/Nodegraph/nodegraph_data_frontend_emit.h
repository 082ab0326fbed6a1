// Node emission: the walk that turns the nodes of one graph scope into
// syntax-tree statements, and the dispatch from node class to the code that
// emits each node family.
//
// The walk (_EmitASTNodesInScope) prepares every node (its name prefix, its
// fence identifier, its source location, its statistics counter), handles
// inactive nodes as wires, checks the pin counts of the dispatch row, then
// calls the row's emitter. Emitters see one SNodeEmission and answer:
//   true   the node is emitted, or skipped with a warning or an error in the
//          context's message stream (its output pins then stay unbound);
//   false  the walk fails at once (an allocation, a syntax-tree node that
//          cannot be made, a binding or declaration that cannot be recorded).
// Errors in the stream never stop the walk: the caller decides afterwards.
//
// Template nodes open child scopes. The walk keeps them on a stack of its
// own, on the heap, and finishes a template (binding its outputs, merging the
// child back) when its scope ends; nesting therefore costs no native stack.
//
// The dispatch table is ordered: the first row whose class the node is (or
// derives from) decides; a node of no row is skipped silently. Rows only
// grow: a family fills its emitters in its own source file.
//
// Families and their files:
//   walk, pass-through, event start, layer     nodegraph_data_frontend_emit.cpp
//   templates and exports                      nodegraph_data_frontend_emit_template.cpp
//   simulation interfaces                      nodegraph_data_frontend_emit_interface.cpp
//   maths, type and transform                  nodegraph_data_frontend_emit_maths.cpp
//   static, control, script and debug          nodegraph_data_frontend_emit_control.cpp
//   samplers and attributes                    nodegraph_data_frontend_emit_samplers.cpp
//   spatial layers                             nodegraph_data_frontend_emit_spatial.cpp
//   events and portals                         nodegraph_data_frontend_emit_events.cpp
//   renderers                                  nodegraph_data_frontend_emit_renderers.cpp
#pragma once

#include "ps_nodegraph_frontend_context.h"
#include "ps_nodegraph_build_records.h"
#include "ps_samplers_resource_desc.h"

namespace Flarewisp
{
	class CParticleNode;
	class CParticleNodeTemplate;
	class CParticleNodeTemplateExport;
	class CParticleNodeGraph;
	struct SSimulationInterfaceDefinition;

	// Emits every node of `nodes` into the context's scope; `scopePrefix` (may
	// be null) starts every node prefix ("%s%d_" with the node's position).
	bool	_EmitASTNodesInScope(SASTGenerationContext &context, const TMemoryView<const CParticleNode*> &nodes, CString scopePrefix);

	namespace Nodegraph
	{
		// One node on its way through the walk.
		struct SNodeEmission
		{
			SASTGenerationContext		&m_Context;
			const CParticleNode			*m_Node;
			// The node's location: node flag with an invalid pin index, the node
			// as only origin, the node's fence identifier.
			const SCompilerLocation		&m_Location;
			u32							m_FenceId;
			// Position of the node in its scope's list.
			u32							m_Position;
			// Template nodes with the auto-entry-point flag met so far in this
			// call of the walk, and the first of them.
			u32							*m_AutoEntrypointCount;
			const CParticleNode			*const *m_NodesOfScope;
			u32							m_NodeCountOfScope;
			// The prefix the walk was given (empty for none).
			const CString				*m_ScopePrefix;
		};

		typedef bool	(*FEmitNode)(SNodeEmission &emission);
		typedef bool	(*FIsNodeOf)(const CParticleNode *node);
		// The pin counts a node must have when they follow its fields (a
		// dimension, a case count), in 64 bits so that no stored count wraps.
		typedef void	(*FExpectedPins)(const CParticleNode *node, u64 &inputs, u64 &outputs);

		enum EPinRule : u8
		{
			PinRule_Any = 0,		// the emitter checks, or nothing is required
			PinRule_Exact,			// exactly m_Min
			PinRule_AtLeast,		// m_Min or more
			PinRule_Range,			// m_Min to m_Max
			PinRule_Computed,		// exactly what m_Expected gives
		};

		struct SPinCount
		{
			EPinRule	m_Rule;
			u32			m_Min;
			u32			m_Max;
		};

		enum EPinMessage : u8
		{
			PinMessage_InputOutput = 0,		// 305 "'%s' node: incorrect number of input/output pins"
			PinMessage_OutputOnly,			// 305 "'%s' node: incorrect number of output pins"
		};

		struct SNodeEmitter
		{
			FIsNodeOf		m_IsNodeOf;
			// The name the pin-count message gives the node.
			const char		*m_DisplayName;
			// The statistics counter the node adds 1 to; null for none.
			s32 SFrontendStats::*m_Counter;
			SPinCount		m_Inputs;
			SPinCount		m_Outputs;
			FExpectedPins	m_Expected;
			EPinMessage		m_PinMessage;
			FEmitNode		m_Emit;
		};

		template<typename _Class>
		bool	IsNodeOf(const CParticleNode *node) { return HBO::Cast<_Class>(node) != nullptr; }

		// The dispatch rows, in test order.
		TMemoryView<const SNodeEmitter>	NodeEmitters();
		// The row that decides for `node`, or null.
		const SNodeEmitter	*FindNodeEmitter(const CParticleNode *node);
		// Whether the node's pins satisfy the row (reports nothing).
		bool	PinCountsMatch(const SNodeEmitter &emitter, const CParticleNode *node);

		// Message helpers: the location of the node being emitted, or of one of
		// its pins.
		void	NodeError(SNodeEmission &emission, u32 code, const char *format, ...);
		void	NodeWarning(SNodeEmission &emission, u32 code, const char *format, ...);
		void	NodeInfo(SNodeEmission &emission, u32 code, const char *format, ...);
		// A pin's location with the node's words (the node's own without a pin).
		void	PinLocation(SCompilerLocation &out, const SNodeEmission &emission, const CParticleNodePinAbstract *pin);
		// 305 "'%s' node: incorrect number of input/output pins".
		void	ReportPinCountMismatch(SNodeEmission &emission, const char *displayName);

		// The answer of a family that this build does not hold yet: error 399
		// "'%s' node: node kind not supported by this build" (the class's
		// title); the node is skipped.
		static constexpr u32	kUnsupportedNodeCode = 399;
		bool	ReportUnsupportedNode(SNodeEmission &emission);

		// Event threads and spatial payloads through a wire (inactive and
		// pass-through nodes): continue the records that end at the pins
		// feeding `input` with `output`. False when nothing was continued.
		// `failed` is set when a record could not be stored.
		bool	ContinueSpatialPayload(SASTGenerationContext &context, const CParticleNodePinIn *input, const CParticleNodePinOut *output, bool &failed);
		bool	ContinueEventThreads(SASTGenerationContext &context, const CParticleNodePinIn *input, const CParticleNodePinOut *output, bool &failed);

		// ---- walk, pass-through, event start, layer, annotation
		bool	EmitPassThroughNode(SNodeEmission &emission);
		bool	EmitEventStartNode(SNodeEmission &emission);
		bool	EmitLayerNode(SNodeEmission &emission);
		bool	EmitAnnotationNode(SNodeEmission &emission);
		bool	EmitInactiveNode(SNodeEmission &emission);

		// ---- templates and exports
		bool	EmitTemplateNode(SNodeEmission &emission);
		bool	EmitTemplateExportNode(SNodeEmission &emission);
		// Child scopes (nodegraph_data_frontend_child_scope.cpp).
		// Emits the nodes of `graph` into `child` (a context made by InitChild
		// of `parent`) in dependency order, under the parent's node prefix, then
		// completes it (CompleteChildScope). False when the run fails.
		bool	RunChildScope(SASTGenerationContext &parent, const CParticleNode *owner, const CParticleNodeGraph *graph, SASTGenerationContext &child);
		// Where the child's statements, messages and sampler declarations
		// stood before its run: what comes after is the run's.
		struct SChildScopeMarks
		{
			u32		m_Statements = 0;
			u32		m_Messages = 0;
			u32		m_Samplers = 0;
		};
		SChildScopeMarks	MarkChildScope(const SASTGenerationContext &child);
		// After a run that succeeded: tags `owner` onto what the run produced
		// (statements, payload and spatial-payload expressions, sampler
		// declarations, messages), then moves its pending records into the
		// parent (MoveChildPendingRecords). False when out of memory.
		bool	CompleteChildScope(SASTGenerationContext &parent, SASTGenerationContext &child, const CParticleNode *owner, const SChildScopeMarks &marks);
		// Hands the parent what a finished child scope leaves pending: the
		// spatial payloads an insertion completed and the portal events with
		// copies of their payload chains (tagged with `owner`). False when a
		// record cannot be stored.
		bool	MoveChildPendingRecords(SASTGenerationContext &parent, SASTGenerationContext &child, const CParticleNode *owner);
		// The graph's sink nodes and everything upstream, in dependency order.
		bool	OrderScopeNodes(const CParticleNodeGraph *graph, TArray<CParticleNode*> &ordered);
		// Template expansion in steps, for the walk, which keeps nested scopes
		// on a stack of its own (templates nest 64 deep; worker stacks are
		// 64 KiB):
		// - Begin checks the template node and makes its child context (inputs
		//   and requested outputs filled; the event threads and spatial
		//   payloads wired into the node copied into the child's records);
		//   `outChild` stays null when the node is done without expansion
		//   (skipped, or bound to an interface);
		// - the child's graph is emitted (OrderScopeNodes gives its nodes) and
		//   completed (CompleteChildScope);
		// - Finish binds the template's outputs (values, and the threads and
		//   payloads the child's output exports continue) and merges and frees
		//   the child, whatever the run gave.
		bool	BeginTemplateExpansion(SNodeEmission &emission, SASTGenerationContext *&outChild);
		bool	FinishTemplateExpansion(SNodeEmission &emission, SASTGenerationContext *child, bool childSucceeded);

		// ---- simulation interfaces
		// Error 300 (a connected node) or warning 1300.
		void	ReportUnresolvedTemplate(SASTGenerationContext &context, const CParticleNodeTemplate *node);
		// Validates an interface graph and the templates nested in it;
		// messages name the nodes on the way.
		void	CheckSimulationInterface(SASTGenerationContext &context, const CParticleNodeTemplate *node);
		// Replaces the expansion of `node` by one call of `definition`; false
		// when the binding fails (the caller then expands the template).
		bool	BindSimulationInterface(SASTGenerationContext &context, const SSimulationInterfaceDefinition &definition,
										const CParticleNodeTemplate *node, const CParticleNodeGraph *graph, u32 fenceId);
		// "[%c,%c%c%c]" of a coordinate meta word.
		CString	PrintCoordinateMeta(u32 metaWord);

		// ---- maths, type and transform
		bool	EmitTransformNode(SNodeEmission &emission);
		bool	EmitConstantNode(SNodeEmission &emission);
		bool	EmitConstructorNode(SNodeEmission &emission);
		bool	EmitSplitterNode(SNodeEmission &emission);
		bool	EmitSwizzleNode(SNodeEmission &emission);
		bool	EmitPermuteNode(SNodeEmission &emission);
		bool	EmitTypeCastNode(SNodeEmission &emission);
		bool	EmitReinterpretNode(SNodeEmission &emission);
		bool	EmitArithmeticNode(SNodeEmission &emission);
		bool	EmitCompareNode(SNodeEmission &emission);
		bool	EmitMathFunction1Node(SNodeEmission &emission);
		bool	EmitMathFunction2Node(SNodeEmission &emission);
		bool	EmitMathFunction3Node(SNodeEmission &emission);
		bool	EmitIfNode(SNodeEmission &emission);
		bool	EmitPickNode(SNodeEmission &emission);
		bool	EmitSwitchNode(SNodeEmission &emission);
		bool	EmitMathWaveformNode(SNodeEmission &emission);

		// ---- static, control, script and debug
		bool	EmitDiscretizationPointNode(SNodeEmission &emission);
		bool	EmitEvaluateAtSpawnNode(SNodeEmission &emission);
		bool	EmitAssignNode(SNodeEmission &emission);
		bool	EmitDisableOptimizationsNode(SNodeEmission &emission);
		bool	EmitCompilerIntrospectionNode(SNodeEmission &emission);
		bool	EmitStaticTypeIfNode(SNodeEmission &emission);
		bool	EmitStaticBuildTagIfNode(SNodeEmission &emission);
		bool	EmitStaticTestNode(SNodeEmission &emission);
		bool	EmitSetLifeNode(SNodeEmission &emission);
		bool	EmitScriptNode(SNodeEmission &emission);
		bool	EmitPartialDerivativeNode(SNodeEmission &emission);
		bool	EmitIntegrateNode(SNodeEmission &emission);
		bool	EmitDebugCheckNode(SNodeEmission &emission);

		// ---- samplers and attributes
		struct SSamplerDesc
		{
			u32							m_Kind = 0;			// 14 "dataCurve" .. 23 "dataEventStream"
			CString						m_Path;
			const CParticleNode			*m_Node = nullptr;	// the sampler-data node, or null
			TRefPtr<CResourceDescriptor>	m_Key;			// shares one entry between equal keys
			CStringLocalized			m_Text0;
			CStringLocalized			m_Text1;
		};
		// The symbol naming the sampler ("__sampler_%d" when anonymous, else
		// the name id's text); null when the entry or the symbol cannot be made.
		CCompilerASTNodeSymbolName	*EmitSampler(SASTGenerationContext &context, const SCompilerLocation &location,
												 const SSamplerDesc &desc, bool anonymous, CStringId name);
		// The declaration record of an exported property: its presentation,
		// its value range and default (16 bytes each: four floats or ints; a
		// bool export's default is its four stored bytes widened to words, its
		// min and max are left as they were) and its location, whose meta word
		// is the export's coordinate meta word.
		struct SExportDeclaration
		{
			u32							m_Semantic = 0;			// an orientation is a 3D coordinate
			u8							m_HasMin = 0;
			u8							m_HasMax = 0;
			u8							m_UseSlider = 0;
			u8							m_SingleSelect = 0;
			u8							m_MultiSelect = 0;
			u8							m_Private = 0;
			CStringLocalized			m_Description;
			CStringLocalized			m_Category;
			TArray<CString>				m_EnumList;			// empty when it cannot be copied
			u32							m_Min[4] = {};
			u32							m_Max[4] = {};
			u32							m_Default[4] = {};
			SCompilerLocation			m_Location;
		};
		void	FillExportDeclaration(const SCompilerLocation &location, SExportDeclaration &out, const CParticleNodeTemplateExport *exportNode);
		// The value of an attribute export ("__a_" and the exported name): a
		// value attribute or an attribute sampler declared in the layer's
		// output. False fails the walk; `outValue` stays null when the export
		// was skipped with a message.
		bool	EmitAttributeExport(SNodeEmission &emission, const CParticleNodeTemplateExport *exportNode, CCompilerASTNode *&outValue);
		bool	EmitSamplerDataNode(SNodeEmission &emission);

		// ---- spatial layers, events, portals and renderers
		bool	EmitSpatialLayerNode(SNodeEmission &emission);
		bool	EmitSpatialInsertNode(SNodeEmission &emission);
		bool	EmitSpatialPayloadAppendNode(SNodeEmission &emission);
		bool	EmitSpatialQueryNode(SNodeEmission &emission);
		bool	EmitEventNode(SNodeEmission &emission);
		bool	EmitEventPortalNode(SNodeEmission &emission);
		bool	EmitRendererNode(SNodeEmission &emission);
	}
}
