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
		// The position returned is also the element number written into the generated payload
		// calls, so the order of m_Elements must not change once elements have been built.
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
			// All event records except those from AppendRecordCopy are made here. The push may
			// move the list, so references to records taken before the call must not be used after
			// it; callers work with the returned index.
			u32		PushRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key, CCompilerASTNode *builder, bool unbuilt)
			{
				SPayloadRecord	record;
				record.m_Key = key;
				record.m_Builder = builder;
				record.m_Unbuilt = unbuilt ? 1 : 0;
				return ctx.m_Payloads.PushBack(std::move(record));
			}

			// A null pin counts as a mismatch, which spares the callers a separate test.
			bool	IsPinOf(const CParticleNodePinAbstract *pin, EDataType type) { return pin != nullptr && pin->Type() == type; }
		}

		// An unbuilt record has no builder node. Appending to it stores the element values but
		// emits no build call, as AppendPayloadElement emits one just for records with a builder.
		u32	NewPayloadRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key)
		{
			return PushRecord(ctx, key, nullptr, true);
		}

		u32	NewBuiltPayloadRecord(SASTGenerationContext &ctx, const CParticleNodePinOut *key, CCompilerASTNode *builder)
		{
			return PushRecord(ctx, key, builder, false);
		}

		// Starts a record under a new key that shares the source's builder node. Elements, owner
		// and chain link are not taken over; DerivePayloadRecordWithElements adds the first two.
		u32	DerivePayloadRecord(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *key)
		{
			if (source >= ctx.m_Payloads.Count())
				return kInvalidIndex;
			const bool	unbuilt = ctx.m_Payloads[source].m_Unbuilt != 0;
			const u32	index = PushRecord(ctx, key, unbuilt ? nullptr : ctx.m_Payloads[source].m_Builder, unbuilt);
			// The source is read again by index because the push may have moved it.
			if (index != kInvalidIndex)
				ctx.m_Payloads[index].m_Untagged = ctx.m_Payloads[source].m_Untagged;
			return index;
		}

		// The new record's m_Next is not set from the source, whose successor belongs to the old
		// chain. The caller links the derived records itself.
		u32	DerivePayloadRecordWithElements(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *key)
		{
			const u32	index = DerivePayloadRecord(ctx, source, key);
			if (index == kInvalidIndex)
				return kInvalidIndex;
			// Both references are taken after the push; taken earlier they could point into the
			// old storage.
			SPayloadRecord			&derived = ctx.m_Payloads[index];
			const SPayloadRecord	&from = ctx.m_Payloads[source];
			derived.m_Owner = from.m_Owner;
			if (!derived.m_Elements.Copy(from.m_Elements))
			{
				// The incomplete record is the last one, so removing it restores the list.
				// FindPayloadChain notices when the list has become shorter than its index.
				ctx.m_Payloads.PopBack();
				return kInvalidIndex;
			}
			return index;
		}

		// Returns the head of the chain keyed by `pin`. All records of a chain may share that key,
		// so the first one is wanted and the rest are reached through m_Next. The index is updated
		// although the context is const, so look-ups on one context must not run at the same time.
		u32	FindPayloadChain(const SASTGenerationContext &ctx, const CParticleNodePinOut *pin)
		{
			if (pin == nullptr)
				return kInvalidIndex;
			// Records only grow during a walk; a list that shrank (a record
			// dropped after a failed copy) is indexed again from the start.
			if (ctx.m_IndexedPayloads > ctx.m_Payloads.Count())
			{
				ctx.m_PayloadChainIndex.Clear();
				ctx.m_IndexedPayloads = 0;
			}
			bool	indexed = true;
			// Catches up with the records added since the last look-up: with 3 of 5 indexed, it
			// inserts positions 3 and 4. A failed insert ends the loop, and the fallback below
			// resets the count.
			for (; ctx.m_IndexedPayloads < ctx.m_Payloads.Count() && indexed; ++ctx.m_IndexedPayloads)
			{
				const u32	position = ctx.m_IndexedPayloads;
				const CParticleNodePinOut	*key = ctx.m_Payloads[position].m_Key;
				// Records without a key, such as detached chains, are passed over. They can be
				// reached by their index but not by a pin.
				indexed = key == nullptr || ctx.m_PayloadChainIndex.Insert(key, u32(position)) != nullptr;
			}
			if (indexed)
			{
				const u32	*position = ctx.m_PayloadChainIndex.Find(pin);
				if (position == nullptr)
					return kInvalidIndex;
				// The hit is checked against the record itself, because a list can be popped and
				// refilled to the same length without the count showing it.
				if (*position < ctx.m_Payloads.Count() && ctx.m_Payloads[*position].m_Key == pin)
					return *position;
			}
			// Out of memory for the index, or records replaced behind it: the
			// scan gives the same answer.
			ctx.m_PayloadChainIndex.Clear();
			// With the count at 0 the next look-up builds the index afresh.
			ctx.m_IndexedPayloads = 0;
			for (u32 i = 0; i < ctx.m_Payloads.Count(); ++i)
				if (ctx.m_Payloads[i].m_Key == pin)
					return i;
			return kInvalidIndex;
		}

		// Adds the records of every connected pin to `out`, in connection order and then chain
		// order. A null or unconnected input is a success that adds nothing; false means that
		// `out` could not grow.
		bool	GatherIncomingRecords(const SASTGenerationContext &ctx, const CParticleNodePinIn *input, TArray<u32> &out)
		{
			if (input == nullptr)
				return true;
			for (u32 c = 0; c < input->ConnectedCount(); ++c)
			{
				// A chain never loops, but a damaged one must not hang the walk.
				u32	steps = 0;
				// Any index past the list ends the walk. This covers the end of a chain and also a
				// connected pin that has no records.
				for (u32 r = FindPayloadChain(ctx, input->ConnectedPin(c)); r < ctx.m_Payloads.Count() && steps <= ctx.m_Payloads.Count(); r = ctx.m_Payloads[r].m_Next, ++steps)
				{
					if (out.PushBack(r) == kInvalidIndex)
						return false;
				}
			}
			return true;
		}

		namespace
		{
			// A copy of record `source` of `from` appended to `to`, keyed by
			// `key` and on no chain. Built apart first: `from` and `to` may be
			// one context, whose records move when the list grows.
			u32		AppendRecordCopy(const SASTGenerationContext &from, u32 source, SASTGenerationContext &to, const CParticleNodePinOut *key)
			{
				SPayloadRecord			copy;
				const SPayloadRecord	&record = from.m_Payloads[source];
				copy.m_Key = key;
				// Keeps the rule that an unbuilt record carries no builder.
				copy.m_Builder = record.m_Unbuilt != 0 ? nullptr : record.m_Builder;
				copy.m_Owner = record.m_Owner;
				copy.m_Untagged = record.m_Untagged;
				copy.m_Unbuilt = record.m_Unbuilt;
				if (!copy.m_Elements.Copy(record.m_Elements))
					return kInvalidIndex;
				return to.m_Payloads.PushBack(std::move(copy));
			}

			// Appends copies of `sources` to `to` as one chain; its head.
			u32		AppendChainCopy(const SASTGenerationContext &from, TMemoryView<const u32> sources, SASTGenerationContext &to, const CParticleNodePinOut *key, bool &failed)
			{
				// `failed` separates the two meanings of kInvalidIndex: with no sources the result
				// is kInvalidIndex and `failed` is false. For sources 2 and 5 and a `to` holding 7
				// records, the copies land at 7 and 8, record 7 links to 8, and 7 is returned.
				failed = false;
				u32	first = kInvalidIndex;
				u32	previous = kInvalidIndex;
				for (const u32 source : sources)
				{
					const u32	index = AppendRecordCopy(from, source, to, key);
					if (index == kInvalidIndex)
					{
						failed = true;
						return kInvalidIndex;
					}
					if (previous != kInvalidIndex)
						to.m_Payloads[previous].m_Next = index;
					else
						first = index;
					previous = index;
				}
				return first;
			}
		}

		// The positions are collected before anything is copied, so the walk is finished by the
		// time `to` grows, even when it is the same context. A head past the list gives an empty
		// chain, not a failure.
		u32	CopyPayloadChain(const SASTGenerationContext &from, u32 head, SASTGenerationContext &to, const CParticleNodePinOut *key, bool &failed)
		{
			TArray<u32>	chain;
			// A chain never loops, but a damaged one must not hang the walk.
			u32	steps = 0;
			for (u32 r = head; r < from.m_Payloads.Count() && steps <= from.m_Payloads.Count(); r = from.m_Payloads[r].m_Next, ++steps)
			{
				if (chain.PushBack(r) == kInvalidIndex)
				{
					failed = true;
					return kInvalidIndex;
				}
			}
			return AppendChainCopy(from, chain.View(), to, key, failed);
		}

		// The chains of several connections come out as one chain under `key`, with copies that
		// can change without touching the originals.
		u32	CopyIncomingChain(const SASTGenerationContext &from, const CParticleNodePinIn *input, SASTGenerationContext &to, const CParticleNodePinOut *key, bool &failed)
		{
			TArray<u32>	sources;
			if (!GatherIncomingRecords(from, input, sources))
			{
				failed = true;
				return kInvalidIndex;
			}
			return AppendChainCopy(from, sources.View(), to, key, failed);
		}

		// The copies get a null key, so no pin look-up finds them and the returned head is the way
		// to reach them. kInvalidIndex here covers both an input without records and a failed
		// copy.
		u32	DetachIncomingChain(SASTGenerationContext &ctx, const CParticleNodePinIn *input)
		{
			bool	failed = false;
			return CopyIncomingChain(ctx, input, ctx, nullptr, failed);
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

		// Emits the call that writes one element through the record's builder and stores it in
		// m_Built. A and B are required. C and D count as a pair: if either is null, the shorter
		// call without them is used.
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
			// The builtin sits above the low 8 bits and the interpolation in them: builtin 2 with
			// interpolation 1 gives 2 * 256 + 1 = 513. A builtin outside 1 to 3 is left out. The
			// interpolation has to stay below 256 or it would run into the builtin.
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
				// Worked through for A = 2, B = 5, C = 4 and D = 9: B - A is 3, so c becomes 1 and
				// d becomes 6.
				CCompilerASTNode	*d = e.Op(EmitOp_Sub, values[3], e.Op(EmitOp_Sub, b, a));
				call = e.CallOf("buildPayloadElementD", false, builder, a, b, c, d, k);
			}
			if (call == nullptr)
				return false;
			ctx.m_Payloads[record].m_Elements[element].m_Built = call;
			return true;
		}

		// Derives a record under `output` for every incoming thread, links these into a new chain,
		// and adds or replaces the element in each. The incoming records stay as they were, so
		// other nodes fed by the same pin do not see the new element.
		bool	AppendPayloadElement(SNodeEmission &emission, const CParticleNodeEventPayloadAppendBase &node, const CParticleNodePinIn *input,
									 const CParticleNodePinOut *output, CCompilerASTNode *const values[4], u32 interpolation, u32 builtin, bool noWarning)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			if (!IsPinOf(input, DataType_Event) || !IsPinOf(output, DataType_Event))
				return false;
			// With nothing connected there is no thread to extend. The test comes before the one
			// on the values, which may then be null without causing a failure.
			if (input->ConnectedCount() == 0)
				return true;
			if (values[0] == nullptr || values[1] == nullptr)
				return false;
			if (builtin > 3)
				builtin = 0;
			const CStringId	name(node.m_PayloadName.View());
			// A warning, not an early return: the threads still have to reach the output pin, just
			// without a new element.
			if (name == CStringId())
				NodeWarning(emission, 1315, "'EventPayloadAppend' node: unnamed payload element, cannot append to event");
			TArray<u32>	sources;
			if (!GatherIncomingRecords(ctx, input, sources))
				return false;
			u32	previous = kInvalidIndex;
			// The sources were gathered up front because each turn appends to the list being read.
			for (const u32 source : sources)
			{
				const u32	index = DerivePayloadRecordWithElements(ctx, source, output);
				if (index == kInvalidIndex)
					return false;
				if (previous != kInvalidIndex)
					ctx.m_Payloads[previous].m_Next = index;
				previous = index;
				// The record is already derived and linked at this point, so skipping the rest
				// leaves the chain whole.
				if (name == CStringId())
					continue;
				// Taken after the derive, which may move the list. Nothing below pushes another
				// record in this turn, so the reference holds.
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
					// A type of 0 on either side agrees with any other. An untyped element takes
					// the node's type, and a node of type 0 leaves the element's type as it is.
					if (u32(e.m_Type) == type || e.m_Type == 0 || type == 0)
					{
						if (!node.m_ForceOverride)
							NodeInfo(emission, 2303, "'EventPayloadAppend' node: overriding element \"%s\" already in payload", node.m_PayloadName.Str());
						if (type != 0)
							e.m_Type = EDataType(type);
					}
					else
					{
						// Both override flags are needed to silence this warning; m_ForceOverride
						// alone silences only the notes about equal types and builtins. The type
						// is replaced in either case.
						if (!(node.m_ForceOverride && node.m_ForceTypeOverride))
							NodeWarning(emission, 1316, "'EventPayloadAppend' node: overriding element \"%s\" already in payload with a different type: overriding '%s' with '%s'",
										node.m_PayloadName.Str(), DataTypeInfo(s32(e.m_Type)).m_Name, DataTypeInfo(s32(type)).m_Name);
						e.m_Type = EDataType(type);
					}
					// All four slots are overwritten, nulls included, so no C or D of the former
					// element survives.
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
				// Fetched again by position, since adding an element may have moved the array.
				SPayloadRecordElement	&e = record.m_Elements[element];
				// The element was copied from the incoming record and may be marked as inherited.
				// From here on this node is the one that wrote it.
				e.m_Flags &= ~PayloadFlag_Inherited;
				e.m_Flags |= PayloadFlag_Written | (noWarning ? PayloadFlag_NoUnusedWarning : 0u);
				e.m_Untagged = 0;		// its values are this scope's now
				if (record.m_Builder != nullptr && !BuildPayloadElement(ctx, emission.m_Location, index, element, values, interpolation, builtin))
					return false;
			}
			return true;
		}

		// Unlike AppendPayloadElement, this changes the records of an existing chain in place,
		// starting at `head`, and derives none. The element has no value nodes; its content comes
		// from a call on the stream's sampler.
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
			// Emitted once ahead of the loop; the records of the chain share this sampler.
			CCompilerASTNodeSymbolName	*sampler = EmitSampler(ctx, emission.m_Location, desc, true, CStringId());
			if (sampler == nullptr)
				return false;
			const CString	nameText = name.ToString();
			u32	steps = 0;
			for (u32 r = head; r < ctx.m_Payloads.Count() && steps <= ctx.m_Payloads.Count(); r = ctx.m_Payloads[r].m_Next, ++steps)
			{
				SPayloadRecord	&record = ctx.m_Payloads[r];
				u32	element = FindRecordElement(record, name);
				// A fresh element replaces an existing one as a whole, so earlier values, flags
				// and built call do not linger.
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
					// Each record's expression gets its own copy of the sampler node, as the same
					// one would otherwise sit in several trees.
					CCompilerASTNode	*target = sampler->Clone(ctx.m_ASTContext);
					// The call carries the builder and the element's position but no values. As a
					// member call on the sampler it is the stream's counterpart of the calls in
					// BuildPayloadElement.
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
				// Entries that stay null mark types without an accessor; ExtractPayloadElement
				// turns them into a warning.
				const char	*m_Names[DataType__Count] = {};
				SExtractAccessors()
				{
					static const char *const	kB[4] = { "extractPayloadElementB1", "extractPayloadElementB2", "extractPayloadElementB3", "extractPayloadElementB4" };
					static const char *const	kI[4] = { "extractPayloadElementI1", "extractPayloadElementI2", "extractPayloadElementI3", "extractPayloadElementI4" };
					static const char *const	kF[4] = { "extractPayloadElementF1", "extractPayloadElementF2", "extractPayloadElementF3", "extractPayloadElementF4" };
					// Relies on the one- to four-component types of a family having consecutive
					// enum values: DataType_Float + 2 receives "extractPayloadElementF3".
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

		// `element` is a position in the received payload list of the outputs, and that list also
		// decides the type. Null comes back without a message when there are no outputs or the
		// position is past the list.
		CCompilerASTNode	*ExtractPayloadElement(SNodeEmission &emission, u32 element)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const SPayloadElementList	*list = ctx.m_Outputs != nullptr ? &ctx.m_Outputs->m_ReceivedPayload.m_Payload : nullptr;
			if (list == nullptr || element >= list->Count())
				return nullptr;
			const EDataType	type = list->m_Elements[element].m_Type;
			// The validity test has to come first, because the type is used directly as an array
			// index.
			const char		*accessor = IsValidDataType(type) ? ExtractAccessors().m_Names[type] : nullptr;
			if (accessor == nullptr)
			{
				NodeWarning(emission, 1317, "'EventPayloadExtract' node: unsupported type '%s', cannot extract from event", DataTypeInfo(type).m_Name);
				return nullptr;
			}
			const SEmitBuilder	b(ctx, emission.m_Location);
			return b.CallOf(accessor, false, b.Int(s32(element)));
		}

		// Looks at the first connection alone. Spatial payloads are not merged, unlike event
		// threads, which are gathered from every connection.
		u32	FindSpatialPayloadRecord(const SASTGenerationContext &ctx, const CParticleNodePinIn *input)
		{
			return FindSpatialPayloadRecordOf(ctx, input != nullptr && input->ConnectedCount() != 0 ? input->ConnectedPin(0) : nullptr);
		}

		u32	FindSpatialPayloadRecordOf(const SASTGenerationContext &ctx, const CParticleNodePinOut *carrier)
		{
			if (carrier == nullptr)
				return kInvalidIndex;
			for (u32 i = 0; i < ctx.m_SpatialPayloads.Count(); ++i)
			{
				const SSpatialPayloadRecord	&r = ctx.m_SpatialPayloads[i];
				// A record lists the pins it has passed through, and the last one is its present
				// carrier. After a record with pins P is continued to Q, the list holds P and also
				// P, Q: a look-up of P finds the first, one of Q the second.
				if (r.m_Pins.Count() != 0 && r.m_Pins.Last() == carrier)
					return i;
			}
			return kInvalidIndex;
		}

		namespace
		{
			// A copy of record `source` (or a new empty one) carried on by `output`.
			u32		ContinueSpatialRecord(SASTGenerationContext &ctx, u32 source, const CParticleNodePinOut *output)
			{
				// A payload that already exists is copied, not changed, so other nodes reading the
				// same input keep their own view of it.
				if (source != kInvalidIndex)
					return CopySpatialPayloadRecord(ctx, source, ctx, output, true);
				SSpatialPayloadRecord	record;
				if (record.m_Pins.PushBack(output) == kInvalidIndex)
					return kInvalidIndex;
				return ctx.m_SpatialPayloads.PushBack(std::move(record));
			}
		}

		// Continues the incoming payload to `output`, or starts an empty one, and then adds or
		// replaces the element in that new record.
		bool	AppendSpatialPayloadElement(SNodeEmission &emission, const CParticleNodePinIn *input, const CParticleNodePinOut *output,
											CCompilerASTNode *value, const SCompilerLocation &location)
		{
			SASTGenerationContext	&ctx = emission.m_Context;
			const CParticleNodeSpatialPayloadAppend	*node = HBO::Cast<CParticleNodeSpatialPayloadAppend>(emission.m_Node);
			if (node == nullptr || !IsPinOf(input, DataType_SpatialPayload) || !IsPinOf(output, DataType_SpatialPayload) || value == nullptr)
				return false;
			// Done before the name is checked, so that an unnamed append still carries the earlier
			// elements to the output.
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
				// The rule used for events: type 0 on either side agrees with anything, and a real
				// mismatch warns unless both override flags are set.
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
			// A written element must not stay marked as cleared on write, even if it was copied
			// with that mark.
			e.m_Flags &= ~SpatialFlag_ClearedOnWrite;
			e.m_Flags |= SpatialFlag_Written;
			return true;
		}

		// The copy is completed in a local before the push, so `from` and `to` may be one context.
		// A non-null `pin` becomes the new carrier; with null the copy keeps the old one. Without
		// `withInsertion` the insertion nodes are not taken over.
		u32	CopySpatialPayloadRecord(const SASTGenerationContext &from, u32 index, SASTGenerationContext &to, const CParticleNodePinAbstract *pin, bool withInsertion)
		{
			if (index >= from.m_SpatialPayloads.Count())
				return kInvalidIndex;
			SSpatialPayloadRecord	copy;
			{
				const SSpatialPayloadRecord	&source = from.m_SpatialPayloads[index];
				if (!copy.m_Pins.Copy(source.m_Pins) || !copy.m_Elements.Copy(source.m_Elements))
					return kInvalidIndex;
				for (u32 i = 0; withInsertion && i < 4; ++i)
					copy.m_Insertion[i] = source.m_Insertion[i];
			}
			if (pin != nullptr && copy.m_Pins.PushBack(pin) == kInvalidIndex)
				return kInvalidIndex;
			return to.m_SpatialPayloads.PushBack(std::move(copy));
		}

		// Hands the child's unfinished work to the parent: spatial records that have an insertion,
		// and pending events with their chains. The two contexts must differ, since the first loop
		// would otherwise keep extending the list it walks.
		bool	MoveChildPendingRecords(SASTGenerationContext &parent, SASTGenerationContext &child, const CParticleNode *owner)
		{
			for (u32 i = 0; i < child.m_SpatialPayloads.Count(); ++i)
			{
				if (child.m_SpatialPayloads[i].m_Insertion[0] != nullptr && CopySpatialPayloadRecord(child, i, parent, nullptr, true) == kInvalidIndex)
					return false;
			}
			// Cast to the common base before the address is taken, so that the number does not
			// depend on the static type the node is held by.
			const u64	origin = u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(owner)));
			for (SPendingEvent &pending : child.m_PendingEvents)
			{
				// A pending event whose head is no longer a record has nothing to emit and is left
				// behind.
				if (pending.m_ChainHead >= child.m_Payloads.Count())
					continue;
				bool		failed = false;
				// Copied without a key, so pins of the parent cannot pick up the child's threads
				// by accident. The moved event refers to them by their head.
				const u32	first = CopyPayloadChain(child, pending.m_ChainHead, parent, nullptr, failed);
				if (failed)
					return false;
				SPendingEvent	moved;
				moved.m_NodePrefix = pending.m_NodePrefix;
				moved.m_PinName = pending.m_PinName;
				moved.m_Location = pending.m_Location;
				// Chain positions belong to one context and have to be translated: a one-record
				// chain at 0 in the child lands at 4 in a parent that holds 4 records.
				moved.m_ChainHead = first;
				// A null owner counts as already listed, which keeps a zero origin out of the
				// location. The loop keeps an owner from being added twice.
				bool	listed = owner == nullptr;
				for (u64 o : moved.m_Location.m_Origins)
					listed = listed || o == origin;
				if (!listed && moved.m_Location.m_Origins.PushBack(origin) == kInvalidIndex)
					return false;
				if (parent.m_PendingEvents.PushBack(std::move(moved)) == kInvalidIndex)
					return false;
			}
			child.m_PendingEvents.Clean();
			return true;
		}

		// There are three outcomes: true when the payload was carried on, false with `failed`
		// clear when the input has none, and false with `failed` set when the copy could not be
		// made.
		bool	ContinueSpatialPayload(SASTGenerationContext &ctx, const CParticleNodePinIn *input, const CParticleNodePinOut *output, bool &failed)
		{
			failed = false;
			const u32	source = FindSpatialPayloadRecord(ctx, input);
			if (source == kInvalidIndex)
				return false;
			failed = ContinueSpatialRecord(ctx, source, output) == kInvalidIndex;
			return !failed;
		}

		// The event counterpart of ContinueSpatialPayload, for nodes that pass threads on
		// unchanged. Threads from several connections become one chain under `output`.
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
				// Links the derived records to each other, as their m_Next was not taken from the
				// sources.
				if (previous != kInvalidIndex)
					ctx.m_Payloads[previous].m_Next = index;
				previous = index;
			}
			// False with `failed` clear means that no thread arrived, so the output has no chain
			// to look up.
			return sources.Count() != 0;
		}
	}
}
