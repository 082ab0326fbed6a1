// The sphere shape: a ball of radius r centred on its origin, optionally a
// spherical shell with inner radius ri (0 < ri < r); ri = r is a shell of zero
// thickness. The poles lie on the local Y axis: the sphere ignores the global
// coordinate frame. Queries read only the transform's translation (a scaled
// transform does not scale the sphere).
//
// PCoords, three words: w0 S and w2 C, the azimuth direction (about -sin and
// -cos of 2 pi u), w1 bits 0-14 the height code (fh = code / 32768, m = 1 - 2 fh
// the height on the unit sphere, 0 the top) and bits 16-30 the radial code fr
// (a shell's surface choice, or the depth for volume samples). The point of
// radius rho is (C s, m rho, S s) with s = rho sqrt(1 - m^2). Volume samples
// are that point with rho^3 = ri^3 + fr (r^3 - ri^3): uniform in the ball or
// the shell.
#pragma once

#include "ge_shapes.h"

namespace Flarewisp
{
	class CShapeDescriptor_Sphere : public CShapeDescriptor
	{
	public:
		CShapeDescriptor_Sphere() : CShapeDescriptor(ShapeType_Sphere, 0x00060006u) {}
		// An inner radius larger than the radius swaps the two.
		CShapeDescriptor_Sphere(float radius, float innerRadius);

		float	Volume() const override;
		float	Surface() const override;
		void	LocalBounds(CAABB &outBounds) const override;
		// Translation of m_LocalTransform +- r; its rotation and scale are ignored.
		void	TransformedBounds(CAABB &outBounds) const override;

		bool	SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const override;
		bool	SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const override;

		void	Contains(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<u32> &out) const override;
		bool	DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const override;
		bool	Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const override;
		bool	ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		bool	ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const override;
		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;

		static float	ComputeVolume(float radius);
		static float	ComputeVolume(float radius, float innerRadius);
		static float	ComputeSurface(float radius);
		static float	ComputeSurface(float radius, float innerRadius);	// a shell counts both surfaces

		// Random (S, word, C) triples, sample j from the context's lane j.
		static bool	GeneratePCoords(const CParticleRandomContext *random, const TStridedMemoryView<CFloat3> &out);
		// (u, v) in [0, 1] (v = 0 the bottom, 1 the top) and a radial fraction.
		static void	BuildPCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat2> &uvs, const TStridedMemoryView<const float> &radial);
		static void	BuildPCoordsRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts);
		// (u, v, radial fraction).
		static void	DisassemblePCoords(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &pcoords);

		void	_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, CFloat4 *outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;

		float	m_Radius = 0.0f;
		float	m_InnerRadius = 0.0f;
	};
}
