// The planar quad (mode 5): each particle's rectangle lies in the plane
// through its position P perpendicular to its normal axis N (used as stored),
// its up edge along its axis A projected into that plane. The view is not
// read.
//
// Plane frame, with sg, Sg and Ug the global frame's sign, side and up axes
// and "the estimate" the processor's reciprocal square root estimate: K = sg
// cross(A, N), S = K x estimate(|K|^2). With A along N (or either zero) the
// estimate is not finite and the side comes from the frame: F = (Sg.N + 0.01)
// Ug - (Ug.N) Sg, S = fast-normalize(cross(N, F)) without the sign; where that
// too has no direction (a zero N) S is Sg itself. U = sg cross(N, S) keeps the
// length of N, so a zero N collapses the rectangle to a segment along Sg.
//
// A rotation of sine s and cosine c turns the frame within the plane: S' = c S
// - s U, U' = s S + c U. With half extents (sx, sy), X = sx S' and Y = sy U':
// V0 = P - X - Y, V1 = P + X - Y, V2 = P + X + Y, V3 = P - X + Y.
//
// Normals are N as stored, tangents S'; with a bending factor they lean
// towards the corners over Sh and Uh, S' and U' fast-normalised (a zero
// vector stays zero), and are not normalised again.
#include "rh_billboarders_billboards.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_kernels.h"

#include <limits>

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// The reciprocal square root estimate of a squared length is finite
		// exactly when that length is at least the smallest normal float: the
		// estimate takes denormals for zeros, and NaN fails the test. Testing
		// the input lets the branch go ahead of the estimate.
		QW_FORCEINLINE bool		HasFiniteEstimate(Float4 lengthSquared) { return SIMD::Lane0(lengthSquared) >= std::numeric_limits<float>::min(); }

		// v x estimate(|v|^2), or 0 when the estimate is not finite.
		QW_FORCEINLINE Float4	FastNormalizeOrZero(Float4 v)
		{
			const Float4	v2 = Dot3(v, v);
			return HasFiniteEstimate(v2) ? SIMD::Mul(v, SIMD::RSqrtEstimate(v2)) : _mm_setzero_ps();
		}

		struct SPlaneFrame
		{
			Float4	m_Sign;
			Float4	m_Side;
			Float4	m_Up;

			SPlaneFrame()
			{
				const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
				m_Sign = SIMD::Splat(CCoordinateFrame::HandednessSign(frame));
				m_Side = LoadXYZ(CCoordinateFrame::AbsSideAxis(frame));
				m_Up = LoadXYZ(CCoordinateFrame::AbsUpAxis(frame));
			}

			QW_FORCEINLINE void	Compute(Float4 axis, Float4 n, Float4 &s, Float4 &u) const
			{
				const Float4	k = SIMD::Mul(m_Sign, Cross3(axis, n));
				const Float4	k2 = Dot3(k, k);
				if (HasFiniteEstimate(k2))
					s = SIMD::Mul(k, SIMD::RSqrtEstimate(k2));
				else
				{
					const Float4	f = SIMD::Sub(SIMD::Mul(SIMD::Add(Dot3(m_Side, n), SIMD::Splat(0.01f)), m_Up), SIMD::Mul(Dot3(m_Up, n), m_Side));
					const Float4	x = Cross3(n, f);
					const Float4	x2 = Dot3(x, x);
					s = HasFiniteEstimate(x2) ? SIMD::Mul(x, SIMD::RSqrtEstimate(x2)) : m_Side;
				}
				u = SIMD::Mul(m_Sign, Cross3(n, s));
			}
		};

		// The quads of the enabled particles among the first `particles`; the
		// rotated form reads particle i's sine and cosine at index i.
		template<bool kWide, u32 kShading, bool kRotated>
		u32		PlanarQuads(const SBillboardingBatch &batch, u32 particles, const float *sines, const float *cosines)
		{
			if (AllDisabled(batch.m_Enabled))
				return 0;
			const SPlaneFrame	frame;
			const CFloat3Reader	axes(batch.m_Axis0);
			const CFloat3Reader	normalAxes(batch.m_Axis1);
			SScratchVector		scratch;
			TQuadStreams<kWide>	io(batch, scratch);
			return io.ForEachQuad(particles, [&](u32 i, Float4 p)
			{
				const Float4	n = normalAxes.Load(i);
				Float4			s, u;
				frame.Compute(axes.Load(i), n, s, u);
				if constexpr (kRotated)
				{
					const Float4	sn = SIMD::Splat(sines[i]);
					const Float4	cs = SIMD::Splat(cosines[i]);
					const Float4	rs = SIMD::Sub(SIMD::Mul(cs, s), SIMD::Mul(sn, u));
					const Float4	ru = Blend(sn, s, cs, u);
					s = rs;
					u = ru;
				}
				const CFloat2	size = io.m_Sizes[i];
				const Float4	x = SIMD::Mul(s, SIMD::Splat(size.x()));
				const Float4	y = SIMD::Mul(u, SIMD::Splat(size.y()));
				io.m_OutPositions.WriteRectangle(p, x, y);

				if constexpr (kShading == Shading_Bent)
					WriteQuadShading<kShading>(io, n, FastNormalizeOrZero(s), FastNormalizeOrZero(u));
				else
					WriteQuadShading<kShading>(io, n, s, u);
			});
		}

		template<bool kWide, bool kRotated>
		u32		PlanarQuadsShaded(const SBillboardingBatch &batch, u32 particles, const float *sines, const float *cosines)
		{
			switch (ShadingOf(batch))
			{
			case Shading_None: return PlanarQuads<kWide, Shading_None, kRotated>(batch, particles, sines, cosines);
			case Shading_Flat: return PlanarQuads<kWide, Shading_Flat, kRotated>(batch, particles, sines, cosines);
			default: return PlanarQuads<kWide, Shading_Bent, kRotated>(batch, particles, sines, cosines);
			}
		}

		// The particles a kernel reads: bounded by every stream, and on the
		// rotated route by the tables too.
		u32		Unrotated(const SBillboardingBatch &batch) { return BatchParticleCount(batch, true, false, true); }
		u32		Rotated(const SBillboardingBatch &chunk, const TMemoryView<const float> &sines, const TMemoryView<const float> &cosines)
		{
			u32	n = BatchParticleCount(chunk, true, true, true);
			n = sines.Count() < n ? sines.Count() : n;
			return cosines.Count() < n ? cosines.Count() : n;
		}
	}

	void	CPlanarBillboarderQuad::_Billboard16(const SBillboardingBatch &batch)
	{
		PlanarQuadsShaded<true, false>(batch, Unrotated(batch), nullptr, nullptr);
	}

	void	CPlanarBillboarderQuad::_Billboard12(const SBillboardingBatch &batch)
	{
		PlanarQuadsShaded<false, false>(batch, Unrotated(batch), nullptr, nullptr);
	}

	u32		CPlanarBillboarderQuad::_BillboardRotated16(const SBillboardingBatch &chunk, const TMemoryView<const float> &sines, const TMemoryView<const float> &cosines)
	{
		return PlanarQuadsShaded<true, true>(chunk, Rotated(chunk, sines, cosines), sines.Data(), cosines.Data());
	}

	u32		CPlanarBillboarderQuad::_BillboardRotated12(const SBillboardingBatch &chunk, const TMemoryView<const float> &sines, const TMemoryView<const float> &cosines)
	{
		return PlanarQuadsShaded<false, true>(chunk, Rotated(chunk, sines, cosines), sines.Data(), cosines.Data());
	}

	void	CPlanarBillboarderQuad::_BillboardUnrotated(const SBillboardingBatch &batch)
	{
		if (WideVectorOutputs(batch))
		{
			_Billboard16(batch);
			return;
		}
		CountUnalignedOutput();
		ReportSlowPath(Keys::kPlanarQuad, kShortFootprintMessage);
		_Billboard12(batch);
	}

	void	CPlanarBillboarderQuad::_BillboardRotated(const SBillboardingBatch &batch)
	{
		const bool	wide = WideVectorOutputs(batch);
		ForEachRotationChunk(batch, BatchParticleCount(batch, true, true, true), [&](const SBillboardingBatch &chunk, u32 n, const SRotationTables &tables) -> u32
		{
			const TMemoryView<const float>	sines(tables.m_Sin, n);
			const TMemoryView<const float>	cosines(tables.m_Cos, n);
			if (wide)
				return _BillboardRotated16(chunk, sines, cosines);
			CountUnalignedOutput();
			ReportSlowPath(Keys::kPlanarQuadRotated, kShortFootprintMessage);
			return _BillboardRotated12(chunk, sines, cosines);
		});
	}

	void	CPlanarBillboarderQuad::Billboard(const SBillboardingView &, const SBillboardingBatch &batch) const
	{
		if (batch.m_Rotations.Empty())
			_BillboardUnrotated(batch);
		else
			_BillboardRotated(batch);
	}
}
