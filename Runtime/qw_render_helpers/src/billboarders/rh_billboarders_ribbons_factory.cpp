// The ribbon factory: one new object per call, from the kernel allocator with
// the object flag; and the release of every ribbon billboarder.
#include "rh_ribbon_axis_billboarders.h"

#include <atomic>

#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		CRibbonBillboarder	*CreateMultiPlane(u32 planes)
		{
			switch (planes)
			{
			case 2: return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<2>>>();
			case 3: return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<3>>>();
			case 4: return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<4>>>();
			default: break;
			}
			// The kernels keep a particle's planes in fixed arrays of 8.
			if (planes > kRibbonMaxPlaneCount)
			{
				static std::atomic<bool>	s_Noted(false);
				if (!s_Noted.exchange(true, std::memory_order_relaxed))
					QW_LOG_WARNING(Kernel::kLogClass, "Multi-plane ribbons draw at most %u planes: a plane count of %u is drawn as %u", kRibbonMaxPlaneCount, planes, kRibbonMaxPlaneCount);
			}
			return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>>(SDynamicPlaneCountAccessor(planes));
		}
	}

	void	CRibbonBillboarder::operator delete(void *ptr)
	{
		Mem::_RawFree(ptr, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	CRibbonBillboarder	*CreateRibbonBillboarder(u32 ribbonMode, u32 count)
	{
		switch (ribbonMode)
		{
		case RibbonMode_WideLinesQuad: return Mem::New<CRibbonBillboarder_WideLinesQuad>();
		case RibbonMode_WideLinesQuadAxis: return Mem::New<CRibbonBillboarder_WideLinesQuad_Axis>();
		case RibbonMode_WideLinesQuadAxisSide: return Mem::New<CRibbonBillboarder_WideLinesQuad_AxisSide>();
		case RibbonMode_MultiPlane: return CreateMultiPlane(count);
		default: return nullptr;		// tubes are not there yet
		}
	}
}
