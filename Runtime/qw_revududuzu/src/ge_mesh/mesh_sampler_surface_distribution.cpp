// The triangle distribution: per-triangle weights into an alias table, the
// adoption of a stored table, and triangle ids to vertex ids.
#include "mesh_sampler_surface_internal.h"

#include <cmath>

namespace Flarewisp
{
	// With 7 indices, mode 1 gives 2 triangles, mode 2 gives 3 pairs, and any other mode is a
	// strip of 5 triangles.
	u32	SMeshSamplingSource::PrimitiveCount() const
	{
		if (m_PrimitiveMode == 1)
			return m_IndexCount / 3;
		if (m_PrimitiveMode == 2)
			return m_IndexCount / 2;
		return m_IndexCount > 2 ? m_IndexCount - 2 : 0;
	}

	namespace SurfaceSampler
	{
		namespace
		{
			struct STriangleWeightsContext
			{
				const u8		*m_Positions;
				u32				m_PositionStride;
				SStridedView	m_Density;
				const void		*m_Indices;
				// The distance between the first indices of neighbouring triangles: three indices
				// for a list, one for a strip.
				u32				m_IndexBytesPerTriangle;
			};

			// Triangles per partial sum: the total adds block sums, which keeps
			// the rounding of a large mesh's total small.
			constexpr u32	kBlockTriangles = 260;

			// Writes one weight per triangle, starting at triangle first, and returns their sum.
			// The cross product's length is twice the area, and the density sum is three times the
			// mean; both factors are the same for all triangles, so the ratios hold. Strip fillers
			// have two equal corners and weigh 0.
			template<typename _Index, bool _Aligned4, bool _NoDensity>
			float	TriangleWeights(void *object, u32 first, const TMemoryView<float> &weights)
			{
				const STriangleWeightsContext	&c = *static_cast<const STriangleWeightsContext*>(object);
				const u32	step = c.m_IndexBytesPerTriangle / sizeof(_Index);
				const _Index	*indices = static_cast<const _Index*>(c.m_Indices);
				const u32	stride = _Aligned4 ? 16 : c.m_PositionStride;
				float	total = 0.0f;
				const u32	n = weights.Count();
				// For 600 weights the blocks are 0 to 259, 260 to 519 and 520 to 599.
				for (u32 block = 0; block < n; block += kBlockTriangles)
				{
					const u32	end = block + kBlockTriangles < n ? block + kBlockTriangles : n;
					float	sum = 0.0f;
					for (u32 i = block; i < end; ++i)
					{
						// Triangles are read at first + i but weights are written at i, since the
						// view covers only this batch.
						const _Index	*tri = indices + u64(first + i) * step;
						const float	*p0 = reinterpret_cast<const float*>(c.m_Positions + u64(tri[0]) * stride);
						const float	*p1 = reinterpret_cast<const float*>(c.m_Positions + u64(tri[1]) * stride);
						const float	*p2 = reinterpret_cast<const float*>(c.m_Positions + u64(tri[2]) * stride);
						const float	e1x = p1[0] - p0[0], e1y = p1[1] - p0[1], e1z = p1[2] - p0[2];
						const float	e2x = p2[0] - p0[0], e2y = p2[1] - p0[1], e2z = p2[2] - p0[2];
						const float	cx = e1y * e2z - e1z * e2y;
						const float	cy = e1z * e2x - e1x * e2z;
						const float	cz = e1x * e2y - e1y * e2x;
						float	w = sqrtf(cx * cx + cy * cy + cz * cz);
						if (!_NoDensity)
						{
							const float	d = *c.m_Density.At<const float>(tri[0]) + *c.m_Density.At<const float>(tri[1]) + *c.m_Density.At<const float>(tri[2]);
							// The sum is limited, not each corner: densities -1, 2 and 1 count as
							// 2. A negative or NaN sum gives weight 0, so such triangles add
							// nothing to the total.
							w *= d > 0.0f ? d : 0.0f;
						}
						weights[i] = w;
						sum += w;
					}
					total += sum;
				}
				return total;
			}

			typedef float	(*FWeights)(void *, u32, const TMemoryView<float> &);
			// Index 2A + 4B + C: A aligned float4 positions, B 32-bit indices, C no density.
			const FWeights	kWeightKernels[8] =
			{
				&TriangleWeights<u16, false, false>, &TriangleWeights<u16, false, true>,
				&TriangleWeights<u16, true, false>, &TriangleWeights<u16, true, true>,
				&TriangleWeights<u32, false, false>, &TriangleWeights<u32, false, true>,
				&TriangleWeights<u32, true, false>, &TriangleWeights<u32, true, true>,
			};
		}

		// Picks the kernel that fits the data layout and lets Setup pull the weights through it.
		// Missing indices or positions clear the distribution and return false; zero triangles are
		// still passed on to Setup.
		bool	BuildTriangleDistribution(CProbabilityFunction1D_O1 &distribution, u32 primitiveMode, u32 indexSize, u32 indexCount,
										  const void *indexData, const SStridedView &positions, const SStridedView &density,
										  CProbabilityFunctionScratch *scratch)
		{
			const bool	list = primitiveMode == 1;
			const u32	triangles = list ? indexCount / 3 : (indexCount > 2 ? indexCount - 2 : 0);
			const bool	aligned4 = positions.m_Stride == 16 && (reinterpret_cast<uintptr_t>(positions.m_Data) & 15) == 0;
			const bool	noDensity = !density.Present();
			STriangleWeightsContext	context = { static_cast<const u8*>(positions.m_Data), positions.m_Stride, density, indexData,
												list ? 3 * indexSize : indexSize };
			// The source points at a context on this stack frame, so it must not be used after
			// this function returns.
			SBatchedWeightSource	source;
			source.m_Object = &context;
			// Aligned positions with 32-bit indices and a density give 2 + 4 + 0 = 6, the kernel
			// <u32, true, false>. The order of the table and this sum must change together.
			source.m_Consume = kWeightKernels[2 * u32(aligned4) + 4 * u32(indexSize == 4) + u32(noDensity)];
			if (triangles != 0 && (indexData == nullptr || positions.m_Data == nullptr))
			{
				distribution.Clear();
				return false;
			}
			return distribution.Setup(triangles, source, scratch);
		}

		// Checks the whole table before the swap, so a refusal leaves both objects as they were.
		bool	AdoptTriangleDistribution(CProbabilityFunction1D_O1 &distribution, CProbabilityFunction1D_O1 &storage,
										  bool uniform, float total, u32 expectedCount)
		{
			if (storage.Count() != expectedCount || !std::isfinite(total))
				return false;
			const SAliasEntry	*e = storage.Entries();
			for (u32 i = 0; i < expectedCount; ++i)
			{
				// The samplers use an alias directly as a triangle number, so one past the count
				// would lead outside the index buffer.
				if (e[i].m_Alias >= expectedCount || !std::isfinite(e[i].m_Probability))
					return false;
			}
			distribution.Swap(storage, uniform, total);
			return true;
		}

		// Writes the three vertex ids of each given triangle. Ids past the end take the last
		// triangle in place of failing.
		bool	TriangleIDsToVertexIDs(const SMeshSamplingSource &source, const SStridedView &outUint3, const SStridedView &inIds)
		{
			// With fewer than 3 indices the subtraction for last would wrap.
			if (source.m_IndexCount < 3 || source.m_IndexData == nullptr)
				return false;
			const u32	mask = source.IndexMask();
			const u32	last = source.m_IndexCount - 3;
			u32	count = outUint3.m_Stride == 0 ? (outUint3.m_Count != 0 ? 1 : 0) : outUint3.m_Count;
			if (inIds.m_Stride != 0 && inIds.m_Count < count)
				count = inIds.m_Count;		// never read ids past the input
			for (u32 i = 0; i < count; ++i)
			{
				const u32	t = *reinterpret_cast<const u32*>(static_cast<const u8*>(inIds.m_Data) + u64(i) * inIds.m_Stride);
				// A mask of all ones gives 3t for lists, and a mask of 0 gives t for strips. With
				// 12 indices last is 9, so list id 7 gives 21 and is cut to 9, while strip id 7
				// stays 7.
				u32	offset = t + ((2 * t) & mask);
				if (offset > last || offset < t)	// wrapped sums are past the end too
					offset = last;
				u32	*dst = outUint3.At<u32>(i);
				dst[0] = Internal::ReadIndex(source.m_IndexData, source.m_IndexSize, offset);
				dst[1] = Internal::ReadIndex(source.m_IndexData, source.m_IndexSize, offset + 1);
				dst[2] = Internal::ReadIndex(source.m_IndexData, source.m_IndexSize, offset + 2);
			}
			return true;
		}
	}
}
