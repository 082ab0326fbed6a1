// What the grid sampler's units share: element widths, the element count of
// a block and the index clamp.
#pragma once

#include "ps_samplers_grid.h"

namespace Flarewisp
{
	namespace GridCells
	{
		// Bytes of one int to int4 element; 0 for any other type.
		u32		IntWidth(u32 type);

		// The elements of `width` bytes that the grid's block holds whole;
		// false without data or without one whole element.
		bool	ElementCount(const CParticleSamplerDescriptor_Grid_Default &grid, u32 width, u32 &count);

		// Index k addresses element min(k as unsigned, last): past the end and
		// negative indices both address the last element.
		inline u32	ClampIndex(s32 index, u32 last)
		{
			const u32	k = u32(index);
			return k < last ? k : last;
		}

		// A view that gives particles [0, n) a value each (one for all at stride 0).
		template<typename T>
		inline bool	Covers(const TStridedMemoryView<T> &view, u32 n)
		{
			return n == 0 || (view.Data() != nullptr && (view.Stride() == 0 || view.Count() >= n));
		}
	}
}
