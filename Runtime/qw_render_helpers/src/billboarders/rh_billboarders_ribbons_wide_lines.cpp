// The camera-facing wide line (ribbon mode 0): each particle's pair lies
// across the plane that holds the ribbon's local direction T and the line of
// sight, n = normalize(T x E) with E = sg (P - camera); the particle that
// ends its ribbon looks from its predecessor's position. Also the UV factors
// that the three wide-line modes share.
#include "rh_billboarders_ribbons_wide_lines_kernels.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// Policy for TWideLineRange: the view's values are loaded once per range, then Normal()
		// runs once for each pair the kernel computes.
		struct SCameraFacingSide
		{
			// Normal() crosses with T, so the kernel must compute T even when no normals are
			// requested; with false it would pass a zero vector there.
			static constexpr bool	kPositionsNeedTangent = true;

			// Kept as a scalar too, because TWideLineRange reads it to build the shading
			// constants.
			float	m_SignValue;
			Float4	m_Sign;
			Float4	m_Camera;

			explicit SCameraFacingSide(const SRibbonBillboardingView &view)
			:	m_SignValue(RibbonFrameSign()), m_Sign(SIMD::Splat(m_SignValue)), m_Camera(LoadXYZ(view.m_BillboardingMatrix[3])) {}

			QW_FORCEINLINE Float4	Normal(const CRibbonEntries &, u32, const SRibbonNeighbours &at, Float4 t) const
			{
				// The kernel only asks for pairs of connected particles, so one without a
				// successor has a predecessor and m_Prev is a real position.
				const Float4	eye = SIMD::Mul(m_Sign, SIMD::Sub(at.m_HasNext ? at.m_Self : at.m_Prev, m_Camera));
				return ScaleToUnit(Cross3(t, eye));
			}
		};
	}

	namespace Billboarders
	{
		bool	FillRibbonUVFactors2(const float *positions, u32 quads, u8 *dst, u32 stride)
		{
			// At stride 8 a quad fills 32 bytes, so an aligned dst keeps both 16-byte streaming
			// stores of every quad aligned.
			const bool	stream = stride == sizeof(CFloat2) && IsAligned16(dst);
			for (u32 q = 0; q < quads; ++q, positions += 16)
			{
				const SQuadTaper	taper(positions);
				// Only the v1-v2 diagonal carries the ratios. With side edges + 2 and - 3, and
				// widths near 4 and far 2, v1 and v2 get (1.5, 0.5).
				const Float4		v01 = _mm_setr_ps(0.0f, 0.0f, taper.m_R1, taper.m_R2);
				const Float4		v23 = _mm_setr_ps(taper.m_R1, taper.m_R2, 0.0f, 0.0f);
				if (stream)
				{
					float	*p = reinterpret_cast<float*>(dst + u64(q) * 32);
					_mm_stream_ps(p, v01);
					_mm_stream_ps(p + 4, v23);
					continue;
				}
				u8	*p = dst + u64(q) * 4 * stride;
				SIMD::Store2(reinterpret_cast<float*>(p), v01);
				_mm_storeh_pi(reinterpret_cast<__m64*>(p + stride), v01);
				SIMD::Store2(reinterpret_cast<float*>(p + 2 * u64(stride)), v23);
				_mm_storeh_pi(reinterpret_cast<__m64*>(p + 3 * u64(stride)), v23);
			}
			// True obliges the caller to issue a store fence once its chunks are done.
			return stream && quads != 0;
		}

		bool	FillRibbonUVFactors4(const float *positions, u32 quads, u8 *dst, u32 stride)
		{
			const bool		stream = stride == sizeof(CFloat4) && IsAligned16(dst);
			const Float4	one = SIMD::Splat(1.0f);
			for (u32 q = 0; q < quads; ++q, positions += 16)
			{
				const SQuadTaper	taper(positions);
				// With ratios 1.5 and 0.5, v1 is (1.5, 1, 1, 2) and v2 is (1, 0.5, 0.667, 1).
				const Float4		v[4] =
				{
					one,
					_mm_setr_ps(taper.m_R1, 1.0f, 1.0f, 1.0f / taper.m_R2),
					_mm_setr_ps(1.0f, taper.m_R2, 1.0f / taper.m_R1, 1.0f),
					one,
				};
				u8	*p = dst + u64(q) * 4 * stride;
				for (u32 k = 0; k < 4; ++k)
				{
					if (stream)
						_mm_stream_ps(reinterpret_cast<float*>(p + 16 * k), v[k]);
					else
						SIMD::StoreU(reinterpret_cast<float*>(p + k * u64(stride)), v[k]);
				}
			}
			return stream && quads != 0;
		}
	}

	void	CRibbonBillboarder_WideLinesQuad::BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const
	{
		BillboardAllOf(*this, view, args);
	}

	void	CRibbonBillboarder_WideLinesQuad::Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const
	{
		_BillboardRange(view, args, first, count);
	}

	void	CRibbonBillboarder_WideLinesQuad::_BillboardRange(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count)
	{
		// The temporary side outlives the kernels that hold a reference to it, since Run()
		// finishes within this statement.
		TWideLineRange<SCameraFacingSide>::Run(SCameraFacingSide(view), args, first, count);
	}
}
