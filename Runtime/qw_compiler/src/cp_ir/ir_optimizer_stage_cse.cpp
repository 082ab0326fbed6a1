// CSE: keeps the first of every group of instructions that compute the same
// value from the same registers; later ones alias its result.
//
// Instructions are visited in order and looked up in a table keyed by what
// makes two of them equal: opcode, sub-operation, result type, operand count,
// external and name words, the operands as resolved so far and the swizzle
// lanes. A match merges the later one into the earlier at once, so its
// readers compare equal in turn further down. Loads of an external match only
// while no store to it came between; a store goes only when the previous
// store to its external stored the same register.
#include "cp_ir_function_editor.h"

#include "kr_checksum.h"
#include "kr_containers_small_array.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		u32		TypeIndex(CRegID r) { return r.Valid() ? r.TypeBits() : 0u; }
	}

	void	CCompilerIRFunctionEditor::CSE()
	{
		QW_PROFILE_SCOPE("CSE");
		if (m_Function == nullptr)
			return;
		DCE(false);
		CFunction	&fn = *m_Function;
		const u32	n = fn.Count();
		if (n < 2)
			return;

		auto	same = [this](const SOp_Generic &a, const SOp_Generic &b)
		{
			if (b.m_Opcode != a.m_Opcode || b.m_SubOp != a.m_SubOp || TypeIndex(b.m_Result) != TypeIndex(a.m_Result) ||
				b.OperandCount() != a.OperandCount() || b.m_ExternalIndex != a.m_ExternalIndex || b.m_NameWord != a.m_NameWord)
				return false;
			for (u32 k = 0; k < a.OperandCount(); ++k)
			{
				const CRegID	x = a.m_Operands[k], y = b.m_Operands[k];
				if (TypeIndex(x) != TypeIndex(y) || x.Valid() != y.Valid() || (x.Valid() && !IsSameRegister(x, y)))
					return false;
			}
			if (a.m_Opcode == Opcode_VectorSwizzler)
			{
				if (a.m_LaneCount != b.m_LaneCount)
					return false;
				for (u32 k = 0; k < a.m_LaneCount && k < 4; ++k)
				{
					if (a.m_Lanes[k] != b.m_Lanes[k])
						return false;
				}
			}
			return true;
		};
		auto	hashOf = [this](const SOp_Generic &op, u32 epoch)
		{
			u32	words[8] = { op.m_Opcode, op.m_SubOp, TypeIndex(op.m_Result), op.OperandCount(), op.m_ExternalIndex, op.m_NameWord, epoch, 0 };
			if (op.m_Opcode == Opcode_VectorSwizzler)
				words[7] = op.m_LaneCount | (u32(op.m_Lanes[0]) << 8) | (u32(op.m_Lanes[1]) << 12) | (u32(op.m_Lanes[2]) << 16) | (u32(op.m_Lanes[3]) << 20);
			u32	h = CRC32::Compute(words, sizeof(words), 0);
			for (u32 k = 0; k < op.OperandCount(); ++k)
			{
				const CRegID	r = ResolveRegister(op.m_Operands[k]);
				const u32		id[2] = { r.Valid() ? (r.Class() << 24) ^ r.Index() : 0xFFFFFFFFu, TypeIndex(op.m_Operands[k]) };
				h = CRC32::Compute(id, sizeof(id), h);
			}
			return h;
		};

		// Open addressing over positions, twice as many slots as instructions;
		// small functions stay inline.
		u32	capacity = 16;
		while (capacity < 2 * u64(n))
			capacity *= 2;
		TSmallArray<u32, 512>	table;
		TSmallArray<u32, 256>	epochs;
		const u32				externalCount = m_IR != nullptr ? m_IR->Externals().Count() : 0;
		TSmallArray<u32, 16>	storeCounts;
		TSmallArray<u32, 16>	lastStores;
		if (!table.Resize(capacity) || !epochs.Resize(n) || !storeCounts.Resize(externalCount) || !lastStores.Resize(externalCount))
			return;
		for (u32 i = 0; i < capacity; ++i)
			table[i] = kInvalidIndex;
		for (u32 i = 0; i < externalCount; ++i)
		{
			storeCounts[i] = 0;
			lastStores[i] = kInvalidIndex;
		}

		const TMemoryView<const SCompilerIRExternalFunction>	functions = m_IR != nullptr ? m_IR->ExternalFunctions() : TMemoryView<const SCompilerIRExternalFunction>();
		for (u32 p = 0; p < n; ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			const u32	ext = op.m_ExternalIndex;
			if (op.m_Opcode == Opcode_StoreToExternal)
			{
				if (ext >= externalCount)
					continue;
				const u32	last = lastStores[ext];
				if (last != kInvalidIndex && fn.At(last).m_Opcode == Opcode_StoreToExternal && same(fn.At(last), op))
				{
					ReplaceInstruction(last, p);
					++m_Stats[SOptimizerStats::SubExpressionMerge];
					continue;
				}
				lastStores[ext] = p;
				++storeCounts[ext];
				continue;
			}
			if (op.m_Opcode == Opcode_FunctionCall)
			{
				// Only pure calls with no further effect compute a value again.
				if (op.m_SubOp >= functions.Count())
					continue;
				const u32	flags = functions[op.m_SubOp].m_Flags;
				if ((flags & SCompilerIRExternalFunction::Flag_Pure) == 0 || (flags & 0xC0u) != 0)
					continue;
			}
			const u32	epoch = op.m_Opcode == Opcode_LoadExternal && ext < externalCount ? storeCounts[ext] : 0u;
			epochs[p] = epoch;
			u32		slot = hashOf(op, epoch) & (capacity - 1);
			bool	merged = false;
			while (table[slot] != kInvalidIndex)
			{
				const u32	q = table[slot];
				if (epochs[q] == epoch && same(fn.At(q), op))
				{
					ReplaceInstruction(q, p);
					++m_Stats[SOptimizerStats::SubExpressionMerge];
					merged = true;
					break;
				}
				slot = (slot + 1) & (capacity - 1);
			}
			if (!merged)
				table[slot] = p;
		}
	}
}
