// The box shape: an axis-aligned box centred on its origin, full side lengths
// in m_Dimensions.
//
// PCoords, three floats in [-1, 1]:
//   - volume: the point pc * h (h the half extents); its normal is the signed
//     unit vector of the dominant axis (ties: Y over X, Z over Y, X over Z;
//     three equal magnitudes give 0);
//   - surface (u, v, w): |w| picks the face axis by area bands (X up to
//     e1 = Ax / S, Y up to e2 = (Ax + Ay) / S, Z above; Ax = Y*Z, Ay = Z*X,
//     Az = X*Y, S their sum), the sign bit of w the face; u and v span the
//     face's two axes (X: Y, Z; Y: Z, X; Z: X, Y). Uniform (u, v, w) give
//     area-uniform surface points. Written coordinates carry the band centre
//     of their face in w.
//
// The three script routines build and take apart surface coordinates of a
// unit box; their input streams may be virtual (stride 0).
#pragma once

#include "ge_shapes.h"

namespace Flarewisp
{
	// The disassembled form of a box surface coordinate (12 bytes).
	struct SBoxFaceUV
	{
		s32		m_FaceId;	// -1/1 -X/+X, -2/2 -Y/+Y, -3/3 -Z/+Z, 0 for w = 0
		float	m_U;
		float	m_V;
	};

	class CShapeDescriptor_Box : public CShapeDescriptor
	{
	public:
		CShapeDescriptor_Box() : CShapeDescriptor(ShapeType_Box, 0x00060006u) {}
		explicit CShapeDescriptor_Box(const CFloat3 &dimensions) : CShapeDescriptor(ShapeType_Box, 0x00060006u), m_Dimensions(dimensions) {}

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

		// (2u - 1, 2v - 1, unit-cube band centre of the face id).
		static void	BuildPCoordsBox(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &faceIds, const TStridedMemoryView<const CFloat2> &uvs);
		static void	DisassemblePCoordsBoxSurface(const TStridedMemoryView<SBoxFaceUV> &out, const TStridedMemoryView<const CFloat3> &pcoords);
		// Face i % 6 (-X, +X, -Y, +Y, -Z, +Z), cell i / 6 of (n + 5) / 6 cells
		// per face, stratified in u and radical-inverse in v.
		static void	BuildPCoordsBoxRegular(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const s32> &indices, const TStridedMemoryView<const s32> &counts);

		void	_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const;

		CFloat3		m_Dimensions = CFloat3(0.0f);
	};
}
