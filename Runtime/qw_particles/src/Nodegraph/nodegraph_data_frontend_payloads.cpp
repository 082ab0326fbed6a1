// Payload records of event threads and spatial payloads, and the element
// operations of the append, stream-append and extract nodes.
#include "nodegraph_data_frontend_events.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_spatial.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		u32	FindRecordElement(const SPayloadRecord &record, CStringId name)
		{
			for (u32 i = 0; i < record.m_Elements.Count(); ++i)
				if (record.m_Elements[i].m_NameId == name)
					return i;
			return kInvalidIndex;
		}

		u32	FindRecordElement(const SSpatialPayloadRecord &record, CStringId name)
		{
			for (u32 i = 0; i < record.m_Elements.Count(); ++i)
				if (record.m_Elements[i].m_NameId == name)
					return i;
			return kInvalidIndex;
		}

		namespace
		{
			u32		PushRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key, CCompilerASTNode *builder, bool unbuilt)
			{
				SPayloadRecord	record;
				record.m_Key = key;
				record.m_Builder = builder;
				record.m_Unbuilt = unbuilt ? 1 : 0;
				return ctx.m_Payloads.PushBack(std::move(record));
			}

			bool	IsPinOf(const CParticleNodePinAbstract *pin, EDataType type) { return pin != nullptr && pin->Type() == type; }
		}

		u32	NewPayloadRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key)
		{
			return PushRecord(ctx, key, nullptr, true);
		}

		u32	NewBuiltPayloadRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key, CCompilerASTNode *builder)
		{
			return PushRecord(ctx, key, builder, false);
		}

		u32	DerivePayloadRecord(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *key)
		{
			if (source >= ctx.m_Payloads.Count())
				return kInvalidIndex;
			const bool	unbuilt = ctx.m_Payloads[source].m_Unbuilt != 0;
			const u32	index = PushRecord(ctx, key, unbuilt ? nullptr : ctx.m_Payloads[source].m_Builder, unbuilt);
			if (index != kInvalidIndex)
				ctx.m_Payloads[index].m_Untagged = ctx.m_Payloads[source].m_Untagged;
			return index;
		}

		u32	DerivePayloadRecordWithElements(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *key)
		{
			const u32	index = DerivePayloadRecord(ctx, source, key);
			if (index == kInvalidIndex)
				return kInvalidIndex;
			SPayloadRecord			&derived = ctx.m_Payloads[index];
			const SPayloadRecord	&from = ctx.m_Payloads[source];
			derived.m_Owner = from.m_Owner;
			if (!derived.m_Elements.Copy(from.m_Elements))
			{
				ctx.m_Payloads.PopBack();
				return kInvalidIndex;
			}
			return index;
		}

		u32	FindPayloadChain(const SASTGenerationContext &ctx, const CParticleNodePinOut *pin)
		{
			if (pin == nullptr)
				return kInvalidIndex;
			for (u32 i = 0; i < ctx.m_Payloads.Count(); ++i)
				if (ctx.m_Payloads[i].m_Key == pin)
					return i;
			return kInvalidIndex;
		}

		bool	GatherIncomingRecords(const SASTGenerationContext &ctx, const CParticleNodePinIn *input, TArray<u32> &out)
		{
			if (input == nullptr)
				return true;
			for (u32 c = 0; c < input->ConnectedCount(); ++c)
			{
				// A chain never loops, but a damaged one must not hang the walk.
				u32	steps = 0;
				for (u32 r = FindPayloadChain(ctx, input->ConnectedPin(c)); r < ctx.m_Payloads.Count() && steps <= ctx.m_Payloads.Count(); r = ctx.m_Payloads[r].m_Next, ++steps)
				{
					if (out.PushBack(r) == kInvalidIndex)
						return false;
				}
			}
			return true;
		}

		u32	DetachIncomingChain(SASTGenerationContext &ctx, const CParticleNodePinIn *input)
		{
			TArray<u32>	sources;
			if (!GatherIncomingRecords(ctx, input, sources))
				return kInvalidIndex;
			u32	first = kInvalidIndex;
			u32	previous = kInvalidIndex;
			for (const u32 source : sources)
			{
				const u32	index = DerivePayloadRecordWithElements(ctx, source, nullptr);
				if (index == kInvalidIndex)
					return kInvalidIndex;
				if (previous != kInvalidIndex)
					ctx.m_Payloads[previous].m_Next = index;
				else
					first = index;
				previous = index;
			}
			return first;
		}

		u32	EventChainOfOutput(SASTGenerationContext &ctx, const CParticleNodeGraph *graph, const CString &name)
		{
			if (graph == nullptr)
				return kInvalidIndex;
			for (const CParticleNodeTemplateExport *e : graph->ExportedOutputs())
			{
				if (e != nullptr && e->m_ExportedName.View() == name.View() && e->InputPinCount() != 0)
					return DetachIncomingChain(ctx, e->InputPin(0));
			}
			return kInvalidIndex;
		}

		const char	*PayloadBuiltinName(u32 builtin)
		{
			switch (builtin)
			{
			case PayloadBuiltin_XFormsPositions:	return "XFormsPositions";
			case PayloadBuiltin_XFormsOrientations:	return "XFormsOrientations";
			case PayloadBuiltin_EmittedCount:		return "EmittedCount";
			default:								return "<null>";
			}
		}

		bool	BuildPayloadElement(SASTGenerationContext &ctx, const SCompilerLocation &location, u32 record, u32 element,
									CCompilerASTNode *const values[4], u32 interpolation, u32 builtin)
		{
			if (record >= ctx.m_Payloads.Count() || element >= ctx.m_Payloads[record].m_Elements.Count())
				return false;
			CCompilerASTNode	*a = values[0];
			CCompilerASTNode	*b = values[1];
			if (a == nullptr || b == nullptr)
				return false;
			const SEmitBuilder	e(ctx, location);
			const u32			word = builtin >= 1 && builtin <= 3 ? (builtin << 8) | interpolation : interpolation;
			CCompilerASTNode	*k = e.Int(s32(word));
			CCompilerASTNode	*builder = ctx.m_Payloads[record].m_Builder;
			CCompilerASTNode	*call = nullptr;
			if (values[2] == nullptr || values[3] == nullptr)
				call = e.CallOf("buildPayloadElement", false, builder, a, b, k);
			else
			{
				// C and D travel as offsets from the segment A..B.
				CCompilerASTNode	*c = e.Op(EmitOp_Sub, values[2], e.Op(EmitOp_Sub, b, a));
				CCompilerASTNode	*d = e.Op(EmitOp_Sub, values[3], e.Op(EmitOp_Sub, b, a));
				call = e.CallOf("buildPayloadElementD", false, builder, a, b, c, d, k);
			}
			if (call == nullptr)
				return false;
			ctx.m_Payloads[record].m_Elements[element].m_Built = call;
			return true;
		}

		bool	AppendPayloadElement(SNodeEmission &emission, const CParticleNodeEventPayloadAppendBase &node, const CParticleNodePinIn *input,
									 const CParticleNodePinOut *output, CCompilerASTNode *const values[4], u32 interpolation, u32 builtin, bool noWarning)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			if (!IsPinOf(input, DataType_Event) || !IsPinOf(output, DataType_Event))
				return false;
			if (input->ConnectedCount() == 0)
				return true;
			if (values[0] == nullptr || values[1] == nullptr)
				return false;
			if (builtin > 3)
				builtin = 0;
			const CStringId	name(node.m_PayloadName.View());
			if (name == CStringId())
				NodeWarning(emission, 1315, "'EventPayloadAppend' node: unnamed payload element, cannot append to event");
			TArray<u32>	sources;
			if (!GatherIncomingRecords(ctx, input, sources))
				return false;
			u32	previous = kInvalidIndex;
			for (const u32 source : sources)
			{
				const u32	index = DerivePayloadRecordWithElements(ctx, source, output);
				if (index == kInvalidIndex)
					return false;
				if (previous != kInvalidIndex)
					ctx.m_Payloads[previous].m_Next = index;
				previous = index;
				if (name == CStringId())
					continue;
				SPayloadRecord	&record = ctx.m_Payloads[index];
				if (builtin != 0)
				{
					for (const SPayloadRecordElement &e : record.m_Elements)
					{
						if (e.m_Builtin != builtin)
							continue;
						if (!node.m_ForceOverride)
							NodeInfo(emission, 2302, "'EventPayloadAppend' node: overriding builtin \"%s\" already in payload", PayloadBuiltinName(builtin));
						break;
					}
				}
				u32	element = FindRecordElement(record, name);
				const u32	type = u32(node.m_PayloadType);
				if (element != kInvalidIndex)
				{
					SPayloadRecordElement	&e = record.m_Elements[element];
					if (u32(e.m_Type) == type || e.m_Type == 0 || type == 0)
					{
						if (!node.m_ForceOverride)
							NodeInfo(emission, 2303, "'EventPayloadAppend' node: overriding element \"%s\" already in payload", node.m_PayloadName.Str());
						if (type != 0)
							e.m_Type = EDataType(type);
					}
					else
					{
						if (!(node.m_ForceOverride && node.m_ForceTypeOverride))
							NodeWarning(emission, 1316, "'EventPayloadAppend' node: overriding element \"%s\" already in payload with a different type: overriding '%s' with '%s'",
										node.m_PayloadName.Str(), DataTypeInfo(s32(e.m_Type)).m_Name, DataTypeInfo(s32(type)).m_Name);
						e.m_Type = EDataType(type);
					}
					for (u32 v = 0; v < 4; ++v)
						e.m_Values[v] = values[v];
					e.m_Builtin = builtin;
				}
				else
				{
					SPayloadRecordElement	e;
					e.m_NameId = name;
					e.m_Type = EDataType(type);
					for (u32 v = 0; v < 4; ++v)
						e.m_Values[v] = values[v];
					e.m_Builtin = builtin;
					element = record.m_Elements.PushBack(e);
					if (element == kInvalidIndex)
						return false;
				}
				SPayloadRecordElement	&e = record.m_Elements[element];
				e.m_Flags &= ~PayloadFlag_Inherited;
				e.m_Flags |= PayloadFlag_Written | (noWarning ? PayloadFlag_NoUnusedWarning : 0u);
				if (record.m_Builder != nullptr && !BuildPayloadElement(ctx, emission.m_Location, index, element, values, interpolation, builtin))
					return false;
			}
			return true;
		}

		bool	AppendStreamPayloadElement(SNodeEmission &emission, u32 head, CResourceDescriptor *stream, CStringId name, u32 type, u32 builtin)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			if (name == CStringId())
			{
				NodeWarning(emission, 1315, "'EventPayloadAppend' node: unnamed payload element, cannot append to event");
				return true;
			}
			SSamplerDesc	desc;
			desc.m_Kind = DataType_DataEventStream;
			desc.m_Key = stream;
			CCompilerASTNodeSymbolName	*sampler = EmitSampler(ctx, emission.m_Location, desc, true, CStringId());
			if (sampler == nullptr)
				return false;
			const CString	nameText = name.ToString();
			u32	steps = 0;
			for (u32 r = head; r < ctx.m_Payloads.Count() && steps <= ctx.m_Payloads.Count(); r = ctx.m_Payloads[r].m_Next, ++steps)
			{
				SPayloadRecord	&record = ctx.m_Payloads[r];
				u32	element = FindRecordElement(record, name);
				SPayloadRecordElement	fresh;
				fresh.m_NameId = name;
				fresh.m_Type = EDataType(type);
				fresh.m_Flags = PayloadFlag_NoUnusedWarning;
				fresh.m_Builtin = builtin;
				if (element != kInvalidIndex)
				{
					NodeInfo(emission, 2303, "'EventPayloadAppend' node: overriding element \"%s\" already in payload", nameText.Str());
					record.m_Elements[element] = fresh;
				}
				else if ((element = record.m_Elements.PushBack(fresh)) == kInvalidIndex)
					return false;
				SPayloadRecordElement	&e = record.m_Elements[element];
				e.m_Flags &= ~PayloadFlag_Inherited;
				e.m_Flags |= PayloadFlag_Written | PayloadFlag_NoUnusedWarning;
				if (record.m_Builder != nullptr)
				{
					const SEmitBuilder	b(ctx, emission.m_Location);
					CCompilerASTNode	*target = sampler->Clone(ctx.m_ASTContext);
					CCompilerASTNode	*call = b.CallOf("buildPayloadElement", true, record.m_Builder, b.Int(s32(element)));
					CCompilerASTNode	*built = b.Op(EmitOp_Member, target, call);
					if (built == nullptr)
						return false;
					e.m_Built = built;
				}
			}
			return true;
		}

		namespace
		{
			// Accessors of the received payload by data type; built once.
			struct SExtractAccessors
			{
				const char	*m_Names[DataType__Count] = {};
				SExtractAccessors()
				{
					static const char *const	kB[4] = { "extractPayloadElementB1", "extractPayloadElementB2", "extractPayloadElementB3", "extractPayloadElementB4" };
					static const char *const	kI[4] = { "extractPayloadElementI1", "extractPayloadElementI2", "extractPayloadElementI3", "extractPayloadElementI4" };
					static const char *const	kF[4] = { "extractPayloadElementF1", "extractPayloadElementF2", "extractPayloadElementF3", "extractPayloadElementF4" };
					for (u32 i = 0; i < 4; ++i)
					{
						m_Names[DataType_Bool + i] = kB[i];
						m_Names[DataType_Int + i] = kI[i];
						m_Names[DataType_Float + i] = kF[i];
					}
					m_Names[DataType_Orientation] = "extractPayloadElementO";
				}
			};
			const SExtractAccessors	&ExtractAccessors()
			{
				static const SExtractAccessors	s_Table;
				return s_Table;
			}
		}

		CCompilerASTNode	*ExtractPayloadElement(SNodeEmission &emission, u32 element)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const SPayloadElementList	*list = ctx.m_Outputs != nullptr ? &ctx.m_Outputs->m_ReceivedPayload.m_Payload : nullptr;
			if (list == nullptr || element >= list->Count())
				return nullptr;
			const EDataType	type = list->m_Elements[element].m_Type;
			const char		*accessor = IsValidDataType(type) ? ExtractAccessors().m_Names[type] : nullptr;
			if (accessor == nullptr)
			{
				NodeWarning(emission, 1317, "'EventPayloadExtract' node: unsupported type '%s', cannot extract from event", DataTypeInfo(type).m_Name);
				return nullptr;
			}
			const SEmitBuilder	b(ctx, emission.m_Location);
			return b.CallOf(accessor, false, b.Int(s32(element)));
		}

		u32	FindSpatialPayloadRecord(const SASTGenerationContext &ctx, const CParticleNodePinIn *input)
		{
			const CParticleNodePinOut	*source = input != nullptr && input->ConnectedCount() != 0 ? input->ConnectedPin(0) : nullptr;
			if (source == nullptr)
				return kInvalidIndex;
			for (u32 i = 0; i < ctx.m_SpatialPayloads.Count(); ++i)
			{
				const SSpatialPayloadRecord	&r = ctx.m_SpatialPayloads[i];
				if (r.m_Pins.Count() != 0 && r.m_Pins.Last() == source)
					return i;
			}
			return kInvalidIndex;
		}

		namespace
		{
			// A copy of record `source` (or a new empty one) carried on by `output`.
			u32		ContinueSpatialRecord(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *output)
			{
				SSpatialPayloadRecord	record;
				if (source != kInvalidIndex)
				{
					const SSpatialPayloadRecord	&from = ctx.m_SpatialPayloads[source];
					if (!record.m_Pins.Copy(from.m_Pins) || !record.m_Elements.Copy(from.m_Elements))
						return kInvalidIndex;
					for (u32 i = 0; i < 4; ++i)
						record.m_Insertion[i] = from.m_Insertion[i];
				}
				if (record.m_Pins.PushBack(output) == kInvalidIndex)
					return kInvalidIndex;
				return ctx.m_SpatialPayloads.PushBack(std::move(record));
			}
		}

		bool	AppendSpatialPayloadElement(SNodeEmission &emission, const CParticleNodePinIn *input, const CParticleNodePinOut *output,
											CCompilerASTNode *value, const SCompilerLocation &location)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSpatialPayloadAppend	*node = HBO::Cast<CParticleNodeSpatialPayloadAppend>(emission.m_Node);
			if (node == nullptr || !IsPinOf(input, DataType_SpatialPayload) || !IsPinOf(output, DataType_SpatialPayload) || value == nullptr)
				return false;
			const u32	index = ContinueSpatialRecord(ctx, FindSpatialPayloadRecord(ctx, input), output);
			if (index == kInvalidIndex)
				return false;
			const CStringId	name(node->m_PayloadName.View());
			if (name == CStringId())
			{
				NodeWarning(emission, 1318, "'SpatialPayloadAppend' node: cannot append unnamed payload element");
				return true;
			}
			SSpatialPayloadRecord	&record = ctx.m_SpatialPayloads[index];
			const u32	type = u32(node->m_PayloadType);
			u32			element = FindRecordElement(record, name);
			if (element == kInvalidIndex)
			{
				SSpatialRecordElement	e;
				e.m_NameId = name;
				e.m_Type = EDataType(type);
				e.m_Value = value;
				if ((element = record.m_Elements.PushBack(e)) == kInvalidIndex)
					return false;
			}
			else
			{
				SSpatialRecordElement	&e = record.m_Elements[element];
				if (e.m_Type == 0 || u32(e.m_Type) == type || type == 0)
				{
					if (!node->m_ForceOverride)
						NodeInfo(emission, 2304, "'SpatialPayloadAppend' node: overriding element \"%s\" already in payload", node->m_PayloadName.Str());
					if (type != 0)
						e.m_Type = EDataType(type);
				}
				else
				{
					if (!(node->m_ForceOverride && node->m_ForceTypeOverride))
						NodeWarning(emission, 1319, "'SpatialPayloadAppend' node: overriding element \"%s\" already in payload with a different type: overriding '%s' with '%s'",
									node->m_PayloadName.Str(), DataTypeInfo(s32(e.m_Type)).m_Name, DataTypeInfo(s32(type)).m_Name);
					e.m_Type = EDataType(type);
				}
				e.m_Value = value;
			}
			SSpatialRecordElement	&e = record.m_Elements[element];
			e.m_Location = location;
			e.m_Flags &= ~SpatialFlag_ClearedOnWrite;
			e.m_Flags |= SpatialFlag_Written;
			return true;
		}

		bool	ContinueSpatialPayload(SASTGenerationContext &ctx, const CParticleNodePinIn *input, const CParticleNodePinOut *output, bool &failed)
		{
			failed = false;
			const u32	source = FindSpatialPayloadRecord(ctx, input);
			if (source == kInvalidIndex)
				return false;
			failed = ContinueSpatialRecord(ctx, source, output) == kInvalidIndex;
			return !failed;
		}

		bool	ContinueEventThreads(SASTGenerationContext &ctx, const CParticleNodePinIn *input, const CParticleNodePinOut *output, bool &failed)
		{
			failed = false;
			TArray<u32>	sources;
			if (!GatherIncomingRecords(ctx, input, sources))
			{
				failed = true;
				return false;
			}
			u32	previous = kInvalidIndex;
			for (const u32 source : sources)
			{
				const u32	index = DerivePayloadRecordWithElements(ctx, source, output);
				if (index == kInvalidIndex)
				{
					failed = true;
					return false;
				}
				if (previous != kInvalidIndex)
					ctx.m_Payloads[previous].m_Next = index;
				previous = index;
			}
			return sources.Count() != 0;
		}
	}
}
