// Density lookup payloads: which tables a payload holds, whether they can be
// written, their exact sizes, and the tree link rules.
#include "qwim_density_internal.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace QWIM
	{
		using namespace Density;

		namespace
		{
			bool	Writable1D(const CProbabilityFunction1D &table, u32 entries)
			{
				// The file stores no entry count per 1D table; the reader derives it from the
				// grid's sides, so a table that holds entries must hold exactly that many. An
				// empty table is fine, since it is written as a head with total 0.
				return table.Count() == 0 || table.Count() == entries;
			}

			bool	Writable1D(const CProbabilityFunction1D_O1 &table, u32 entries)
			{
				if (table.Count() == 0)
					return true;
				if (table.Count() != entries)
					return false;
				// Aliases travel in 16 bits and must stay inside the table.
				const SAliasEntry	*e = table.Entries();
				for (u32 i = 0; i < entries; ++i)
				{
					if (e[i].m_Alias >= entries)
						return false;
				}
				return true;
			}

			// A grid of `height` rows of `rowEntries` entries under a marginal of
			// `marginalEntries`.
			template<typename TGrid>
			bool	WritableGrid(const TGrid &grid, u32 marginalEntries, u32 rowEntries)
			{
				// Sides travel as u16, and the reader refuses 0. The row count is tested with
				// "less than" because a grid in memory normally holds one row more than its
				// height.
				if (!SideFits(grid.Width()) || !SideFits(grid.Height()) || grid.Rows().Count() < grid.Height() ||
					!Writable1D(grid.Marginal(), marginalEntries))
					return false;
				for (u32 i = 0; i < grid.Height(); ++i)
				{
					if (!Writable1D(grid.Rows()[i], rowEntries))
						return false;
				}
				return true;
			}

			template<typename T>
			bool	WritableAll(const T &whole, const TDensityArray<T> &subRects)
			{
				if (!Writable(whole))
					return false;
				for (u32 i = 0; i < subRects.Count(); ++i)
				{
					if (!Writable(subRects[i]))
						return false;
				}
				return true;
			}

			template<typename T>
			u64		SizeAll(const T &whole, const TDensityArray<T> &subRects)
			{
				// Must visit the same tables as WriteAll, or the announced size and the bytes
				// written drift apart.
				u64	size = TableSize(whole);
				for (u32 i = 0; i < subRects.Count(); ++i)
					size += TableSize(subRects[i]);
				return size;
			}

			template<typename TGrid>
			u64		GridSize(const TGrid &grid, u32 marginalEntries, u32 rowEntries)
			{
				// Example: a cumulative grid 4 wide and 2 high, all F32 with non-zero totals,
				// takes 12 for the head, 8 + 3 * 4 = 20 for the marginal and 2 * (8 + 5 * 4) = 56
				// for the rows, 88 bytes in all.
				u64	size = kHead2D + Size1D(grid.Marginal(), marginalEntries);
				// Rows that are not there count as bare heads, so the function never indexes past
				// the row array, even for a grid that WritableGrid would refuse.
				const u32	rows = grid.Height() < grid.Rows().Count() ? grid.Height() : grid.Rows().Count();
				for (u32 i = 0; i < rows; ++i)
					size += Size1D(grid.Rows()[i], rowEntries);
				return size + u64(grid.Height() - rows) * kHead1D;
			}
		}

		namespace Density
		{
			// Cumulative tables have one entry more than elements, alias tables exactly one per
			// element. The same counts appear in TableSize, in the CWriter overloads of WriteTable
			// and in ReadGrid; change them together.
			bool	Writable(const CProbabilityFunction2D &t) { return WritableGrid(t, t.Height() + 1, t.Width() + 1); }
			bool	Writable(const CProbabilityFunction2D_O1 &t) { return WritableGrid(t, t.Height(), t.Width()); }
			bool	Writable(const SDensityTable &t) { return SideFits(t.m_Width) && SideFits(t.m_Height) && TreeLinksValid(t.m_Items, t.m_Count); }

			// Walks the nodes once, front to back. The low 29 bits of a link word hold the second
			// child's distance times 5, the high 3 bits the first child's mark; zero in either
			// field means no such child. A second field of 15 points 3 nodes ahead.
			bool	TreeLinksValid(const SDensityCut *items, u32 count)
			{
				if (count == 0)
					return true;
				if (items == nullptr)
					return false;
				// Depths propagate forward: every link points ahead, so a node's
				// depth is final when the walk reaches it.
				u8	*depth = static_cast<u8*>(Mem::_RawAlloc(count, 16));
				if (depth == nullptr)
					return false;
				memset(depth, 0, count);
				bool	ok = true;
				for (u32 i = 0; i < count && ok; ++i)
				{
					const u32	links = items[i].m_Links;
					const u32	first = links & ~kSecondChildMask;
					const u32	second = links & kSecondChildMask;
					const u32	childDepth = depth[i] + 1u;
					if (first != 0)
					{
						// Only the exact first-child pattern is accepted; other mixes of the top
						// three bits fail. The bound is tested before depth[i + 1] is touched.
						ok = first == kFirstChildLink && u64(i) + 1 < count && childDepth <= kMaxTreeDepth;
						if (ok && depth[i + 1] < childDepth)
							depth[i + 1] = u8(childDepth);
					}
					if (ok && second != 0)
					{
						const u64	j = u64(i) + second / 5;
						ok = second % 5 == 0 && j < count && childDepth <= kMaxTreeDepth;
						// Two links may lead to the same node, so the greater depth is kept.
						if (ok && depth[j] < childDepth)
							depth[j] = u8(childDepth);
					}
				}
				Mem::_RawFree(depth);
				return ok;
			}

			float	SecondScale(float firstScale)
			{
				if (firstScale == 0.0f)
					return 0.5f;
				// If the first scale is 0.5 / p, the second is 0.5 / (1 - p): a first scale of 2
				// gives rest 0.75 and a second scale of about 0.667. A first scale of 0.5 leaves
				// rest 0 and gives 0, which avoids dividing by zero.
				const float	rest = 1.0f - 0.5f / firstScale;
				return rest > 0.000001f ? 0.5f / rest : 0.0f;
			}
		}

		bool	HasTrees(const CImageDensityData &lookup)
		{
			// A tree table with a width but no nodes still counts as trees, so an empty lookup
			// keeps its type.
			return lookup.m_Table.m_Count != 0 || lookup.m_Table.m_Width != 0 || lookup.m_SubTables.Count() != 0;
		}

		u32		PDFSubRectCount(const CImageDensityData &lookup)
		{
			return HasTrees(lookup) ? lookup.m_SubTables.Count() : lookup.m_SubPDFs.Count();
		}

		u64		TableSize(const CProbabilityFunction2D &table) { return GridSize(table, table.Height() + 1, table.Width() + 1); }
		u64		TableSize(const CProbabilityFunction2D_O1 &table) { return GridSize(table, table.Height(), table.Width()); }
		u64		TableSize(const SDensityTable &table)
		{
			return kHeadTree + u64(table.m_Count) * TreeNodeBytes(PackingOf(table.m_StorageMode), table.m_Count);
		}

		bool	CanWritePayload(const CImageDensityData &lookup)
		{
			const bool	pdf = HasTrees(lookup) ? WritableAll(lookup.m_Table, lookup.m_SubTables) : WritableAll(lookup.m_PDF, lookup.m_SubPDFs);
			// The reader takes a single sub-rectangle count for both parts, so the two lists must
			// be equally long.
			return pdf && PDFSubRectCount(lookup) == lookup.m_SubPDFs_O1.Count() && lookup.m_SubPDFs_O1.Count() <= kMaxTableSide &&
				   WritableAll(lookup.m_PDF_O1, lookup.m_SubPDFs_O1);
		}

		u64		PayloadSize(const CImageDensityData &lookup)
		{
			const u64	pdf = HasTrees(lookup) ? SizeAll(lookup.m_Table, lookup.m_SubTables) : SizeAll(lookup.m_PDF, lookup.m_SubPDFs);
			return pdf + SizeAll(lookup.m_PDF_O1, lookup.m_SubPDFs_O1);
		}
	}
}
