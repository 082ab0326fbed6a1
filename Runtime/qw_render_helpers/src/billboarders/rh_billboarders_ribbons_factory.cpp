// The ribbon factory: one new object per call, from the kernel allocator with
// the object flag; and the release of every ribbon billboarder.
#include "rh_ribbon_billboarders.h"

#include <new>

#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		template<typename T>
		CRibbonBillboarder	*Create()
		{
			void	*mem = Mem::_RawAlloc(sizeof(T), alignof(T) < 8 ? 8 : u32(alignof(T)), Mem::Alloc_Default, Mem::AllocFlag_Object);
			return mem != nullptr ? new (mem) T() : nullptr;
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
		case RibbonMode_WideLinesQuad: return Create<CRibbonBillboarder_WideLinesQuad>();
		case RibbonMode_WideLinesQuadAxis: return Create<CRibbonBillboarder_WideLinesQuad_Axis>();
		case RibbonMode_WideLinesQuadAxisSide: return Create<CRibbonBillboarder_WideLinesQuad_AxisSide>();
		default: return nullptr;		// tubes and multi-planes are not there yet
		}
	}
}
