// Shared pieces of the imaging tests: a fixture that boots the imaging
// library around each test (on top of the kernel the test main boots), and
// seeded random bytes.
#pragma once

#include "im_imaging.h"

#include <gtest/gtest.h>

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

	inline std::vector<Flarewisp::u8>	RandomBytes(size_t n, Flarewisp::u32 seed)
	{
		std::mt19937	rng(seed);
		std::vector<Flarewisp::u8>	b(n);
		for (Flarewisp::u8 &v : b)
			v = Flarewisp::u8(rng());
		return b;
	}
}
