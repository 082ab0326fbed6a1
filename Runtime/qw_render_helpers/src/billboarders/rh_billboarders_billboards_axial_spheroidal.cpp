// The spheroid (mode 3) position kernel: the camera-facing outline of an
// ellipsoid of revolution about the particle's axis, its radius the
// particle's size. With D and W as SCameraFacing gives them, R = W r and H' =
// A/2 + cross(D, R), the half axis lengthened by one radius along the axis
// projected into the view plane: V0 = P - H' + R, V1 = P - H' - R, V2 = P + H'
// - R, V3 = P + H' + R. A zero axis gives a camera-facing square of half-size
// r.
//
// Normals face the camera, F = sg normalize(cross(H', W)), and bend towards
// the corners in closed form (F is orthogonal to W and to H', so each bent
// normal's length is known). With H' zero (no axis, no radius) the normals
// have no direction: they are zero vectors, and so are the bent tangents,
// which keep their sign in w.
//
// When it shades, the kernel works in chunks of 128 particles: the position
// pass keeps each written particle's W and H', and a normals pass with exact
// roots follows over the chunk.
#include "rh_billboarders_billboards.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_kernels.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// What the normals pass reads back per written particle of a chunk.
		struct SSpheroidChunk
		{
			Float4	m_Sides[kNormalsChunk];
			Float4	m_HalfAxes[kNormalsChunk];
		};

		// The four vertices of a particle; when shading, W and H' are kept for
		// the normals pass.
		template<bool kShaded>
		struct SSpheroidVertices
		{
			SSpheroidChunk	&m_Saved;

			template<typename TWriter>
			QW_FORCEINLINE void	operator()(u32 k, Float4 p, Float4 axis, float radius, Float4 d, Float4 w, TWriter &out) const
			{
				const Float4	r = SIMD::Mul(w, SIMD::Splat(radius));
				const Float4	h = SIMD::Add(SIMD::Mul(axis, SIMD::Splat(0.5f)), Cross3(d, r));
				const Float4	start = SIMD::Sub(p, h);
				const Float4	end = SIMD::Add(p, h);
				out.Write4(SIMD::Add(start, r), SIMD::Sub(start, r), SIMD::Sub(end, r), SIMD::Add(end, r));
				if constexpr (kShaded)
				{
					m_Saved.m_Sides[k] = w;
					m_Saved.m_HalfAxes[k] = h;
				}
			}
		};

		void	SpheroidNormals(const SBillboardingBatch &chunk, u32 count, const SSpheroidChunk &saved, Float4 sg)
		{
			SScratchVector			scratch;
			TVectorWriter<false>	normals(chunk.m_OutNormals, scratch);
			CTangentWriter			tangents(chunk.m_OutTangents, chunk.m_FlipU != 0, chunk.m_FlipV != 0, scratch);
			const float		factor = chunk.m_NormalsBendingFactor;
			const float		h = factor < 0.99f ? factor : 0.99f;
			const float		oneMinusH = 1.0f - h;
			const Float4	hv = SIMD::Splat(h);
			const Float4	bv = SIMD::Splat(oneMinusH);
			const Float4	u = SIMD::Splat(2.0f * h * h + oneMinusH * oneMinusH);
			const Float4	twoH2 = SIMD::Splat(2.0f * h * h);
			const Float4	zero = _mm_setzero_ps();
			for (u32 i = 0; i < count; ++i)
			{
				const Float4	w = saved.m_Sides[i];
				const Float4	hh = saved.m_HalfAxes[i];
				const Float4	facing = Cross3(hh, w);
				const bool		degenerate = SIMD::Lane0(Dot3(hh, hh)) == 0.0f || SIMD::Lane0(Dot3(facing, facing)) == 0.0f;
				if (h == 0.0f)
				{
					const Float4	f = degenerate ? zero : SIMD::Mul(sg, Normalize3(facing));
					const Float4	t = SIMD::Negate(w);
					normals.Write4(f, f, f, f);
					tangents.Write4(t, t, t, t);
					continue;
				}
				if (degenerate)
				{
					normals.Write4(zero, zero, zero, zero);
					tangents.Write4(zero, zero, zero, zero);
					continue;
				}
				const Float4	f = SIMD::Mul(sg, Normalize3(facing));
				const Float4	hn = Normalize3(hh);
				const Float4	c = Dot3(w, hn);
				const Float4	lengthMinus = SIMD::Sqrt(SIMD::Sub(u, SIMD::Mul(twoH2, c)));
				const Float4	lengthPlus = SIMD::Sqrt(SIMD::Add(u, SIMD::Mul(twoH2, c)));
				const Float4	bf = SIMD::Mul(bv, f);
				const Float4	wMinusH = SIMD::Mul(hv, SIMD::Sub(w, hn));
				const Float4	wPlusH = SIMD::Mul(hv, SIMD::Add(w, hn));
				normals.Write4(SIMD::Div(SIMD::Add(bf, wMinusH), lengthMinus), SIMD::Div(SIMD::Sub(bf, wPlusH), lengthPlus),
							   SIMD::Div(SIMD::Sub(bf, wMinusH), lengthMinus), SIMD::Div(SIMD::Add(bf, wPlusH), lengthPlus));

				const Float4	t0 = SIMD::Negate(SIMD::Mul(bv, w));
				tangents.Write4(Normalize3(SIMD::Add(t0, SIMD::Mul(hv, SIMD::Sub(SIMD::Sub(f, w), hn)))),
								Normalize3(SIMD::Add(t0, SIMD::Mul(hv, SIMD::Sub(SIMD::Sub(hn, w), f)))),
								Normalize3(SIMD::Add(t0, SIMD::Mul(hv, SIMD::Sub(SIMD::Sub(SIMD::Negate(w), f), hn)))),
								Normalize3(SIMD::Add(t0, SIMD::Mul(hv, SIMD::Sub(SIMD::Add(hn, f), w)))));
			}
		}
	}

	void	CAxialBillboarderSpheroidal::Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const
	{
		BillboardFacing<SSpheroidVertices, SSpheroidChunk>(view, batch, 4, Keys::kSpheroid, true, SpheroidNormals);
	}
}
