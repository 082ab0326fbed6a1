// The billboard classes the factory creates. Each holds only the base fields
// and overrides the position kernel; the fills are the base ones.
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
}
