// Node emission: the walk over one scope's nodes, the dispatch table, and the
// nodes the walk emits itself (inactive nodes, pass-through, event start,
// layer and annotation nodes).
#include "nodegraph_data_frontend_emit.h"

#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_compiler.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_flow.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_math_functions.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_nodegraph_nodes_swizzle.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_nodes_type_cast.h"
#include "ps_nodegraph_nodes_vector.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_static_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_samplers.h"

#include "kr_assert.h"
#include "kr_mem.h"

#include <atomic>
#include <cstdarg>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Pin counts that follow the node's fields.
			void	ConstructorPins(const CParticleNode *node, u64 &inputs, u64 &outputs)
			{
				// The expected count follows the field: a dimension of 3 asks for three inputs and
				// one output.
				inputs = static_cast<const CParticleNodeConstructor*>(node)->m_Dimension;
				outputs = 1;
			}
			void	SplitterPins(const CParticleNode *node, u64 &inputs, u64 &outputs)
			{
				inputs = 1;
				outputs = static_cast<const CParticleNodeSplitter*>(node)->m_Dimension;
			}
			void	PickPins(const CParticleNode *node, u64 &inputs, u64 &outputs)
			{
				// Two pins for each input counted by the field, plus two more: a count of 3
				// expects 8. The widening comes before the doubling, so the product cannot wrap in
				// 32 bits.
				inputs = 2 * u64(static_cast<const CParticleNodePick*>(node)->m_InputCount) + 2;
				outputs = 1;
			}
			void	SwitchPins(const CParticleNode *node, u64 &inputs, u64 &outputs)
			{
				// Both sides have one pin more than m_OutputCount: a value of 3 expects 4 inputs
				// and 4 outputs.
				inputs = u64(static_cast<const CParticleNodeSwitch*>(node)->m_OutputCount) + 1;
				outputs = inputs;
			}

			// This rule switches off the count check and, through RequiredPins, the check for null
			// pins too. An emitter whose row uses it has to test its pins itself.
			constexpr SPinCount	kAny = { PinRule_Any, 0, 0 };
			constexpr SPinCount	Exactly(u32 n) { return { PinRule_Exact, n, n }; }
			// The upper bound is not read for this rule, so its 0 sets no limit.
			constexpr SPinCount	AtLeast(u32 n) { return { PinRule_AtLeast, n, 0 }; }
			constexpr SPinCount	Between(u32 a, u32 b) { return { PinRule_Range, a, b }; }
			// The numbers come from the row's pin-count function, so a row with this rule needs
			// one: without it both expected counts are 0.
			constexpr SPinCount	kComputed = { PinRule_Computed, 0, 0 };

			typedef SFrontendStats	S;

			// The dispatch table. The first row whose test accepts a node is used, so where a node
			// passes more than one test the more specific row has to stand above the general one.
			// A row without a counter leaves its kind out of the per-kind statistics, and the pin
			// rules are checked before the emit function is called.
			const SNodeEmitter	kEmitters[] =
			{
				// Templates count themselves once they are known not to recurse.
				{ &IsNodeOf<CParticleNodeTemplate>, "Template", nullptr, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitTemplateNode },
				{ &IsNodeOf<CParticleNodeTemplateExport>, "ExportInput", nullptr, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitTemplateExportNode },
				{ &IsNodeOf<CParticleNodePassThrough>, "Passthrough", &S::m_PassthroughNodes, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitPassThroughNode },
				{ &IsNodeOf<CParticleNodeDiscretizationPoint>, "Discretization", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitDiscretizationPointNode },
				{ &IsNodeOf<CParticleNodeEvaluateAtSpawn>, "DuplicateAtSpawn", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitEvaluateAtSpawnNode },
				{ &IsNodeOf<CParticleNodeAssign>, "Assign", nullptr, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitAssignNode },
				{ &IsNodeOf<CParticleNodeDisableOptimizations>, "DisableOptimizations", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitDisableOptimizationsNode },
				{ &IsNodeOf<CParticleNodeCompilerIntrospection>, "CompilerIntrospection", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitCompilerIntrospectionNode },
				{ &IsNodeOf<CParticleNodeTransform>, "Transform", &S::m_TransformNodes, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitTransformNode },
				{ &IsNodeOf<CParticleNodeTransformOrientation>, "Transform", &S::m_TransformNodes, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitTransformNode },
				{ &IsNodeOf<CParticleNodeConstant>, "Constant", &S::m_ConstantNodes, kAny, Exactly(1), nullptr, PinMessage_OutputOnly, &EmitConstantNode },
				{ &IsNodeOf<CParticleNodeConstructor>, "Construct", nullptr, kComputed, kComputed, &ConstructorPins, PinMessage_InputOutput, &EmitConstructorNode },
				{ &IsNodeOf<CParticleNodeSplitter>, "Split", nullptr, kComputed, kComputed, &SplitterPins, PinMessage_InputOutput, &EmitSplitterNode },
				{ &IsNodeOf<CParticleNodeSwizzle>, "Swizzle", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitSwizzleNode },
				{ &IsNodeOf<CParticleNodePermute>, "Permute", nullptr, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitPermuteNode },
				{ &IsNodeOf<CParticleNodeTypeCast>, "Cast", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitTypeCastNode },
				{ &IsNodeOf<CParticleNodeReinterpret>, "Reinterpret", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitReinterpretNode },
				{ &IsNodeOf<CParticleNodeArithmetic>, "Arithmetic", &S::m_ArithmeticNodes, AtLeast(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitArithmeticNode },
				{ &IsNodeOf<CParticleNodeCompare>, "Compare", &S::m_CompareNodes, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitCompareNode },
				{ &IsNodeOf<CParticleNodeMathFunction1>, "MathFunction1", &S::m_MathFunctionNodes, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitMathFunction1Node },
				{ &IsNodeOf<CParticleNodeMathFunction2>, "MathFunction2", &S::m_MathFunctionNodes, AtLeast(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitMathFunction2Node },
				{ &IsNodeOf<CParticleNodeMathFunction3>, "MathFunction3", &S::m_MathFunctionNodes, Exactly(3), Exactly(1), nullptr, PinMessage_InputOutput, &EmitMathFunction3Node },
				{ &IsNodeOf<CParticleNodeIf>, "If", &S::m_MathFunctionNodes, Exactly(3), Exactly(1), nullptr, PinMessage_InputOutput, &EmitIfNode },
				{ &IsNodeOf<CParticleNodePick>, "Pick", &S::m_MathFunctionNodes, kComputed, kComputed, &PickPins, PinMessage_InputOutput, &EmitPickNode },
				{ &IsNodeOf<CParticleNodeSwitch>, "Switch", &S::m_MathFunctionNodes, kComputed, kComputed, &SwitchPins, PinMessage_InputOutput, &EmitSwitchNode },
				// A waveform shares the single-argument functions' display name.
				{ &IsNodeOf<CParticleNodeMathWaveform>, "MathFunction1", &S::m_MathFunctionNodes, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitMathWaveformNode },
				{ &IsNodeOf<CParticleNodeStaticTypeIf>, "StaticTypeSwitch", nullptr, Exactly(3), Exactly(1), nullptr, PinMessage_InputOutput, &EmitStaticTypeIfNode },
				{ &IsNodeOf<CParticleNodeStaticBuildTagIf>, "StaticBuildTagSwitch", nullptr, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitStaticBuildTagIfNode },
				{ &IsNodeOf<CParticleNodeStaticTest>, "StaticTest", nullptr, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitStaticTestNode },
				{ &IsNodeOf<CParticleNodeSetLife>, "SetLife", nullptr, Exactly(1), Exactly(0), nullptr, PinMessage_InputOutput, &EmitSetLifeNode },
				{ &IsNodeOf<CParticleNodeScript>, "Script", &S::m_ScriptNodes, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitScriptNode },
				{ &IsNodeOf<CParticleNodeSamplerData>, "SamplerData", &S::m_SamplerDataNodes, Exactly(0), Exactly(1), nullptr, PinMessage_InputOutput, &EmitSamplerDataNode },
				{ &IsNodeOf<CParticleNodeSpatialLayer>, "SpatialLayer", &S::m_SpatialLayerNodes, kAny, Exactly(1), nullptr, PinMessage_InputOutput, &EmitSpatialLayerNode },
				{ &IsNodeOf<CParticleNodeSpatialInsert>, "SpatialInsert", &S::m_SpatialLayerNodes, Exactly(3), Exactly(0), nullptr, PinMessage_InputOutput, &EmitSpatialInsertNode },
				{ &IsNodeOf<CParticleNodeSpatialPayloadAppend>, "EventPayloadAppend", &S::m_EventNodes, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitSpatialPayloadAppendNode },
				{ &IsNodeOf<CParticleNodeSpatialQuery>, "SpatialQuery", &S::m_SpatialLayerNodes, Between(2, 6), Between(2, 3), nullptr, PinMessage_InputOutput, &EmitSpatialQueryNode },
				{ &IsNodeOf<CParticleNodePartialDerivative>, "PartialDerivative", &S::m_PartialDerivativeNodes, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitPartialDerivativeNode },
				{ &IsNodeOf<CParticleNodeIntegrate>, "Integral", &S::m_IntegralNodes, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitIntegrateNode },
				{ &IsNodeOf<CParticleNodeEventTrigger>, "EventTrigger", &S::m_EventNodes, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeEventGenerator>, "EventGenerator", &S::m_EventNodes, Exactly(5), Exactly(2), nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeEventParent>, "EventParent", &S::m_EventNodes, Exactly(0), Exactly(1), nullptr, PinMessage_InputOutput, &EmitEventNode },
				// Interpolating appends check their own counts (they follow the interpolation).
				{ &IsNodeOf<CParticleNodeEventPayloadAppendInterp>, "EventPayloadAppend", &S::m_EventNodes, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeEventPayloadAppend>, "EventPayloadAppend", &S::m_EventNodes, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeEventPayloadExtractBase>, "EventPayloadExtract", &S::m_EventNodes, Exactly(2), Between(3, 6), nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeEventPayloadClear>, "EventPayloadClear", &S::m_EventNodes, Exactly(1), Exactly(1), nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeEventPayloadCopy>, "EventPayloadForward", &S::m_EventNodes, Exactly(2), Exactly(1), nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeStreamEventGenerator>, "StreamEventGenerator", &S::m_EventNodes, Exactly(4), Exactly(2), nullptr, PinMessage_InputOutput, &EmitEventNode },
				{ &IsNodeOf<CParticleNodeDebugCheck>, "EventDebugCheck", &S::m_DebugNodes, Exactly(1), Exactly(0), nullptr, PinMessage_InputOutput, &EmitDebugCheckNode },
				{ &IsNodeOf<CParticleNodeAnnotation>, "Annotation", nullptr, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitAnnotationNode },
				{ &IsNodeOf<CParticleNodeEventStart>, "EventStart", nullptr, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitEventStartNode },
				{ &IsNodeOf<CParticleNodeLayer>, "Layer", nullptr, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitLayerNode },
				{ &IsNodeOf<CParticleNodeEventGraphPortal>, "EventGraphPortal", nullptr, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitEventPortalNode },
				// Renderers are counted and checked by their own compilation.
				{ &IsNodeOf<CParticleNodeRendererBase>, "Renderer", nullptr, kAny, kAny, nullptr, PinMessage_InputOutput, &EmitRendererNode },
			};

			// The computed count matters to PinRule_Computed only; the other rules compare with
			// the row's own bounds. A rule outside the enumeration matches nothing.
			bool	CountMatches(const SPinCount &rule, u64 count, u64 computed)
			{
				switch (rule.m_Rule)
				{
				case PinRule_Any:		return true;
				case PinRule_Exact:		return count == rule.m_Min;
				case PinRule_AtLeast:	return count >= rule.m_Min;
				case PinRule_Range:		return count >= rule.m_Min && count <= rule.m_Max;
				case PinRule_Computed:	return count == computed;
				}
				return false;
			}

			// The pins a matching count requires to be present.
			u64		RequiredPins(const SPinCount &rule, u64 count)
			{
				// By now the count has matched the rule, so the pins that exist are the ones
				// required: a row with AtLeast(2) and a node with five inputs needs all five to be
				// non-null.
				return rule.m_Rule == PinRule_Any ? 0 : count;
			}

			// Whether the node is its own fence point: it has fence parents, or a
			// node linking to it lists it among its fence parents.
			bool	HasOwnFence(const CParticleNode *node)
			{
				if (node->m_FenceParents.Count() != 0)
					return true;
				// The link is stored on the side of the node that names this one as its fence
				// parent, so the referencers are searched for it. This spares a scan of the whole
				// graph.
				const CBaseObject::CReferencerList	&refs = node->Referencers();
				for (u32 r = 0; r < refs.Count(); ++r)
				{
					// A referencer may be an object other than a graph node; the cast then gives
					// null and it is passed over.
					const CParticleNode	*other = HBO::Cast<CParticleNode>(refs[r].m_Referencer.Get());
					if (other == nullptr || other == node)
						continue;
					for (u32 f = 0; f < other->m_FenceParents.Count(); ++f)
					{
						if (LinkedObject(other->m_FenceParents[f]) == node)
							return true;
					}
				}
				return false;
			}

			// The severity is 2 for errors, 1 for warnings and 0 for information. Without a
			// message stream the text is dropped, and emission goes on as it would otherwise.
			void	EmitMessageV(SNodeEmission &emission, s32 severity, u32 code, const char *format, va_list args)
			{
				if (emission.m_Context.m_Messages != nullptr)
					emission.m_Context.m_Messages->MessageAtV(code, severity, emission.m_Location, format, args);
			}
		}

		TMemoryView<const SNodeEmitter>	NodeEmitters()
		{
			return TMemoryView<const SNodeEmitter>(kEmitters, u32(sizeof(kEmitters) / sizeof(kEmitters[0])));
		}

		// Gives null for a null node and for a kind that no row accepts; StepNode then moves on
		// without emitting anything or reporting it.
		const SNodeEmitter	*FindNodeEmitter(const CParticleNode *node)
		{
			if (node == nullptr)
				return nullptr;
			for (const SNodeEmitter &e : kEmitters)
			{
				if (e.m_IsNodeOf(node))
					return &e;
			}
			return nullptr;
		}

		// Checks both sides of the node against its row. The expected counts stay 0 unless the row
		// has a pin-count function to fill them in.
		bool	PinCountsMatch(const SNodeEmitter &emitter, const CParticleNode *node)
		{
			u64	inputs = 0;
			u64	outputs = 0;
			if (emitter.m_Expected != nullptr)
				emitter.m_Expected(node, inputs, outputs);
			return CountMatches(emitter.m_Inputs, node->InputPinCount(), inputs) &&
				   CountMatches(emitter.m_Outputs, node->OutputPinCount(), outputs);
		}

		// Reporting does not stop the walk; the emitter's return value does. An emitter that logs
		// an error and returns true lets the nodes after it be emitted and report their own errors
		// in the same run.
		void	NodeError(SNodeEmission &emission, u32 code, const char *format, ...)
		{
			va_list	args;
			va_start(args, format);
			EmitMessageV(emission, 2, code, format, args);
			va_end(args);
		}

		void	NodeWarning(SNodeEmission &emission, u32 code, const char *format, ...)
		{
			va_list	args;
			va_start(args, format);
			EmitMessageV(emission, 1, code, format, args);
			va_end(args);
		}

		void	NodeInfo(SNodeEmission &emission, u32 code, const char *format, ...)
		{
			va_list	args;
			va_start(args, format);
			EmitMessageV(emission, 0, code, format, args);
			va_end(args);
		}

		void	PinLocation(SCompilerLocation &out, const SNodeEmission &emission, const CParticleNodePinAbstract *pin)
		{
			if (pin == nullptr)
			{
				out = emission.m_Location;		// no such pin: the node itself
				return;
			}
			MakePinRef(out, pin);
			// The trailing words are taken from the node's location, so whatever is emitted at a
			// pin carries the fence id of its node.
			for (u32 i = 0; i < 5; ++i)
				out.m_Trailing[i] = emission.m_Location.m_Trailing[i];
		}

		void	ReportPinCountMismatch(SNodeEmission &emission, const char *displayName)
		{
			NodeError(emission, 305, "'%s' node: incorrect number of input/output pins", displayName);
		}

		// Returns true so that the walk goes on to the other nodes; the error message is the only
		// trace, since no output is bound.
		bool	ReportUnsupportedNode(SNodeEmission &emission)
		{
			const CString	title = emission.m_Node->Title().ToUTF8();
			NodeError(emission, kUnsupportedNodeCode, "'%s' node: node kind not supported by this build", title.Str());
			return true;
		}

		// Tries the spatial payload, then the event threads, and only then a plain value. A
		// continuation that took the input ends the node with true; one that set the failed flag
		// ends it with false, whatever the call itself returned.
		bool	EmitPassThroughNode(SNodeEmission &emission)
		{
			SASTGenerationContext		&ctx = emission.m_Context;
			const CParticleNodePinIn	*input = emission.m_Node->InputPin(0);
			const CParticleNodePinOut	*output = emission.m_Node->OutputPin(0);
			bool	failed = false;
			if (ContinueSpatialPayload(ctx, input, output, failed) || failed)
				return !failed;
			if (ContinueEventThreads(ctx, input, output, failed) || failed)
				return !failed;
			CCompilerASTNode	*value = ctx.ResolvePinValue(input, 0);
			if (value == nullptr)
			{
				// Nothing to resolve: an unwired event, spatial or sampler input
				// carries nothing (the output stays unbound); an unwired "auto"
				// input reads the default an inactive node gives.
				const EDataType	type = input->ResolvedType(false);
				const u32		flags = DataTypeInfo(type).m_Flags;
				if (type == DataType_Event || (flags & (DataTypeFlag_SamplerData | DataTypeFlag_Spatial)) != 0)
					return true;
				SCompilerLocation	location;
				PinLocation(location, emission, input);
				value = MakeDefaultConstant(ctx.m_ASTContext, location, DataTypeInfo(type));
			}
			// Still null when the type has no default constant; the walk then fails, as it does
			// when the binding fails.
			return value != nullptr && ctx.BindOutputPin(output, value);
		}

		// Warns and binds nothing. The row accepts any pin counts, so the expected shape of no
		// input and one output is checked here, and a mismatch is reported on top of the warning.
		bool	EmitEventStartNode(SNodeEmission &emission)
		{
			NodeWarning(emission, 1384, "'EventStart' node: cannot exist in particle-graph: node will be ignored");
			if (emission.m_Node->InputPinCount() != 0 || emission.m_Node->OutputPinCount() != 1)
				ReportPinCountMismatch(emission, "EventStart");
			return true;
		}

		// Reports the error and returns true, so the rest of the data graph is still walked.
		bool	EmitLayerNode(SNodeEmission &emission)
		{
			NodeError(emission, 310, "'Layer' node: cannot exist in a data graph");
			return true;
		}

		bool	EmitAnnotationNode(SNodeEmission &)
		{
			// Annotations are filtered out before the walk; one that gets here
			// says a caller forgot to. The site can be silenced for good.
			static std::atomic<bool>	s_Ignored(false);
			// Relaxed order is enough because the flag guards no other data: at worst threads that
			// arrive together each report the site.
			bool	ignored = s_Ignored.load(std::memory_order_relaxed);
			if (!ignored)
			{
				// The handler gets a local bool to set; it is copied to the shared flag only when
				// set, and later visits then skip the report.
				Assert::HandleSite(&ignored, "Runtime/qw_particles/src/Nodegraph/nodegraph_data_frontend_compile",
								   "bool Flarewisp::_EmitASTNodesInScope(SASTGenerationContext&, const TMemoryView<const CParticleNode*>&, CString)",
								   __LINE__, "false", "false", "Control point shouldn't be reached.");
				if (ignored)
					s_Ignored.store(true, std::memory_order_relaxed);
			}
			return true;
		}

		// Gives each connected output of an inactive node something to read. It picks an input to
		// stand in for the output and forwards its bound value, spatial payload or event threads;
		// an output that cannot be fed this way gets a default constant, except that event outputs
		// stay unbound. False is returned for failures only.
		bool	EmitInactiveNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNode		*node = emission.m_Node;
			if (ctx.m_Stats != nullptr)
				++ctx.m_Stats->m_InactiveNodes;
			const bool	passThrough = IsNodeOf<CParticleNodePassThrough>(node);
			const bool	isExport = IsNodeOf<CParticleNodeTemplateExport>(node);
			for (u32 o = 0; o < node->OutputPinCount(); ++o)
			{
				const CParticleNodePinOut	*output = node->OutputPin(o);
				if (output == nullptr || output->ConnectedCount() == 0)
					continue;
				// The input that feeds this output when the node is a wire.
				const CParticleNodePinIn	*input = nullptr;
				// A pass-through node is given no input here, so an inactive one cuts the wire:
				// its output reads the default, or stays unbound when it is an event.
				if (!passThrough)
				{
					// The input named by the output's export comes first. Without such a name an
					// input called like the output is used, so "Position" feeds "Position".
					const CParticleNodeTemplateExport	*exportNode = output->BoundExport();
					if (exportNode != nullptr && !exportNode->m_PassthroughInput.Empty())
						input = node->FindInputPin(exportNode->m_PassthroughInput.View());
					else
						input = node->FindInputPin(output->SelfName().View());
					// An export node's pins are called "Value" and "DefaultValue", so the search
					// for an equal name can miss; the default input then feeds the output.
					if (input == nullptr && isExport && output->SelfName().View() == CStringView("Value"))
						input = node->FindInputPin(CStringView("DefaultValue"));
				}
				bool	forwarded = false;
				if (input != nullptr && input->ConnectedCount() != 0)
				{
					if (CCompilerASTNodeSymbolName *bound = ctx.FindBoundValue(input))
					{
						const CString	name = JoinNames(input->SelfName().Str(), ctx.m_NodePrefix.Str());
						// The output reads the input's local itself: a second local
						// would often take the same name (an input and an output
						// called alike) and declare it twice.
						CCompilerASTNodeSymbolName	*local = ctx.DeclareLocalSymbol(input, bound, name.Str());
						if (local == nullptr)
							return false;
						SASTGenerationContext::SPinBinding	binding;
						binding.m_Pin = output;
						binding.m_Symbol = local;
						if (ctx.m_PinBindings.PushBack(binding) == kInvalidIndex)
							return false;
						forwarded = true;
					}
					else
					{
						bool	failed = false;
						// A spatial payload is continued only over a single wire. With two wires
						// the call is not made, and the event threads are tried directly.
						forwarded = input->ConnectedCount() == 1 && ContinueSpatialPayload(ctx, input, output, failed);
						if (!forwarded && !failed)
							forwarded = ContinueEventThreads(ctx, input, output, failed);
						if (failed)
							return false;
					}
				}
				// An event has no default constant to fall back on, so its output is left unbound,
				// as in EmitPassThroughNode.
				if (forwarded || output->ResolvedType(false) == DataType_Event)
					continue;
				SCompilerLocation	location;
				PinLocation(location, emission, output);
				// The default of the output's own type; types without a script
				// type (data, spatial) read a bool placeholder.
				CCompilerASTNode	*value = MakeDefaultConstant(ctx.m_ASTContext, location, DataTypeInfo(output->ResolvedType(false)));
				if (value == nullptr)
					value = MakeDefaultConstant(ctx.m_ASTContext, location, DataTypeInfo(DataType_Bool));
				if (value == nullptr || !ctx.BindOutputPin(output, value))
					return false;
			}
			return true;
		}
	}

	namespace
	{
		// What the walk keeps per call, on the heap: templates nest the walk 64
		// deep on worker stacks, so its frame stays small.
		struct SWalkState
		{
			SCompilerLocation	m_Location;
			// Shared by the nodes of one scope through the pointer in their SNodeEmission. A child
			// scope has a state of its own and starts at 0 again.
			u32					m_AutoEntrypoints = 0;
		};

		// The node's prefix, fence identifier and location; false when out of memory.
		QW_NOINLINE bool	PrepareNode(SASTGenerationContext &context, SWalkState &state, const CParticleNode *node, u32 position, const CString &scopePrefix, u32 &fenceId)
		{
			using namespace Nodegraph;
			// The prefix grows with the nesting: position 3 of the layer gives "3_", and position
			// 5 inside that template gives "3_5_". This keeps the locals of equally named pins
			// apart across nodes and scopes.
			context.m_NodePrefix = CString::Format("%s%d_", scopePrefix.Empty() ? "" : scopePrefix.Str(), s32(position));
			if (node == nullptr)
				return true;
			// Most nodes share the scope's default id. An active fence point draws a fresh one
			// from the counter, while an inactive node draws none even when others list it as a
			// fence parent.
			fenceId = context.m_DefaultFenceId;
			if (node->Active() && HasOwnFence(node))
				fenceId = context.m_FenceId++;
			SCompilerLocation	&location = state.m_Location;
			// The state is reused for the scope's next node, so it is reset here; otherwise the
			// origins of earlier nodes would pile up in it.
			location = SCompilerLocation();
			location.m_Position = 0xFFFFFFFFu;		// node form, no pin
			location.m_LineWord = 0xFFFFFFFFu;
			// The stored value is the address of the CBaseObject part, which can differ from the
			// node's own address. Code that turns it back into a pointer has to cast to
			// CBaseObject first.
			if (location.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(node)))) == kInvalidIndex)
				return false;
			location.m_Trailing[LocationWord_FenceId] = fenceId;
			// BindOutputPin and DeclareLocalSymbol stamp their locations with this id, so it has
			// to be set before the node's emitter runs.
			context.m_NodeFenceId = fenceId;
			return true;
		}

		// Skip leaves out one node whose pin counts were reported and lets the walk go on; Fail
		// ends the walk.
		enum EPinCheck { PinCheck_Ok, PinCheck_Skip, PinCheck_Fail };

		// The row's pin counts (305 when they differ), then its required pins.
		QW_NOINLINE EPinCheck	CheckPins(Nodegraph::SNodeEmission &emission, const Nodegraph::SNodeEmitter &emitter)
		{
			using namespace Nodegraph;
			const CParticleNode	*node = emission.m_Node;
			if (!PinCountsMatch(emitter, node))
			{
				// A row that accepts any number of inputs can fail on its outputs only, so its
				// message speaks of output pins alone.
				if (emitter.m_PinMessage == PinMessage_OutputOnly)
					NodeError(emission, 305, "'%s' node: incorrect number of output pins", emitter.m_DisplayName);
				else
					ReportPinCountMismatch(emission, emitter.m_DisplayName);
				return PinCheck_Skip;
			}
			const u64	requiredIn = RequiredPins(emitter.m_Inputs, node->InputPinCount());
			const u64	requiredOut = RequiredPins(emitter.m_Outputs, node->OutputPinCount());
			for (u64 p = 0; p < requiredIn; ++p)
			{
				// Emitters such as EmitPassThroughNode use their pins without testing for null, so
				// a missing pin has to be caught here.
				if (node->InputPin(u32(p)) == nullptr)
					return PinCheck_Fail;
			}
			for (u64 p = 0; p < requiredOut; ++p)
			{
				if (node->OutputPin(u32(p)) == nullptr)
					return PinCheck_Fail;
			}
			return PinCheck_Ok;
		}

		// One scope on the walk's stack: the layer's (the caller's context and
		// nodes) or a template's child, with what finishing the template needs.
		struct SScopeFrame
		{
			// The layer's frame borrows the caller's context. A child's frame holds the one that
			// BeginTemplateExpansion gave out, which has to go back through
			// FinishTemplateExpansion.
			SASTGenerationContext				*m_Context = nullptr;
			TMemoryView<const CParticleNode*>	m_Nodes;
			// The storage behind m_Nodes in a child frame, which must stay unchanged while that
			// view is walked. It is empty in the layer's frame, whose nodes belong to the caller.
			Nodegraph::CNodeList				m_OwnedNodes;
			CString								m_Prefix;
			SWalkState							m_State;
			// The next node to step. A parent keeps its place here while a child frame on top of
			// it runs.
			u32									m_Position = 0;
			// A child scope: the template node it expands, where it sat.
			const CParticleNode					*m_Owner = nullptr;
			// EndChildScope rebuilds the template node's SNodeEmission from these owner fields,
			// because the original was a local of StepNode and is gone by then.
			SCompilerLocation					m_OwnerLocation;
			u32									m_OwnerFenceId = 0;
			u32									m_OwnerPosition = 0;
			Nodegraph::SChildScopeMarks			m_Marks;
		};

		// Step_Push hands a new child frame to WalkScopes, Step_Next stays in the current frame,
		// and Step_Fail makes the walk unwind.
		enum EStep { Step_Next, Step_Push, Step_Fail };

		// A template node's child scope as a new frame; Step_Next when the
		// node needs none.
		QW_NOINLINE EStep	BeginChildScope(Nodegraph::SNodeEmission &emission, SScopeFrame &parent, SScopeFrame *&outFrame)
		{
			using namespace Nodegraph;
			SASTGenerationContext	*child = nullptr;
			// The expansion can succeed and still leave the child null. There is then no scope to
			// walk, and the template node counts as done.
			if (!BeginTemplateExpansion(emission, child))
				return Step_Fail;
			if (child == nullptr)
				return Step_Next;
			SScopeFrame	*frame = Mem::New<SScopeFrame>();
			if (frame == nullptr || !OrderScopeNodes(child->m_Graph, frame->m_OwnedNodes) || !frame->m_OwnerLocation.CopyFrom(emission.m_Location))
			{
				Mem::Delete(frame);
				// The expansion has begun, so it must be finished on this path as well; false says
				// that the child scope was not completed.
				FinishTemplateExpansion(emission, child, false);
				return Step_Fail;
			}
			frame->m_Context = child;
			frame->m_Nodes = TMemoryView<const CParticleNode*>(const_cast<const CParticleNode**>(frame->m_OwnedNodes.Data()), frame->m_OwnedNodes.Count());
			frame->m_Prefix = parent.m_Context->m_NodePrefix;
			frame->m_Owner = emission.m_Node;
			frame->m_OwnerFenceId = emission.m_FenceId;
			frame->m_OwnerPosition = emission.m_Position;
			// Taken before the first node of the child is emitted and kept for CompleteChildScope
			// at the end of the scope.
			frame->m_Marks = MarkChildScope(*child);
			// Only the layer's nodes are counted by _EmitASTNodesInScope. Child scopes do not pass
			// through it, so their nodes are added here.
			if (child->m_Stats != nullptr)
				child->m_Stats->m_TotalNodes += s32(frame->m_Nodes.Count());
			outFrame = frame;
			return Step_Push;
		}

		// The next node of the frame.
		EStep	StepNode(SScopeFrame &frame, SScopeFrame *&outChild)
		{
			using namespace Nodegraph;
			SASTGenerationContext	&context = *frame.m_Context;
			// The position moves on before the node runs. When a child frame ends, its parent
			// therefore resumes at the node after the template instead of expanding the template
			// again.
			const u32				i = frame.m_Position++;
			const CParticleNode		*node = frame.m_Nodes[i];
			u32						fenceId = 0;
			if (!PrepareNode(context, frame.m_State, node, i, frame.m_Prefix, fenceId))
				return Step_Fail;
			if (node == nullptr)
				return Step_Next;
			SNodeEmission	emission = { context, node, frame.m_State.m_Location, fenceId, i, &frame.m_State.m_AutoEntrypoints, frame.m_Nodes.Data(), frame.m_Nodes.Count(), &frame.m_Prefix };
			// Inactive nodes leave before the table is searched, so they add nothing to their
			// kind's counter and their pin counts are not checked.
			if (!node->Active())
				return EmitInactiveNode(emission) ? Step_Next : Step_Fail;
			const SNodeEmitter	*emitter = FindNodeEmitter(node);
			if (emitter == nullptr)
				return Step_Next;
			// Counted ahead of the pin check, so a node that is then left out for a wrong number
			// of pins is still in the statistics.
			if (emitter->m_Counter != nullptr && context.m_Stats != nullptr)
				++(context.m_Stats->*(emitter->m_Counter));
			const EPinCheck	pins = CheckPins(emission, *emitter);
			if (pins != PinCheck_Ok)
				return pins == PinCheck_Skip ? Step_Next : Step_Fail;
			// Templates nest through the stack of frames, not through calls.
			if (emitter->m_Emit == &EmitTemplateNode)
				return BeginChildScope(emission, frame, outChild);
			return emitter->m_Emit(emission) ? Step_Next : Step_Fail;
		}

		// A finished (or abandoned) child frame: the child scope is completed
		// as a run of its own would be (its owner named, its pending records
		// handed to the parent), then the template is finished in its parent
		// and the child merged back. False fails the walk.
		QW_NOINLINE bool	EndChildScope(SScopeFrame &frame, SScopeFrame &parent, bool succeeded)
		{
			using namespace Nodegraph;
			// After a failed walk the completion is left out, but FinishTemplateExpansion below
			// runs either way, because an expansion once begun has to be ended.
			const bool	completed = succeeded && CompleteChildScope(*parent.m_Context, *frame.m_Context, frame.m_Owner, frame.m_Marks);
			SNodeEmission	emission = { *parent.m_Context, frame.m_Owner, frame.m_OwnerLocation, frame.m_OwnerFenceId, frame.m_OwnerPosition,
										 &parent.m_State.m_AutoEntrypoints, parent.m_Nodes.Data(), parent.m_Nodes.Count(), &parent.m_Prefix };
			return FinishTemplateExpansion(emission, frame.m_Context, completed);
		}

		// Walks the scopes depth first with an explicit stack. For the layer nodes A, T, B, where
		// T is a template holding X, the order is A, X, the end of T, then B. After a failure no
		// further node is stepped, but the loop still pops the remaining frames, so that each
		// child on the stack is finished and freed.
		bool	WalkScopes(TArray<SScopeFrame*> &stack)
		{
			bool	ok = true;
			while (stack.Count() != 0)
			{
				SScopeFrame	*frame = stack[stack.Count() - 1];
				if (ok && frame->m_Position < frame->m_Nodes.Count())
				{
					SScopeFrame	*child = nullptr;
					const EStep	step = StepNode(*frame, child);
					if (step == Step_Fail)
						ok = false;
					else if (step == Step_Push && stack.PushBack(child) == kInvalidIndex)
					{
						// This child did not get onto the stack, so the unwinding would miss it;
						// it is ended and freed on the spot.
						ok = false;
						SScopeFrame	*parent = frame;
						EndChildScope(*child, *parent, false);
						Mem::Delete(child);
					}
					// Taken after a failed step too: the next turn finds ok false and begins to
					// pop.
					continue;
				}
				// Popped before the child is ended, so that the last entry of the stack is now its
				// parent.
				stack.PopBack();
				// The call stands to the left of && so that it also runs when ok is already false;
				// a child that ends well does not reset an earlier failure.
				if (frame->m_Owner != nullptr)
					ok = EndChildScope(*frame, *stack[stack.Count() - 1], ok) && ok;
				// A frame without an owner is the layer's, which _EmitASTNodesInScope deletes
				// itself.
				if (frame->m_Owner != nullptr)
					Mem::Delete(frame);
			}
			return ok;
		}
	}

	// Emits one scope together with the templates nested in it, which become frames on a heap
	// stack instead of further calls. False means that memory ran out or a step failed; a node
	// error that was merely reported does not make the result false.
	bool	_EmitASTNodesInScope(SASTGenerationContext &context, const TMemoryView<const CParticleNode*> &nodes, CString scopePrefix)
	{
		if (context.m_Stats != nullptr)
			context.m_Stats->m_TotalNodes += s32(nodes.Count());
		if (nodes.Count() == 0)
			return true;
		SScopeFrame	*top = Mem::New<SScopeFrame>();
		if (top == nullptr)
			return false;
		top->m_Context = &context;
		top->m_Nodes = nodes;
		top->m_Prefix = scopePrefix;
		TArray<SScopeFrame*>	stack;
		// When the push fails the walk is not started, and the frame is still deleted below.
		bool	ok = stack.PushBack(top) != kInvalidIndex && WalkScopes(stack);
		Mem::Delete(top);
		return ok;
	}
}
