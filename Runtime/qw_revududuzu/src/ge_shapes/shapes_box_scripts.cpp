// Script routines of box surface coordinates, on a unit cube.
#include "ge_shape_box.h"
#include "shapes_internal.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	void	CShapeDescriptor_Box::BuildPCoordsBox(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &faceIds, const TStridedMemoryView<const CFloat2> &uvs)
	{
		// Band centres of a unit cube by face id + 3 (id 0 gives +X).
		static const float	kBand[7] = { -5.0f / 6.0f, -0.5f, -1.0f / 6.0f, 1.0f / 6.0f, 1.0f / 6.0f, 0.5f, 5.0f / 6.0f };
		CountSlowPath();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const s64		f = s64(faceIds[i]) + 3;
			const CFloat2	uv = uvs[i];
			out[i] = CFloat3(2.0f * uv.x() - 1.0f, 2.0f * uv.y() - 1.0f, kBand[f < 0 ? 0 : (f > 6 ? 6 : f)]);
		}
	}

	void	CShapeDescriptor_Box::DisassemblePCoordsBoxSurface(const TStridedMemoryView<SBoxFaceUV> &out, const TStridedMemoryView<const CFloat3> &pcoords)
	{
		CountSlowPath();
		for (u32 i = 0; i < out.Count(); ++i)
		{
			const CFloat3	pc = pcoords[i];
			const float		z3 = 3.0f * pc.z();
			const float		c = ceilf(fabsf(z3));
			// Clamped in float: NaN and huge values never reach the conversion.
			s32				id = c >= 3.0f ? 3 : (c > 0.0f ? s32(c) : 0);
			if (z3 < 0.0f)
				id = -id;
			out[i] = SBoxFaceUV{ id, 0.5f * pc.x() + 0.5f, 0.5f * pc.y() + 0.5f };
		}
	}

	namespace
	{
		// (2 (c + 0.5) / m - 1, 2 phi(c) - 1, W[f]) per lane.
		QW_FORCEINLINE SSoA3	RegularLanes(Int4 cell, Int4 cellsPerFace, Float4 band)
		{
			const Float4	u = _mm_sub_ps(_mm_div_ps(_mm_mul_ps(Splat(2.0f), _mm_add_ps(_mm_cvtepi32_ps(cell), Splat(0.5f))), _mm_cvtepi32_ps(cellsPerFace)), Splat(1.0f));
			const Float4	v = _mm_sub_ps(_mm_mul_ps(Splat(2.0f), RadicalInverse23(cell)), Splat(1.0f));
			return { u, v, band };
		}

		// Face, cell and cells per face of one element; the index is read as
		// unsigned so that the face stays in 0..5 for any input.
		void	RegularSplit(s32 index, s32 count, s32 &cell, s32 &cells, float &band)
		{
			static const float	kW[6] = { -1.0f / 6.0f, 1.0f / 6.0f, -0.5f, 0.5f, -5.0f / 6.0f, 5.0f / 6.0f };
			const u32	i = u32(index);
			band = kW[i % 6];
			cell = s32(i / 6);
			cells = s32((s64(count) + 5) / 6);
		}
	}

	void	CShapeDescriptor_Box::BuildPCoordsBoxRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts)
	{
		const u32	n = out.Count();
		const bool	fast = (indices.Stride() == 4 || indices.Stride() == 0) && (counts.Stride() == 4 || counts.Stride() == 0) && out.Stride() == 12;
		u32			i = 0;
		if (fast)
		{
			for (; i + 4 <= n; i += 4)
			{
				alignas(16) s32		cell[4], cells[4];
				alignas(16) float	band[4];
				for (u32 k = 0; k < 4; ++k)
					RegularSplit(indices[i + k], counts[i + k], cell[k], cells[k], band[k]);
				const SSoA3	r = RegularLanes(_mm_load_si128(reinterpret_cast<const __m128i*>(cell)), _mm_load_si128(reinterpret_cast<const __m128i*>(cells)), _mm_load_ps(band));
				u8	*dst = reinterpret_cast<u8*>(out.Data()) + u64(i) * 12;
				if (Aligned16(dst))
					StorePacked3x4(reinterpret_cast<float*>(dst), r);
				else
					Scatter3(dst, 12, 4, r);
			}
		}
		else if (n != 0)
			CountSlowPath();
		for (; i < n; ++i)
		{
			s32		cell, cells;
			float	band;
			RegularSplit(indices[i], counts[i], cell, cells, band);
			const SSoA3	r = RegularLanes(_mm_cvtsi32_si128(cell), _mm_cvtsi32_si128(cells), In(band));
			Scatter3(reinterpret_cast<u8*>(&out[i]), out.Stride(), 1, r);
		}
	}
}
