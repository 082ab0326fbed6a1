// The tube ribbon of a stored segment count.
#include "rh_billboarders_ribbons_tube_axis.h"

namespace Flarewisp
{
	template class CRibbonBillboarder_Tube_Axis<SDynamicSegmentCountAccessor>;
}
