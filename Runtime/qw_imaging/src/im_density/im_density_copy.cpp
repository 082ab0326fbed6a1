// Deep copies of density data: images carry baked density records that every
// sampler takes a private copy of, so that a reload of the image never pulls
// tables from under a running sampler.
#include "im_density.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Totals and flags too: a copy is saved and sampled as the original.
		bool	CopyRow(CProbabilityFunction1D &dst, const CProbabilityFunction1D &src) { return ProbabilityFunction1D::CopyWhole(dst, src); }
		bool	CopyRow(CProbabilityFunction1D_O1 &dst, const CProbabilityFunction1D_O1 &src) { return dst.CopyFrom(src); }

		template<typename TGrid, typename TRow>
		bool	CopyGrid(TGrid &dst, const TGrid &src)
		{
			// The copy is assembled in locals and handed over by the Swap at the end, so a failed
			// row leaves dst as it was.
			TRow					marginal;
			TProbabilityRows<TRow>	rows;
			const u32				count = src.Rows().Count();
			if (!CopyRow(marginal, src.Marginal()) || !rows.Resize(count))
				return false;
			for (u32 i = 0; i < count; ++i)
			{
				if (!CopyRow(rows[i], src.Rows()[i]))
					return false;
			}
			dst.Swap(src.Width(), src.Height(), src.Uniform(), marginal, rows, src.Total());
			return true;
		}

		bool	CopyTable(SDensityTable &dst, const SDensityTable &src)
		{
			SDensityCut	*items = nullptr;
			u32			count = src.m_Count;
			u32			capacity = 0;
			if (count != 0)
			{
				items = static_cast<SDensityCut*>(Mem::_RawAlloc(u64(count) * sizeof(SDensityCut), 16));
				if (items == nullptr)
					return false;
				// A bytewise copy, so SDensityCut must stay trivially copyable. An empty table
				// skips the allocation and passes a null pointer with count and capacity 0.
				memcpy(items, src.m_Items, u64(count) * sizeof(SDensityCut));
				capacity = count;
			}
			dst.Swap(src.m_Width, src.m_Height, items, count, capacity, src.m_Total);
			// Swap is not given these two settings, so they are copied separately.
			dst.m_UserValue = src.m_UserValue;
			dst.m_StorageMode = src.m_StorageMode;
			return true;
		}

		template<typename T, typename F>
		bool	CopyArray(TDensityArray<T> &dst, const TDensityArray<T> &src, F copy)
		{
			// A failure further on leaves dst resized and partly filled. CopyFrom deals with that
			// by clearing everything.
			if (!dst.Resize(src.Count()))
				return false;
			for (u32 i = 0; i < src.Count(); ++i)
			{
				if (!copy(dst[i], src[i]))
					return false;
			}
			return true;
		}
	}

	bool	CImageDensityData::CopyFrom(const CImageDensityData &other)
	{
		// Must come before Clear, which would otherwise wipe the very data to be copied.
		if (&other == this)
			return true;
		Clear();
		// The chain stops at the first copy that fails, and the block below then discards those
		// already made. The result is a full copy or an empty object, never a mixture.
		const bool	ok = CopyGrid<CProbabilityFunction2D, CProbabilityFunction1D>(m_PDF, other.m_PDF) &&
							 CopyGrid<CProbabilityFunction2D_O1, CProbabilityFunction1D_O1>(m_PDF_O1, other.m_PDF_O1) &&
							 CopyTable(m_Table, other.m_Table) &&
							 CopyArray(m_SubPDFs, other.m_SubPDFs, CopyGrid<CProbabilityFunction2D, CProbabilityFunction1D>) &&
							 CopyArray(m_SubPDFs_O1, other.m_SubPDFs_O1, CopyGrid<CProbabilityFunction2D_O1, CProbabilityFunction1D_O1>) &&
							 CopyArray(m_SubTables, other.m_SubTables, CopyTable);
		if (!ok)
		{
			Clear();
			return false;
		}
		// Name and size follow only after all tables have been copied.
		m_Name = other.m_Name;
		m_Size = other.m_Size;
		return true;
	}
}
