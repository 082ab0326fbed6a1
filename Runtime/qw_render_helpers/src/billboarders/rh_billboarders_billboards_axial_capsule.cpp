// The capsule (mode 4) position kernel: six vertices per particle, the body
// V0 = P + H + R, V1 = P - H + R, V2 = P - H - R, V3 = P + H - R and the cap
// tips V4 = P + H + T, V5 = P - H - T, with H = A/2, R = W r sqrt(2) and T =
// cross(D, R) (D and W as SCameraFacing gives them). T has the length of R
// and follows the axis projected into the view plane, so each cap edge lies
// r from its axis end and the outline encloses a capsule of radius r.
//
// Normals face the camera, N0 = sg cross(Ah, W) with Ah the unit axis, and
// bend towards each vertex's side or end; tangents follow Ah + W. A zero axis
// has no direction of its own: Ah is then the one the caps take,
// normalize(cross(D, W)), which keeps N0 facing the camera. The tangent sign
// is the reverse of the quads': w = +1 when flipU equals flipV.
//
// When it shades, the kernel works in chunks of 128 particles: the position
// pass keeps each written particle's axis and side, and a normals pass with
// exact roots follows over the chunk.
#include "rh_billboarders_billboards.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_kernels.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// What the normals pass reads back per written particle of a chunk.
		struct SCapsuleChunk
		{
			Float4	m_Axes[kNormalsChunk];		// the axis, or the caps' direction for a zero axis
			Float4	m_Sides[kNormalsChunk];
		};

		// The six vertices of a particle; when shading, the axis (or for a zero
		// axis the caps' direction) and the side are kept for the normals pass.
		template<bool kShaded>
		struct SCapsuleVertices
		{
			SCapsuleChunk	&m_Saved;

			template<typename TWriter>
			QW_FORCEINLINE void	operator()(u32 k, Float4 p, Float4 axis, float radius, Float4 d, Float4 w, TWriter &out) const
			{
				const Float4	r = SIMD::Mul(w, SIMD::Splat(radius * std::sqrt(2.0f)));
				const Float4	h = SIMD::Mul(axis, SIMD::Splat(0.5f));
				const Float4	t = Cross3(d, r);
				const Float4	end = SIMD::Add(p, h);
				const Float4	start = SIMD::Sub(p, h);
				out.Write4(SIMD::Add(end, r), SIMD::Add(start, r), SIMD::Sub(start, r), SIMD::Sub(end, r));
				out.Write(SIMD::Add(end, t));
				out.Write(SIMD::Sub(start, t));
				if constexpr (kShaded)
				{
					m_Saved.m_Axes[k] = SIMD::Lane0(Dot3(axis, axis)) == 0.0f ? Cross3(d, w) : axis;
					m_Saved.m_Sides[k] = w;
				}
			}
		};

		// Normals (always 12 bytes) and tangents of the particles the position
		// pass wrote into the chunk.
		void	CapsuleNormals(const SBillboardingBatch &chunk, u32 count, const SCapsuleChunk &saved, Float4 sg)
		{
			SScratchVector			scratch;
			TVectorWriter<false>	normals(chunk.m_OutNormals, scratch);
			CTangentWriter			tangents(chunk.m_OutTangents, chunk.m_FlipU != 0, chunk.m_FlipV == 0, scratch);
			const float	factor = chunk.m_NormalsBendingFactor;
			const float	h = factor < 0.99f ? factor : 0.99f;
			if (h == 0.0f)
			{
				for (u32 k = 0; k < count; ++k)
				{
					const Float4	a = Normalize3(saved.m_Axes[k]);
					const Float4	w = saved.m_Sides[k];
					const Float4	n0 = SIMD::Mul(sg, Cross3(a, w));
					const Float4	t = Normalize3(SIMD::Add(a, w));
					normals.Write4(n0, n0, n0, n0);
					normals.Write(n0);
					normals.Write(n0);
					tangents.Write4(t, t, t, t);
					tangents.Write(t);
					tangents.Write(t);
				}
				return;
			}
			const float		oneMinusH = 1.0f - h;
			const Float4	k = SIMD::Splat(1.0f / std::sqrt(oneMinusH * oneMinusH + h * h));
			const Float4	hv = SIMD::Splat(h);
			const Float4	bv = SIMD::Splat(oneMinusH);
			for (u32 i = 0; i < count; ++i)
			{
				const Float4	a = Normalize3(saved.m_Axes[i]);
				const Float4	w = saved.m_Sides[i];
				const Float4	n0 = SIMD::Mul(sg, Cross3(a, w));
				const Float4	facing = SIMD::Mul(bv, n0);
				const Float4	hw = SIMD::Mul(hv, w);
				const Float4	ha = SIMD::Mul(hv, a);
				const Float4	n01 = SIMD::Mul(k, SIMD::Add(facing, hw));
				const Float4	n23 = SIMD::Mul(k, SIMD::Sub(facing, hw));
				normals.Write4(n01, n01, n23, n23);
				normals.Write(SIMD::Mul(k, SIMD::Add(facing, ha)));
				normals.Write(SIMD::Mul(k, SIMD::Sub(facing, ha)));

				const Float4	bt = SIMD::Mul(bv, Normalize3(SIMD::Add(a, w)));
				const Float4	t01 = Normalize3(SIMD::Add(SIMD::Mul(hv, SIMD::Sub(a, n0)), bt));
				const Float4	t23 = Normalize3(SIMD::Add(SIMD::Mul(hv, SIMD::Add(a, n0)), bt));
				tangents.Write4(t01, t01, t23, t23);
				tangents.Write(Normalize3(SIMD::Add(SIMD::Mul(hv, SIMD::Sub(w, n0)), bt)));
				tangents.Write(Normalize3(SIMD::Add(SIMD::Mul(hv, SIMD::Add(w, n0)), bt)));
			}
		}
	}

	void	CAxialBillboarderCapsule::Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const
	{
		BillboardFacing<SCapsuleVertices, SCapsuleChunk>(view, batch, 6, Keys::kCapsule, false, CapsuleNormals);
	}
}
