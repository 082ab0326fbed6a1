/*
 * Destroys a refcounted object, then frees its block, which is passed separately.
 */
#include "kr_refcounter.h"
#include "kr_mem.h"

namespace Flarewisp
{
	void	CRefCountedObjectBase::_DestroyAndFree(CRefCountedObjectBase *object, void *block)
	{
		object->~CRefCountedObjectBase();
		Mem::_RawFree(block, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}
}
