// The ellipsoid shape: a sphere of radius R (hollow inside r when r > 0), kept
// from its top down to a height fraction f (1 the whole sphere, 0.5 the upper
// hemisphere), stretched by m_Scale along the local axes.
//
// Sampling goes through a temporary sphere (so the PCoords are the sphere's),
// then scales and folds the samples; the cap is cut along the global frame's
// up axis for sampling, Contains and the bounds (which so cover the samples),
// along local Y for rays (the two agree in Y-up frames). Queries work in sphere space: the world
// point through the inverse of the scaled transform. A zero scale component
// leaves no sphere space: nothing is inside, distances are +infinity,
// projections write nothing and return false, rays never hit.
#pragma once

#include "ge_shapes.h"

namespace Flarewisp
{
	class CShapeDescriptor_Ellipsoid : public CShapeDescriptor
	{
	public:
		CShapeDescriptor_Ellipsoid() : CShapeDescriptor(ShapeType_Ellipsoid, 0x00020002u) {}
		CShapeDescriptor_Ellipsoid(float radius, float innerRadius)
		:	CShapeDescriptor(ShapeType_Ellipsoid, 0x00020002u), m_Radius(radius), m_InnerRadius(innerRadius) {}
		CShapeDescriptor_Ellipsoid(const CFloat3 &scale, float radius, float innerRadius, float heightFraction)
		:	CShapeDescriptor(ShapeType_Ellipsoid, 0x00020002u), m_Radius(radius), m_InnerRadius(innerRadius), m_HeightFraction(heightFraction), m_Scale(scale) {}

		float	Volume() const override;
		float	Surface() const override;		// the scale is ignored
		void	LocalBounds(CAABB &outBounds) const override;

		// False unless the fraction quantised to halves is 0, 0.5 or 1.
		bool	SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		bool	SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const override;

		void	Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const override;
		bool	DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const override;
		bool	Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const override;
		bool	ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		bool	ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;

		bool	_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;

		float	m_Radius = 0.0f;
		float	m_InnerRadius = 0.0f;
		float	m_HeightFraction = 1.0f;
		CFloat3	m_Scale = CFloat3(1.0f);
	};
}
