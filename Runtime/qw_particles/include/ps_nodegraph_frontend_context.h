// SASTGenerationContext: the working state of the syntax-tree emission of one
// node-graph scope (the layer graph, a template instance or a renderer's
// adapter graph). Every emission operation takes it: it gives them the
// syntax-tree context that owns the nodes, the scope that receives the
// statements, the message stream, and the bindings from output pins to the
// locals that hold their values.
//
// Names of the emitted locals: a node's prefix is "%s%d_" of the scope prefix
// and the node's index; an output pin's value lives in "%s_%s" of the node
// prefix and the pin name; each reader of a bound value gets its own copy,
// "i_" followed by the same form for the reading pin (ResolvePinValue).
//
// Ownership: the context owns its arrays, the node prefix, one reference of
// the graph's registry and the names of its parent inputs; it borrows
// everything else, which outlives it. Syntax-tree nodes belong to the
// syntax-tree context. A context is used by one thread.
//
// None of these operations reports a message, except ResolvePinValue's two
// warnings (1313, 1314); callers report failures.
#pragma once

#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_build_records.h"
#include "ps_nodegraph_types.h"
#include "ps_samplers_event_stream.h"

#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_symbol_registry.h"

#include "kr_containers_hash.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CParticleNodeTemplateExport;
	class CParticleNode;
	struct SCompilerEnvironment;

	struct SDescriptorBuildArgs;
	class CParticleAttributeSamplerDeclaration;

	namespace Nodegraph
	{
		class CFrontendBuildScope;
		class CFrontendOutput;
		class CASTOrigins;
	}

	namespace Nodegraph
	{
		// The value of a template export: a data type (0 none), four 32-bit
		// lanes (floats, ints, or booleans as 0 or 1) and a resource path.
		struct SExportValue
		{
			EDataType	m_Type = DataType_Auto;
			u32			m_Value[4] = {};
			CString		m_Resource;
		};

		// How a 3D coordinate export transforms: 0 unless an "int3" or "float3"
		// export of semantic 3D_Coordinate; bit 31 local or world space (bit 0
		// world), bit 30 with bits 4-6 translation, rotation, scale.
		u32				CoordinateMetaWord(const CParticleNodeTemplateExport *exportNode);
		// The same word of a 3D coordinate of the given transform space and
		// mode (the export node's enumerations), whatever its type.
		u32				CoordinateMetaWordOf(s32 transformSpace, s32 transformMode);
		// The stored value of a pin bound to a plain input export (or one of
		// "auto" exported type), coordinate and scale values in the global frame.
		SExportValue	ReadExportValue(const CParticleNodePinIn *pin);
		// A "float3", "int3" or "orientation" value transposed from frame 0
		// into the global frame (components negated where the axes point the
		// other way, unless `ignoreSigns`: scales); other types unchanged.
		void			ConvertExportValue(u32 value[4], EDataType type, bool ignoreSigns);
		// The compiler base type of a data type; "bool" for the types without.
		s32				CompilerTypeOf(EDataType type);
		// The export class's fields "DefaultValueF4", "DefaultValueI4" and
		// "DefaultValueB4", looked up once.
		u32				ExportDefaultFieldIndexF4();
		u32				ExportDefaultFieldIndexI4();
		u32				ExportDefaultFieldIndexB4();
	}

	struct SASTGenerationContext
	{
		static constexpr u32	kInitialPinBindings = 128;
		// ResolvePinValue's requested type that synthesises no default.
		static constexpr u32	kRequestNoDefault = 27;

		struct SParentInput
		{
			CString				m_Name;
			CCompilerASTNode	*m_Value = nullptr;
			u32					m_EventThread = kInvalidIndex;
			u32					m_SpatialPayload = kInvalidIndex;
			bool				m_Used = false;
			bool				m_AttributeExport = false;
		};

		struct SRequestedOutput
		{
			CString				m_Name;
			CCompilerASTNode	*m_Value = nullptr;
			u32					m_EventThread = kInvalidIndex;
			u32					m_SpatialPayload = kInvalidIndex;
			bool				m_Filled = false;
			bool				m_AutoExported = false;
		};

		struct SPinBinding
		{
			const CParticleNodePinOut		*m_Pin = nullptr;
			CCompilerASTNodeSymbolName		*m_Symbol = nullptr;
		};

		TArray<SParentInput>				m_ParentInputs;
		TArray<SRequestedOutput>			m_RequestedOutputs;
		const SCompilerEnvironment			*m_Environment = nullptr;
		PCompilerSymbolRegistry				m_Registry;
		CCompilerASTContext					*m_ASTContext = nullptr;
		CCompilerASTNodeScope				*m_Scope = nullptr;
		CCompilerMessageStream				*m_Messages = nullptr;
		const CParticleNodeGraph			*m_Graph = nullptr;
		Nodegraph::CFrontendBuildScope		*m_BuildScope = nullptr;
		Nodegraph::SFrontendStats			*m_Stats = nullptr;
		bool								m_HasSetLife = false;
		s32									m_Depth = 0;
		const SEffectBuildOptions			*m_BuildOptions = nullptr;
		CString								m_NodePrefix;
		TArray<const CParticleNode*>		m_TemplateStack;
		u32									m_FenceId = 1;
		u32									m_DefaultFenceId = 0;
		u32									*m_FenceIdSink = nullptr;
		// The fence identifier of the node being emitted, given to the
		// locations made for its pins.
		u32									m_NodeFenceId = 0;
		TArray<SPinBinding>					m_PinBindings;
		// The bindings by pin, brought up to date from m_PinBindings at each
		// look-up (bindings may be appended to it directly); the first binding
		// of a pin wins, as in a scan from the front.
		mutable THashMap<const CParticleNodePinOut*, u32>	m_BindingIndex;
		mutable u32							m_IndexedBindings = 0;
		// The layer's output (samplers, attributes, events) and the build's
		// arguments; null outside a layer build.
		Nodegraph::CFrontendOutput			*m_Outputs = nullptr;
		SDescriptorBuildArgs				*m_BuildArgs = nullptr;

		// A portal event recorded by an event-graph portal node, lowered after
		// the emission. Its name is the node prefix followed by the pin name.
		struct SPendingEvent
		{
			CString				m_NodePrefix;
			CString				m_PinName;
			u32					m_ChainHead = kInvalidIndex;	// in m_Payloads
			SCompilerLocation	m_Location;
		};

		// One element of a payload flowing along an event pin. Flags: bit 0
		// written here, bit 1 read here, bit 2 inherited from the received
		// payload, bit 3 no warning when no triggered layer reads it.
		struct SPayloadElement
		{
			CStringId			m_NameId;
			Nodegraph::EDataType	m_Type = Nodegraph::DataType_Auto;	// auto: the value's type
			CCompilerASTNode	*m_Values[4] = {};		// A, B, and the optional C, D of interpolated appends
			CCompilerASTNode	*m_Built = nullptr;
			u32					m_Flags = 0;
			u32					m_Builtin = 0;
			u8					m_Untagged = 0;
		};

		// The payload one event pin carries; the records of a pin form a chain
		// through m_Next, started by the first record keyed by the pin.
		struct SPayloadRecord
		{
			const CParticleNodePinOut			*m_Key = nullptr;
			CCompilerASTNode					*m_Builder = nullptr;	// null: not built
			TRefPtr<CResourceDescriptor_EventStream>	m_Owner;
			u8									m_Untagged = 0;
			u8									m_Unbuilt = 0;
			u32									m_Next = kInvalidIndex;
			TArray<SPayloadElement>				m_Elements;
		};

		struct SSpatialPayloadElement
		{
			CStringId				m_NameId;
			Nodegraph::EDataType	m_Type = Nodegraph::DataType_Auto;
			CCompilerASTNode		*m_Value = nullptr;
			SCompilerLocation		m_Location;
			u32						m_Flags = 0;	// bit 0 written, bit 2 cleared on write
		};

		// A spatial payload: the pins it flowed through (the last carries it),
		// the insertion a SpatialInsert node fills (layer symbol, position,
		// "insert" symbol, the member access), and its elements.
		struct SSpatialPayloadRecord
		{
			TArray<const CParticleNodePinAbstract*>	m_Pins;
			CCompilerASTNode						*m_Insertion[4] = {};
			TArray<SSpatialPayloadElement>			m_Elements;
		};

		// One SpatialQuery node's record, bound after the emission.
		struct SSpatialQueryRecord
		{
			CCompilerASTNode			*m_Layer = nullptr;
			CCompilerASTNode			*m_Count = nullptr;
			CCompilerASTNodeSymbolName	*m_CountSymbol = nullptr;
			CCompilerASTNode			*m_HasData = nullptr;
			CCompilerASTNodeSymbolName	*m_HasDataSymbol = nullptr;
			CCompilerASTNode			*m_Position = nullptr;
			const CParticleNodePinOut	*m_PayloadPin = nullptr;
			CCompilerASTNode			*m_Radius = nullptr;
			CCompilerASTNode			*m_InnerRadius = nullptr;
			CCompilerASTNode			*m_NeighbourIndex = nullptr;
			CCompilerASTNode			*m_Kernel = nullptr;
			const CParticleNode			*m_Node = nullptr;
			// The initialisers of the output locals that hold m_Count and
			// m_HasData, so that a query no layer answers takes its defaults.
			CCompilerASTNode			*m_CountHolder = nullptr;
			CCompilerASTNode			*m_HasDataHolder = nullptr;
			SCompilerLocation			m_Location;
		};

		static constexpr u32	kRendererClassCount = 7;	// billboard, ribbon, mesh, triangle, decal, light, sound

		TArray<SPendingEvent>				m_PendingEvents;
		TArray<SPayloadRecord>				m_Payloads;
		// The first record keyed by each pin, indexed as records are looked
		// up (the chain heads of a walk, found without a scan per pin).
		mutable THashMap<const CParticleNodePinOut*, u32>	m_PayloadChainIndex;
		mutable u32							m_IndexedPayloads = 0;
		TArray<SSpatialPayloadRecord>		m_SpatialPayloads;
		TArray<SSpatialQueryRecord>			m_SpatialQueries;
		// The statements of the renderers compiled in this scope (their void
		// markers), by class: the graph's build reads each renderer's source
		// location from them once the tree is complete.
		TArray<const CCompilerASTNode*>		m_RendererLists[kRendererClassCount];
		// Which syntax-tree node each emitted node derives from (may be null).
		Nodegraph::CASTOrigins				*m_Origins = nullptr;

		SASTGenerationContext() = default;
		// Writes the fence counter back through the sink when there is one.
		~SASTGenerationContext();
		SASTGenerationContext(const SASTGenerationContext &) = delete;
		SASTGenerationContext	&operator=(const SASTGenerationContext &) = delete;

		// The layer scope: room for the pin bindings, the fence counter from the
		// sink when one is given. False when out of memory.
		bool	InitLayer(CCompilerASTContext *astContext, CCompilerASTNodeScope *scope, CCompilerMessageStream *messages,
						  const CParticleNodeGraph *graph, u32 *fenceIdSink);
		// A child scope for `expanded` (a template or renderer node): shares
		// the parent's borrowed pointers and registry, continues its fence
		// counter (handed back when the child ends) and stacks the node. False
		// when out of memory.
		bool	InitChild(SASTGenerationContext &parent, const CParticleNodeGraph *graph, const CParticleNode *expanded, u32 defaultFenceId);
		// What the parent takes back from a finished child, failed or not: its
		// set-life flag, its spatial queries and its renderer lists. False when
		// a list cannot grow (the flag is taken all the same).
		bool	MergeChild(const SASTGenerationContext &child);
		// One parent input per (pin, value), named after the pin, with no event
		// thread or spatial payload. False when out of memory.
		struct SPinValue
		{
			const CParticleNodePinAbstract	*m_Pin = nullptr;
			CCompilerASTNode				*m_Value = nullptr;
		};
		bool	AddParentInputs(TMemoryView<const SPinValue> inputs);

		// The pinned attribute sampler of a "__a_" symbol name, matched on the
		// rest of the name in the build arguments' list order; null for another
		// name, a bare "__a_", an attribute that is not pinned, or no arguments.
		const CParticleAttributeSamplerDeclaration	*FindAttributeSampler(CStringId nameId) const;
		// The index of the output's sampler entry named by the local alias of
		// `symbol` through the statements; invalid when none.
		u32		FindOutputSamplerBySymbol(const CCompilerASTNode *symbol, const CCompilerASTNodeScope *statements) const;

		// The binding of the first pin connected to the input; null without
		// connection or binding.
		CCompilerASTNodeSymbolName	*FindBoundValue(const CParticleNodePinIn *pin) const;
		// The first binding of an output pin; null without one.
		CCompilerASTNodeSymbolName	*FindBinding(const CParticleNodePinOut *pin) const;
		// The bound value, else, for a pin exported in the parent, the value of
		// the first parent input named like its export (marked used on request).
		CCompilerASTNode	*FindExportedValue(const CParticleNodePinIn *pin, bool markUsed);
		// Declares the local that holds the pin's value and records the binding.
		bool	BindOutputPin(const CParticleNodePinOut *pin, CCompilerASTNode *value);

		// Declares and initialises a local in the scope; the name is `explicitName`
		// when not empty, else "%s_%s" of `prefix` and `baseName`. Without a type
		// node the type follows the value.
		bool	DeclareLocal(const char *baseName, const SCompilerLocation &location, const char *prefix, CCompilerASTNode *typeNode,
							 CCompilerASTNode *value, const char *explicitName, CString *outName);
		bool	DeclarePrefixedLocal(const char *baseName, const SCompilerLocation &location, const char *prefix, CCompilerASTNode *typeNode,
									 CCompilerASTNode *value, CString *outName)
		{
			return DeclareLocal(baseName, location, prefix, typeNode, value, nullptr, outName);
		}
		// A local named `name` holding `value`, and a symbol that reads it,
		// located at the pin; null on failure.
		CCompilerASTNodeSymbolName	*DeclareLocalSymbol(const CParticleNodePinAbstract *pin, CCompilerASTNode *value, const char *name);

		// The index of the first record whose first field, a name id, is the
		// name `symbol` resolves to through the statements; invalid when none.
		template<typename _Record>
		u32		FindNameIndexBySymbol(const CCompilerASTNode *symbol, const CCompilerASTNodeScope *statements, TMemoryView<const _Record> records) const;

		// The pin's value as an expression: the bound value (each reader gets its
		// own "i_" local), else a constant of its stored value, else the default
		// of the requested type (a row of EDataType, 0 the pin's own, 27 none).
		CCompilerASTNode	*ResolvePinValue(const CParticleNodePinIn *pin, u32 requestedType);
		// A constant of an export value (orientation angles in degrees); null
		// for no value, a type that does not match, or a sampler-data type.
		CCompilerASTNode	*ConstantFromExportValue(const SCompilerLocation &location, const Nodegraph::SExportValue &value);
	};

	namespace Nodegraph
	{
		// The name that `symbol` stands for: walking the statements from the
		// last, a local initialised from another symbol stands for that symbol's
		// name, until a data view of a declared symbol. Empty for a node that is
		// not a symbol.
		CString		ResolveLocalAlias(const CCompilerASTNodeScope *statements, const CCompilerASTNode *symbol);
		// "%s_%s" with the prefix first.
		CString		JoinNames(const char *name, const char *prefix);
		CString		ConcatNames(const char *a, const char *b);
		// The names of the fields in which two export nodes differ, in field
		// order: the first four joined with ", ", then ", and %d more..." for
		// the rest. Fields that do not apply to `a`, internal ones and the
		// descriptive ones (name, description, stage, frequency) are skipped.
		CString		ListMismatchingExportProperties(const CParticleNodeTemplateExport *a, const CParticleNodeTemplateExport *b);
		// The words of a syntax-tree location after its origins.
		enum ELocationWord : u32
		{
			LocationWord_Tag = 0,
			LocationWord_Stage = 1,
			LocationWord_Frequency = 2,
			LocationWord_MetaData = 3,
			LocationWord_FenceId = 4,
		};

		// Walk callbacks over the emitted syntax tree.
		// Post-order: the non-zero ExecStage and ExecFrequency of every active
		// graph node among the node's origins go to its stage and frequency
		// words; later origins win.
		void	StageFromSources(CCompilerASTNode *node, void *user);

		// The syntax-tree node each emitted node derives from (a node emitted
		// for a template's content derives from the template's call, ...), by
		// node handle. The compiler's nodes carry no such link of their own.
		class CASTOrigins
		{
		public:
			// False when out of memory; a null origin clears the link.
			bool					Set(const CCompilerASTNode *node, const CCompilerASTNode *origin);
			const CCompilerASTNode	*Of(const CCompilerASTNode *node) const;

		private:
			TArray<const CCompilerASTNode*>	m_ByHandle;
		};
		// Stage and frequency inheritance (user: SStageInheritanceWalk): in
		// pre-order a node with an origin pushes it, then every node's stage
		// and frequency words rise to at least those of the origin on top of
		// the stack; post-order pops what the node pushed. The stack is on the
		// heap; m_Failed tells a push that ran out of memory.
		struct SStageInheritanceWalk
		{
			const CASTOrigins					*m_Origins = nullptr;
			TArray<const CCompilerASTNode*>		m_Stack;
			bool								m_Failed = false;
		};
		void	InheritStagePre(CCompilerASTNode *node, void *user);
		void	InheritStagePost(CCompilerASTNode *node, void *user);

		// One script name and the name it is bound to.
		struct SScriptRename
		{
			CString		m_ScriptName;
			CString		m_BoundName;
			u32			m_Spare = 0;
			bool		m_Pending = true;
		};
		struct SScriptRenameWalk
		{
			TMemoryView<SScriptRename>	m_Entries;
			const CParticleNode			*m_Script = nullptr;
			u32							m_FenceId = 0;
		};
		// Pre-order over a parsed script (user: SScriptRenameWalk): a plain
		// symbol (not a member, not a call) takes the bound name of the first
		// entry of its name, which is then no longer pending; every node is
		// located at the script node, with its fence identifier.
		void	RenameScriptSymbol(CCompilerASTNode *node, void *user);

		// effect.age(ParticleContextI); null when a node cannot be made.
		CCompilerASTNode	*EmitEffectAge(CCompilerASTContext *context, const SCompilerLocation &location);
	}

	template<typename _Record>
	u32	SASTGenerationContext::FindNameIndexBySymbol(const CCompilerASTNode *symbol, const CCompilerASTNodeScope *statements, TMemoryView<const _Record> records) const
	{
		const CString	name = Nodegraph::ResolveLocalAlias(statements, symbol);
		if (name.Empty())
			return kInvalidIndex;
		const CStringId	id(name.View());
		for (u32 i = 0; i < records.Count(); ++i)
		{
			if (*reinterpret_cast<const CStringId*>(&records[i]) == id)
				return i;
		}
		return kInvalidIndex;
	}
}
