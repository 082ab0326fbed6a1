// The tube ribbon of six to eight segments.
#include "rh_billboarders_ribbons_tube_axis.h"

namespace Flarewisp
{
	template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<6>>;
	template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<7>>;
	template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<8>>;
}
