// Density split tree: how the weight of an image region is spread, as a tree
// of halvings.
//
// The region is cut in two along its longer side, each half again, down to
// single texels. Each kept cut records where the weight divides and the scale
// factors between each half and its share of the weight; cuts that divide
// the weight almost evenly (within the precision) are dropped, so uniform
// areas produce no records. Records come in depth-first pre-order.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	// 20 bytes, five little-endian 32-bit words.
	struct SDensityCut
	{
		// 0: no child record. 0xA0000000: a left child record follows at once. Low
		// bits: (right record index - this index) * 5, the distance in words.
		u32		m_Links;
		float	m_Split;		// origin + extent * ratio, normalised; sign bit set for the y axis
		float	m_Middle;		// origin + extent * 0.5
		float	m_LowerScale;	// 0.5 / ratio, or 0 when ratio <= 0.000001
		float	m_UpperScale;	// 0.5 / (1 - ratio), or 0 when 1 - ratio <= 0.000001
	};
	static_assert(sizeof(SDensityCut) == 20, "cut records are five words");

	static constexpr u32	kDensityLeftLink = 0xA0000000u;

	struct SDensityTable
	{
		SDensityCut	*m_Items = nullptr;
		u32			m_Count = 0;
		u32			m_Capacity = 0;
		float		m_Total = 0.0f;
		u32			m_Width = 0;
		u32			m_Height = 0;
		u32			m_UserValue = 0;
		u32			m_StorageMode = 0;		// EProbabilityStorage a file writer packs the records in; never U8

		SDensityTable() = default;
		SDensityTable(const SDensityTable &) = delete;
		SDensityTable	&operator = (const SDensityTable &) = delete;
		~SDensityTable() { Clear(); }

		// weights[y * rowStride + x] for the w x h texels (absolute values used);
		// precision in [0, 1]: 1 keeps every uneven cut, 0 drops every cut between
		// texels or dropped cuts. False for missing or too few weights, a 1 x 1
		// image, an allocation failure, or a region that collapses entirely.
		bool	Build(u32 width, u32 height, const float *weights, u64 weightCount, u32 rowStride, float precision);
		// One record (links, split, middle 0; scales 1.0), total (w * h) * weight.
		bool	SetupUniform(u32 width, u32 height, float weight);
		void	Clear();
		// Takes over the given records; the caller's pointer, count and capacity are emptied.
		void	Swap(u32 width, u32 height, SDensityCut *&items, u32 &count, u32 &capacity, float total);
	};
}
