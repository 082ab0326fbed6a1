// The axis-facing wide line (ribbon mode 1): the strip shows its face along
// each particle's axis, n = normalize((sg axis) x T); the camera takes no
// part, and the particle ending its ribbon uses its own axis.
#include "rh_billboarders_ribbons_wide_lines_kernels.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		struct SAxisFacingSide
		{
			static constexpr bool	kPositionsNeedTangent = true;

			float	m_SignValue;
			Float4	m_Sign;

			SAxisFacingSide() : m_SignValue(RibbonFrameSign()), m_Sign(SIMD::Splat(m_SignValue)) {}

			QW_FORCEINLINE Float4	Normal(const CRibbonEntries &entries, u32 i, const SRibbonNeighbours &, Float4 t) const
			{
				return ScaleToUnit(Cross3(SIMD::Mul(m_Sign, entries.Axis(i)), t));
			}
		};
	}

	void	CRibbonBillboarder_WideLinesQuad_Axis::BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const
	{
		BillboardAllOf(*this, view, args);
	}

	void	CRibbonBillboarder_WideLinesQuad_Axis::Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const
	{
		_BillboardRange(view, args, first, count);
	}

	void	CRibbonBillboarder_WideLinesQuad_Axis::_BillboardRange(const SRibbonBillboardingView &, const SRibbonBillboardingArgs &args, u32 first, u32 count)
	{
		TWideLineRange<SAxisFacingSide>::Run(SAxisFacingSide(), args, first, count);
	}
}
