// Simulation interfaces: validation of interface graphs and the binding of a
// template node to a registered implementation.
#include "nodegraph_data_frontend_emit.h"

#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_particle_compiler_context.h"
#include "ps_simulation_interface.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_maths.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			typedef CParticleNodeTemplateExport	CExport;

			// Nesting of interface graphs checked at most this deep.
			constexpr u32	kMaxInterfaceDepth = 64;
			// Bits 31, 30, 6, 5, 4 and 0 of a coordinate metadata word. Metadata is compared only
			// after masking with this, so two words that differ in other bits count as equal.
			constexpr u32	kMetaMask = 0xc0000071u;

			// Turns an object's address into the number that message origins store, so an origin
			// means something only while the object is alive.
			u64		OriginOf(const CBaseObject *object) { return u64(reinterpret_cast<uintptr_t>(object)); }

			// Resets the whole location, so one variable can be reused from loop to loop without
			// keeping old origins. Position and line are set to all ones because a node has no
			// place in script text; the node itself becomes the sole origin.
			void	NodeOnlyLocation(SCompilerLocation &out, const CParticleNode *node)
			{
				out = SCompilerLocation();
				out.m_Position = 0xFFFFFFFFu;
				out.m_LineWord = 0xFFFFFFFFu;
				out.m_Origins.PushBack(OriginOf(node));
			}

			// The export node first, then the template node.
			void	ExportLocation(SCompilerLocation &out, const CParticleNode *exportNode, const CParticleNode *templateNode)
			{
				// With no export node the template node takes the first slot, and the test below
				// keeps it from being added a second time.
				NodeOnlyLocation(out, exportNode != nullptr ? exportNode : templateNode);
				if (exportNode != nullptr)
					out.m_Origins.PushBack(OriginOf(templateNode));
			}

			const char	*TypeName(EDataType type) { return DataTypeInfo(type).m_Name; }
			// A negative script type marks a type the compiler can't represent. The unresolved
			// type is ruled out first, before its table entry is read.
			bool	HasCompilerType(EDataType type) { return type != DataType_Auto && DataTypeInfo(type).m_ScriptType >= 0; }
			bool	IsSamplerType(EDataType type) { return (DataTypeInfo(type).m_Flags & DataTypeFlag_SamplerData) != 0; }

			// Linear search by exact name that skips null entries. The first match wins if a name
			// occurs twice, and null means no export has that name.
			const CExport	*FindExport(TMemoryView<CExport* const> exports, CStringView name)
			{
				for (const CExport *e : exports)
					if (e != nullptr && e->m_ExportedName.View() == name)
						return e;
				return nullptr;
			}

			// State handed through the mutual recursion of CheckInterfaceGraph and
			// CheckInterfaceNode.
			struct SInterfaceCheck
			{
				SASTGenerationContext		&m_Context;
				// Graphs open on the current path from the root, not all graphs seen so far. A
				// graph used by two sibling nodes is therefore checked twice and not taken for
				// recursion.
				TArray<const CParticleNodeGraph*>	m_Stack;
			};

			// Declared ahead because the graph check and the node check call each other.
			void	CheckInterfaceNode(SInterfaceCheck &check, const CParticleNodeTemplate *node, u32 depth);

			// Checks the active nodes of one graph and descends into nested templates. Depth 0 is
			// the interface graph itself; only there must exported types be usable by the compiler
			// and input exports stay without a wired default. The other checks hold at every
			// depth.
			void	CheckInterfaceGraph(SInterfaceCheck &check, const CParticleNodeGraph *graph, u32 depth)
			{
				// Used without a null test, so entry has to go through CheckSimulationInterface,
				// which returns early when there is no message stream.
				CCompilerMessageStream	*messages = check.m_Context.m_Messages;
				for (u32 n = 0; n < graph->NodeCount(); ++n)
				{
					const CParticleNode	*node = graph->Node(n);
					if (node == nullptr || !node->Active())
						continue;
					SCompilerLocation	location;
					NodeOnlyLocation(location, node);
					if (const CParticleNodeTemplate *nested = HBO::Cast<CParticleNodeTemplate>(node))
					{
						// The count marks where the nested check starts writing. Messages from
						// there on get the nested node added to their origins, so a problem two
						// templates down names its own node, then the inner template, then the
						// outer one.
						const u32	before = messages->Count();
						CheckInterfaceNode(check, nested, depth + 1);
						for (u32 m = before; m < messages->Count(); ++m)
							messages->ExtendLocation(m, OriginOf(nested));
						continue;
					}
					if (const CExport *e = HBO::Cast<CExport>(node))
					{
						const EDataType	type = e->ExportedType();
						const bool		input = !e->IsOutput();
						// An input may have a sampler type even when that type has no compiler
						// type; an output with the same type is reported.
						if (depth == 0 && !HasCompilerType(type) && !(input && IsSamplerType(type)))
						{
							const char	*reason = "";
							if (type == DataType_Auto)
								reason = "All types must be resolved";
							else if (type == DataType_Event)
								reason = "cannot use events as inputs/outputs";
							else if (type == DataType_SpatialLayer || type == DataType_SpatialPayload)
								reason = "cannot use spatial layers as inputs/outputs";
							messages->WarningAt(1341, location, "simulation interface: forbidden type: '%s' %s", TypeName(type), reason);
						}
						if (input)
						{
							if (e->IsAttributeExport())
								messages->WarningAt(1342, location, "simulation interface: cannot export attributes");
							// The sampler setting is tested at every depth, and skipped when no
							// build options are set. Unlike the warnings around it, this is an
							// error.
							if (IsSamplerType(type) && check.m_Context.m_BuildOptions != nullptr && !check.m_Context.m_BuildOptions->SamplerKindSetting(s32(type)))
								messages->ErrorCodeAt(330, location, "simulation interface: invalid input \"%s\": %s samplers are not allowed in the current project settings",
													  e->m_ExportedName.Str(), SamplerKindName(s32(type)));
							// The default value is looked at only when the export node has exactly
							// one input pin; otherwise the wiring test is skipped.
							const CParticleNodePinIn	*pin = e->InputPinCount() == 1 ? e->InputPin(0) : nullptr;
							if (depth == 0 && pin != nullptr && pin->ConnectedCount() != 0)
								messages->WarningAt(1343, location, "simulation interface: 'ExportInput' node cannot have a default value wired-in");
						}
						continue;
					}
					if (IsNodeOf<CParticleNodeSetLife>(node) || IsNodeOf<CParticleNodeSpatialInsert>(node) || IsNodeOf<CParticleNodeLayer>(node))
						messages->WarningAt(1344, location, "simulation interface: forbidden node: '%s'", node->Title().ToUTF8().Str());
				}
			}

			// Resolves the template's graph, guards against endless descent, then checks the graph
			// with it pushed on the stack. An unresolved template is reported and not entered.
			void	CheckInterfaceNode(SInterfaceCheck &check, const CParticleNodeTemplate *node, u32 depth)
			{
				const CParticleNodeGraph	*graph = node->SubGraph();
				if (graph == nullptr)
				{
					ReportUnresolvedTemplate(check.m_Context, node);
					return;
				}
				// Depths 0 to 63 are entered and 64 is refused. A graph already on the stack is
				// refused at any depth: if A contains B and B contains A, the second A stops here.
				bool	open = depth >= kMaxInterfaceDepth;
				for (const CParticleNodeGraph *g : check.m_Stack)
					open = open || g == graph;
				if (open)
				{
					SCompilerLocation	location;
					NodeOnlyLocation(location, node);
					check.m_Context.m_Messages->WarningAt(1340, location, "simulation interface: recursive template \"%s\": invalid, node will be ignored",
														  graph->m_CustomName.ToUTF8().Str());
					return;
				}
				// Without this entry the recursion test couldn't see the graph, so a failed push
				// ends the check of this branch.
				if (check.m_Stack.PushBack(graph) == kInvalidIndex)
					return;
				CheckInterfaceGraph(check, graph, depth);
				// Pairs with the push above, so that a sibling node may use the same graph.
				check.m_Stack.PopBack();
			}

			// Creates a plain name reference; the false is the flag that the function calls in
			// BindSimulationInterface pass as true.
			CCompilerASTNode	*Symbol(SASTGenerationContext &ctx, const SCompilerLocation &location, const char *name)
			{
				return CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, location, CStringView(name), false, nullptr);
			}
		}

		// Renders the masked metadata for error texts. Bit 31 enables the space letter, with bit 0
		// choosing W over L; bit 30 enables T, R and S from bits 4, 5 and 6. For example
		// 0xC0000011 gives "[W,T--]", 0x80000000 gives "[L,---]" and 0 gives "[-,---]".
		CString	PrintCoordinateMeta(u32 metaWord)
		{
			const u32	m = metaWord & kMetaMask;
			const char	space = (m & 0x80000000u) == 0 ? '-' : ((m & 1u) != 0 ? 'W' : 'L');
			const bool	on = (m & 0x40000000u) != 0;
			return CString::Format("[%c,%c%c%c]", space, on && (m & 0x10u) != 0 ? 'T' : '-', on && (m & 0x20u) != 0 ? 'R' : '-', on && (m & 0x40u) != 0 ? 'S' : '-');
		}

		// Reports a template whose graph couldn't be found: an error if the node is wired to
		// anything, otherwise a warning, since an unconnected node feeds nothing. Does nothing
		// without a node or a message stream.
		void	ReportUnresolvedTemplate(SASTGenerationContext &context, const CParticleNodeTemplate *node)
		{
			if (node == nullptr || context.m_Messages == nullptr)
				return;
			// One connection on either side is enough, and null pins are passed over.
			bool	connected = false;
			for (u32 i = 0; i < node->InputPinCount(); ++i)
				connected = connected || (node->InputPin(i) != nullptr && node->InputPin(i)->ConnectedCount() != 0);
			for (u32 i = 0; i < node->OutputPinCount(); ++i)
				connected = connected || (node->OutputPin(i) != nullptr && node->OutputPin(i)->ConnectedCount() != 0);
			// Stays empty for other resolution values, so the message then ends after the path.
			const char	*reason = "";
			switch (node->Resolution())
			{
			case 1:		reason = ": Template is external, and not public"; break;
			case 2:		reason = ": Template does not exist in file"; break;
			case 3:		reason = ": Template file does not exist"; break;
			default:	break;
			}
			SCompilerLocation	location;
			NodeOnlyLocation(location, node);
			const CString	path = node->m_SubGraphFilePath;
			if (connected)
				context.m_Messages->ErrorCodeAt(300, location, "Template node: Unresolved template \"%s\"%s", path.Str(), reason);
			else
				context.m_Messages->WarningAt(1300, location, "Template node: Unresolved template \"%s\"%s", path.Str(), reason);
		}

		// Entry point of the validation. It starts at depth 0 with an empty stack and returns
		// nothing; the findings are the messages it adds.
		void	CheckSimulationInterface(SASTGenerationContext &context, const CParticleNodeTemplate *node)
		{
			if (node == nullptr || context.m_Messages == nullptr)
				return;
			SInterfaceCheck	check = { context, TArray<const CParticleNodeGraph*>() };
			// Only messages added by this check get the node as an extra origin; earlier ones stay
			// as they were.
			const u32	before = context.m_Messages->Count();
			CheckInterfaceNode(check, node, 0);
			for (u32 m = before; m < context.m_Messages->Count(); ++m)
				context.m_Messages->ExtendLocation(m, OriginOf(node));
		}

		// Checks the graph's exports against the definition, gathers input values in definition
		// order, builds one call and binds each output to a value derived from it. An input
		// problem ends the binding with false. An output with a missing pin or a mismatch is
		// reported and left unbound while the others go on, so true doesn't mean that every output
		// was bound.
		bool	BindSimulationInterface(SASTGenerationContext &context, const SSimulationInterfaceDefinition &definition,
										const CParticleNodeTemplate *node, const CParticleNodeGraph *graph, u32 fenceId)
		{
			SASTGenerationContext	&ctx = context;
			CCompilerMessageStream	*messages = ctx.m_Messages;
			if (node == nullptr || graph == nullptr || messages == nullptr)
				return false;
			const TMemoryView<CExport* const>	inputs = graph->ExportedInputs();
			const TMemoryView<CExport* const>	outputs = graph->ExportedOutputs();
			const char	*defName = definition.m_Name.Str();
			SCompilerLocation	location;
			// Compared first because the value slots below are sized from the definition but
			// filled from the graph's exports.
			if (inputs.Count() != definition.m_Inputs.Count() || outputs.Count() != definition.m_Outputs.Count())
			{
				ExportLocation(location, nullptr, node);
				messages->ErrorCodeAt(331, location, "simulation interface: pins do not match bound simulation interface \"%s\"", defName);
				return false;
			}
			// Walks the node's own pins to find those the graph no longer exports. They are only
			// warned about; the reverse case, an export without a pin, is an error further down.
			for (u32 i = 0; i < node->InputPinCount(); ++i)
			{
				const CParticleNodePinIn	*pin = node->InputPin(i);
				if (pin == nullptr || FindExport(inputs, pin->SelfName().View()) != nullptr)
					continue;
				ExportLocation(location, nullptr, node);
				messages->WarningAt(1345, location, "simulation interface: input pin \"%s\" not found in simulation interface graph \"%s\"", pin->SelfName().Str(), defName);
			}
			for (u32 i = 0; i < node->OutputPinCount(); ++i)
			{
				const CParticleNodePinOut	*pin = node->OutputPin(i);
				// "IsBound" is exempt because it is looked for on the node and needs no matching
				// export in the graph.
				if (pin == nullptr || pin->SelfName().View() == CStringView("IsBound") || FindExport(outputs, pin->SelfName().View()) != nullptr)
					continue;
				ExportLocation(location, nullptr, node);
				messages->WarningAt(1346, location, "simulation interface: output pin \"%s\" not found in simulation interface graph \"%s\"", pin->SelfName().Str(), defName);
			}

			// Indexed by the definition's input order, not the graph's. If the definition lists A,
			// B and the graph exports B, A, then A still lands in slot 0 and B in slot 1.
			TArray<CCompilerASTNode*>	slots;
			if (!slots.Resize(definition.m_Inputs.Count()))
				return false;
			// Null marks a slot without a value, which the output gate below tests for.
			for (u32 i = 0; i < slots.Count(); ++i)
				slots[i] = nullptr;
			const CString	graphName = graph->m_CustomName.ToUTF8();
			for (const CExport *e : inputs)
			{
				ExportLocation(location, e, node);
				const char			*name = e->m_ExportedName.Str();
				CParticleNodePinIn	*pin = node->FindInputPin(e->m_ExportedName.View());
				if (pin == nullptr)
				{
					messages->ErrorCodeAt(332, location, "simulation interface: input pin \"%s\" not found in simulation interface node \"%s\"", name, graphName.Str());
					return false;
				}
				CCompilerASTNode	*value = nullptr;
				// For a pin exported in the parent graph, a parent input of the same name supplies
				// the value first. If none matches, or its value is null, the pin is resolved like
				// any other.
				if (pin->ExportInParent())
				{
					if (pin->ConnectedCount() != 0)
						messages->WarningAt(1349, location, "'ExportInput' node: pin \"%s\" exported in parent graph will be overridden by local input", pin->SelfName().Str());
					for (SASTGenerationContext::SParentInput &in : ctx.m_ParentInputs)
					{
						if (in.m_Name.View() != pin->SelfName().View())
							continue;
						// Marked as soon as the name matches, even if the value turns out to be
						// null.
						in.m_Used = true;
						value = in.m_Value;
						break;
					}
				}
				if (value == nullptr)
					value = ctx.ResolvePinValue(pin, 0);
				if (value == nullptr)
					return false;
				const s32	found = definition.FindInputIndex(e->m_ExportedName.View());
				if (found < 0)
				{
					messages->ErrorCodeAt(335, location, "simulation interface: input pin \"%s\" not found in bound simulation interface \"%s\"", name, defName);
					return false;
				}
				const u32	index = u32(found);
				const SSimulationInterfaceDefinition::SInput	&expected = definition.m_Inputs[index];
				const EDataType	type = e->ExportedType();
				// Equal types alone don't pass: the type must also be a compiler or sampler type,
				// so two unresolved types are still refused.
				const bool		typeOk = type == expected.m_Type && (HasCompilerType(type) || IsSamplerType(type));
				const u32		meta = CoordinateMetaWord(e);
				const bool		metaOk = (meta & kMetaMask) == (expected.m_MetaData & kMetaMask);
				if (!typeOk)
					messages->ErrorCodeAt(333, location, "simulation interface: input pin \"%s\" has incorrect type for bound simulation interface \"%s\", expected: '%s', got: '%s'",
										  name, defName, TypeName(expected.m_Type), TypeName(type));
				if (!metaOk)
					messages->ErrorCodeAt(334, location, "simulation interface: input pin \"%s\" has incorrect metadata for bound simulation interface \"%s\", expected: '%s', got: '%s'",
										  name, defName, PrintCoordinateMeta(expected.m_MetaData).Str(), PrintCoordinateMeta(meta).Str());
				// Tested after both reports, so an input wrong in type and metadata yields both
				// errors in one run.
				if (!typeOk || !metaOk)
					return false;
				slots[index] = value;
			}

			// The call: the inputs that carry a value, then the context arguments.
			NodeOnlyLocation(location, node);
			// The trailing words have to be set after NodeOnlyLocation, which resets the whole
			// location.
			location.m_Trailing[LocationWord_FenceId] = fenceId;
			const bool	extraInt = (definition.m_ContextFlags & SSimulationInterfaceDefinition::Context_ExtraInt) != 0;
			location.m_Trailing[LocationWord_Tag] = extraInt ? 0x20000001u : 1u;
			TArray<CCompilerASTNode*>	args;
			for (u32 i = 0; i < slots.Count(); ++i)
			{
				if (definition.m_Inputs[i].m_Type != DataType_Auto && args.PushBack(slots[i]) == kInvalidIndex)
					return false;
			}
			// The position in this table is the bit number in m_ContextFlags, and bits are visited
			// from low to high. Flags with bits 0 and 2 set append SceneContext, then RandContext.
			// Reordering the names would change the arguments of the call.
			static const char	*const kContextNames[4] = { "SceneContext", "ParticleContextI", "RandContext", "ParticleContextS" };
			for (u32 bit = 0; bit < 4; ++bit)
			{
				if ((definition.m_ContextFlags & (1u << bit)) == 0)
					continue;
				CCompilerASTNode	*symbol = Symbol(ctx, location, kContextNames[bit]);
				if (symbol == nullptr || args.PushBack(symbol) == kInvalidIndex)
					return false;
			}
			// The extra integer comes last, after the context symbols, and is the constant -1.
			if (extraInt)
			{
				CCompilerASTNode	*minusOne = CCompilerASTNodeConstant<s32>::CreateScalar(ctx.m_ASTContext, location, -1);
				if (minusOne == nullptr || args.PushBack(minusOne) == kInvalidIndex)
					return false;
			}
			// Index 0 names the main function; the output accessors use the output's index plus
			// one.
			const CString	callName = SimulationInterface::FunctionName(definition, 0);
			CCompilerASTNodeSymbolName	*call = CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, location, callName.View(), true, nullptr);
			if (call == nullptr || !call->SetArguments(TMemoryView<CCompilerASTNode* const>(args.Data(), args.Count())))
				return false;

			// With no output to carry the call into other expressions, it must be placed in the
			// scope as a statement of its own. Without a scope the binding fails.
			if (outputs.Count() == 0)
				return ctx.m_Scope != nullptr && ctx.m_Scope->AddStatement(call);
			for (const CExport *e : outputs)
			{
				ExportLocation(location, e, node);
				const char					*name = e->m_ExportedName.Str();
				const CParticleNodePinOut	*pin = node->FindOutputPin(e->m_ExportedName.View());
				if (pin == nullptr)
				{
					messages->ErrorCodeAt(336, location, "simulation interface: output pin \"%s\" not found in simulation interface node", name);
					continue;
				}
				const s32	found = definition.FindOutputIndex(pin->SelfName().View());
				if (found < 0)
				{
					messages->ErrorCodeAt(339, location, "simulation interface: output pin \"%s\" not found in bound simulation interface \"%s\"", name, defName);
					continue;
				}
				const u32	index = u32(found);
				const SSimulationInterfaceDefinition::SOutput	&expected = definition.m_Outputs[index];
				const EDataType	type = e->ExportedType();
				// Stricter than for inputs: sampler types get no exception here.
				const bool		typeOk = HasCompilerType(type) && type == expected.m_Type;
				const u32		meta = CoordinateMetaWord(e);
				const bool		metaOk = (meta & kMetaMask) == (expected.m_MetaData & kMetaMask);
				if (!typeOk)
					messages->ErrorCodeAt(337, location, "simulation interface: output pin \"%s\" has incorrect type for bound simulation interface \"%s\", expected: '%s', got: '%s'",
										  name, defName, TypeName(expected.m_Type), TypeName(type));
				if (!metaOk)
					messages->ErrorCodeAt(338, location, "simulation interface: output pin \"%s\" has incorrect metadata for bound simulation interface \"%s\", expected: '%s', got: '%s'",
										  name, defName, PrintCoordinateMeta(expected.m_MetaData).Str(), PrintCoordinateMeta(meta).Str());
				if (!typeOk || !metaOk)
					continue;
				// Without a handle the call itself is the output's value. With one, an accessor
				// function takes the call as its single argument, and the accessors of all outputs
				// share that same call node.
				CCompilerASTNode	*value = call;
				if (definition.HasHandle())
				{
					SCompilerLocation	accessorLocation;
					NodeOnlyLocation(accessorLocation, node);
					accessorLocation.m_Trailing[LocationWord_FenceId] = fenceId;
					// The low 16 bits of the output index are added to the base, so output 2 gets
					// 0x10000003.
					accessorLocation.m_Trailing[LocationWord_Tag] = 0x10000001u + (index & 0xFFFFu);
					const CString				accessorName = SimulationInterface::FunctionName(definition, index + 1);
					CCompilerASTNodeSymbolName	*accessor = CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, accessorLocation, accessorName.View(), true, nullptr);
					CCompilerASTNode *const		single[1] = { call };
					if (accessor == nullptr || !accessor->SetArguments(TMemoryView<CCompilerASTNode* const>(single, 1)))
						return false;
					value = accessor;
				}
				// The id is an index into the input slots. Cast to unsigned, -1 becomes 0xFFFFFFFF
				// and fails the range test below, so no separate test for a negative value is
				// needed.
				const u32	gate = u32(expected.m_DctzBacktrackId);		// -1: none
				if (gate < slots.Count() && slots[gate] != nullptr)
				{
					CCompilerASTNode	*yes = CCompilerASTNodeConstant<bool>::CreateScalar(ctx.m_ASTContext, location, true);
					// Wraps the value in a select built from the gating input, the value and the
					// constant true. With a gate of 1, the second input of the definition is the
					// one passed first.
					value = yes != nullptr ? CCompilerASTNodeSelect::Create(ctx.m_ASTContext, location, slots[gate], value, yes, CCompilerASTNode::kVoidType) : nullptr;
					if (value == nullptr)
						return false;
				}
				// A failure ends the binding at once; outputs bound in earlier passes are not
				// undone here.
				if (!ctx.BindOutputPin(pin, value))
					return false;
			}
			return true;
		}
	}
}
