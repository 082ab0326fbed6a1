// A recording stand-in for the system functions under the default allocator,
// installed through the memory pre-init module like a host would. Each raw
// block gets a prefix of its own, so the fake can hand out blocks at a chosen
// offset modulo 16 and can move blocks on reallocation.
#pragma once

#include "kr_mem.h"
#include "kr_boot.h"

#include <atomic>

namespace Flarewisp
{
	struct SFakeSystem
	{
		std::atomic<u32>	m_Mallocs{0};
		std::atomic<u32>	m_Reallocs{0};
		std::atomic<u32>	m_Frees{0};
		std::atomic<u64>	m_LastRawSize{0};
		std::atomic<void*>	m_LastRawBlock{nullptr};	// returned by the last malloc/realloc
		std::atomic<void*>	m_LastReallocInput{nullptr};
		std::atomic<void*>	m_LastFreed{nullptr};
		u32					m_FailNext = 0;				// calls to fail from now on
		u32					m_Shift = 0;				// raw blocks are at m_Shift modulo 16
		bool				m_MoveOnRealloc = false;	// always move, alternating the shift

		// Installs the fake under the default allocator (the pre-init module's
		// Startup with m_SysMalloc/m_SysRealloc/m_SysFree set) and keeps the
		// config's other fields.
		static SFakeSystem	&Install(CQWKernelBase::Config config = CQWKernelBase::Config());
		// Back to the C library, no hooks.
		static void			Uninstall();
		static SFakeSystem	&Get();

		void	Reset();
	};
}
