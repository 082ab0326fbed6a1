// The cone shape: a solid right circular cone, base disc of radius r in the
// local plane y = 0, apex at (0, h, 0). Only the slanted surface is sampled,
// projected onto and hit by rays; the base counts in the measures and bounds.
//
// Placement: as the cylinder (the axis along the transform row carrying the
// global frame's Up, for every operation, ray tracing included, and the
// bounds' height on the frame's Up component).
//
// Two PCoords encodings, three floats each, not interchangeable:
//   - surface (c0, w, c1): a unit XZ direction and the height fraction w (0 on
//     the rim, 1 at the apex): (c0 (1 - w) r, w h, c1 (1 - w) r), normal
//     (c0 h k, r k, c1 h k) with k = 1 / sqrt(r^2 + h^2) (0 when r = h = 0);
//   - volume (x, y, z): the local point over (r, h, r).
// The builders put s2 of the angle first and s1 third, the draws the other way
// round; DisassemblePCoords reads the builders' convention.
//
// Degenerate cones (r = 0 or h = 0) are the disc, segment or point they
// flatten to: nothing is inside, distances and projections stay finite, rays
// never hit.
#pragma once

#include "ge_shapes.h"

namespace Flarewisp
{
	class CShapeDescriptor_Cone : public CShapeDescriptor
	{
	public:
		CShapeDescriptor_Cone() : CShapeDescriptor(ShapeType_Cone, 0x00060006u) {}
		CShapeDescriptor_Cone(float radius, float height) : CShapeDescriptor(ShapeType_Cone, 0x00060006u), m_Radius(radius), m_Height(height) {}

		float	Volume() const override;
		float	Surface() const override;
		void	LocalBounds(CAABB &outBounds) const override;

		bool	SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		// Unlike the other shapes, a count of 0 is refused (false).
		bool	SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const override;

		void	Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const override;
		bool	DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const override;
		bool	Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const override;
		bool	ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		bool	ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;

		static float	ComputeVolume(float radius, float height);
		static float	ComputeSurface(float radius, float height);		// slant and base
		static float	ComputeSideSurface(float radius, float height);

		// Surface coordinates from heights and angles (turns).
		static void	BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &heights, const TStridedMemoryView<const float> &angles);
		// Volume coordinates from heights, angles and radial fractions.
		static void	BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &heights, const TStridedMemoryView<const float> &angles, const TStridedMemoryView<const float> &radii);
		static void	BuildPCoordsRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts);
		// (height, angle, radius) in the builders' convention.
		static void	DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords);

		bool	_SampleSurfaceImpl(const CFloat4x4 &shapeTransform, SSamplerQuery &query) const;
		void	_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;

		float	m_Radius = 0.0f;
		float	m_Height = 0.0f;
	};
}
