// The event built-ins' optimiser hooks.
#include "ps_scripts_events.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_scripts_model.h"

#include "../scripts_ir.h"
#include "../scripts_builtins/builtins_decl.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

#include "kr_containers_array.h"

#include <algorithm>

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace ScriptsIR;
		using BuiltinDecl::CReaderIndex;
		using BuiltinDecl::KillSlot;

		namespace
		{
			constexpr u32	kPayloadDArgs = 7;		// handle, value, two terms, two derivative terms, element... and the context
			constexpr u32	kPlusInfinity = 0x7F800000u;

			// Also guards the position, so callers may index the function right after a true
			// result.
			bool	IsCall(const CFunction *fn, u32 position)
			{
				return fn != nullptr && position < fn->Count() && fn->At(position).m_Opcode == Opcode_FunctionCall;
			}

			// Operands are resolved before the comparison, so a reader whose operand was
			// redirected to `reg` is found as well.
			bool	ReadsRegister(const CCompilerIRFunctionEditor &editor, const SOp_Generic &op, CRegID reg)
			{
				for (u32 o = 0; o < op.OperandCount(); ++o)
				{
					if (editor.ResolveRegister(op.Operand(o)) == reg)
						return true;
				}
				return false;
			}

			// Compares bits and not values: -0.0f is 0x80000000 and does not count as zero. A null
			// pointer, for a value that is not constant, gives false.
			bool	AllLanesZeroBits(const u32 *lanes)
			{
				return lanes != nullptr && (lanes[0] | lanes[1] | lanes[2] | lanes[3]) == 0;
			}
		}

		// Removes a call together with each function call that reads its result, directly or
		// through other calls. Readers of another kind, such as swizzles, are not followed or
		// killed; ExpandGenerate redirects its swizzle itself.
		bool	RemoveCallChain(CCompilerIRFunctionEditor &editor, u32 position)
		{
			CFunction	*fn = editor.Function();
			if (!IsCall(fn, position))
				return false;
			// Instructions by slot. The run's reader index names each link's
			// readers, all after the call the walk stands on, so not rewritten
			// yet; a stale list walks the function from the call instead.
			const CReaderIndex	*index = CReaderIndex::Of(editor, position);
			// Gather first, kill after: a failure leaves the code as it was.
			TArray<u32>	pending, chain, seen;	// seen: sorted
			// Queues a slot once. If calls B and C both read A, and D reads both, D is found twice
			// but the second visit ends at the sorted lookup. False only means that an array could
			// not grow.
			auto	visit = [&](u32 slot) -> bool
			{
				u32	*begin = seen.Data();
				u32	*at = std::lower_bound(begin, begin + seen.Count(), slot);
				if (at != begin + seen.Count() && *at == slot)
					return true;
				return seen.Insert(u32(at - begin), slot) != kInvalidIndex && pending.PushBack(slot) != kInvalidIndex;
			};
			if (!visit(fn->SlotAt(position)))
				return false;
			while (!pending.Empty())
			{
				const u32	s = pending.Last();
				pending.PopBack();
				if (chain.PushBack(s) == kInvalidIndex)
					return false;
				const CRegID	result = fn->AtSlot(s).m_Result;
				// A call without a result, such as kick, has no readers and ends its branch of the
				// chain.
				if (!result.Valid())
					continue;
				// The index is asked again for each link, since its list may be whole for one
				// register and stale for another.
				if (index != nullptr && index->Current(editor, result))
				{
					for (const CReaderIndex::SReader &r : index->Readers(editor.ResolveRegister(result)))
					{
						if (fn->AtSlot(r.m_Slot).m_Opcode == Opcode_FunctionCall && !visit(r.m_Slot))
							return false;
					}
					continue;
				}
				// Starting after the first call is enough, because readers of the chain's results
				// come later in the function.
				for (u32 q = position + 1; q < fn->Count(); ++q)
				{
					const SOp_Generic	&op = fn->At(q);
					if (op.m_Opcode == Opcode_FunctionCall && ReadsRegister(editor, op, result) && !visit(fn->SlotAt(q)))
						return false;
				}
			}
			// The gathering is complete here, so no allocation can fail between two kills and
			// leave half a chain.
			for (u32 s : chain)
				KillSlot(editor, s, CRegID());
			return true;
		}

		// A trigger whose condition is constant zero in all lanes can never fire, so the call goes
		// with the calls that build on it. Any other condition leaves the code as it is.
		bool	ExpandTrigger(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			CFunction	*fn = editor.Function();
			if (!IsCall(fn, position) || fn->At(position).OperandCount() < 1)
				return false;
			if (!AllLanesZeroBits(ConstantLanes(editor, fn->At(position).Operand(0))))
				return false;
			return RemoveCallChain(editor, position);
		}

		// Drops the whole event chain when no event can be generated, and otherwise removes a call
		// that nothing needs. Both cases depend on knowing the readers of the result, which are
		// gathered first.
		bool	ExpandGenerate(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			CFunction	*fn = editor.Function();
			if (!IsCall(fn, position) || fn->At(position).OperandCount() < 3)
				return false;
			const SOp_Generic	&call = fn->At(position);
			const CRegID	first = call.Operand(0);
			const CRegID	result = call.m_Result;
			const u32		*count = ConstantLanes(editor, call.Operand(1));
			const u32		*period = ConstantLanes(editor, call.Operand(2));
			// The live readers of the result, one entry each, with their
			// positions (kInvalidIndex for a reader without a result, whose
			// position the index does not give): from the run's reader index
			// when its list is whole, else by walking the function.
			TArray<u32>	readers;
			// A call without a result has no readers, so its empty list is already complete and
			// both searches are skipped.
			bool		listed = !result.Valid();
			if (!listed)
			{
				if (const CReaderIndex *index = CReaderIndex::Of(editor, position))
				{
					listed = index->Current(editor, result);
					u32	last = kInvalidIndex;
					for (const CReaderIndex::SReader &r : listed ? index->Readers(editor.ResolveRegister(result)) : TMemoryView<const CReaderIndex::SReader>())
					{
						// An instruction that reads the result through two operands gives two
						// entries in a row. Counting it once matters for the single-reader test
						// near the end.
						if (r.m_Slot == last)
							continue;
						last = r.m_Slot;
						const SOp_Generic	&op = fn->AtSlot(r.m_Slot);
						u32	at = op.m_Result.Valid() ? editor.GetDefiningInstruction(op.m_Result) : kInvalidIndex;
						// Uses the position only if the instruction found there really occupies
						// the reader's slot.
						at = at < fn->Count() && fn->SlotAt(at) == r.m_Slot ? at : kInvalidIndex;
						// A swizzle without a position could not be redirected later, so the list
						// is given up and the walk below takes over. Other readers may stay in it
						// as kInvalidIndex.
						if ((at == kInvalidIndex && op.m_Opcode == Opcode_VectorSwizzler) || readers.PushBack(at) == kInvalidIndex)
						{
							listed = false;
							break;
						}
					}
					// Index order need not be code order; sorting makes the search below find the
					// earliest swizzle.
					std::sort(readers.begin(), readers.end());
				}
			}
			if (!listed)
			{
				// The index loop may have stopped halfway, and its entries would otherwise be
				// counted twice.
				readers.Clear();
				for (u32 q = position + 1; q < fn->Count(); ++q)
				{
					const SOp_Generic	&op = fn->At(q);
					if (op.m_Opcode != Opcode_NOP && ReadsRegister(editor, op, result) && readers.PushBack(q) == kInvalidIndex)
						return false;
				}
			}
			// A count of zero or an infinite period yields no events. The float comparison also
			// accepts -0.0f, while the period has to match the bits 0x7F800000 exactly.
			if ((count != nullptr && LaneFloat(count, 0) == 0.0f) || (period != nullptr && period[0] == kPlusInfinity))
			{
				// The first swizzle reading the call reads the first argument
				// instead; the chain goes first, while the index still lists it whole.
				u32	swizzle = kInvalidIndex;
				for (u32 q : readers)
				{
					if (q != kInvalidIndex && fn->At(q).m_Opcode == Opcode_VectorSwizzler)
					{
						swizzle = q;
						break;
					}
				}
				const bool	removed = RemoveCallChain(editor, position);
				// The swizzle is not a call, so RemoveCallChain left it alone. Its own readers now
				// get the first argument in its place.
				if (swizzle != kInvalidIndex)
					editor.KillInstruction(swizzle, first);
				return removed;
			}
			// The call itself stays unless nothing, or a single swizzle, reads it.
			if (readers.Empty())
				editor.KillInstruction(position, CRegID());
			else if (readers.Count() == 1 && readers[0] != kInvalidIndex && fn->At(readers[0]).m_Opcode == Opcode_VectorSwizzler)
			{
				// With one swizzle as the only reader, redirecting it leaves the call unread, so
				// the call can go as well.
				editor.KillInstruction(readers[0], first);
				editor.KillInstruction(position, CRegID());
			}
			return false;
		}

		// Turns buildPayloadElementD into buildPayloadElement when both derivative terms are
		// constant zero. Operands 3 and 4 are dropped and the rest keep their order. The call is
		// edited only after each step that can fail has succeeded.
		bool	ExpandPayloadElementD(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			CFunction	*fn = editor.Function();
			if (ir == nullptr || !IsCall(fn, position) || fn->At(position).OperandCount() != kPayloadDArgs)
				return false;
			const SOp_Generic	&call = fn->At(position);
			if (!AllLanesZeroBits(ConstantLanes(editor, call.Operand(3))) || !AllLanesZeroBits(ConstantLanes(editor, call.Operand(4))))
				return false;
			const SCompilerIRExternalFunction	*callee = CalleeOf(*ir, call);
			if (callee == nullptr || callee->m_Arguments.Count() != kPayloadDArgs)
				return false;
			// Everything but the name and the argument list is copied from the callee, so the
			// plain signature keeps its result type and flags. FindOrAddFunction reuses an equal
			// entry if there is one.
			SCompilerIRExternalFunction	plain;
			plain.m_Name = CStringId("buildPayloadElement");
			plain.m_External = callee->m_External;
			plain.m_ReturnType = callee->m_ReturnType;
			plain.m_Flags = callee->m_Flags;
			plain.m_Words[0] = callee->m_Words[0];
			plain.m_Words[1] = callee->m_Words[1];
			// Skips 3 and 4, the derivative terms. The operand list built below has to pick the
			// same places.
			for (u32 a : { 0u, 1u, 2u, 5u, 6u })
			{
				if (plain.m_Arguments.PushBack(callee->m_Arguments[a]) == kInvalidIndex)
					return false;
			}
			const u32	function = plain.m_Name.Empty() ? kInvalidIndex : FindOrAddFunction(*ir, plain);
			if (function == kInvalidIndex)
				return false;
			CRegID	element = call.Operand(5);
			if (const u32 *lanes = ConstantLanes(editor, element))
			{
				// The element word's low byte 3 (the derivative form) becomes 1.
				if ((lanes[0] & 0xFFu) == 3)
				{
					// For example 0x0203 becomes 0x0201: the second byte is kept, the low byte is
					// replaced, and bits above the lower 16 are dropped.
					const CRegID	plainElement = editor.NewConstantInt(BaseType_Int, s32((lanes[0] & 0xFF00u) | 1u));
					if (!plainElement.Valid())
						return false;
					element = plainElement;
				}
			}
			SOp_Generic	&target = fn->At(position);
			// Copied out first, because clearing the operand list would destroy the registers
			// still to be appended.
			const CRegID	args[5] = { target.Operand(0), target.Operand(1), target.Operand(2), element, target.Operand(6) };
			target.m_Operands.Clear();
			for (const CRegID &r : args)
				target.AppendOperand(r);
			// Comes last, when the call already has the five operands its new function takes.
			Retarget(*ir, target, function);
			return true;
		}

		// Goes from the constant element index to a range index, and from there to the range. If
		// element 2 holds range index 5, the answer is m_Ranges[5], provided there are at least 6
		// ranges. Each index is checked before use, and outRange is written only on success.
		bool	PayloadElementRange(const SPayloadLayoutView &layout, const CCompilerIR &module, const SOp_Generic &call, SValueRange &outRange)
		{
			if (call.m_Opcode != Opcode_FunctionCall || call.OperandCount() != 2)
				return false;
			const CRegID	index = call.Operand(0);
			// A computed index could name any element, so no single range would hold for it.
			if (!index.IsConstant() || index.Index() >= module.ConstantCount())
				return false;
			const u32	element = module.Constants()[index.Index()].m_Lanes[0];
			if (element >= layout.m_ElementCount || element >= layout.m_RangeIndices.Count())
				return false;
			const u32	range = layout.m_RangeIndices[element];
			if (range >= layout.m_RangeCount || layout.m_Ranges == nullptr)
				return false;
			outRange = layout.m_Ranges[range];
			return true;
		}

		// Adapts the layer's received payload to the plain view that PayloadElementRange works on.
		// Without a compile state in the options there is no layout, and no range is given.
		bool	RangePayloadElement(const CCompilerIR *module, CCompilerIRRangesBuilder *, const SIROptimizerOptions *options, const SOp_Generic *instruction, SValueRange *outRange)
		{
			const Nodegraph::CFrontendOutput	*output = options != nullptr ? ParticleScript::LayerCompileStateOf(*options) : nullptr;
			if (module == nullptr || instruction == nullptr || outRange == nullptr || output == nullptr)
				return false;
			const TArray<Nodegraph::SPayloadElement>	&elements = output->m_ReceivedPayload.m_Payload.m_Elements;
			SPayloadLayoutView	layout;
			layout.m_ElementCount = elements.Count();
			// Steps through the elements by their full size to read just m_RangeIndex, without
			// copying. The test is needed because elements[0] does not exist in an empty array;
			// the view then stays empty and each index is refused.
			if (!elements.Empty())
				layout.m_RangeIndices = TStridedMemoryView<const u32>(&elements[0].m_RangeIndex, elements.Count(), sizeof(Nodegraph::SPayloadElement));
			layout.m_RangeCount = output->m_Ranges.Count();
			layout.m_Ranges = output->m_Ranges.Data();
			return PayloadElementRange(layout, *module, *instruction, *outRange);
		}
	}
}
