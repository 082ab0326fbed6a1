// The spatial queries of the default shape descriptor: projections, the
// distance field, containment and ray casts in blocks of 128 rays.
#include "ps_samplers_shape.h"

#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"
#include "kr_assert.h"

#include <cstring>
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
		const bool	hasLengths = lengths.Data() != nullptr && lengths.Count() != 0;
		CFloat4		origins[kRayBlock];
		CFloat4		rays[kRayBlock];
		float		distances[kRayBlock];
		u32			flags[kRayBlock];
		for (u32 u = 0; u < n; u += kRayBlock)
		{
			const u32	w = n - u < kRayBlock ? n - u : kRayBlock;
			for (u32 i = 0; i < w; ++i)
			{
				const u32		r = u + i;
				const CFloat3	&s = starts[r];
				const CFloat3	&d = directions[r];
				float			length = 0.0f;
				if (hasLengths)
				{
					if (lengths.Stride() == 0)
						length = lengths[0];
					else if (r < lengths.Count())
						length = lengths[r];
				}
				origins[i] = CFloat4(s.x(), s.y(), s.z(), 0.0f);
				distances[i] = length;
				const float	sq = d.x() * d.x() + d.y() * d.y() + d.z() * d.z();
				rays[i] = sq <= 1e-12f ? CFloat4(0.0f) : CFloat4(d.x(), d.y(), d.z(), length);
				// Any non-zero flag casts: the tracers test whole groups of rays by
				// the top bit, so a true flag is made all bits set.
				if (useFlags)
					flags[i] = r >= rayFlags.Count() || rayFlags[r] != 0 ? 0xFFFFFFFFu : 0u;
			}
			SRayPacket	packet;
			packet.Build(TMemoryView<const CFloat4>(origins, w), TMemoryView<const CFloat4>(rays, w),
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
			for (u32 i = 0; i < w; ++i)
			{
				// Bit patterns order non-negative floats; a ray left at its length missed.
				if (FloatBits(distances[i]) < FloatBits(rays[i].w()))
					block[i].w() = distances[i];
				else
					block[i] = miss;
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
