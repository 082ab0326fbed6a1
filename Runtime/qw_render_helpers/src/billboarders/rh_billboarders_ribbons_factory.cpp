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
		// The kernels keep a particle's planes or ring in fixed arrays: a count
		// outside them is drawn at the nearest one it has, noted once per family.
		void	NoteClampedCount(std::atomic<bool> &noted, const char *family, u32 low, u32 high, const char *what, u32 count, u32 drawn)
		{
			if (!noted.exchange(true, std::memory_order_relaxed))
				QW_LOG_WARNING(Kernel::kLogClass, "%s ribbons draw %u to %u %ss: a %s count of %u is drawn as %u", family, low, high, what, what, count, drawn);
		}

		CRibbonBillboarder	*CreateMultiPlane(u32 planes)
		{
			switch (planes)
			{
			case 2: return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<2>>>();
			case 3: return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<3>>>();
			case 4: return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<4>>>();
			default: break;
			}
			const SDynamicPlaneCountAccessor	accessor(planes);
			if (accessor.Count() != planes)
			{
				static std::atomic<bool>	s_Noted(false);
				NoteClampedCount(s_Noted, "Multi-plane", 0, kRibbonMaxPlaneCount, "plane", planes, accessor.Count());
			}
			return Mem::New<CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>>(accessor);
		}

		CRibbonBillboarder	*CreateTube(u32 segments)
		{
			switch (segments)
			{
			case 3: return Mem::New<CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<3>>>();
			case 4: return Mem::New<CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<4>>>();
			case 5: return Mem::New<CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<5>>>();
			case 6: return Mem::New<CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<6>>>();
			case 7: return Mem::New<CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<7>>>();
			case 8: return Mem::New<CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<8>>>();
			default: break;
			}
			// No segment would leave a ring undefined; above 16 the quad-centre
			// blocks and the index sort's four bits of quad index run out.
			const SDynamicSegmentCountAccessor	accessor(segments);
			if (accessor.Count() != segments)
			{
				static std::atomic<bool>	s_Noted(false);
				NoteClampedCount(s_Noted, "Tube", kRibbonMinSegmentCount, kRibbonMaxSegmentCount, "segment", segments, accessor.Count());
			}
			return Mem::New<CRibbonBillboarder_Tube_Axis<SDynamicSegmentCountAccessor>>(accessor);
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
		case RibbonMode_Tube: return CreateTube(count);
		case RibbonMode_MultiPlane: return CreateMultiPlane(count);
		default: return nullptr;
		}
	}
}
