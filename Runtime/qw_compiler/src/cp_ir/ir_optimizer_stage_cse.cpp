// CSE: keeps the first of every group of instructions that compute the same
// value from the same registers; later ones alias its result.
#include "cp_ir_function_editor.h"

#include "kr_checksum.h"
#include "kr_containers_small_array.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		struct SKey
		{
			u32	m_Words[5];
		};
		static_assert(sizeof(SKey) == 20);

		u32		TypeIndex(CRegID r) { return r.Valid() ? r.TypeBits() : 0u; }

		u32		HashOf(const SOp_Generic &op)
		{
			const SKey	key = { { op.m_Opcode, op.m_SubOp, TypeIndex(op.m_Result), op.OperandCount(), op.m_ExternalIndex } };
			return CRC32::Compute(&key, sizeof(key), 0);
		}

		// A store to the external between two loads or two stores of it: the
		// later one does not repeat the earlier.
		bool	StoreBetween(const CFunction &fn, u32 first, u32 last, u32 external)
		{
			for (u32 p = first + 1; p < last; ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode == Opcode_StoreToExternal && op.m_ExternalIndex == external)
					return true;
			}
			return false;
		}

		u32		NopHash()
		{
			const SKey	key = { { Opcode_NOP, 0, 0, 0, 0 } };
			return CRC32::Compute(&key, sizeof(key), 0);
		}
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

		TSmallArray<u32, 256>	hashes;
		TArray<u32>				buckets[256];
		if (!hashes.Resize(n))
			return;
		const u32	nopHash = NopHash();
		for (u32 p = 0; p < n; ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP)
			{
				hashes[p] = nopHash;
				continue;
			}
			hashes[p] = HashOf(op);
			TArray<u32>	&bucket = buckets[hashes[p] & 0xFFu];
			if (bucket.PushBack(p) == kInvalidIndex)
				return;
		}

		const TMemoryView<const SCompilerIRExternalFunction>	functions = m_IR != nullptr ? m_IR->ExternalFunctions() : TMemoryView<const SCompilerIRExternalFunction>();
		for (u32 i = 0; i + 1 < n; ++i)
		{
			const SOp_Generic	&a = fn.At(i);
			if (a.m_Opcode == Opcode_NOP)
				continue;
			if (a.m_Opcode == Opcode_FunctionCall)
			{
				// Only pure calls with no further effect compute a value again.
				if (a.m_SubOp >= functions.Count())
					continue;
				const u32	flags = functions[a.m_SubOp].m_Flags;
				if ((flags & SCompilerIRExternalFunction::Flag_Pure) == 0 || (flags & 0xC0u) != 0)
					continue;
			}
			const u32			h = hashes[i];
			const TArray<u32>	&bucket = buckets[h & 0xFFu];
			for (u32 j : bucket)
			{
				if (j <= i || hashes[j] != h)
					continue;
				const SOp_Generic	&b = fn.At(j);
				if (b.m_Opcode != a.m_Opcode || b.m_SubOp != a.m_SubOp || TypeIndex(b.m_Result) != TypeIndex(a.m_Result) ||
					b.OperandCount() != a.OperandCount() || b.m_ExternalIndex != a.m_ExternalIndex || b.m_NameWord != a.m_NameWord)
					continue;
				bool	same = true;
				for (u32 k = 0; k < a.OperandCount() && same; ++k)
				{
					const CRegID	x = a.m_Operands[k], y = b.m_Operands[k];
					same = TypeIndex(x) == TypeIndex(y) && (x.Valid() == y.Valid()) && (!x.Valid() || IsSameRegister(x, y));
				}
				if (same && a.m_Opcode == Opcode_VectorSwizzler)
				{
					same = a.m_LaneCount == b.m_LaneCount;
					for (u32 k = 0; k < a.m_LaneCount && k < 4 && same; ++k)
						same = a.m_Lanes[k] == b.m_Lanes[k];
				}
				if (same && (a.m_Opcode == Opcode_LoadExternal || a.m_Opcode == Opcode_StoreToExternal))
					same = !StoreBetween(fn, i, j, a.m_ExternalIndex);
				if (!same)
					continue;
				ReplaceInstruction(i, j);
				hashes[j] = nopHash;
				++m_Stats[SOptimizerStats::SubExpressionMerge];
			}
		}
	}
}
