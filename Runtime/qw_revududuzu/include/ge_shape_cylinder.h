// The cylinder shape: radius r, height h along its own Y axis, centred on its
// origin, optionally hollowed into a tube by an inner radius ri <= r. Only
// the walls are sampled, projected onto and hit by rays; the caps count in
// the measures and the bounds.
//
// Placement: every operation, ray tracing included, stands the axis along the
// row of the caller's transform that carries the global frame's Up (rows
// picked by the frame's axis mapping, signs ignored), so that a ray meets the
// shape where its samples lie in every frame. The bounds stand the same way:
// the height on the frame's Up component, as the samples under an identity
// transform, so that LocalBounds and TransformedBounds cover the samples.
//
// PCoords, three words: w0 the direction's X factor (float), w1 packed codes
// (bits 0-14 height, 16-30 radius, bit 31 and the radial half also select the
// wall for surface points), w2 the Z factor. Directions come from angles in
// turns through the fast parabolic sine and cosine. The 15-bit code of x is
// the top 15 fraction bits of 1 + x, saturating at 0x7FFF.
//   - surface: height (eta - 0.5) h; the inner wall when
//     ((w1 & 0xFFFF0000) ^ 0x80000000) < (bits(1 + ri / (r + ri)) << 9),
//     R = ri there (normal towards the axis), else r;
//   - volume: R = ri + (r - ri) * rho^((ri / r + 1) / 2), normal outward.
#pragma once

#include "ge_shapes.h"

namespace Flarewisp
{
	class CShapeDescriptor_Cylinder : public CShapeDescriptor
	{
	public:
		CShapeDescriptor_Cylinder() : CShapeDescriptor(ShapeType_Cylinder, 0x00060006u) {}
		// An inner radius larger than the radius swaps the two.
		CShapeDescriptor_Cylinder(float radius, float height, float innerRadius);

		float	Volume() const override;
		float	Surface() const override;
		void	LocalBounds(CAABB &outBounds) const override;

		bool	SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		bool	SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const override;

		void	Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const override;
		bool	DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const override;
		bool	Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const override;
		bool	ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		bool	ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;

		static float	ComputeVolume(float radius, float innerRadius, float height);
		static float	ComputeVolume(float radius, float height);
		static float	ComputeSurface(float radius, float innerRadius, float height);	// walls and annular caps
		static float	ComputeSurface(float radius, float height);
		static float	ComputeSideSurface(float radius, float innerRadius, float height);
		static float	ComputeSideSurface(float radius, float height);
		static float	ComputeCapsSurface(float radius);

		// Random coordinates over the whole output (stride 12): a random angle's
		// direction and a random word; sample j draws from the context's lane j.
		static bool	GeneratePCoords(const CParticleRandomContext *random, const TStridedMemoryView<CFloat3> &out);
		// Heights, angles (turns) and radii as fractions; inputs may be virtual.
		static void	BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &heights, const TStridedMemoryView<const float> &angles, const TStridedMemoryView<const float> &radii);
		// Height (i + 0.5) / n, angle the radical inverse of i; radial code 0.
		static void	BuildPCoordsRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts);
		// (height, angle, radius) fractions.
		static void	DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords);

		void	_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;
		bool	_SampleWallsRandom(SSamplerQuery &query) const;

		float	m_Radius = 0.0f;
		float	m_Height = 0.0f;
		float	m_InnerRadius = 0.0f;
	};
}
