/*
 * Supplies malloc, realloc and free functions that count calls, record arguments, fail on request
 * and place blocks at a chosen offset. Install clears the one shared state and hands the functions
 * to the pre-init module's Startup; tests then steer and read that state between allocator calls.
 * Blocks made here are kept in a locked set and carry their base address and size in front, which
 * freeing and moving them relies on.
 */
#include "mem_fake_system.h"
#include "kr_kernel_modules.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace Flarewisp
{
	namespace
	{
		SFakeSystem	g_Fake;

		// Blocks the fake handed out: anything else reaching it was allocated by
		// the C library before the fake was installed, and goes back there.
		std::mutex					g_BlocksLock;
		std::unordered_set<void*>	g_Blocks;

		bool	Forget(void *raw)
		{
			std::lock_guard<std::mutex>	lock(g_BlocksLock);
			return g_Blocks.erase(raw) != 0;
		}
		void	Remember(void *raw)
		{
			std::lock_guard<std::mutex>	lock(g_BlocksLock);
			g_Blocks.insert(raw);
		}

		struct SPrefix
		{
			void	*m_Base;
			u64		m_Size;
		};

		void	*FakeBlock(u64 size, u32 shift)
		{
			// aligned_alloc wants a multiple of 16: 100 bytes become 176. The extra 64 cover the
			// 32 bytes in front and a shift of up to 15.
			u8	*base = static_cast<u8*>(std::aligned_alloc(16, (size + 64 + 15) & ~u64(15)));
			if (base == nullptr)
				return nullptr;
			u8	*raw = base + 32 + shift;
			SPrefix	prefix = { base, size };
			// Copied bytewise because an odd shift leaves the prefix unaligned.
			std::memcpy(raw - sizeof(SPrefix), &prefix, sizeof(prefix));
			Remember(raw);
			return raw;
		}

		SPrefix	PrefixOf(void *raw)
		{
			SPrefix	prefix;
			std::memcpy(&prefix, static_cast<u8*>(raw) - sizeof(SPrefix), sizeof(prefix));
			return prefix;
		}

		bool	ShouldFail()
		{
			if (g_Fake.m_FailNext == 0)
				return false;
			--g_Fake.m_FailNext;
			return true;
		}

		void	*FakeMalloc(u64 size, u32)
		{
			++g_Fake.m_Mallocs;
			g_Fake.m_LastRawSize = size;
			if (ShouldFail())
				return nullptr;
			void	*block = FakeBlock(size, g_Fake.m_Shift);
			g_Fake.m_LastRawBlock = block;
			return block;
		}

		void	FakeFree(void *raw, u32)
		{
			++g_Fake.m_Frees;
			g_Fake.m_LastFreed = raw;
			if (raw == nullptr)
				return;
			// Forgotten before it is freed, or another thread could receive the same address and
			// have its new entry erased.
			if (Forget(raw))
				std::free(PrefixOf(raw).m_Base);
			else
				std::free(raw);
		}

		void	*FakeRealloc(void *raw, u64 size, u32)
		{
			++g_Fake.m_Reallocs;
			g_Fake.m_LastRawSize = size;
			g_Fake.m_LastReallocInput = raw;
			if (ShouldFail())
				return nullptr;
			if (raw != nullptr && !Forget(raw))
				return std::realloc(raw, size);
			if (g_Fake.m_MoveOnRealloc)
				g_Fake.m_Shift = (g_Fake.m_Shift + 8) & 15;
			void	*block = FakeBlock(size, g_Fake.m_Shift);
			if (block == nullptr)
			{
				// A failed realloc leaves the old block valid, so it must be known again for its
				// later release.
				if (raw != nullptr)
					Remember(raw);
				return nullptr;
			}
			if (raw != nullptr)
			{
				const SPrefix	old = PrefixOf(raw);
				std::memcpy(block, raw, old.m_Size < size ? old.m_Size : size);
				std::free(old.m_Base);
			}
			g_Fake.m_LastRawBlock = block;
			return block;
		}
	}

	void	SFakeSystem::Reset()
	{
		m_Mallocs = 0;
		m_Reallocs = 0;
		m_Frees = 0;
		m_LastRawSize = 0;
		m_LastRawBlock = nullptr;
		m_LastReallocInput = nullptr;
		m_LastFreed = nullptr;
		m_FailNext = 0;
		m_Shift = 0;
		m_MoveOnRealloc = false;
	}

	SFakeSystem	&SFakeSystem::Get() { return g_Fake; }

	SFakeSystem	&SFakeSystem::Install(CQWKernelBase::Config config)
	{
		g_Fake.Reset();
		config.m_SysMalloc = &FakeMalloc;
		config.m_SysRealloc = &FakeRealloc;
		config.m_SysFree = &FakeFree;
		Kernel::MemPreInitModule().Startup(config);
		return g_Fake;
	}

	void	SFakeSystem::Uninstall()
	{
		Mem::ResetHooks();
		g_Fake.Reset();
	}
}
