/*
 * Computes CRC-32 checksums for the default polynomial or for a table supplied by the caller. With
 * the default table, long input is folded by FoldCLMUL where the CPU allows it, and the remainder
 * or short input goes through slicing tables; other tables are applied a byte at a time. The
 * routes share one inverted running value, so one can continue where another stopped.
 */
#include "kr_checksum.h"
#include "kr_crc32_internal.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		void	_FillTable(CRC32::STable &table, u32 polynomial)
		{
			// Each entry is its index after eight shift steps, with the polynomial mixed in
			// whenever a 1 bit drops out. Index 128 shifts down to 1 in seven steps, and the
			// eighth leaves the polynomial itself.
			for (u32 i = 0; i < 256; ++i)
			{
				u32	v = i;
				for (u32 k = 0; k < 8; ++k)
					v = (v & 1) != 0 ? (v >> 1) ^ polynomial : v >> 1;
				table.m_Entries[i] = v;
			}
			table.m_Polynomial = polynomial;
		}

		struct SDefaultTable
		{
			CRC32::STable	m_Table;
			// Repeats _FillTable's loop at compile time, so the default table is usable without
			// any startup.
			constexpr SDefaultTable() : m_Table()
			{
				for (u32 i = 0; i < 256; ++i)
				{
					u32	v = i;
					for (u32 k = 0; k < 8; ++k)
						v = (v & 1) != 0 ? (v >> 1) ^ 0xEDB88320u : v >> 1;
					m_Table.m_Entries[i] = v;
				}
				m_Table.m_Polynomial = 0xEDB88320u;
			}
		};

		constexpr SDefaultTable	g_DefaultTable;

		// Slicing tables of the default polynomial: entry [k][i] is the CRC of
		// byte i followed by k zero bytes, so eight bytes fold in one step of
		// independent lookups instead of a chain of eight.
		struct SSlicingTables
		{
			u32	m_T[8][256];
			constexpr SSlicingTables() : m_T()
			{
				for (u32 i = 0; i < 256; ++i)
					m_T[0][i] = g_DefaultTable.m_Table.m_Entries[i];
				// Each table is derived from the one before it by appending one more zero byte, so
				// k has to be the outer loop.
				for (u32 k = 1; k < 8; ++k)
					for (u32 i = 0; i < 256; ++i)
						m_T[k][i] = (m_T[k - 1][i] >> 8) ^ m_T[0][m_T[k - 1][i] & 0xFF];
			}
		};
		constexpr SSlicingTables	g_Slicing;

		u32	_ComputeSliced(const u8 *p, u32 count, u32 v)
		{
			const auto	&t = g_Slicing.m_T;
			for (; count >= 8; count -= 8, p += 8)
			{
				// Assembling the words from bytes makes the result independent of alignment and
				// byte order.
				const u32	lo = v ^ (u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24));
				const u32	hi = u32(p[4]) | (u32(p[5]) << 8) | (u32(p[6]) << 16) | (u32(p[7]) << 24);
				// The first byte has seven more after it in the block, hence t[7]; the last has
				// none, hence t[0].
				v = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24]
				  ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
			}
			for (; count > 0; --count, ++p)
				v = (v >> 8) ^ t[0][(v ^ *p) & 0xFF];
			return v;
		}
	}

	const CRC32::STable	&CRC32::DefaultTable() { return g_DefaultTable.m_Table; }

	u32	CRC32::Compute(const void *data, u32 count, u32 initial, const STable *table)
	{
		const u32	*t = (table != nullptr ? table : &g_DefaultTable.m_Table)->m_Entries;
		const u8	*p = static_cast<const u8*>(data);
		// This inversion undoes the one on return, so a checksum can be continued: passing the
		// result for one block as initial for the next gives the checksum of both joined.
		u32			v = ~initial;
		if (p == nullptr)
			return initial;
		// Compared by address: a BuildTable copy of the default polynomial takes the byte loop
		// below and gives the same value.
		if (t == g_DefaultTable.m_Table.m_Entries)
		{
			// Long runs fold by carry-less multiplication where the CPU has it;
			// the tail (under 16 bytes) and short inputs take the slicing tables.
			if (count >= 64)
			{
				const CPU::CCaps	*caps = CPU::Caps();
				if (caps != nullptr && caps->HasFeature(CPU::Feature_CLMUL) && caps->HasFeature(CPU::Feature_SSE4_1))
				{
					// Rounds down to whole 16-byte blocks: 100 bytes fold 96 and leave 4.
					// FoldCLMUL loads 64 bytes up front, which the count test above guarantees.
					const u32	folded = count & ~15u;
					v = CRC32Internal::FoldCLMUL(p, folded, v);
					p += folded;
					count -= folded;
				}
			}
			return ~_ComputeSliced(p, count, v);
		}
		for (; count >= 8; count -= 8, p += 8)
		{
			v = (v >> 8) ^ t[(v ^ p[0]) & 0xFF];
			v = (v >> 8) ^ t[(v ^ p[1]) & 0xFF];
			v = (v >> 8) ^ t[(v ^ p[2]) & 0xFF];
			v = (v >> 8) ^ t[(v ^ p[3]) & 0xFF];
			v = (v >> 8) ^ t[(v ^ p[4]) & 0xFF];
			v = (v >> 8) ^ t[(v ^ p[5]) & 0xFF];
			v = (v >> 8) ^ t[(v ^ p[6]) & 0xFF];
			v = (v >> 8) ^ t[(v ^ p[7]) & 0xFF];
		}
		for (; count > 0; --count, ++p)
			v = (v >> 8) ^ t[(v ^ *p) & 0xFF];
		return ~v;
	}

	CRC32::STable	*CRC32::BuildTable(u32 polynomial)
	{
		// Null when the allocation fails. Check for that before calling Compute, which takes a
		// null table to mean the default polynomial.
		STable	*table = static_cast<STable*>(Mem::_RawAlloc(sizeof(STable), 16));
		if (table != nullptr)
			_FillTable(*table, polynomial);
		return table;
	}
}
