// The spatial queries of the default shape descriptor: projections, the
// distance field, containment and ray casts in blocks of 128 rays.
#include "ps_samplers_shape.h"
#include "sampler_cpu_shape_rays.h"

#include "ge_shape_mesh.h"
#include "ge_shape_mesh_collection.h"

namespace Flarewisp
{
	namespace
	{
		// The downcast rests on the type test just before it. Other kinds, a mesh collection
		// included, take the call without the flag, so it changes nothing for them.
		void	TraceShape(const CShapeDescriptor &shape, const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results, bool flag)
		{
			// Only the mesh shape has a use for the flag: it selects two-sided hits.
			if (shape.ShapeType() == ShapeType_Mesh)
				static_cast<const CShapeDescriptor_Mesh&>(shape).RayTracePacket(transform, packet, results, flag);
			else
				shape.RayTracePacket(transform, packet, results);
		}
	}

	// The output's type picks the query: Float4 elements are filled as projection records, Int3
	// elements as parametric coordinates, written through a CFloat3 view of the same buffer.
	// Another type returns false with nothing written.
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
		// The answers go to the output view, so true only says that the query ran, not that a
		// position is inside.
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
		// A uniform flag of 0 ends here with the output untouched. Varying flags that are all 0 go
		// on, and FinishBlock writes a miss for each ray.
		if (ShapeRays::NoRayCast(rayFlags) || m_Shape == nullptr)
			return false;
		ShapeRays::CRayCall	call;
		// Open sets the ray count and the pointers that the block calls use, so it comes first.
		// With no rays it can still succeed: the loop is skipped and the result is true.
		if (!call.Open(out, starts, directions, lengths, rayFlags, pcoords))
			return false;
		const CFloat4x4	transform = Transform();
		const u32		n = call.RayCount();
		for (u32 u = 0; u < n; u += ShapeRays::kBlock)
		{
			// The last block takes what is left: 300 rays run as 128, 128 and 44.
			const u32	w = n - u < ShapeRays::kBlock ? n - u : ShapeRays::kBlock;
			SRayPacket			packet;
			SRayTraceResults	results;
			// The order matters: PrepareBlock points the results at the call's distances and at
			// the output from ray u, the trace fills them, and FinishBlock turns rays without a
			// hit into misses. The next block reuses the same buffers, so each must be finished
			// first.
			call.PrepareBlock(u, w, packet, results);
			TraceShape(*m_Shape, transform, packet, results, flag);
			call.FinishBlock(u, w);
		}
		return true;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::IsTriangleListMesh() const
	{
		const CShapeDescriptor	*shape = m_Shape.Get();
		if (shape != nullptr && shape->ShapeType() == ShapeType_MeshCollection)
		{
			// A collection is judged by its first shape alone; an empty one, or one that starts
			// with another collection, gives false.
			const CShapeDescriptor_MeshCollection	*collection = static_cast<const CShapeDescriptor_MeshCollection*>(shape);
			shape = collection->ShapeCount() != 0 ? collection->Shape(0) : nullptr;
		}
		if (shape == nullptr || shape->ShapeType() != ShapeType_Mesh)
			return false;
		const CMeshNew	*mesh = static_cast<const CShapeDescriptor_Mesh*>(shape)->Mesh();
		return mesh != nullptr && mesh->Streams().m_IStream.Primitive() == CMeshIStream::TriangleList;
	}
}
