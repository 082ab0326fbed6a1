// Facts about payloads that only the finished programs show: which received
// elements are read, where events are kicked and how many particles a
// constant trigger makes, the spatial payload types, the outputs of
// simulation-interface calls that are read, and the neighbour bounds of
// "closest" queries.
#include "ps_nodegraph_frontend_payloads.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_frontend_stats.h"
#include "nodegraph_ir_split_shared.h"

#include "kr_containers_array.h"
#include "kr_string.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace SplitShared;

		namespace
		{
			constexpr u32	kNoCount = 0xFFFFFFFFu;
			constexpr u32	kTransformMarks = 0x12u;

			bool	IsCallOp(const SOp &op) { return op.m_Opcode == Compiler::IR::Opcode_FunctionCall; }

			// The name of the call's external-function record.
			CStringView	RecordName(const CCompilerIR &ir, const SOp &op)
			{
				// An index beyond the records gives an empty name, which InTable rejects, so such
				// calls match no table.
				if (op.m_SubOp >= ir.ExternalFunctions().Count())
					return CStringView();
				return ir.ExternalFunctions()[op.m_SubOp].m_Name.ToStringView();
			}
			bool	InTable(TMemoryView<const SFrontendName> table, CStringView name)
			{
				return name.Length() != 0 && FindFrontendName(table, name) != kInvalidIndex;
			}
			bool	IsAccessorName(CStringView name) { return InTable(TMemoryView<const SFrontendName>(kPayloadExtractBuiltins), name); }
			bool	IsTransformName(CStringView name) { return InTable(TMemoryView<const SFrontendName>(kTransformBuiltins), name); }

			// The first lane of a constant register, or false.
			bool	ConstantLane(const CCompilerIR &ir, CRegID reg, u32 &out)
			{
				// Yields raw bits whatever the constant's type; callers that need a float go
				// through AsFloat.
				if (!reg.IsConstant() || reg.Index() >= ir.ConstantCount())
					return false;
				out = ir.Constants()[reg.Index()].m_Lanes[0];
				return true;
			}
			bool	IsIntConstant(CRegID reg) { return reg.IsConstant() && reg.TypeID() == BaseType_Int; }
			float	AsFloat(u32 bits)
			{
				float	f;
				std::memcpy(&f, &bits, 4);
				return f;
			}

			// The category word of an instruction's origin tag (the tag minus
			// one); false for a tag of 0.
			bool	TagWord(const SOp &op, u32 &out)
			{
				const u32	tag = Tag(op);
				if (tag == 0)
					return false;
				out = tag - 1;
				return true;
			}

			bool	StartsWith(CStringView text, const char *prefix)
			{
				const u32	n = u32(std::strlen(prefix));
				return text.Length() >= n && std::memcmp(text.Data(), prefix, n) == 0;
			}

			EDataType	DataTypeOfScriptType(s32 type)
			{
				for (u32 t = DataType_Bool; t <= DataType_Orientation; ++t)
				{
					if (kDataTypeInfos[t].m_ScriptType == type)
						return EDataType(t);
				}
				return DataType_Auto;
			}

			// Finds the event by the name of the external the kick is called on. The result is
			// kInvalidIndex when the call has no such external.
			u32		EventOfKick(const CCompilerIR &ir, const SOp &op, const CFrontendOutput &output)
			{
				if (op.m_ExternalIndex >= ir.Externals().Count())
					return kInvalidIndex;
				return output.FindEvent(ir.Externals()[op.m_ExternalIndex].m_Name);
			}

			// Null when no instruction defines the register, as for a constant, so callers check
			// before reading.
			const SOp	*DefOp(const CCompilerIRFunctionEditor &editor, CRegID reg)
			{
				const u32	p = DefiningOf(editor, reg);
				return p != kInvalidIndex ? &editor.Function()->At(p) : nullptr;
			}

			// The spawn kick of an event that no rate program kicks: whether its
			// payload copies received elements, and the count a constant trigger
			// or generate gives.
			void	ClassifyKick(const CCompilerIRFunctionEditor &editor, const CCompilerIR &ir, const SOp &kick, SFrontendEvent &event,
								 const CFrontendOutput &output)
			{
				const u32	initName = CStringId("initPayload").Id(), appendName = CStringId("appendPayload").Id();
				const u32	triggerName = CStringId("trigger").Id(), generateName = CStringId("generate").Id();
				// Walks backwards from the kicked payload through the append calls to initPayload,
				// whose operand 1 is the trigger. On the way it checks that every appended value
				// is an unchanged copy of a received element.
				CRegID		current = kick.Operand(0), trigger;
				bool		copies = true, decided = false;
				const u32	count = editor.Function()->Count();
				// The walk takes fewer steps than the function has instructions, which ends it
				// even on a chain that never reaches initPayload.
				for (u32 i = 0; i + 1 < count && !decided; ++i)
				{
					const SOp	*x = DefOp(editor, current);
					if (x == nullptr || !IsCallOp(*x) || (x->m_NameWord != initName && x->m_NameWord != appendName))
					{
						// Any other producer breaks the chain: the payload is not a plain copy and
						// no trigger is known.
						copies = false;
						trigger = CRegID();
						decided = true;
						break;
					}
					if (x->m_NameWord == initName)
					{
						trigger = x->Operand(1);
						decided = true;
						break;
					}
					current = x->Operand(0);
					// Once one append is not a copy the remaining ones need no check, but the walk
					// goes on to find the trigger.
					if (!copies)
						continue;
					u32			k = kInvalidIndex;
					const SOp	*v = DefOp(editor, x->Operand(2));
					// Without a constant element index or a defined value the walk stops. The
					// register before this append then stands in for the trigger, and gives a
					// count only if a trigger or generate call defines it.
					if (!ConstantLane(ir, x->Operand(1), k) || v == nullptr || k >= event.m_Payload.Count())
					{
						copies = false;
						trigger = current;
						decided = true;
						break;
					}
					// A copy is a build whose two values are the same register, read by an
					// accessor from a constant element.
					bool	same = IsCallOp(*v) && x->OperandCount() >= 4 && v->Operand(1) == v->Operand(2);
					const SOp	*w = same ? DefOp(editor, v->Operand(1)) : nullptr;
					u32		c = kInvalidIndex;
					same = same && w != nullptr && IsCallOp(*w) && IsAccessorName(CStringId::FromId(w->m_NameWord).ToStringView()) &&
						   ConstantLane(ir, w->Operand(0), c) && c < output.m_ReceivedPayload.m_Payload.Count();
					if (same)
					{
						const SPayloadElement	&received = output.m_ReceivedPayload.m_Payload.m_Elements[c];
						const SPayloadElement	&element = event.m_Payload.m_Elements[k];
						// Position in the list does not matter, but name and type must agree
						// between the received and the appended element.
						same = received.m_NameId == element.m_NameId && received.m_Type == element.m_Type;
					}
					copies = same;
				}
				if (!decided)
					trigger = current;
				event.m_KickState = copies ? SFrontendEvent::KickState_FixedCount : SFrontendEvent::KickState_Unknown;
				const SOp	*t = trigger.Valid() ? DefOp(editor, trigger) : nullptr;
				if (t != nullptr && IsCallOp(*t))
				{
					u32	a = 0, b = 0, c = 0;
					// A constant trigger makes one particle when non-zero and none otherwise.
					if (t->m_NameWord == triggerName && ConstantLane(ir, t->Operand(0), a))
						event.m_KickCount = a != 0 ? 1u : 0u;
					else if (t->m_NameWord == generateName && ConstantLane(ir, t->Operand(0), a) && ConstantLane(ir, t->Operand(1), b) &&
							 ConstantLane(ir, t->Operand(2), c) && AsFloat(c) > 0.0f)
					{
						// Operand 1 divided by operand 2, plus operand 0, then truncated: 0.5, 2.0
						// and 0.25 give 2.0 / 0.25 + 0.5 = 8.5, hence 8. The check that operand 2
						// is above 0 keeps the division defined.
						const float	n = AsFloat(b) / AsFloat(c) + AsFloat(a);
						// Clamped to what a count can hold; NaN gives 0.
						event.m_KickCount = n > 0.0f ? (n < 2147483647.0f ? u32(s32(n)) : 2147483647u) : 0u;
					}
				}
				// A constant count of 0 overrides the state chosen above, since the kick never
				// produces anything.
				if (event.m_KickCount == 0)
					event.m_KickState = SFrontendEvent::KickState_NeverKicked;
			}
		}

		void	CheckEvolvePayloadExtraction(CFrontendBuildScope &scope, const CCompilerIR &varying)
		{
			if (varying.Function() == nullptr)
				return;
			const Compiler::IR::CFunction	&fn = *varying.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const SOp	&op = fn.At(p);
				// Accessors are recognised by the name on the external-function record, and each
				// such call gets its own warning at its location.
				if (IsCallOp(op) && IsAccessorName(RecordName(varying, op)))
					scope.ReportWarning(1304, op.m_Location, "extracting a payload during evolve is not yet implemented, it will fallback to zero: "
															 "extract the payload at spawn time instead.");
			}
		}

		// Sets flags and never clears them, so calls for several programs add up. A program
		// without a function has no uses and counts as success.
		bool	MarkReceivedPayloadUses(CFrontendOutput &output, const CCompilerIR &ir)
		{
			if (ir.Function() == nullptr)
				return true;
			TArray<SPayloadElement>	&received = output.m_ReceivedPayload.m_Payload.m_Elements;
			auto	markKinds = [&received](bool positions, bool orientations)
			{
				for (SPayloadElement &e : received)
				{
					// Elements are chosen by kind, not by index, because a transform call does not
					// tell which element its value came from.
					if ((positions && e.m_Builtin == 1) || (orientations && e.m_Builtin == 2))
						e.m_Flags |= kTransformMarks;
				}
			};
			const Compiler::IR::CFunction	&fn = *ir.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const SOp	&op = fn.At(p);
				if (!IsCallOp(op))
					continue;
				const CStringView	name = RecordName(ir, op);
				u32	value = 0;
				if (IsAccessorName(name))
				{
					// Only an int constant within the list identifies an element; other accessor
					// calls mark nothing.
					if (op.OperandCount() == 2 && IsIntConstant(op.Operand(0)) && ConstantLane(ir, op.Operand(0), value) && value < received.Count())
						received[value].m_Flags |= SPayloadElement::Flag_ReadByProgram;
				}
				else if (IsTransformName(name))
				{
					if (op.OperandCount() == 3 && ConstantLane(ir, op.Operand(1), value))
					{
						// Bit 0 of the constant selects positions and bit 1 orientations: 1 marks
						// positions, 3 marks both and 0 marks none. When the operand is not
						// constant or the call has another shape, both kinds are marked to be on
						// the cautious side.
						if ((value & 1u) != 0)
							markKinds(true, (value & 2u) != 0);
						else if ((value & 2u) != 0)
							markKinds(false, true);
					}
					else
						markKinds(true, true);
				}
			}
			return true;
		}

		// Works in three steps that must keep their order: reset every event to never kicked, mark
		// those kicked from the evolve slots onwards as unknown, then classify the kicks of the
		// spawn program.
		bool	ClassifySpawnOnlyEvents(const CFrontendStageTable &stages, CFrontendOutput &output)
		{
			for (SFrontendEvent &e : output.m_Events)
				e.m_KickState = SFrontendEvent::KickState_NeverKicked;
			const u32	kickName = CStringId("kick").Id();
			for (u32 s = 0; s < stages.Count(); ++s)
			{
				for (u32 slot = SSimStageIRs::Slot_EvolveLow; slot < SSimStageIRs::Slot__Count; ++slot)
				{
					const CCompilerIR	*ir = stages[s].m_IRs[slot].Get();
					if (ir == nullptr || ir->Function() == nullptr)
						continue;
					for (u32 p = 0; p < ir->Function()->Count(); ++p)
					{
						const SOp	&op = ir->Function()->At(p);
						const u32	e = IsCall(op, kickName) ? EventOfKick(*ir, op, output) : kInvalidIndex;
						if (e != kInvalidIndex)
							output.m_Events[e].m_KickState = SFrontendEvent::KickState_Unknown;
					}
				}
			}
			// Counts are derived only for a single stage with a spawn program; otherwise the
			// states found so far are the result.
			if (stages.Count() != 1 || stages[0].m_IRs[SSimStageIRs::Slot_Spawn] == nullptr)
				return true;
			CCompilerIR				&spawn = *stages[0].m_IRs[SSimStageIRs::Slot_Spawn];
			// Messages from this read-only editor go to a local stream and do not reach the
			// caller.
			CCompilerMessageStream	messages;
			CCompilerIRFunctionEditor	editor(&messages);
			if (spawn.Function() == nullptr || !editor.Begin(&spawn, spawn.Function()))
				return false;
			const Compiler::IR::CFunction	&fn = *spawn.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const SOp	&op = fn.At(p);
				const u32	e = IsCall(op, kickName) ? EventOfKick(spawn, op, output) : kInvalidIndex;
				if (e == kInvalidIndex)
					continue;
				SFrontendEvent	&event = output.m_Events[e];
				// The event is already kicked by an evolve program or by an earlier spawn kick, so
				// no single constant count describes it.
				if (event.m_KickState != SFrontendEvent::KickState_NeverKicked)
				{
					event.m_KickState = SFrontendEvent::KickState_Unknown;
					event.m_KickCount = kNoCount;
					continue;
				}
				ClassifyKick(editor, spawn, op, event, output);
			}
			return true;
		}

		// The first append with a recognised type sets the element's type, across all stages.
		// Later ones that differ only cause a warning, and only when a message stream is given.
		bool	TypeSpatialPayloads(const CFrontendStageTable &stages, CFrontendOutput &output, CCompilerMessageStream *messages)
		{
			bool	ok = true;
			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
			{
				const CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
				{
					// A missing function fails the whole call, but the remaining programs are
					// still typed.
					ok = false;
					continue;
				}
				const Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&op = fn.At(p);
					u32			t = 0;
					// Compares the upper five bits of the tag word; the eleven bits below them
					// hold the element and the lowest sixteen the layer.
					if (!IsCallOp(op) || !TagWord(op, t) || (t & 0xF8000000u) != 0x60000000u)
						continue;
					const u32	layer = t & 0xFFFFu, element = (t >> 16) & 0x7FFu;
					if (layer >= output.m_SpatialLayers.Count() || element >= output.m_SpatialLayers[layer].m_Payload.Count())
						continue;
					const EDataType	k = DataTypeOfScriptType(op.Operand(1).TypeID());
					if (k == DataType_Auto)
						continue;
					SSpatialPayloadElement	&e = output.m_SpatialLayers[layer].m_Payload.m_Elements[element];
					if (e.m_Type == DataType_Auto)
						e.m_Type = k;
					else if (e.m_Type != k && messages != nullptr)
						messages->WarningAt(1372, op.m_Location, "spatial payload datatype mismatch (%s / %s)", kDataTypeInfos[e.m_Type].m_Name, kDataTypeInfos[k].m_Name);
				}
			}
			return ok;
		}

		// Replaces the last operand of each interface call with a bit mask of the outputs the
		// program reads, one bit per output index.
		bool	MaskSimulationInterfaceOutputs(CFrontendStageTable &stages)
		{
			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					return false;
				Compiler::IR::CFunction	&fn = *ir.Function();
				for (u32 i = 0; i < fn.Count(); ++i)
				{
					SOp	&call = fn.At(i);
					u32	t = 0;
					if (!IsCallOp(call) || !TagWord(call, t) || (t >> 28) != 2u || call.OperandCount() == 0)
						continue;
					u32	mask = 0;
					// Reads can only follow the call that defines their source, so the search
					// starts there. Reads of outputs 0 and 2 give mask 5, and a call nobody reads
					// gets 0. Indexes of 32 and above have no bit and are left out.
					for (u32 q = i; q < fn.Count(); ++q)
					{
						const SOp	&read = fn.At(q);
						u32			rt = 0;
						if (IsCallOp(read) && TagWord(read, rt) && (rt >> 28) == 1u && call.m_Result.Valid() && read.Operand(0) == call.m_Result &&
							(rt & 0xFFFFu) < 32u)
							mask |= 1u << (rt & 0xFFFFu);
					}
					const CRegID	constant = ir.FindOrAddConstant(BaseType_Int, &mask, 4);
					if (!constant.Valid())
						return false;
					call.m_Operands[call.OperandCount() - 1] = constant;
				}
			}
			return true;
		}

		// Two passes per program: the first gathers the smallest and largest constant operand 2 of
		// the queries on each layer, the second writes both into every one of those queries.
		bool	BoundClosestQueries(CFrontendStageTable &stages)
		{
			struct SBounds
			{
				u32		m_Layer;
				u32		m_Min;
				u32		m_Max;
			};
			TArray<SBounds>	bounds;
			for (SStageSlot s = stages.First(); !stages.IsEnd(s); s = stages.Next(s))
			{
				CCompilerIR	&ir = *stages.At(s);
				if (ir.Function() == nullptr)
					return false;
				Compiler::IR::CFunction	&fn = *ir.Function();
				// Bounds apply within one program, so those of the previous one must not carry
				// over.
				bounds.Clear();
				auto	isQuery = [&ir](const SOp &op, u32 &value)
				{
					u32	t = 0;
					// The name prefix "closest" would also match the "closest2" family, which is
					// therefore excluded. A query whose operand 2 is not constant neither
					// contributes to the bounds nor receives them.
					const CStringView	name = CStringId::FromId(op.m_NameWord).ToStringView();
					return IsCallOp(op) && TagWord(op, t) && (t & 0xF8000000u) == 0x50000000u && StartsWith(name, "closest") &&
						   !StartsWith(name, "closest2") && op.OperandCount() == 7 && ConstantLane(ir, op.Operand(2), value);
				};
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					u32	v = 0;
					if (!isQuery(fn.At(p), v))
						continue;
					const u32	layer = fn.At(p).m_ExternalIndex;
					u32			at = kInvalidIndex;
					// The condition on `at` stops the search at the first match, so each layer
					// keeps a single entry.
					for (u32 b = 0; b < bounds.Count() && at == kInvalidIndex; ++b)
						at = bounds[b].m_Layer == layer ? b : kInvalidIndex;
					if (at == kInvalidIndex)
					{
						const SBounds	entry = { layer, v, v };
						if (bounds.PushBack(entry) == kInvalidIndex)
							return false;
						continue;
					}
					bounds[at].m_Min = v < bounds[at].m_Min ? v : bounds[at].m_Min;
					bounds[at].m_Max = v > bounds[at].m_Max ? v : bounds[at].m_Max;
				}
				// Writing has to wait until the whole program was scanned, because a later query
				// can still widen the bounds. Queries on one layer with 1 and 4 both get 1 in
				// operand 3 and 4 in operand 4.
				for (u32 p = 0; p < fn.Count() && !bounds.Empty(); ++p)
				{
					u32	v = 0;
					SOp	&op = fn.At(p);
					if (!isQuery(op, v))
						continue;
					for (const SBounds &b : bounds)
					{
						if (b.m_Layer != op.m_ExternalIndex)
							continue;
						const CRegID	lo = ir.FindOrAddConstant(BaseType_Int, &b.m_Min, 4);
						const CRegID	hi = ir.FindOrAddConstant(BaseType_Int, &b.m_Max, 4);
						if (!lo.Valid() || !hi.Valid())
							return false;
						op.m_Operands[3] = lo;
						op.m_Operands[4] = hi;
					}
				}
			}
			return true;
		}
	}
}
