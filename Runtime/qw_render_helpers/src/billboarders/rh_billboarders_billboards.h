// The billboard classes the factory creates. Each holds only the base fields
// and overrides the position kernel; the fills are the base ones, except for
// the capsule's six-vertex layout.
#pragma once

#include "rh_billboarders.h"

namespace Flarewisp
{
	// Mode 0: rectangles parallel to the view plane.
	class CScreenBillboarderQuad : public CBillboarderPoint
	{
	public:
		CScreenBillboarderQuad() : CBillboarderPoint(4, 6) {}
		~CScreenBillboarderQuad() override {}

		void	Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const override;

		// The route without rotation.
		static void	_BillboardUnrotated(const SBillboardingView &view, const SBillboardingBatch &batch);
		// The four vertex normals and tangents of the unrotated quad, from the
		// view's side, up and depth rows (bending factor h, tangent flips).
		static void	_ComputeNormalsAndTangents(const CFloat4 &side, const CFloat4 &up, const CFloat4 &depth, CFloat3 outNormals[4], CFloat4 outTangents[4],
											   bool flipU, bool flipV, float h);
	};

	// Mode 1: quads turned towards the camera position.
	class CViewBillboarderQuad : public CBillboarderPoint
	{
	public:
		CViewBillboarderQuad() : CBillboarderPoint(4, 6) {}
		~CViewBillboarderQuad() override {}

		void	Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const override;
	};

	// Mode 2: quads along the particle's axis, turned about it to the camera.
	class CAxialBillboarderQuad : public CBillboarderAxial
	{
	public:
		CAxialBillboarderQuad() : CBillboarderAxial(4, 6) {}
		~CAxialBillboarderQuad() override {}

		void	Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const override;
	};

	// Mode 3: the camera-facing outline of a spheroid about the particle's
	// axis, one radius beyond the axis ends.
	class CAxialBillboarderSpheroidal : public CBillboarderAxial
	{
	public:
		CAxialBillboarderSpheroidal() : CBillboarderAxial(4, 6) {}
		~CAxialBillboarderSpheroidal() override {}

		void	Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const override;
	};

	// Mode 4: a camera-facing capsule of six vertices, the body along the axis
	// and a triangular cap at each end. It overrides every fill whose result
	// depends on the vertex layout.
	class CAxialBillboarderCapsule : public CBillboarderAxial
	{
	public:
		CAxialBillboarderCapsule() : CBillboarderAxial(6, 12) {}
		~CAxialBillboarderCapsule() override {}

		void	FillIndexPattern(const TMemoryView<u32> &out) const override;
		void	FillIndices32(u32 *out, u32 particleCount, u32 firstVertex) const override;
		void	FillIndices16(u16 *out, u32 particleCount, u16 firstVertex) const override;
		void	FillTexcoords(const TStridedMemoryView<CFloat2> &out, bool flipU, bool flipV) const override;
		void	FillTexcoordsUnorm16(const TStridedMemoryView<u32> &out, bool flipU, bool flipV) const override;
		void	FillTexcoordsSnorm16(const TStridedMemoryView<u32> &out, bool flipU, bool flipV) const override;
		void	FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &outTexcoords, const TStridedMemoryView<const float> &atlasIds,
									   const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const override;
		void	FillTexcoordsFromAtlasUnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
											  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const override;
		void	FillTexcoordsFromAtlasSnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
											  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const override;
		void	FillTexcoordsFromAtlasX2Unorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
												const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const override;
		void	FillTexcoordsFromAtlasX2Snorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
												const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const override;
		void	FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out, const TStridedMemoryView<CFloat2> &out2, const TStridedMemoryView<const float> &atlasIds,
										 const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const override;
		void	Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const override;

		// The packed atlas forms. One set: every flag ignored, the fixed corner
		// order of the packed layout. Two sets: the flipped corners of the
		// rectangle and of the next one.
		static void	_FillTexcoordsFromAtlas16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
											  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper);
		static void	_FillTexcoordsFromAtlas16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
											  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV);
	};

	// Mode 5: rectangles in each particle's own plane, through its position and
	// perpendicular to its normal axis; the camera plays no part.
	class CPlanarBillboarderQuad : public CBillboarderPlane
	{
	public:
		CPlanarBillboarderQuad() : CBillboarderPlane(4, 6) {}
		~CPlanarBillboarderQuad() override {}

		void	Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const override;

		// Without rotation: the route test and its report, then the kernel with
		// 16-byte or 12-byte position and normal stores.
		static void	_BillboardUnrotated(const SBillboardingBatch &batch);
		static void	_Billboard16(const SBillboardingBatch &batch);
		static void	_Billboard12(const SBillboardingBatch &batch);
		// With rotation: chunks of at most 256 particles, each with its sines and
		// cosines (entry i for chunk particle i); the chunk kernels return the
		// particles they wrote.
		static void	_BillboardRotated(const SBillboardingBatch &batch);
		static u32	_BillboardRotated16(const SBillboardingBatch &chunk, const TMemoryView<const float> &sines, const TMemoryView<const float> &cosines);
		static u32	_BillboardRotated12(const SBillboardingBatch &chunk, const TMemoryView<const float> &sines, const TMemoryView<const float> &cosines);
	};
}
