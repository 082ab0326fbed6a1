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
		// and cosine at index i of the tables. The two exact roots and divisions
		// of a frame dominate: frames are computed four particles at a time, a
		// particle per lane, with the same operations as one particle would take.
		template<bool kWide, u32 kShading, bool kRotated>
		u32		ViewQuads(const SBillboardingView &view, const SBillboardingBatch &batch, u32 particles, const float *sines, const float *cosines)
		{
			const Float4	sg = SIMD::Splat(CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame()));
			const SVec3x4	up = Splat3x4(LoadXYZ(view.m_BillboardingMatrix[1]));
			const SVec3x4	depth = Splat3x4(LoadXYZ(view.m_BillboardingMatrix[2]));
			const SVec3x4	camera = Splat3x4(LoadXYZ(view.m_BillboardingMatrix[3]));
			const Float4	swizzleScale = SIMD::Splat(1e-5f);
			SScratchVector		scratch;
			TQuadStreams<kWide>	io(batch, scratch);
			// The frames of a block first, four lanes at a time, then its quads:
			// the groups of the first loop are independent, so their roots and
			// divisions overlap.
			constexpr u32	kBlock = 16;
			return io.template ForEachQuadBlock<kBlock>(particles, [&](const u32 (&index)[kBlock], u32 count)
			{
				Float4	p[kBlock], sides[kBlock], ups[kBlock], normals[kBlock];
				for (u32 g = 0; g < count; g += 4)
				{
					for (u32 k = g; k < g + 4; ++k)
						p[k] = io.m_Positions.Load(index[k]);
					const SVec3x4	toCamera = Sub3x4(camera, ToLanes(p + g));
					const SVec3x4	h = Select3x4(IsZero3x4(toCamera), depth, Normalize3x4(toCamera));
					// Up + 1e-5 (H.x, H.z, H.y).
					const SVec3x4	upBiased = { SIMD::Add(up.x, SIMD::Mul(swizzleScale, h.x)), SIMD::Add(up.y, SIMD::Mul(swizzleScale, h.z)), SIMD::Add(up.z, SIMD::Mul(swizzleScale, h.y)) };
					SVec3x4			s = Scale3x4(sg, Normalize3x4(Cross3x4(upBiased, h)));
					SVec3x4			y = Scale3x4(sg, Cross3x4(h, s));
					if constexpr (kRotated)
					{
						const u32		*ig = index + g;
						const Float4	sn = SIMD::Lanes(sines[ig[0]], sines[ig[1]], sines[ig[2]], sines[ig[3]]);
						const Float4	cs = SIMD::Lanes(cosines[ig[0]], cosines[ig[1]], cosines[ig[2]], cosines[ig[3]]);
						const SVec3x4	rs = Blend3x4(cs, s, sn, y);
						const SVec3x4	ry = Sub3x4(Scale3x4(cs, y), Scale3x4(sn, s));
						s = rs;
						y = ry;
					}
					FromLanes(s, sides + g);
					FromLanes(y, ups + g);
					if constexpr (kShading != Shading_None)
						FromLanes(h, normals + g);
				}
				for (u32 k = 0; k < count; ++k)
				{
					const CFloat2	size = io.m_Sizes[index[k]];
					const Float4	x = SIMD::Mul(sides[k], SIMD::Splat(size.x()));
					const Float4	yq = SIMD::Mul(ups[k], SIMD::Splat(size.y()));
					io.m_OutPositions.WriteRectangle(p[k], x, yq);
					if constexpr (kShading != Shading_None)
						WriteQuadShading<kShading>(io, normals[k], sides[k], ups[k]);
				}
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
