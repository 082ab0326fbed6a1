// The blocks of shape ray casts: checks, preparation and encoding.
#include "sampler_cpu_shape_rays.h"

#include "kr_assert.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace Flarewisp
{
	namespace ShapeRays
	{
		namespace
		{
			u32		FloatBits(float f)
			{
				u32	bits;
				memcpy(&bits, &f, sizeof(bits));
				return bits;
			}
		}

		bool	NoRayCast(const TStridedMemoryView<const u32> &rayFlags)
		{
			return rayFlags.Data() != nullptr && rayFlags.Count() != 0 && rayFlags.Stride() == 0 && rayFlags[0] == 0;
		}

		bool	CRayCall::Open(const TStridedMemoryView<CFloat4> &out, const TStridedMemoryView<const CFloat3> &starts, const TStridedMemoryView<const CFloat3> &directions,
							   const TStridedMemoryView<const float> &lengths, const TStridedMemoryView<const u32> &rayFlags, bool pcoords)
		{
			QW_RELEASE_ASSERT_MESSAGE(lengths.Stride() == 0 || lengths.Stride() == sizeof(float), "lengths.Virtual() || lengths.Stride() == sizeof(float)");
			if (out.Stride() == 0)
				return false;
			const u32	n = starts.Count() < directions.Count() ? starts.Count() : directions.Count();
			const bool	aligned = (out.Data() != nullptr || n == 0) && (reinterpret_cast<ureg>(out.Data()) & 15u) == 0 && out.Stride() == sizeof(CFloat4) && out.Count() >= n;
			QW_RELEASE_ASSERT_MESSAGE(aligned, "outputAligned");
			if (!aligned)
				return false;
			m_Out = out.Data();
			m_PCoords = pcoords;
			m_Count = n;
			m_Starts = reinterpret_cast<const u8*>(starts.Data());
			m_Directions = reinterpret_cast<const u8*>(directions.Data());
			m_StartStride = starts.Stride();
			m_DirectionStride = directions.Stride();
			// The starts and directions of all but the last ray read 16 bytes.
			const u32	wideStarts = m_StartStride >= sizeof(CFloat3) && starts.Count() != 0 ? starts.Count() - 1 : 0;
			const u32	wideDirections = m_DirectionStride >= sizeof(CFloat3) && directions.Count() != 0 ? directions.Count() - 1 : 0;
			m_WideEnd = std::min(wideStarts, wideDirections);
			// A missing length or flag (a view shorter than the rays) reads as a
			// length of 0 (a miss) or as a ray to cast, never past the caller's data.
			m_Lengths = reinterpret_cast<const u8*>(lengths.Data());
			m_LengthCount = m_Lengths != nullptr ? (lengths.Stride() == 0 ? 0xFFFFFFFFu : lengths.Count()) : 0;
			m_LengthStride = lengths.Stride();
			const bool	useFlags = rayFlags.Data() != nullptr && rayFlags.Count() != 0 && rayFlags.Stride() == sizeof(u32);
			m_RayFlags = useFlags ? rayFlags : TStridedMemoryView<const u32>();
			return true;
		}

		void	CRayCall::PrepareBlock(u32 u, u32 w, SRayPacket &outPacket, SRayTraceResults &outResults)
		{
			const __m128	xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
			const __m128	wMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
			const __m128	minSq = _mm_set_ss(1e-12f);
			const u32	wide = std::min(w, m_WideEnd > u ? m_WideEnd - u : 0u);
			const u8	*sp = m_Starts + u64(u) * m_StartStride;
			const u8	*dp = m_Directions + u64(u) * m_DirectionStride;
			for (u32 i = 0; i < w; ++i, sp += m_StartStride, dp += m_DirectionStride)
			{
				const u32		r = u + i;
				const float		length = r < m_LengthCount ? *reinterpret_cast<const float*>(m_Lengths + u64(r) * m_LengthStride) : 0.0f;
				const float		*s3 = reinterpret_cast<const float*>(sp);
				const float		*d3 = reinterpret_cast<const float*>(dp);
				const __m128	start = _mm_and_ps(i < wide ? _mm_loadu_ps(s3) : _mm_set_ps(0.0f, s3[2], s3[1], s3[0]), xyzMask);
				const __m128	d = _mm_and_ps(i < wide ? _mm_loadu_ps(d3) : _mm_set_ps(0.0f, d3[2], d3[1], d3[0]), xyzMask);
				const __m128	d2 = _mm_mul_ps(d, d);
				const __m128	sq = _mm_add_ss(d2, _mm_add_ss(_mm_shuffle_ps(d2, d2, 1), _mm_movehl_ps(d2, d2)));
				// A direction of (nearly) no length never hits.
				const __m128	keep = _mm_cmpgt_ss(sq, minSq);
				const __m128	ray = _mm_or_ps(d, _mm_and_ps(_mm_set1_ps(length), wMask));
				_mm_store_ps(m_Origins + 4 * i, start);
				_mm_store_ps(m_Rays + 4 * i, _mm_and_ps(ray, _mm_shuffle_ps(keep, keep, 0)));
				m_Distances[i] = length;
			}
			// Any non-zero flag casts: the tracers test whole groups of rays by
			// the top bit, so a true flag is made all bits set.
			const bool	useFlags = m_RayFlags.Data() != nullptr;
			if (useFlags)
			{
				for (u32 i = 0; i < w; ++i)
					m_Flags[i] = u + i >= m_RayFlags.Count() || m_RayFlags[u + i] != 0 ? 0xFFFFFFFFu : 0u;
			}
			outPacket.Build(TMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(m_Origins), w), TMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(m_Rays), w),
							useFlags ? TMemoryView<const u32>(m_Flags, w) : TMemoryView<const u32>());
			outResults = SRayTraceResults();
			outResults.m_Count = w;
			outResults.m_Distances = m_Distances;
			if (m_PCoords)
				outResults.m_PCoords = reinterpret_cast<CUint4*>(m_Out + u);
			else
				outResults.m_Normals = m_Out + u;
		}

		void	CRayCall::FinishBlock(u32 u, u32 w)
		{
			const float		inf = std::numeric_limits<float>::infinity();
			const CFloat4	miss = m_PCoords ? CFloat4(0.0f, 0.0f, 0.0f, inf) : CFloat4(1.0f, 0.0f, 0.0f, inf);
			const __m128	xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
			const __m128	wMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
			const __m128	missValue = _mm_loadu_ps(&miss.x());
			const bool		useFlags = m_RayFlags.Data() != nullptr;
			float	*dst = &m_Out[u].x();
			for (u32 i = 0; i < w; ++i, dst += 4)
			{
				// Bit patterns order non-negative floats; a ray left at its length
				// (or skipped) missed. The shape wrote x y z of the hits.
				// The tracers skip only whole groups of four flagged off: a ray
				// flagged off beside a cast one is a miss here whatever they wrote.
				const float		hitDistance = m_Distances[i];
				const bool		cast = !useFlags || m_Flags[i] != 0;
				const __m128	hit = _mm_castsi128_ps(_mm_set1_epi32(cast && FloatBits(hitDistance) < FloatBits(m_Rays[4 * i + 3]) ? -1 : 0));
				const __m128	found = _mm_or_ps(_mm_and_ps(_mm_load_ps(dst), xyzMask), _mm_and_ps(_mm_set1_ps(hitDistance), wMask));
				_mm_store_ps(dst, _mm_or_ps(_mm_and_ps(hit, found), _mm_andnot_ps(hit, missValue)));
			}
		}
	}
}
