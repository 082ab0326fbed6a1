// The axis-side wide line (ribbon mode 2): each particle's pair lies along
// its own axis, n = normalize(axis), with no frame sign; positions depend on
// the particle alone (its neighbours only decide whether its pairs exist).
// Normals and tangents still follow the ribbon's direction T, which is not
// made perpendicular to the axis.
#include "rh_billboarders_ribbons_wide_lines_kernels.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		struct SAxisSide
		{
			static constexpr bool	kPositionsNeedTangent = false;

			float	m_SignValue;

			SAxisSide() : m_SignValue(RibbonFrameSign()) {}

			QW_FORCEINLINE Float4	Normal(const CRibbonEntries &entries, u32 i, const SRibbonNeighbours &, Float4) const
			{
				return ScaleToUnit(entries.Axis(i));
			}
		};
	}

	void	CRibbonBillboarder_WideLinesQuad_AxisSide::BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const
	{
		BillboardAllOf(*this, view, args);
	}

	void	CRibbonBillboarder_WideLinesQuad_AxisSide::Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const
	{
		_BillboardRange(view, args, first, count);
	}

	void	CRibbonBillboarder_WideLinesQuad_AxisSide::_BillboardRange(const SRibbonBillboardingView &, const SRibbonBillboardingArgs &args, u32 first, u32 count)
	{
		TWideLineRange<SAxisSide>::Run(SAxisSide(), args, first, count);
	}
}
