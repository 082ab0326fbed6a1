// Template instantiation and exports: templates are inlined into a child
// scope; export nodes carry values across the scope boundary.
//
// A template node gets a child context (on the heap: nesting goes 64 deep on
// worker stacks) whose parent inputs are the values wired into the node and
// whose requested outputs are the node's output pins. The child's export
// nodes take those inputs and fill those outputs; the node's output pins are
// then bound to what the child produced. Event threads and spatial payloads
// cross the same way, as copies of their records in the receiving scope's
// lists: a thread that enters continues from the input export's pin, one
// that leaves continues from the template's output pin.
#include "nodegraph_data_frontend_events.h"

#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_pin_ref.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_particle_compiler_context.h"
#include "ps_simulation_interface.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Nesting of templates stops here (a deeper instance is skipped as
			// a recursive one).
			constexpr s32	kMaxTemplateDepth = 64;

			typedef CParticleNodeTemplateExport	CExport;

			// The node's address, taken through its CBaseObject base, so that a node gives the
			// same number whichever derived pointer type the caller holds.
			u64		OriginOf(const CParticleNode *node) { return u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(node))); }

			// The location of another node of the scope, with this walk's words.
			void	NodeLocation(SCompilerLocation &out, const SNodeEmission &emission, const CParticleNode *node)
			{
				out = SCompilerLocation();
				out.m_Position = 0xFFFFFFFFu;
				out.m_LineWord = 0xFFFFFFFFu;
				out.m_Origins.PushBack(OriginOf(node));
			}

			const char	*TypeName(EDataType type) { return DataTypeInfo(type).m_Name; }

			// These types have no constant to fall back on: FillChildInputs refuses them as
			// properties, and an input export that got nothing from its parent leaves its output
			// pin unbound.
			bool	IsSpatialOrEvent(EDataType type)
			{
				return type == DataType_SpatialLayer || type == DataType_SpatialPayload || type == DataType_Event;
			}

			// The export's mask spans more than one of values (1-13), samplers
			// (14-23), spatial types (24-25) and events (26).
			bool	MaskIsAmbiguous(const CExport *e)
			{
				// Each group counts once however many of its bits are set. A mask of 0x6 (bits 1
				// and 2) hits only the values group and is fine; 0x4002 (bits 1 and 14) hits
				// values and samplers, so the count is 2 and the mask is ambiguous. Bit 0 lies in
				// no group, and a zero mask is not ambiguous.
				const u32	mask = e->EffectiveTypeMask();
				const u32	groups[4] = { 0x3FFEu, 0xFFC000u, 0x3000000u, 0x4000000u };
				u32			hit = 0;
				for (u32 g : groups)
					hit += (mask & g) != 0 ? 1 : 0;
				return hit > 1;
			}

			// The first parent input of that name, or null. The result points into the scope's own
			// list, since callers set m_Used through it, so it must not be kept across a PushBack
			// on that list.
			SASTGenerationContext::SParentInput	*FindParentInput(SASTGenerationContext &ctx, CStringView name)
			{
				// An unnamed export or pin must not match an unnamed entry, so an empty name finds
				// nothing.
				if (name.Length() == 0)
					return nullptr;
				for (SASTGenerationContext::SParentInput &in : ctx.m_ParentInputs)
				{
					if (in.m_Name.View() == name)
						return &in;
				}
				return nullptr;
			}

			// The output counterpart of FindParentInput: callers fill the entry in place and mark
			// it with m_Filled, which makes the first exporter of a name win.
			SASTGenerationContext::SRequestedOutput	*FindRequestedOutput(SASTGenerationContext &ctx, CStringView name)
			{
				if (name.Length() == 0)
					return nullptr;
				for (SASTGenerationContext::SRequestedOutput &out : ctx.m_RequestedOutputs)
				{
					if (!out.m_Name.Empty() && out.m_Name.View() == name)
						return &out;
				}
				return nullptr;
			}

			// The value a connected pin carries in this scope: the value bound
			// to the output feeding it (null when that output is unbound).
			CCompilerASTNode	*ConnectedValue(SASTGenerationContext &ctx, const CParticleNodePinIn *pin)
			{
				return ctx.FindBoundValue(pin);
			}

			// Event threads and spatial payloads cross a scope's boundary as
			// copies in the receiving scope's own lists. What the parent hands a
			// child stays the parent's: its records are marked so that the
			// child's run does not name its owner on them (a write in the child
			// clears the mark of the element it writes).
			void	MarkThreadAsParents(SASTGenerationContext &child, u32 head)
			{
				// The walk ends at an index outside the list, which covers a pin without a thread.
				// The step count bounds it if the links ever form a loop: a sound chain visits
				// each record at most once, so the limit does not cut one short.
				u32	steps = 0;
				for (u32 r = head; r < child.m_Payloads.Count() && steps <= child.m_Payloads.Count(); r = child.m_Payloads[r].m_Next, ++steps)
				{
					child.m_Payloads[r].m_Untagged = 1;
					for (SPayloadRecordElement &e : child.m_Payloads[r].m_Elements)
						e.m_Untagged = 1;
				}
			}

			// Copies one spatial payload record into the child and returns its index there. An
			// absent record returns kInvalidIndex without touching `failed`, so the caller must
			// start with `failed` false; only a copy that could not be made sets it.
			u32		ImportSpatialPayload(SASTGenerationContext &ctx, SASTGenerationContext &child, u32 index, bool &failed)
			{
				if (index == kInvalidIndex)
					return kInvalidIndex;
				const u32	copy = CopySpatialPayloadRecord(ctx, index, child, nullptr, false);
				failed = copy == kInvalidIndex;
				if (failed)
					return kInvalidIndex;
				// The spatial form of the mark MarkThreadAsParents puts on event records: the
				// elements came from the parent until the child writes them.
				for (SSpatialRecordElement &e : child.m_SpatialPayloads[copy].m_Elements)
					e.m_Flags |= SpatialFlag_ClearedOnWrite;
				return copy;
			}

			// The event thread or spatial payload that a connected template pin
			// continues, in the child's lists. False when out of memory.
			bool	ImportConnectedRecords(SASTGenerationContext &ctx, SASTGenerationContext &child, const CParticleNodePinIn *pin,
										   SASTGenerationContext::SParentInput &input)
			{
				bool	failed = false;
				// A spatial payload continues only from a single connection. With several
				// connections the field keeps its default and the pin is read as an event pin,
				// whose incoming chains are gathered by CopyIncomingChain.
				if (pin->ConnectedCount() == 1)
					input.m_SpatialPayload = ImportSpatialPayload(ctx, child, FindSpatialPayloadRecord(ctx, pin), failed);
				if (input.m_SpatialPayload == kInvalidIndex && !failed)
				{
					input.m_EventThread = CopyIncomingChain(ctx, pin, child, nullptr, failed);
					MarkThreadAsParents(child, input.m_EventThread);
				}
				return !failed;
			}

			// The same for a value this scope's own parent offered (indexes in
			// this scope's lists).
			bool	ImportOfferedRecords(SASTGenerationContext &ctx, SASTGenerationContext &child, const SASTGenerationContext::SParentInput &offered,
										 SASTGenerationContext::SParentInput &input)
			{
				// Here the source is an index the enclosing scope already holds, not a pin, so
				// there is no connection to search. The two kinds are copied independently, and
				// the thread is left out once the spatial copy has failed.
				bool	failed = false;
				input.m_SpatialPayload = ImportSpatialPayload(ctx, child, offered.m_SpatialPayload, failed);
				if (!failed && offered.m_EventThread != kInvalidIndex)
				{
					input.m_EventThread = CopyPayloadChain(ctx, offered.m_EventThread, child, nullptr, failed);
					MarkThreadAsParents(child, input.m_EventThread);
				}
				return !failed;
			}

			// A requested output filled from the event thread or spatial payload
			// that `input` (connected) continues; nothing when it continues
			// neither. False when out of memory.
			bool	FillOutputFromRecords(SASTGenerationContext &ctx, const CParticleNodePinIn *input, SASTGenerationContext::SRequestedOutput &out)
			{
				// The spatial payload is kept as an index into this scope's own list, while the
				// event chain is copied within the scope. BindTemplateOutputs later copies either
				// one into the parent's lists, so both indexes must refer to the scope that is
				// being exported from.
				if (input->ConnectedCount() == 1)
				{
					out.m_SpatialPayload = FindSpatialPayloadRecord(ctx, input);
					if (out.m_SpatialPayload != kInvalidIndex)
						return true;
				}
				bool	failed = false;
				out.m_EventThread = CopyIncomingChain(ctx, input, ctx, nullptr, failed);
				return !failed;
			}

			// The input export's values of the range check: four float lanes for
			// float and orientation types, four int lanes for int types.
			bool	RangeLanes(const CExport *e, u32 &equal, u32 &count)
			{
				// Counts the lanes whose minimum equals their maximum. The caller warns of a
				// constant input when all lanes are equal and of a partly constant one when some
				// are. Returns false for other types, and `count` is then not written.
				const EDataType	type = e->ExportedType();
				const SDataTypeInfo	&info = DataTypeInfo(type);
				equal = 0;
				if (type == DataType_Orientation || info.m_ScalarType == DataType_Float)
				{
					// The float types follow one another by width, so the offset from
					// DataType_Float gives the lane count: an offset of 2 means 3 lanes. With
					// minimum (0, 0, 0) and maximum (1, 0, 1), `equal` ends as 1 of 3.
					count = type == DataType_Orientation ? 4u : u32(type - DataType_Float) + 1;
					for (u32 i = 0; i < count; ++i)
						equal += e->m_MinF[i] == e->m_MaxF[i] ? 1 : 0;
					return true;
				}
				if (info.m_ScalarType == DataType_Int)
				{
					count = u32(type - DataType_Int) + 1;
					for (u32 i = 0; i < count; ++i)
						equal += e->m_MinI[i] == e->m_MaxI[i] ? 1 : 0;
					return true;
				}
				return false;
			}

			// What the steps of one expansion share. It owns nothing: BeginTemplateExpansion and
			// FinishTemplateExpansion each build their own on the stack around the same child, and
			// the child's lifetime is theirs to manage.
			struct STemplateRun
			{
				SNodeEmission				&m_Emission;
				SASTGenerationContext		&m_Parent;
				const CParticleNodeTemplate	*m_Node;
				const CParticleNodeGraph	*m_Graph;
				SASTGenerationContext		*m_Child;
			};

			// Step: the values wired into the template's pins become the child's
			// parent inputs. False fails the template (304, out of memory).
			QW_NOINLINE bool	FillChildInputs(STemplateRun &run)
			{
				SASTGenerationContext	&ctx = run.m_Parent;
				const CParticleNode		*node = run.m_Node;
				for (u32 i = 0; i < node->InputPinCount(); ++i)
				{
					const CParticleNodePinIn	*pin = node->InputPin(i);
					if (pin == nullptr)
						continue;
					const CExport	*e = pin->BoundExport();
					SCompilerLocation	location;
					PinLocation(location, run.m_Emission, pin);
					const EDataType	pinType = pin->Type();
					// A plain property needs a type that can be stored as a value. The pin is
					// dropped with a warning and the template still expands, without a parent
					// input of that name.
					if (e != nullptr && e->IsPlainInputExport() &&
						((pinType == DataType_Auto && e->m_ExportedTypeMask == 0) || IsSpatialOrEvent(pinType)))
					{
						ctx.m_Messages->WarningAt(1350, location, "'ExportInput' node: cannot export property \"%s\": type '%s' is not supported for properties",
												  pin->SelfName().Str(), TypeName(pinType));
						continue;
					}
					// FindParentInput never matches an empty name, so an entry without one could
					// not be read by any export.
					if (pin->SelfName().Empty())
					{
						ctx.m_Messages->WarningAt(1351, location, "'ExportInput' node: exported name is empty, will have no effect");
						continue;
					}
					const bool	connected = pin->ConnectedCount() != 0;
					// Only a warning: the connected branch below is tested first, so the local
					// wire wins and the enclosing scope's value is not looked up.
					if (pin->ExportInParent() && connected)
						ctx.m_Messages->WarningAt(1352, location, "'ExportInput' node: pin \"%s\" exported in parent graph will be overridden by local input", pin->SelfName().Str());

					SASTGenerationContext::SParentInput	input;
					input.m_Name = pin->SelfName();
					// Kept for ReportUnmatchedPins, which does not complain about attribute inputs
					// the child leaves unread, and for the default below, which is not resolved
					// from the pin for them.
					input.m_AttributeExport = e != nullptr && e->IsAttributeExport();
					if (connected)
					{
						// A bound value takes precedence, and records are searched only without
						// one. If there are none either, the input is still pushed, empty: the
						// child's export then finds it and leaves its output unbound instead of
						// computing a default.
						input.m_Value = ConnectedValue(ctx, pin);
						if (input.m_Value == nullptr && !ImportConnectedRecords(ctx, *run.m_Child, pin, input))
							return false;
					}
					else if (pinType != DataType_Event)
					{
						// An unconnected event pin does not come here and is pushed empty. All
						// others need the export's single input pin, which holds the default
						// value; without it there is nothing to read and the expansion fails.
						if (e == nullptr || e->InputPinCount() != 1)
						{
							ctx.m_Messages->ErrorCodeAt(304, location, "inconsistent export node for pin \"%s\": has no input pins, if auto-exported from a renderer, "
														"try opening and re-saving the .qwri file this renderer's .qwma references. (contact support if in doubt)",
														pin->SelfName().Str());
							return false;
						}
						// A pin marked ExportInParent takes the input of the same name that this
						// scope was itself given, which passes a value down through nested
						// templates without wiring. If the parent offered none, the ordinary
						// default applies.
						SASTGenerationContext::SParentInput	*offered = pin->ExportInParent() ? FindParentInput(ctx, pin->SelfName().View()) : nullptr;
						const CParticleNodePinIn			*exportInput = e->InputPin(0);
						if (offered != nullptr)
						{
							// The input counts as read in this scope too; otherwise the enclosing
							// expansion would report it with warning 1353 although a nested
							// template consumes it.
							offered->m_Used = true;
							input.m_Value = offered->m_Value;
							if (!ImportOfferedRecords(ctx, *run.m_Child, *offered, input))
								return false;
						}
						else if (exportInput != nullptr && exportInput->ConnectedCount() != 0)
							continue;		// the export computes its default inside the template
						else
						{
							// The value stored on the template's pin comes first. Only if it gives
							// no constant is the export's own input pin resolved, and not for
							// attributes or spatial types, which may go on with a null value.
							input.m_Value = ctx.ConstantFromExportValue(location, ReadExportValue(pin));
							const EDataType	exported = e->ExportedType();
							if (input.m_Value == nullptr && !input.m_AttributeExport && exported != DataType_SpatialLayer && exported != DataType_SpatialPayload)
								input.m_Value = ctx.ResolvePinValue(exportInput, u32(exported));
						}
					}
					if (run.m_Child->m_ParentInputs.PushBack(input) == kInvalidIndex)
						return false;
				}
				return true;
			}

			// Only names are requested here. Values, threads and payloads are filled in by the
			// child's output exports while it runs, and BindTemplateOutputs reads them back by the
			// same names.
			QW_NOINLINE bool	FillRequestedOutputs(STemplateRun &run, bool simulationInterface)
			{
				const CParticleNode	*node = run.m_Node;
				const u32			count = node->OutputPinCount();
				for (u32 i = 0; i < count; ++i)
				{
					const CParticleNodePinOut	*pin = node->OutputPin(i);
					if (pin == nullptr)
						continue;
					// The trailing IsBound pin of a simulation interface is not asked of the
					// child, since BindTemplateOutputs gives it its value. Requesting it would
					// also raise warning 1354, because an export of that name is refused inside an
					// interface.
					if (simulationInterface && i + 1 == count && pin->SelfName().View() == CStringView("IsBound"))
						continue;
					SASTGenerationContext::SRequestedOutput	out;
					out.m_Name = pin->SelfName();
					if (run.m_Child->m_RequestedOutputs.PushBack(out) == kInvalidIndex)
						return false;
				}
				return true;
			}

			// Must run after the child's walk has succeeded: m_Used and m_Filled are set by the
			// child's export nodes, so before that every pin would look unmatched. Locations come
			// from the template node's pins, because the child's lists hold only names.
			QW_NOINLINE void	ReportUnmatchedPins(STemplateRun &run)
			{
				SASTGenerationContext	&ctx = run.m_Parent;
				for (const SASTGenerationContext::SParentInput &in : run.m_Child->m_ParentInputs)
				{
					if (in.m_Used || in.m_AttributeExport)
						continue;
					SCompilerLocation	location;
					PinLocation(location, run.m_Emission, run.m_Node->FindInputPin(in.m_Name.View()));
					ctx.m_Messages->WarningAt(1353, location, "'Template' node: input pin \"%s\" not found in child template", in.m_Name.Str());
				}
				for (const SASTGenerationContext::SRequestedOutput &out : run.m_Child->m_RequestedOutputs)
				{
					if (out.m_Filled)
						continue;
					SCompilerLocation	location;
					PinLocation(location, run.m_Emission, run.m_Node->FindOutputPin(out.m_Name.View()));
					ctx.m_Messages->WarningAt(1354, location, "'Template' node: output pin \"%s\" not found in child template", out.m_Name.Str());
				}
			}

			// Binds what the child left in its requested outputs to the pins of the template node.
			// An output that was not filled, or was filled with nothing, matches none of the cases
			// and its pin stays unbound. The records are read from the child's lists, so the child
			// must still exist.
			QW_NOINLINE bool	BindTemplateOutputs(STemplateRun &run, bool simulationInterface)
			{
				SASTGenerationContext	&ctx = run.m_Parent;
				for (const SASTGenerationContext::SRequestedOutput &out : run.m_Child->m_RequestedOutputs)
				{
					const CParticleNodePinOut	*pin = run.m_Node->FindOutputPin(out.m_Name.View());
					if (pin == nullptr)
						continue;
					// A value is bound; an event thread or a spatial payload
					// goes on from the pin, as copies in this scope's lists.
					bool	failed = false;
					if (out.m_Value != nullptr)
						failed = !ctx.BindOutputPin(pin, out.m_Value);
					else if (out.m_EventThread != kInvalidIndex)
						CopyPayloadChain(*run.m_Child, out.m_EventThread, ctx, pin, failed);
					else if (out.m_SpatialPayload != kInvalidIndex)
						failed = CopySpatialPayloadRecord(*run.m_Child, out.m_SpatialPayload, ctx, pin, false) == kInvalidIndex;
					if (failed)
						return false;
				}
				// This step is reached only when the interface's own graph was expanded, that is,
				// when PrepareTemplate did not bind it to a definition. IsBound therefore reads
				// false here.
				if (simulationInterface)
				{
					const CParticleNodePinOut	*isBound = run.m_Node->FindOutputPin(CStringView("IsBound"));
					if (isBound != nullptr)
					{
						SCompilerLocation	location;
						PinLocation(location, run.m_Emission, isBound);
						CCompilerASTNode	*value = MakeBoolConstant(ctx.m_ASTContext, location, false);
						if (value == nullptr || !ctx.BindOutputPin(isBound, value))
							return false;
					}
				}
				return true;
			}

			// Output pins marked ExportInParent fill the outputs the enclosing
			// scope's parent expects.
			QW_NOINLINE bool	AutoExportOutputs(STemplateRun &run)
			{
				// `ctx` is the scope holding the template node, and the outputs filled are those
				// its own parent requested, one level further out than BindTemplateOutputs. It
				// must run after that step, as the lookups below find the bindings and records it
				// has just made on the pins.
				SASTGenerationContext	&ctx = run.m_Parent;
				const CString			prefix = ConcatNames(run.m_Emission.m_ScopePrefix->Str(), "o_");
				for (u32 i = 0; i < run.m_Node->OutputPinCount(); ++i)
				{
					const CParticleNodePinOut	*pin = run.m_Node->OutputPin(i);
					if (pin == nullptr || !pin->ExportInParent())
						continue;
					SASTGenerationContext::SRequestedOutput	*out = FindRequestedOutput(ctx, pin->SelfName().View());
					// Nothing outside asked for this name, so the flag has no effect and no
					// message is needed.
					if (out == nullptr)
						continue;
					SCompilerLocation	location;
					PinLocation(location, run.m_Emission, pin);
					// The first exporter of a name keeps the output, be it an export node or
					// another auto-exported pin; m_AutoExported only selects the wording.
					if (out->m_Filled)
					{
						ctx.m_Messages->WarningAt(1355, location, "pin \"%s\" is already %s, auto-export flag will be ignored", pin->SelfName().Str(),
												  out->m_AutoExported ? "auto-exported" : "exported explicitly with an export node");
						continue;
					}
					// A bound value is copied to a new local under the \"o_\" prefix, and the
					// output becomes a symbol naming that local. `name` receives the name actually
					// declared, so the symbol must be built from it and not from the pin's name.
					if (CCompilerASTNodeSymbolName *bound = ctx.FindBinding(pin))
					{
						CString	name;
						if (!ctx.DeclarePrefixedLocal(pin->SelfName().Str(), location, prefix.Str(), nullptr, bound, &name))
							return false;
						out->m_Value = CCompilerASTNodeSymbolName::Create(ctx.m_ASTContext, location, name.View(), false, nullptr);
						if (out->m_Value == nullptr)
							return false;
					}
					else if ((out->m_SpatialPayload = FindSpatialPayloadRecordOf(ctx, pin)) == kInvalidIndex)
					{
						// No value and no spatial payload: the pin can only carry an event thread.
						// Its chain is copied within this scope with no pin attached, so that the
						// output has a chain of its own to hand outward.
						bool	failed = false;
						out->m_EventThread = CopyPayloadChain(ctx, FindPayloadChain(ctx, pin), ctx, nullptr, failed);
						if (failed)
							return false;
					}
					// Set even when nothing was found on the pin: the output has been claimed, so
					// a later exporter of the name is warned and the enclosing template does not
					// report the pin as missing.
					out->m_Filled = true;
					out->m_AutoExported = true;
					if (ctx.m_Depth == 0 && out->m_EventThread == kInvalidIndex)
						ctx.m_Messages->WarningAt(1356, location, "only events can be exported as layer outputs, auto-exported pin \"%s\" will be ignored", pin->SelfName().Str());
				}
				return true;
			}

		}

		namespace
		{
			// Skip means the node is dropped after a message, Bound that a simulation interface
			// definition has already served it. BeginTemplateExpansion treats both as success
			// without a child; only Expand creates one.
			enum ETemplateStep { TemplateStep_Skip, TemplateStep_Expand, TemplateStep_Bound };

			// The checks before an expansion (recursion, auto entry points,
			// resolution, deprecation) and the binding of an interface. Kept out
			// of the expansion's frame, which nests with the templates.
			QW_NOINLINE ETemplateStep	PrepareTemplate(SNodeEmission &emission, const CParticleNodeTemplate *node)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				// Two tests are needed. The stack catches a node that is already being expanded at
				// its first repeat, and the depth limit stops any other nesting, whatever nodes it
				// goes through.
				bool	recursive = ctx.m_Depth >= kMaxTemplateDepth;
				for (const CParticleNode *open : ctx.m_TemplateStack)
					recursive = recursive || open == node;
				if (recursive)
				{
					NodeWarning(emission, 1336, "recursive template: invalid, node will be ignored");
					return TemplateStep_Skip;
				}
				// Counted after the recursion test and before resolution: recursive instances are
				// left out, unresolved ones are included.
				if (ctx.m_Stats != nullptr)
					++ctx.m_Stats->m_TemplateNodes;

				// The counter moves only for nodes with the flag, thanks to the order of the &&
				// operands. The first one passes silently, the second is warned about together
				// with the first, and from the third on each is warned about alone. The node is
				// expanded in every case.
				if (node->m_AutoEntrypoint && ++*emission.m_AutoEntrypointCount >= 2)
				{
					NodeWarning(emission, 1335, "graph can only have a single template auto-entrypoint");
					if (*emission.m_AutoEntrypointCount == 2)
					{
						// When the first entry point was emitted nobody knew there would be a
						// second, so it is searched for now. Inactive nodes are passed over, and
						// the scan stops at the first match in the scope's node order.
						for (u32 i = 0; i < emission.m_NodeCountOfScope; ++i)
						{
							const CParticleNodeTemplate	*first = HBO::Cast<CParticleNodeTemplate>(emission.m_NodesOfScope[i]);
							if (first == nullptr || !first->m_AutoEntrypoint || !first->Active())
								continue;
							SCompilerLocation	location;
							NodeLocation(location, emission, first);
							ctx.m_Messages->WarningAt(1335, location, "graph can only have a single template auto-entrypoint");
							break;
						}
					}
				}

				const CParticleNodeGraph	*graph = node->SubGraph();
				// An unresolved template is reported and dropped without failing the walk, so the
				// rest of the graph is still emitted.
				if (graph == nullptr)
				{
					ReportUnresolvedTemplate(ctx, node);
					return TemplateStep_Skip;
				}
				const bool	simulationInterface = graph->m_SimulationInterface;
				if (graph->m_Deprecated)
				{
					const char		*kind = simulationInterface ? "simulation interface" : "template";
					const CString	name = node->m_SubGraphName.ToUTF8();
					if (graph->m_DeprecationMessage.Empty())
						NodeWarning(emission, 1348, "%s \"%s\" is deprecated", kind, name.Str());
					else
						NodeWarning(emission, 1348, "%s \"%s\" is deprecated: %s", kind, name.Str(), graph->m_DeprecationMessage.ToUTF8().Str());
				}
				// A definition replaces the graph only if a mapper exists, it knows this node and
				// the binding succeeds. In all other cases control falls through to Expand, and
				// the interface's own graph serves as the fallback.
				if (simulationInterface)
				{
					CheckSimulationInterface(ctx, node);
					if (CSimulationInterfaceMapper *mapper = CSimulationInterfaceMapper::Instance())
					{
						const SSimulationInterfaceDefinition	*definition = FindSimulationInterface(*mapper, node);
						if (definition != nullptr && BindSimulationInterface(ctx, *definition, node, graph, emission.m_FenceId))
							return TemplateStep_Bound;
					}
				}
				return TemplateStep_Expand;
			}
		}

		// Returns true with a null child when there is nothing to run, and true with a child that
		// the caller must run and hand to FinishTemplateExpansion, which frees it. On false the
		// child has already been freed and outChild stays null.
		bool	BeginTemplateExpansion(SNodeEmission &emission, SASTGenerationContext *&outChild)
		{
			outChild = nullptr;
			SASTGenerationContext		&ctx = emission.m_Context;
			const CParticleNodeTemplate	*node = static_cast<const CParticleNodeTemplate*>(emission.m_Node);
			if (PrepareTemplate(emission, node) != TemplateStep_Expand)
				return true;
			const CParticleNodeGraph	*graph = node->SubGraph();
			SASTGenerationContext		*child = Mem::New<SASTGenerationContext>();
			if (child == nullptr)
				return false;
			bool	ok = child->InitChild(ctx, graph, node, emission.m_FenceId) && child->m_Scope != nullptr;
			if (ok)
			{
				STemplateRun	run = { emission, ctx, node, graph, child };
				ok = FillChildInputs(run) && FillRequestedOutputs(run, graph->m_SimulationInterface);
			}
			if (!ok)
			{
				// What the child gathered before failing still goes back to the parent. The result
				// of the merge is not looked at, since the expansion fails anyway.
				ctx.MergeChild(*child);
				Mem::Delete(child);
				return false;
			}
			outChild = child;
			return true;
		}

		// Takes over the child and deletes it on every path, so the caller must not touch it
		// afterwards. If the child's run failed, the pin reports and bindings are skipped: its
		// exports may not all have run, and unread pins would be reported wrongly. In the merge
		// line MergeChild stands left of && so that it runs even when `ok` is already false.
		bool	FinishTemplateExpansion(SNodeEmission &emission, SASTGenerationContext *child, bool childSucceeded)
		{
			SASTGenerationContext		&ctx = emission.m_Context;
			const CParticleNodeTemplate	*node = static_cast<const CParticleNodeTemplate*>(emission.m_Node);
			bool	ok = childSucceeded;
			if (ok)
			{
				STemplateRun	run = { emission, ctx, node, child->m_Graph, child };
				const bool		simulationInterface = child->m_Graph != nullptr && child->m_Graph->m_SimulationInterface;
				ReportUnmatchedPins(run);
				ok = BindTemplateOutputs(run, simulationInterface) && AutoExportOutputs(run);
			}
			// Merged back whatever the outcome; a record that cannot be stored
			// fails the walk.
			ok = ctx.MergeChild(*child) && ok;
			// Last, because the output binding and the merge both read the child's lists.
			Mem::Delete(child);
			return ok;
		}

		// Runs the three phases in a row. A null child after a successful start means the node was
		// skipped or bound to an interface, and there is nothing to finish.
		bool	EmitTemplateNode(SNodeEmission &emission)
		{
			SASTGenerationContext	*child = nullptr;
			if (!BeginTemplateExpansion(emission, child))
				return false;
			if (child == nullptr)
				return true;
			const bool	ran = RunChildScope(emission.m_Context, emission.m_Node, child->m_Graph, *child);
			return FinishTemplateExpansion(emission, child, ran);
		}

		// Emits an export node inside the child scope: an output export fills the parent's
		// request, an input export binds its pin to the offered value or to a default. Returning
		// true after a message drops only this node and lets the walk go on; false fails the walk.
		bool	EmitTemplateExportNode(SNodeEmission &emission)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CExport			*e = static_cast<const CExport*>(emission.m_Node);
			const bool				isOutput = e->IsOutput();
			const char				*name = e->m_ExportedName.Str();
			if (MaskIsAmbiguous(e))
				NodeWarning(emission, 1357, "'Export%s' node: specified type-mask is ambiguous for \"%s\", those types cannot be mixed together", isOutput ? "Output" : "Input", name);
			const EDataType	type = e->ExportedType();

			if (isOutput)
			{
				if (e->InputPinCount() != 1 || e->OutputPinCount() != 0)
				{
					NodeError(emission, 306, "'%s' node: incorrect number of input/output pins", "ExportOutput");
					return true;
				}
				const CParticleNodePinIn	*input = e->InputPin(0);
				if (input == nullptr)
					return false;
				if (e->m_ExportedName.Empty())
				{
					NodeWarning(emission, 1367, "'ExportOutput' node: exported name is empty, will have no effect");
					return true;
				}
				// BindTemplateOutputs sets IsBound itself, so a graph that is a simulation
				// interface may not export that name.
				if (ctx.m_Graph != nullptr && ctx.m_Graph->m_SimulationInterface && e->m_ExportedName.View() == CStringView("IsBound"))
				{
					NodeError(emission, 308, "'ExportOutput' node: cannot export an output named '%s' from a simulation interface", name);
					return true;
				}
				SASTGenerationContext::SRequestedOutput	*out = FindRequestedOutput(ctx, e->m_ExportedName.View());
				if (out == nullptr)
				{
					if (type == DataType_Event || type == DataType_Auto || ctx.m_Depth != 0)
						NodeWarning(emission, 1370, "'ExportOutput' node: no matching output pin \"%s\" found in parent template instance node", name);
					else
						NodeWarning(emission, 1371, "'ExportOutput' node: layers can only expose events as output pins, pin \"%s\" of type \"%s\" will be ignored", name, TypeName(type));
					return true;
				}
				// Node order decides between duplicates: the first export fills the output and
				// later ones are ignored.
				if (out->m_Filled)
				{
					NodeWarning(emission, 1368, "'ExportOutput' node: multiple export nodes for the same output: \"%s\"", name);
					return true;
				}
				SCompilerLocation	location;
				PinLocation(location, emission, input);
				if (input->ConnectedCount() != 0)
				{
					// The value is first declared as a local of this scope, named after the pin
					// and the node prefix, and the output refers to that local. Without a bound
					// value the wire can only continue records.
					if (CCompilerASTNodeSymbolName *bound = ctx.FindBoundValue(input))
					{
						const CString	local = JoinNames(input->SelfName().Str(), ctx.m_NodePrefix.Str());
						out->m_Value = ctx.DeclareLocalSymbol(input, bound, local.Str());
						if (out->m_Value == nullptr)
							return false;
					}
					else if (!FillOutputFromRecords(ctx, input, *out))
						return false;
				}
				else if ((DataTypeInfo(type).m_Flags & DataTypeFlag_SamplerData) != 0)
				{
					// An unconnected sampler output has no constant form; a sampler is emitted
					// from the resource path stored on the pin.
					SSamplerDesc	desc;
					desc.m_Kind = u32(type);
					desc.m_Path = input->m_ValueD;
					out->m_Value = EmitSampler(ctx, location, desc, true, CStringId());
					if (out->m_Value == nullptr)
						return false;
				}
				else if (type != DataType_SpatialPayload && type != DataType_Event)
				{
					out->m_Value = MakeDefaultConstant(ctx.m_ASTContext, location, DataTypeInfo(type));
					if (out->m_Value == nullptr)
						return false;
				}
				// Also set when no case above stored anything, as for an unconnected event: the
				// export exists, so the parent must not warn that the pin was not found.
				out->m_Filled = true;
				if (ctx.m_Depth == 0 && out->m_EventThread == kInvalidIndex)
					NodeWarning(emission, 1369, "only events can be exported as layer outputs, pin \"%s\" will be ignored", name);
				return true;
			}

			if (e->InputPinCount() != 1 || e->OutputPinCount() != 1)
			{
				ReportPinCountMismatch(emission, "ExportInput");
				return true;
			}
			const CParticleNodePinIn	*input = e->InputPin(0);
			const CParticleNodePinOut	*output = e->OutputPin(0);
			if (input == nullptr || output == nullptr)
				return false;
			const bool	attribute = e->IsAttributeExport();
			if (attribute)
			{
				// These attribute checks come before the lookup of a parent value, so a refused
				// attribute leaves its output unbound even if the parent offered one.
				if ((type == DataType_Auto && e->m_ExportedTypeMask == 0) || type == DataType_Event)
				{
					NodeWarning(emission, 1358, "'ExportInput' node: cannot export attribute \"%s\": type '%s' is not supported for attributes", name, TypeName(type));
					return true;
				}
				if ((DataTypeInfo(type).m_Flags & DataTypeFlag_SamplerData) != 0 && ctx.m_BuildOptions != nullptr &&
					!ctx.m_BuildOptions->AttributeSamplerKindSetting(s32(type)))
				{
					NodeWarning(emission, 1359, "'ExportInput' node: cannot export attribute \"%s\": %s attribute samplers are not allowed in the current project settings",
								name, SamplerKindName(s32(type)));
					return true;
				}
			}
			if (e->m_ExportedName.Empty())
			{
				NodeWarning(emission, 1361, "'ExportInput' node: exported name is empty, will have no effect");
				return true;
			}
			u32	equal = 0;
			u32	lanes = 0;
			// RangeLanes must stay ahead of `equal != 0`, since it is the call that fills `equal`.
			// An int with minimum and maximum 5 gives 1 of 1 and warning 1362; a three-lane float
			// with one fixed lane gives 1 of 3 and warning 1363.
			if (((e->m_HasMin && e->m_HasMax) || e->m_UseSlider) && RangeLanes(e, equal, lanes) && equal != 0)
			{
				if (equal == lanes)
					NodeWarning(emission, 1362, "'ExportInput' node: min and max values are identical, will produce constant input");
				else
					NodeWarning(emission, 1363, "'ExportInput' node: some min and max value channels are identical, will produce partially constant input");
			}

			// A pure attribute export does not look at the parent's inputs at all and goes on to
			// its own value below.
			SASTGenerationContext::SParentInput	*offered = e->IsPureAttributeExport() ? nullptr : FindParentInput(ctx, e->m_ExportedName.View());
			if (offered != nullptr)
			{
				if (ctx.m_Graph != nullptr)
				{
					// Compares with the first other export of the same name only. Two disagreeing
					// nodes each find the other, so both get the warning.
					for (const CExport *other : ctx.m_Graph->ExportedInputs())
					{
						if (other == e || other == nullptr || other->m_ExportedName.View() != e->m_ExportedName.View())
							continue;
						const CString	differing = ListMismatchingExportProperties(e, other);
						if (!differing.Empty())
							NodeWarning(emission, 1364, "'ExportInput' node: multiple export nodes define input \"%s\" and have mismatching properties: %s", name, differing.Str());
						break;
					}
				}
				// Set before looking at what was offered: an empty input was still matched by
				// name, and several exports may read the same one.
				offered->m_Used = true;
				// A value is copied into the output's local; an event thread or a
				// spatial payload goes on from the output pin.
				if (offered->m_Value != nullptr)
					return ctx.BindOutputPin(output, offered->m_Value);
				// If the input carries neither value nor records, nothing is copied, the output
				// stays unbound and the node still succeeds.
				bool	failed = false;
				if (offered->m_EventThread != kInvalidIndex)
					CopyPayloadChain(ctx, offered->m_EventThread, ctx, output, failed);
				else if (offered->m_SpatialPayload != kInvalidIndex)
					failed = CopySpatialPayloadRecord(ctx, offered->m_SpatialPayload, ctx, output, false) == kInvalidIndex;
				return !failed;
			}

			if (IsSpatialOrEvent(type))
				return true;
			CCompilerASTNode	*value = nullptr;
			// An attribute may legitimately produce no value; the output is then left unbound and
			// that is no failure, unlike the plain default below.
			if (attribute)
			{
				if (!EmitAttributeExport(emission, e, value))
					return false;
				return value == nullptr || ctx.BindOutputPin(output, value);
			}
			// No parent input exists, so the default is resolved in the child's own scope. This is
			// the path taken when FillChildInputs passes over a pin whose export input is wired
			// inside the template.
			value = ctx.ResolvePinValue(input, u32(type));
			if (value == nullptr && type == DataType_Auto)
			{
				// An unwired "auto" default has no stored value: it reads the
				// default an inactive node gives.
				SCompilerLocation	location;
				PinLocation(location, emission, input);
				value = MakeDefaultConstant(ctx.m_ASTContext, location, DataTypeInfo(input->ResolvedType(false)));
			}
			return value != nullptr && ctx.BindOutputPin(output, value);
		}
	}
}
