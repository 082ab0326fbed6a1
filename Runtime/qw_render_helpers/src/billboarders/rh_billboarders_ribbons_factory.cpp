// The ribbon factory: one new object per call, from the kernel allocator with
// the object flag; and the release of every ribbon billboarder.
#include "rh_ribbon_billboarders.h"

#include "kr_mem.h"

namespace Flarewisp
{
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
		default: return nullptr;		// tubes and multi-planes are not there yet
		}
	}
}
