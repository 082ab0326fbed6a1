// The constant rows a compile adds to: the module's rows first, then the
// constants the rewrites need, shared by their replicated bytes.
#include "cbvm_compile.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			constexpr u32	kRowAlignment = 64;

			// The 32-byte row of a value: 4 bytes eight times, 8 four times, 16
			// twice, 12 as x y z x y z x y.
			void	ReplicateRow(const void *value, u32 byteSize, SCompilerIRConstant &row)
			{
				u32	lanes[4] = {};
				memcpy(lanes, value, byteSize);
				// byteSize must be 4, 8, 12 or 16: more would overrun lanes, and less than 4 would
				// make the modulo divide by zero. FindOrAddConstant checks this first.
				const u32	n = byteSize / 4;
				for (u32 i = 0; i < 8; ++i)
					row.m_Lanes[i] = lanes[i % n];
			}
		}

		bool	SConstantTable::Assign(TMemoryView<const SCompilerIRConstant> rows)
		{
			Clean();
			if (rows.Count() == 0)
				return true;
			void	*block = Mem::_RawRealloc(nullptr, u64(rows.Count()) * sizeof(SCompilerIRConstant), kRowAlignment);
			if (block == nullptr)
				return false;
			m_Rows = static_cast<SCompilerIRConstant*>(block);
			memcpy(m_Rows, rows.Data(), u64(rows.Count()) * sizeof(SCompilerIRConstant));
			m_Count = rows.Count();
			// No spare rows, so the first constant added after this makes the table grow.
			m_Capacity = rows.Count();
			return true;
		}

		bool	SConstantTable::GrowForOne()
		{
			if (m_Count < m_Capacity)
				return true;
			// Grows by about half plus 9: an empty table gets 9 rows, a full one of 9 gets 9 + 5 +
			// 9 = 23.
			const u64	capacity = m_Rows == nullptr ? 9u : u64(m_Count) + (m_Count + 1u) / 2 + 9;
			if (capacity > kMaxConstantRows)
				return false;
			void	*block = Mem::_RawRealloc(m_Rows, capacity * sizeof(SCompilerIRConstant), kRowAlignment);
			if (block == nullptr)
				return false;
			// Members change only once the new block exists, so a failed growth leaves count and
			// capacity as they were.
			m_Rows = static_cast<SCompilerIRConstant*>(block);
			m_Capacity = u32(capacity);
			return true;
		}

		void	SConstantTable::Clean()
		{
			Mem::_RawFree(m_Rows);
			m_Rows = nullptr;
			m_Count = 0;
			m_Capacity = 0;
		}

		// Hands the rows to the caller, who must free them with Mem::_RawFree; the table forgets
		// them.
		SCompilerIRConstant	*SConstantTable::Release()
		{
			SCompilerIRConstant	*rows = m_Rows;
			m_Rows = nullptr;
			m_Count = 0;
			m_Capacity = 0;
			return rows;
		}

		// The type goes into the returned register and not into the row, so int 0 and float 0.0
		// share one row. An invalid register means an unsupported size or a table that cannot
		// grow.
		Compiler::IR::CRegID	FindOrAddConstant(SConstantTable &table, s32 typeIndex, const void *value, u32 byteSize)
		{
			using Compiler::IR::CRegID;
			if (byteSize != 4 && byteSize != 8 && byteSize != 12 && byteSize != 16)
				return CRegID();
			SCompilerIRConstant	row;
			ReplicateRow(value, byteSize, row);
			u32	index = kInvalidIndex;
			for (u32 i = 0; i < table.m_Count; ++i)
			{
				if (memcmp(table.m_Rows[i].m_Lanes, row.m_Lanes, 16) == 0)
				{
					index = i;
					break;
				}
			}
			if (index == kInvalidIndex)
			{
				if (!table.GrowForOne())
					return CRegID();
				index = table.m_Count++;
				table.m_Rows[index] = row;
			}
			return CRegID::Make(index, Compiler::IR::RegClass_Constant, typeIndex);
		}
	}
}
