// The spatial queries of the default shape descriptor: projections, the
// distance field, containment and ray casts in blocks of 128 rays.
#include "ps_samplers_shape.h"

#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "kr_assert.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <limits>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kRayBlock = 128;

		void	TraceShape(const CShapeDescriptor &shape, const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results, bool flag)
		{
			// Only the mesh shape has a use for the flag: it selects two-sided hits.
			if (shape.ShapeType() == ShapeType_Mesh)
				static_cast<const CShapeDescriptor_Mesh&>(shape).RayTracePacket(transform, packet, results, flag);
			else
				shape.RayTracePacket(transform, packet, results);
		}

		u32		FloatBits(float f)
		{
			u32	bits;
			memcpy(&bits, &f, sizeof(bits));
			return bits;
		}
	}

	bool	CParticleSamplerDescriptor_Shape_Default::Project(const SParticleEvaluationBuffer &out, const TStridedMemoryView<const CFloat3> &positions) const
	{
		if (m_Shape == nullptr)
			return false;
		const CFloat4x4	transform = Transform();
		switch (out.m_Type)
		{
		case BaseType_Float4:	return m_Shape->Project(transform, positions, out.View<SShapeProjection>());
		case BaseType_Int3:		return m_Shape->ProjectParametricCoords(transform, positions, out.View<CFloat3>());
		default:				return false;
		}
	}

	bool	CParticleSamplerDescriptor_Shape_Default::ProjectBoth(const TStridedMemoryView<CFloat4> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat3> &positions) const
	{
		return m_Shape != nullptr && m_Shape->ProjectWithParametricCoords(Transform(), positions, outProjection, outPCoords);
	}

	bool	CParticleSamplerDescriptor_Shape_Default::DistanceField(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat3> &positions) const
	{
		return m_Shape != nullptr && m_Shape->DistanceField(Transform(), positions, out);
	}

	bool	CParticleSamplerDescriptor_Shape_Default::Contains(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const CFloat3> &positions) const
	{
		if (m_Shape == nullptr)
			return false;
		m_Shape->Contains(Transform(), positions, out);
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::RayTracePacket(const SRayPacket &packet, const SRayTraceResults &results, bool flag) const
	{
		if (m_Shape == nullptr)
			return false;
		TraceShape(*m_Shape, Transform(), packet, results, flag);
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::Intersect(const TStridedMemoryView<CFloat4> &out, const TStridedMemoryView<const CFloat3> &starts, const TStridedMemoryView<const CFloat3> &directions,
															const TStridedMemoryView<const float> &lengths, const TStridedMemoryView<const u32> &rayFlags, bool flag, bool pcoords) const
	{
		if (rayFlags.Data() != nullptr && rayFlags.Count() != 0 && rayFlags.Stride() == 0 && rayFlags[0] == 0)
			return false;
		if (m_Shape == nullptr)
			return false;
		QW_RELEASE_ASSERT_MESSAGE(lengths.Stride() == 0 || lengths.Stride() == sizeof(float), "lengths.Virtual() || lengths.Stride() == sizeof(float)");
		if (out.Stride() == 0)
			return false;
		const u32	n = starts.Count() < directions.Count() ? starts.Count() : directions.Count();
		const bool	aligned = (out.Data() != nullptr || n == 0) && (reinterpret_cast<ureg>(out.Data()) & 15u) == 0 && out.Stride() == sizeof(CFloat4) && out.Count() >= n;
		QW_RELEASE_ASSERT_MESSAGE(aligned, "outputAligned");
		if (!aligned)
			return false;
		const CFloat4x4	transform = Transform();
		const float		inf = std::numeric_limits<float>::infinity();
		const CFloat4	miss = pcoords ? CFloat4(0.0f, 0.0f, 0.0f, inf) : CFloat4(1.0f, 0.0f, 0.0f, inf);
		if (n == 0)
			return true;

		const bool	useFlags = rayFlags.Data() != nullptr && rayFlags.Count() != 0 && rayFlags.Stride() == sizeof(u32);
		// A missing length or flag (a view shorter than the rays) reads as a
		// length of 0 (a miss) or as a ray to cast, never past the caller's data.
		const u8	*lengthData = reinterpret_cast<const u8*>(lengths.Data());
		const u32	lengthCount = lengthData != nullptr ? (lengths.Stride() == 0 ? 0xFFFFFFFFu : lengths.Count()) : 0;
		const u32	lengthStride = lengths.Stride();
		// Elements read as 16 bytes: those followed by another one.
		const u8	*startBytes = reinterpret_cast<const u8*>(starts.Data());
		const u8	*directionBytes = reinterpret_cast<const u8*>(directions.Data());
		const u32	startStride = starts.Stride();
		const u32	directionStride = directions.Stride();
		const u32	wideStarts = startStride >= sizeof(CFloat3) && starts.Count() != 0 ? starts.Count() - 1 : 0;
		const u32	wideDirections = directionStride >= sizeof(CFloat3) && directions.Count() != 0 ? directions.Count() - 1 : 0;
		const __m128	xyzMask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
		const __m128	wMask = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
		const __m128	minSq = _mm_set_ss(1e-12f);
		const __m128	missValue = _mm_loadu_ps(&miss.x());
		// Left uninitialised: every element a block uses is written first.
		alignas(16) float	origins[kRayBlock * 4];
		alignas(16) float	rays[kRayBlock * 4];
		alignas(16) float	distances[kRayBlock];
		u32			flags[kRayBlock];
		for (u32 u = 0; u < n; u += kRayBlock)
		{
			const u32	w = n - u < kRayBlock ? n - u : kRayBlock;
			// The starts and directions of all but the last ray read 16 bytes.
			const u32	wideEnd = std::min(wideStarts, wideDirections);
			const u32	wide = std::min(w, wideEnd > u ? wideEnd - u : 0u);
			const u8	*sp = startBytes + u64(u) * startStride;
			const u8	*dp = directionBytes + u64(u) * directionStride;
			for (u32 i = 0; i < w; ++i, sp += startStride, dp += directionStride)
			{
				const u32		r = u + i;
				const float		length = r < lengthCount ? *reinterpret_cast<const float*>(lengthData + u64(r) * lengthStride) : 0.0f;
				const float		*s3 = reinterpret_cast<const float*>(sp);
				const float		*d3 = reinterpret_cast<const float*>(dp);
				const __m128	start = _mm_and_ps(i < wide ? _mm_loadu_ps(s3) : _mm_set_ps(0.0f, s3[2], s3[1], s3[0]), xyzMask);
				const __m128	d = _mm_and_ps(i < wide ? _mm_loadu_ps(d3) : _mm_set_ps(0.0f, d3[2], d3[1], d3[0]), xyzMask);
				const __m128	d2 = _mm_mul_ps(d, d);
				const __m128	sq = _mm_add_ss(d2, _mm_add_ss(_mm_shuffle_ps(d2, d2, 1), _mm_movehl_ps(d2, d2)));
				// A direction of (nearly) no length never hits.
				const __m128	keep = _mm_cmpgt_ss(sq, minSq);
				const __m128	ray = _mm_or_ps(d, _mm_and_ps(_mm_set1_ps(length), wMask));
				_mm_store_ps(origins + 4 * i, start);
				_mm_store_ps(rays + 4 * i, _mm_and_ps(ray, _mm_shuffle_ps(keep, keep, 0)));
				distances[i] = length;
			}
			// Any non-zero flag casts: the tracers test whole groups of rays by
			// the top bit, so a true flag is made all bits set.
			if (useFlags)
			{
				for (u32 i = 0; i < w; ++i)
					flags[i] = u + i >= rayFlags.Count() || rayFlags[u + i] != 0 ? 0xFFFFFFFFu : 0u;
			}
			SRayPacket	packet;
			packet.Build(TMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(origins), w), TMemoryView<const CFloat4>(reinterpret_cast<const CFloat4*>(rays), w),
						 useFlags ? TMemoryView<const u32>(flags, w) : TMemoryView<const u32>());
			CFloat4				*block = &out[u];
			SRayTraceResults	results;
			results.m_Count = w;
			results.m_Distances = distances;
			if (pcoords)
				results.m_PCoords = reinterpret_cast<CUint4*>(block);
			else
				results.m_Normals = block;
			TraceShape(*m_Shape, transform, packet, results, flag);
			float	*dst = &block->x();
			for (u32 i = 0; i < w; ++i, dst += 4)
			{
				// Bit patterns order non-negative floats; a ray left at its length
				// (or skipped) missed. The shape wrote x y z of the hits.
				// The tracers skip only whole groups of four flagged off: a ray
				// flagged off beside a cast one is a miss here whatever they wrote.
				const float		hitDistance = distances[i];
				const bool		cast = !useFlags || flags[i] != 0;
				const __m128	hit = _mm_castsi128_ps(_mm_set1_epi32(cast && FloatBits(hitDistance) < FloatBits(rays[4 * i + 3]) ? -1 : 0));
				const __m128	found = _mm_or_ps(_mm_and_ps(_mm_load_ps(dst), xyzMask), _mm_and_ps(_mm_set1_ps(hitDistance), wMask));
				_mm_store_ps(dst, _mm_or_ps(_mm_and_ps(hit, found), _mm_andnot_ps(hit, missValue)));
			}
		}
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::IsTriangleListMesh() const
	{
		const CShapeDescriptor	*shape = m_Shape.Get();
		if (shape != nullptr && shape->ShapeType() == ShapeType_MeshCollection)
		{
			const CShapeDescriptor_MeshCollection	*collection = static_cast<const CShapeDescriptor_MeshCollection*>(shape);
			shape = collection->ShapeCount() != 0 ? collection->Shape(0) : nullptr;
		}
		if (shape == nullptr || shape->ShapeType() != ShapeType_Mesh)
			return false;
		const CMeshNew	*mesh = static_cast<const CShapeDescriptor_Mesh*>(shape)->Mesh();
		return mesh != nullptr && mesh->Streams().m_IStream.Primitive() == CMeshIStream::TriangleList;
	}
}
