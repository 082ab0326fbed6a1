// The axial quad (mode 2): each particle's quad spans its axis A from P - A/2
// to P + A/2 and is 2r wide along the unit side vector W, which turns about
// the axis to face the camera. V0 = P - H - R, V1 = P - H + R, V2 = P + H + R,
// V3 = P + H - R with H = A/2 and R = W r.
//
// W = sg x cross(V, A) fast-normalised (the processor's reciprocal square
// root estimate), V = P - C the direction from the camera. With the axis
// parallel to V (or zero) the side comes from the frame's side and up axes:
// Q = (S.V + 0.01) U - (U.V) S and W = sg x normalize(cross(V, Q)); with that
// product zero as well (a particle at the camera with a zero axis) W is the
// frame's side axis. Normals face the camera, N = -normalize(V), and bend
// towards the quad's corners with the bending factor.
#include "rh_billboarders_billboards.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_kernels.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		template<bool kWide, u32 kShading>
		u32		AxialQuads(const SBillboardingView &view, const SBillboardingBatch &batch)
		{
			const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
			const Float4	sg = SIMD::Splat(CCoordinateFrame::HandednessSign(frame));
			const Float4	side = LoadXYZ(CCoordinateFrame::AbsSideAxis(frame));
			const Float4	up = LoadXYZ(CCoordinateFrame::AbsUpAxis(frame));
			const Float4	camera = LoadXYZ(view.m_BillboardingMatrix[3]);
			const Float4	half = SIMD::Splat(0.5f);
			const u32		particles = BatchParticleCount(batch, true, false);
			const CFloat3Reader	axes(batch.m_Axis0);
			SScratchVector		scratch;
			TQuadStreams<kWide>	io(batch, scratch);
			const Float4	a = io.m_BendA;
			const Float4	b = io.m_BendB;
			return io.ForEachQuad(particles, [&](u32 i, Float4 p)
			{
				const Float4	axis = axes.Load(i);
				const Float4	r = SIMD::Splat(io.m_Sizes[i].x());
				const Float4	v = SIMD::Sub(p, camera);

				const Float4	dq = SIMD::Mul(sg, Cross3(v, axis));
				const Float4	dq2 = Dot3(dq, dq);
				Float4			w;
				if (SIMD::Lane0(dq2) > 1e-8f)
					w = SIMD::Mul(dq, SIMD::RSqrtEstimate(dq2));
				else
				{
					const Float4	q = SIMD::Sub(SIMD::Mul(SIMD::Add(Dot3(side, v), SIMD::Splat(0.01f)), up), SIMD::Mul(Dot3(up, v), side));
					const Float4	x = Cross3(v, q);
					w = SIMD::Lane0(Dot3(x, x)) > 0.0f ? SIMD::Mul(sg, Normalize3(x)) : side;
				}

				const Float4	h = SIMD::Mul(axis, half);
				const Float4	rw = SIMD::Mul(w, r);
				const Float4	start = SIMD::Sub(p, h);
				const Float4	end = SIMD::Add(p, h);
				io.m_OutPositions.Write4(SIMD::Sub(start, rw), SIMD::Add(start, rw), SIMD::Add(end, rw), SIMD::Sub(end, rw));

				if constexpr (kShading != Shading_None)
				{
					const Float4	n = SIMD::Negate(Normalize3(v));
					if constexpr (kShading == Shading_Flat)
					{
						io.m_OutNormals.Write4(n, n, n, n);
						io.m_OutTangents.Write4(w, w, w, w);
					}
					else
					{
						const Float4	an = SIMD::Mul(a, n);
						const Float4	bn = SIMD::Mul(b, n);
						const Float4	aw = SIMD::Mul(a, w);
						const Float4	bw = SIMD::Mul(b, w);
						const Float4	ba = SIMD::Mul(b, Normalize3(axis));
						io.m_OutNormals.Write4(SIMD::Sub(SIMD::Sub(an, ba), bw), SIMD::Add(SIMD::Sub(an, ba), bw),
											   SIMD::Add(SIMD::Add(an, ba), bw), SIMD::Sub(SIMD::Add(an, ba), bw));
						io.m_OutTangents.Write4(SIMD::Sub(SIMD::Add(aw, bn), ba), SIMD::Add(SIMD::Sub(aw, bn), ba),
												SIMD::Sub(SIMD::Sub(aw, bn), ba), SIMD::Add(SIMD::Add(aw, bn), ba));
					}
				}
			});
		}

		template<bool kWide>
		void	AxialQuadsShaded(const SBillboardingView &view, const SBillboardingBatch &batch)
		{
			switch (ShadingOf(batch))
			{
			case Shading_None: AxialQuads<kWide, Shading_None>(view, batch); break;
			case Shading_Flat: AxialQuads<kWide, Shading_Flat>(view, batch); break;
			default: AxialQuads<kWide, Shading_Bent>(view, batch); break;
			}
		}
	}

	void	CAxialBillboarderQuad::Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const
	{
		if (WideVectorOutputs(batch))
		{
			AxialQuadsShaded<true>(view, batch);
			return;
		}
		CountUnalignedOutput();
		ReportSlowPath(Keys::kAxialQuad, kShortFootprintMessage);
		AxialQuadsShaded<false>(view, batch);
	}
}
