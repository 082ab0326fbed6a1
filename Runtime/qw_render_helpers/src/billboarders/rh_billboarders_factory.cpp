// The billboard factory: one new object per call, from the kernel allocator
// with the object flag.
#include "rh_billboarders_billboards.h"

#include <new>

#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		template<typename T>
		CBillboarder	*Create()
		{
			// The alignment request is never below 8: a type aligned to 4 asks for 8, one aligned
			// to 16 keeps 16.
			void	*mem = Mem::_RawAlloc(sizeof(T), alignof(T) < 8 ? 8 : u32(alignof(T)), Mem::Alloc_Default, Mem::AllocFlag_Object);
			// Placement new must not be given a null pointer, so a failed allocation returns null
			// before any constructor runs.
			return mem != nullptr ? new (mem) T() : nullptr;
		}
	}

	// Null means either an unknown mode or a failed allocation, and the caller cannot tell which.
	CBillboarder	*CreateBillboarder(u32 billboardMode)
	{
		switch (billboardMode)
		{
		case BillboardMode_ScreenAlignedQuad: return Create<CScreenBillboarderQuad>();
		case BillboardMode_ViewAlignedQuad: return Create<CViewBillboarderQuad>();
		case BillboardMode_AxialQuad: return Create<CAxialBillboarderQuad>();
		case BillboardMode_AxialSpheroid: return Create<CAxialBillboarderSpheroidal>();
		case BillboardMode_AxialCapsule: return Create<CAxialBillboarderCapsule>();
		case BillboardMode_PlanarQuad: return Create<CPlanarBillboarderQuad>();
		default: return nullptr;
		}
	}
}
