// Storage slots: every Normal, Instance and Stream register lives from the
// instruction that writes it to the last one that reads it; a slot freed at
// an instruction is the first handed out again. A result never shares a slot
// with an operand of its own instruction, except a narrowing or same-width
// swizzle's source and a select's two values, whose handlers allow it.
#include "cbvm_compile.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using Compiler::IR::CRegID;
			using Compiler::DimensionOf;

			// Rows are register class + 1. Only rows 2 to 4 get slots; rows 0 and 1 keep empty
			// arrays and the counts passed to Init.
			constexpr u32	kFirstRow = 2;
			constexpr u32	kLastRow = 4;

			// Widens the register's live range to include `at`. A register beyond the arrays Init
			// sized is ignored, and so is each one in rows 0 and 1.
			void	Touch(SRegisterAllocation &allocation, CRegID reg, u32 at)
			{
				if (!reg.Valid() || reg.IsConstant())
					return;
				const u32	row = reg.Class() + 1;
				if (reg.Index() >= allocation.m_Ranges[row].Count())
					return;
				SRegisterAllocation::SLiveRange	&range = allocation.m_Ranges[row][reg.Index()];
				if (at < range.m_First)
					range.m_First = at;
				if (at > range.m_Last)
					range.m_Last = at;
			}

			// Registers by the instruction index of one end of their range, in
			// register order: start[i]..start[i + 1] of `items`.
			bool	BucketBy(const TArray<SRegisterAllocation::SLiveRange> &ranges, u32 n, bool byFirst, TArray<u32> &start, TArray<u32> &items)
			{
				// A counting sort with the counts stored two places up, so that filling the items
				// moves start[at + 1] to the end of its bucket. With n = 3 and ends 1, 1, 2 the
				// sums give 0 0 0 2 3, and after filling 0 0 2 3 3: bucket 1 is items 0..2, bucket
				// 2 is items 2..3.
				if (!start.Resize(u64(n) + 2) || !items.Resize(ranges.Count()))
					return false;
				for (u32 &s : start)
					s = 0;
				for (const SRegisterAllocation::SLiveRange &r : ranges)
				{
					// An untouched register still has m_First at 0xFFFFFFFF and is left out. So is
					// an end at n, from an operand of the last instruction: nothing later could
					// reuse its slot.
					const u32	at = byFirst ? r.m_First : r.m_Last;
					if (r.m_First != 0xFFFFFFFFu && at < n)
						++start[at + 2];
				}
				for (u32 i = 2; i < start.Count(); ++i)
					start[i] += start[i - 1];
				for (u32 reg = 0; reg < ranges.Count(); ++reg)
				{
					const SRegisterAllocation::SLiveRange	&r = ranges[reg];
					const u32	at = byFirst ? r.m_First : r.m_Last;
					if (r.m_First != 0xFFFFFFFFu && at < n)
						items[start[at + 1]++] = reg;
				}
				return true;
			}
		}

		// Must run before each AllocateStorage, which only widens the ranges it finds. `irCounts`
		// holds five entries, one per row.
		bool	SRegisterAllocation::Init(const u32 *irCounts)
		{
			m_Counts[0] = irCounts[0];
			m_Counts[1] = irCounts[1];
			u32	largest = 0;
			for (u32 row = 0; row < 5; ++row)
			{
				m_Ranges[row].Clean();
				m_Slots[row].Clean();
			}
			for (u32 row = kFirstRow; row <= kLastRow; ++row)
			{
				m_Counts[row] = 0;
				if (!m_Ranges[row].Resize(irCounts[row]) || !m_Slots[row].Resize(irCounts[row]))
					return false;
				for (u32 &slot : m_Slots[row])
					slot = kInvalidIndex;
				if (irCounts[row] > largest)
					largest = irCounts[row];
			}
			m_FreeSlots.Clear();
			return m_FreeSlots.Reserve(largest);
		}

		u32		SRegisterAllocation::SlotOf(CRegID reg) const
		{
			if (!reg.Valid() || reg.IsConstant())
				return kInvalidIndex;
			const TArray<u32>	&slots = m_Slots[reg.Class() + 1];
			return reg.Index() < slots.Count() ? slots[reg.Index()] : kInvalidIndex;
		}

		// Swaps the index for the slot and keeps type and class. Constants and registers without a
		// slot come back unchanged.
		CRegID	SRegisterAllocation::Remap(CRegID reg) const
		{
			const u32	slot = SlotOf(reg);
			if (slot == kInvalidIndex)
				return reg;
			return CRegID(u64((reg.TypeBits() << CRegID::kTypeShift) | (reg.Class() << CRegID::kClassShift) | slot));
		}

		// Two passes: the first collects live ranges, the second walks the instructions once per
		// row, handing out slots from a stack.
		bool	AllocateStorage(SRegisterAllocation &allocation, TMemoryView<const SMetaOp_GenericDesc> descs, const u32 *irCounts)
		{
			(void)irCounts;	// the ranges were sized from them by Init
			const u32	n = descs.Count();
			for (u32 k = 0; k < n; ++k)
			{
				const SMetaOp_GenericDesc	&d = descs[k];
				Touch(allocation, d.m_Op.m_Result, k);
				const u32	operands = d.OperandCount();
				for (u32 o = 0; o < operands; ++o)
				{
					// Slots are released before results are placed, so a range ending at k + 1
					// keeps the operand's slot away from this instruction's result, while one
					// ending at k lets the result take it.
					u32	at = k + 1;
					if (d.m_MetaOp == MetaOp_Swizzle)
					{
						if (DimensionOf(d.m_Op.m_Operands[o].TypeID()) >= DimensionOf(d.m_Op.m_Result.TypeID()))
							at = k;
					}
					else if (d.m_MetaOp == MetaOp_Select && o < 2)
						at = k;
					Touch(allocation, d.m_Op.m_Operands[o], at);
				}
			}

			TArray<u32>	firstStart, firstItems, lastStart, lastItems;
			for (u32 row = kFirstRow; row <= kLastRow; ++row)
			{
				TArray<SRegisterAllocation::SLiveRange>	&ranges = allocation.m_Ranges[row];
				TArray<u32>	&slots = allocation.m_Slots[row];
				const u32	count = ranges.Count();
				allocation.m_Counts[row] = 0;
				if (count == 0)
					continue;
				for (SRegisterAllocation::SLiveRange &r : ranges)
				{
					// A range of one instruction, such as a result nobody reads, would be released
					// before it got its slot, pushing an invalid index. One more instruction keeps
					// the order right.
					if (r.m_First != 0xFFFFFFFFu && r.m_First == r.m_Last)
						r.m_Last = r.m_First + 1;
				}
				if (!BucketBy(ranges, n, true, firstStart, firstItems) || !BucketBy(ranges, n, false, lastStart, lastItems))
					return false;
				TArray<u32>	&stack = allocation.m_FreeSlots;
				if (!stack.Resize(count))
					return false;
				// Slot 0 ends up on top, so low slots go out first. One slot per register means
				// the stack cannot run dry.
				for (u32 i = 0; i < count; ++i)
					stack[i] = count - 1 - i;
				u32	largest = 0;
				bool	any = false;
				for (u32 i = 0; i < n; ++i)
				{
					// Release first, then assign. If 0 writes a, 1 reads a and writes b, and 2
					// reads b and writes c, then a gets slot 0, b slot 1, and c takes slot 0 again
					// at instruction 2.
					for (u32 e = lastStart[i]; e < lastStart[i + 1]; ++e)
						stack.PushBack(slots[lastItems[e]]);
					for (u32 e = firstStart[i]; e < firstStart[i + 1]; ++e)
					{
						const u32	slot = stack.PopBackAndGet();
						slots[firstItems[e]] = slot;
						if (slot >= largest)
							largest = slot;
						any = true;
					}
				}
				allocation.m_Counts[row] = any ? largest + 1 : 0;
			}
			return true;
		}

		void	CopyCounts(const SRegisterAllocation &allocation, u32 *outCounts)
		{
			for (u32 i = 0; i < 5; ++i)
				outCounts[i] = allocation.m_Counts[i];
		}
	}
}
