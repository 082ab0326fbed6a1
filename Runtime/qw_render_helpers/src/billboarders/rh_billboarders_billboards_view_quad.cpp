// The view-aligned quad (mode 1): each particle's quad faces the camera
// position and keeps the camera's up as its up, turned by the particle's
// rotation in its own plane.
//
// Frame of a particle: H = normalize(C - P) towards the camera (the view's
// depth row for a particle exactly at the camera), Up' = Up + 1e-5 (H.x, H.z,
// H.y) so that H along the camera's up still gives a side, S = sg x
// normalize(cross(Up', H)), Y = sg x cross(H, S); a rotation turns S towards
// Y. With half extents (sx, sy), X = S sx and Yq = Y sy: V0 = P - X - Yq,
// V1 = P + X - Yq, V2 = P + X + Yq, V3 = P - X + Yq. Normals are H, bent
// towards the corners by the bending factor without renormalisation.
#include "rh_billboarders_billboards.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_kernels.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// Writes the quads of the enabled particles among the first `particles`
		// and returns how many it wrote. The rotated form reads particle i's sine
		// and cosine at index i of the tables.
		template<bool kWide, u32 kShading, bool kRotated>
		u32		ViewQuads(const SBillboardingView &view, const SBillboardingBatch &batch, u32 particles, const float *sines, const float *cosines)
		{
			const Float4	sg = SIMD::Splat(CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame()));
			const Float4	up = LoadXYZ(view.m_BillboardingMatrix[1]);
			const Float4	depth = LoadXYZ(view.m_BillboardingMatrix[2]);
			const Float4	camera = LoadXYZ(view.m_BillboardingMatrix[3]);
			const Float4	swizzleScale = SIMD::Splat(1e-5f);
			SScratchVector		scratch;
			TQuadStreams<kWide>	io(batch, scratch);
			return io.ForEachQuad(particles, [&](u32 i, Float4 p)
			{
				const Float4	toCamera = SIMD::Sub(camera, p);
				const Float4	h = IsZero3(toCamera) ? depth : Normalize3(toCamera);
				const Float4	upBiased = SIMD::Add(up, SIMD::Mul(swizzleScale, SIMD::Shuffle<0, 2, 1, 3>(h, h)));
				Float4			s = SIMD::Mul(sg, Normalize3(Cross3(upBiased, h)));
				Float4			y = SIMD::Mul(sg, Cross3(h, s));
				if constexpr (kRotated)
				{
					const Float4	sn = SIMD::Splat(sines[i]);
					const Float4	cs = SIMD::Splat(cosines[i]);
					const Float4	rs = Blend(cs, s, sn, y);
					const Float4	ry = SIMD::Sub(SIMD::Mul(cs, y), SIMD::Mul(sn, s));
					s = rs;
					y = ry;
				}
				const CFloat2	size = io.m_Sizes[i];
				const Float4	x = SIMD::Mul(s, SIMD::Splat(size.x()));
				const Float4	yq = SIMD::Mul(y, SIMD::Splat(size.y()));
				io.m_OutPositions.WriteRectangle(p, x, yq);

				WriteQuadShading<kShading>(io, h, s, y);
			});
		}

		template<bool kRotated>
		u32		ViewQuadsRouted(bool wide, const SBillboardingView &view, const SBillboardingBatch &batch, u32 particles, const float *sines, const float *cosines)
		{
			switch (ShadingOf(batch))
			{
			case Shading_None: return wide ? ViewQuads<true, Shading_None, kRotated>(view, batch, particles, sines, cosines) : ViewQuads<false, Shading_None, kRotated>(view, batch, particles, sines, cosines);
			case Shading_Flat: return wide ? ViewQuads<true, Shading_Flat, kRotated>(view, batch, particles, sines, cosines) : ViewQuads<false, Shading_Flat, kRotated>(view, batch, particles, sines, cosines);
			default: return wide ? ViewQuads<true, Shading_Bent, kRotated>(view, batch, particles, sines, cosines) : ViewQuads<false, Shading_Bent, kRotated>(view, batch, particles, sines, cosines);
			}
		}
	}

	void	CViewBillboarderQuad::Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const
	{
		const bool	wide = WideVectorOutputs(batch);
		if (!batch.m_Rotations.Empty())
		{
			ForEachRotationChunk(batch, BatchParticleCount(batch, false, true), [&](const SBillboardingBatch &chunk, u32 n, const SRotationTables &tables) -> u32
			{
				if (!wide)
				{
					CountUnalignedOutput();
					ReportSlowPath(Keys::kViewQuadRotated, kShortFootprintMessage);
				}
				if (AllDisabled(chunk.m_Enabled))
					return 0;
				return ViewQuadsRouted<true>(wide, view, chunk, n, tables.m_Sin, tables.m_Cos);
			});
			return;
		}
		if (!wide)
		{
			CountUnalignedOutput();
			ReportSlowPath(Keys::kViewQuad, kShortFootprintMessage);
		}
		ViewQuadsRouted<false>(wide, view, batch, BatchParticleCount(batch, false, false), nullptr, nullptr);
	}
}
