// Shape descriptors: the analytic and mesh shapes that particles are spawned
// on, tested against, projected onto and ray-traced against.
//
// Every operation is a batch over strided streams: one virtual call serves a
// page of particles. Operations keep no state between calls, so one shape
// serves any number of threads at once.
//
// Transforms are row matrices: rows 0-2 the shape's X, Y, Z axes, row 3 the
// translation; a local point p lands at p.x*r0 + p.y*r1 + p.z*r2 + r3.
//
// Streams with stride 0 are virtual: one element standing for every index
// (inputs only). Fast paths run four elements per SSE step on 16-byte aligned,
// packed streams; anything else runs the scalar twin after incrementing the
// calling thread's slow-path counter (`m_Counter0` of
// Profiler::ThreadCounters()). Both paths give the same bits.
//
// Parametric coordinates (PCoords): three 32-bit words per point in a CFloat3
// slot, in each leaf's own encoding. A sampling call asked for PCoords returns
// what it drew; the same call given them back in the query's secondary view
// evaluates them, so one draw serves several kinds.
//
// Sampling queries (eu_sampler_query.h) are read here as: primary view = the
// output, secondary view = the PCoords to evaluate, source = the
// CParticleRandomContext, value = the tag, first and second index = the mesh
// texcoord and colour streams.
#pragma once

#include "kr_refcounter.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_matrix.h"
#include "mt_aabb.h"
#include "eu_sampler_query.h"
#include "eu_particle_random.h"
#include "ge_ray_packet.h"

namespace Flarewisp
{
	enum EShapeType : u32
	{
		ShapeType_Box = 0,
		ShapeType_Sphere,
		ShapeType_Ellipsoid,
		ShapeType_Cylinder,
		ShapeType_Capsule,
		ShapeType_Cone,
		ShapeType_Mesh,
		ShapeType_MeshCollection,
		__MaxShapeTypes
	};

	enum EShapeSampleKind : u32
	{
		ShapeSample_PCoords = 0,	// 12 bytes
		ShapeSample_Position,		// CFloat3 (stride 12) or CFloat4 (stride 16)
		ShapeSample_Normal,			// CFloat3 or CFloat4
		ShapeSample_Tangent,		// CFloat4, w kept through the transform
		ShapeSample_Texcoord,		// CFloat2
		ShapeSample_Color,			// CFloat4
		ShapeSample_Velocity,		// CFloat3
	};

	// The ray batch and its per-ray results. Results: distances in (maximum)
	// and out (hit); normals and PCoords optional; the hit object goes to the
	// second tag array (required), which a hit sets to kShapeDefaultHitObject.
	using SRayPacket = SSweptPointsBounds;
	using SRayTraceResults = SSweptPointsResults;

	// The hit-object handle every analytic shape writes for its hits.
	inline constexpr u64	kShapeDefaultHitObject = 1;

	// Per point: xyz the world vector to the nearest surface point, w its
	// length, negative when the point lies inside.
	using SShapeProjection = CFloat4;

	class CShapeDescriptor : public CRefCountedObject
	{
	public:
		virtual ~CShapeDescriptor();

		virtual float	Volume() const;
		virtual float	Surface() const;
		// What the shape samples under the identity transform, in the global
		// frame: a shape standing along the frame's Up has its height on that
		// component, so that the box covers its samples in every frame.
		virtual void	LocalBounds(CAABB &outBounds) const = 0;
		// The local bounds' eight corners through m_LocalTransform.
		virtual void	TransformedBounds(CAABB &outBounds) const;
		// The box of `box`'s eight corners through the row matrix m.
		static CAABB	BoundsThrough(const CAABB &box, const CFloat4x4 &m);

		// Mesh-only conversions; false and nothing written here.
		virtual bool	SampleSurfaceParametricCoordsFromUV(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat2> &uvs) const;
		virtual bool	MeshTriangleIDToVertexIDs(const TStridedMemoryView<CInt3> &outIds, const TStridedMemoryView<const s32> &triangleIds) const;
		virtual bool	MeshTetraIDToVertexIDs(const TStridedMemoryView<CInt4> &outIds, const TStridedMemoryView<const s32> &tetraIds) const;

		virtual bool	SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const = 0;
		virtual bool	SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const = 0;
		virtual bool	SampleVertex(const CFloat4x4 &transform, SSamplerQuery &query) const;	// SampleSurface

		// All bits set strictly inside, 0 elsewhere; the output's count is processed.
		virtual void	Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const;
		// Signed distance, negative inside.
		virtual bool	DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const;
		virtual bool	Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const;
		virtual bool	ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const;
		virtual bool	ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;
		// Updates every enabled ray that hits nearer than its current distance.
		virtual void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const;

		// Applies the transform to a served query's output (positions as points,
		// normals, tangents and velocities as vectors) unless it is the identity
		// within 1e-6 (and, for positions, the translation is exactly zero).
		// Under a transform that is no rotation (with or without a mirror), to
		// 1e-5, normals go through its inverse transpose and normals and
		// tangents come out at unit length: a scale, non-uniform or negative,
		// keeps them perpendicular to the surface and on its outer side.
		static void	TransformSampledToWorld(const CFloat4x4 &transform, const SSamplerQuery &query);
		// The default of the query's kind in every output element (normals and
		// tangents the transform's Up and Right axes, at unit length).
		static void	FillDefaultSamples(const CFloat4x4 &transform, const SSamplerQuery &query);
		// "box", "sphere", ... "meshCollection"; null outside the eight types.
		static const char	*GetTypeName(EShapeType type);

		EShapeType	ShapeType() const { return m_ShapeType; }
		u32			SampleKindsMask() const { return m_SampleKindsMask; }

		EShapeType	m_ShapeType;
		u32			m_SampleKindsMask;	// bit k: kind k; low half surface/vertex, high half volume
		float		m_Weight = 1.0f;
		CFloat4x4	m_LocalTransform = CFloat4x4::Identity();

	protected:
		CShapeDescriptor(EShapeType type, u32 sampleKindsMask) : m_ShapeType(type), m_SampleKindsMask(sampleKindsMask) {}
	};
}
