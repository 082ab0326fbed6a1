// Shared pieces of the imaging tests: a fixture that boots the imaging
// library around each test (on top of the kernel the test main boots), an
// allocator that fails while in scope, and seeded random bytes.
#pragma once

#include "im_imaging.h"

#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace QwImagingTest
{
	class CImagingFixture : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(Flarewisp::CQWImaging::Startup(Flarewisp::CQWImagingBase::Config())); }
		void	TearDown() override { Flarewisp::CQWImaging::Shutdown(); }
	};

	// Makes the allocator's system functions fail while in scope; frees still
	// reach the C library, so blocks made before or after stay compatible.
	class CScopedNoMemory
	{
	public:
		CScopedNoMemory()
		{
			Flarewisp::Mem::SHooks	hooks;
			hooks.m_OutOfMemory = [](bool *, Flarewisp::u64, Flarewisp::u32, Flarewisp::u32, Flarewisp::u32, Flarewisp::u64) {};
			hooks.m_SysMalloc = [](Flarewisp::u64, Flarewisp::u32) -> void * { return nullptr; };
			hooks.m_SysRealloc = [](void *, Flarewisp::u64, Flarewisp::u32) -> void * { return nullptr; };
			hooks.m_SysFree = [](void *p, Flarewisp::u32) { std::free(p); };
			Flarewisp::Mem::InstallHooks(hooks);
		}
		~CScopedNoMemory() { Flarewisp::Mem::ResetHooks(); }
	};

	inline std::vector<Flarewisp::u8>	RandomBytes(size_t n, Flarewisp::u32 seed)
	{
		std::mt19937	rng(seed);
		std::vector<Flarewisp::u8>	b(n);
		for (Flarewisp::u8 &v : b)
			v = Flarewisp::u8(rng());
		return b;
	}
}
