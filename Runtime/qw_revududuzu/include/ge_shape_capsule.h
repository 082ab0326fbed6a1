// The capsule shape: a cylindrical body of height h (between the two cap
// centres) closed by hemispheres of radius r, optionally hollowed by the
// capsule of radius ri with the same h. The full length is h + 2r.
//
// Placement: the axis along the transform row carrying the global frame's Up,
// for every operation (ray tracing included); the bounds put the length on
// the frame's Up component, where the samples are.
//
// PCoords, three words: w0 and w2 carry the angle's sine and cosine in their
// upper 24 bits and the region selector in their low bytes (0xFF a cap, 0 the
// body when a producer knows the region), w1 the axial value in bits 0-15 and
// the depth in bits 17-31 (all ones: the outer surface, 0: the inner one).
//
// Degenerate capsules (r = 0, h = 0, ri = r) never divide by zero: a share or
// reciprocal whose denominator is 0 is taken as 0, so r = 0 samples the axis
// segment, h = 0 samples as a sphere and r = ri samples the surface; no output
// holds a NaN or an infinity for finite parameters.
#pragma once

#include "ge_shapes.h"

namespace Flarewisp
{
	class CShapeDescriptor_Capsule : public CShapeDescriptor
	{
	public:
		CShapeDescriptor_Capsule() : CShapeDescriptor(ShapeType_Capsule, 0x00060006u) {}
		// An inner radius larger than the radius swaps the two.
		CShapeDescriptor_Capsule(float radius, float height, float innerRadius);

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
		static float	ComputeSurface(float radius, float innerRadius, float height);

		// Axial fraction u (0 the top pole), angle in turns, depth fraction.
		void		BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const float> &axial, const TStridedMemoryView<const float> &angles, const TStridedMemoryView<const float> &depths) const;
		// (length fraction in equal thirds, angle, depth).
		static void	DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords);

		void	_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;
		bool	_Capsule_Sample_ToParametricCoords(const SSamplerQuery &query) const;

		float	m_Radius = 0.0f;
		float	m_Height = 0.0f;
		float	m_InnerRadius = 0.0f;
	};
}
