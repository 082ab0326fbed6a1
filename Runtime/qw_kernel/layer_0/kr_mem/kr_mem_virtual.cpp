// Page-level virtual memory and the calling thread's stack bounds.
#include "kr_mem.h"
#include "kr_assert.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Flarewisp
{
	namespace
	{
		// Probed by the pre-init module at boot, cleared at its shutdown.
		u32		g_PageSize = 0;
		// A mask of PageCap_ bits; zero means that no probe has run since boot or since the last
		// clear.
		u32		g_PageCaps = 0;

		int		ToProtection(u32 access)
		{
			// Bit 0 asks for read, bit 1 for write and bit 2 for execute; higher bits are dropped.
			// Execute alone (4) is given read access as well, so it maps to the same protection as
			// 5.
			switch (access & 7u)
			{
			case 0:	return PROT_NONE;
			case 1:	return PROT_READ;
			case 2:	return PROT_WRITE;
			case 3:	return PROT_READ | PROT_WRITE;
			case 4:
			case 5:	return PROT_READ | PROT_EXEC;
			case 6:	return PROT_WRITE | PROT_EXEC;
			default: return PROT_READ | PROT_WRITE | PROT_EXEC;
			}
		}

		// Yields the calling thread's stack as the half-open range from low up to high. On failure
		// neither output is written, so callers must test the result or preset both.
		bool	StackBounds(ureg &low, ureg &high)
		{
			pthread_attr_t	attr;
			if (pthread_getattr_np(pthread_self(), &attr) != 0)
				return false;
			void	*addr = nullptr;
			size_t	size = 0;
			// The result is kept so that the attribute object is destroyed on the failure path
			// too.
			const bool	ok = pthread_attr_getstack(&attr, &addr, &size) == 0;
			pthread_attr_destroy(&attr);
			if (!ok)
				return false;
			low = reinterpret_cast<ureg>(addr);
			high = low + size;
			return true;
		}

		// Kept out of line so that it has a frame of its own; the address returned is that
		// frame's, not the caller's.
		QW_NOINLINE ureg	CurrentPosition()
		{
			return reinterpret_cast<ureg>(__builtin_frame_address(0));
		}
	}

	void	Mem::ProbePages()
	{
		const long	pageSize = sysconf(_SC_PAGESIZE);
		g_PageSize = pageSize > 0 ? u32(pageSize) : 4096u;
		g_PageCaps = PageCap_Read | PageCap_Write;
		// Whether a written page may later become executable depends on system policy, so it is
		// tried on a scratch page. If the mapping or the protection change fails, the capability
		// bit stays clear.
		void	*page = mmap(nullptr, g_PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (page != MAP_FAILED)
		{
			if (mprotect(page, g_PageSize, PROT_READ | PROT_EXEC) == 0)
				g_PageCaps |= PageCap_ExecuteAfterProtect;
			munmap(page, g_PageSize);
		}
	}

	void	Mem::ClearPageInfo()
	{
		g_PageSize = 0;
		g_PageCaps = 0;
	}

	u32		Mem::PageSize() { return g_PageSize; }
	u32		Mem::PageCaps() { return g_PageCaps; }
	u32		Mem::LargePageSize() { return 0; }

	void	*Mem::VirtualAlloc(u32 size, EAccessRights access, ELocation location, void **outPhysicalPtr)
	{
		if (outPhysicalPtr == nullptr)
		{
			// The flag is static and so shared by all calls; once it is set the handler is
			// skipped. A null outPhysicalPtr does not stop the allocation.
			static bool	s_Ignored = false;
			if (!s_Ignored &&
				Assert::HandleSite(&s_Ignored, "Runtime/qw_kernel/layer_0/kr_mem/mem_virtual_unix",
								   "void* Flarewisp::Mem::VirtualAlloc(Flarewisp::u32, EAccessRights, ELocation, void**)",
								   46, "outPhysicalPtr != null", "outPhysicalPtr != null", "outPhysicalPtr != null"))
				QW_DEBUG_BREAK();
		}
		else
			*outPhysicalPtr = nullptr;
		// The output was already nulled above, so this exit and a failed mapping both leave it
		// null. On success it receives the same address as the return value.
		if (size == 0)
			return nullptr;
		void	*block = mmap(nullptr, size, ToProtection(access), MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (block == MAP_FAILED)
			return nullptr;
		if (outPhysicalPtr != nullptr)
			*outPhysicalPtr = block;
		return block;
	}

	bool	Mem::VirtualProtect(void *block, u32 size, EAccessRights access)
	{
		// mprotect requires a block address on a page boundary.
		return block != nullptr && mprotect(block, size, ToProtection(access)) == 0;
	}

	void	Mem::VirtualFree(void *block, u32 size)
	{
		// The size is not remembered anywhere, so the caller has to pass the one it allocated
		// with.
		if (block != nullptr && size != 0)
			munmap(block, size);
	}

	//----------------------------------------------------------------------------

	bool	Mem::IsInThreadStack(const void *address)
	{
		ureg	low, high;
		const ureg	a = reinterpret_cast<ureg>(address);
		return StackBounds(low, high) && a >= low && a < high;
	}

	ureg	Mem::ThreadStackBounds(ureg *outLow, ureg *outHigh)
	{
		// Preset to zero because StackBounds leaves them alone on failure; the caller then sees 0
		// for both bounds and for the return value.
		ureg	low = 0, high = 0;
		StackBounds(low, high);
		if (outLow != nullptr)
			*outLow = low;
		if (outHigh != nullptr)
			*outHigh = high;
		return high;
	}

	ureg	Mem::StackUsedBytes(const void *address)
	{
		ureg	low, high;
		// Null means the current position. The stack grows downwards, so used bytes are counted
		// from high: with bounds 0x1000 and 0x9000, address 0x8000 gives 0x1000 used here and
		// 0x7000 from StackFreeBytes.
		const ureg	a = address != nullptr ? reinterpret_cast<ureg>(address) : CurrentPosition();
		// Zero also stands for unknown bounds or an address outside this thread's stack, so it
		// does not prove that the stack is empty.
		if (!StackBounds(low, high) || a < low || a >= high)
			return 0;
		return high - a;
	}

	ureg	Mem::StackFreeBytes(const void *address)
	{
		ureg	low, high;
		const ureg	a = address != nullptr ? reinterpret_cast<ureg>(address) : CurrentPosition();
		if (!StackBounds(low, high) || a < low || a >= high)
			return 0;
		return a - low;
	}
}
