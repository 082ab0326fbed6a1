// The tube ribbon of three to five segments.
#include "rh_billboarders_ribbons_tube_axis.h"

namespace Flarewisp
{
	template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<3>>;
	template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<4>>;
	template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<5>>;
}
