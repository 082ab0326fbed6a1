// Makes the allocator's system functions fail on demand while in scope. The
// functions forward to the C library otherwise, so blocks allocated before or
// after stay compatible. Out-of-memory reports are silenced. With a minimum
// size, only requests of at least that many raw bytes count and fail, so one
// large array can be refused while small allocations go on. Once() fails a
// single request (the one after `failAfter` successful ones) and lets every
// later one through, as a system short of memory for a moment does.
#pragma once

#include "kr_mem.h"

#include <cstdlib>

namespace Flarewisp
{
	class CScopedFailingAlloc
	{
	public:
		explicit CScopedFailingAlloc(u32 failAfter = 0, u64 minRawSize = 0)
		:	CScopedFailingAlloc(failAfter, minRawSize, false)
		{
		}
		static CScopedFailingAlloc	Once(u32 failAfter) { return CScopedFailingAlloc(failAfter, 0, true); }
		CScopedFailingAlloc(const CScopedFailingAlloc &) = delete;
		CScopedFailingAlloc	&operator=(const CScopedFailingAlloc &) = delete;
		~CScopedFailingAlloc() { Mem::ResetHooks(); }

		static u32	Failures() { return s_Failures; }

	private:
		CScopedFailingAlloc(u32 failAfter, u64 minRawSize, bool once)
		{
			s_Remaining = failAfter;
			s_MinRawSize = minRawSize;
			s_Once = once;
			s_Failures = 0;
			Mem::SHooks	hooks;
			hooks.m_OutOfMemory = &Silent;
			hooks.m_SysMalloc = &Malloc;
			hooks.m_SysRealloc = &Realloc;
			hooks.m_SysFree = &Free;
			Mem::InstallHooks(hooks);
		}

		static bool	Fail(u64 rawSize)
		{
			if (rawSize < s_MinRawSize || (s_Once && s_Failures != 0))
				return false;
			if (s_Remaining != 0)
			{
				--s_Remaining;
				return false;
			}
			++s_Failures;
			return true;
		}
		static void	*Malloc(u64 size, u32) { return Fail(size) ? nullptr : std::malloc(size); }
		static void	*Realloc(void *p, u64 size, u32) { return Fail(size) ? nullptr : std::realloc(p, size); }
		static void	Free(void *p, u32) { std::free(p); }
		static void	Silent(bool *, u64, u32, u32, u32, u64) {}

		static inline u32	s_Remaining = 0;	// successful calls left
		static inline u32	s_Failures = 0;
		static inline u64	s_MinRawSize = 0;
		static inline bool	s_Once = false;
	};
}
