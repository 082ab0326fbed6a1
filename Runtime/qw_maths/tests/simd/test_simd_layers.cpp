// The SIMD layers against their scalar twin: a few fast-maths cores and the
// layer verbs on the scalar twin, SSE2 and (where the processor has it) AVX2
// must give the same bits on every lane, special values included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "kr_caps_cpu.h"
#include "simd_twin_kernels.h"

using namespace Flarewisp;

namespace
{
	// Specials first, then values over many magnitudes and both signs.
	void	MakeInputs(std::vector<float> &a, std::vector<float> &b)
	{
		const float	inf = std::numeric_limits<float>::infinity();
		const float	nan = std::numeric_limits<float>::quiet_NaN();
		const float	specials[] =
		{
			0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, inf, -inf, nan, -nan, 1e-40f, -1e-40f,
			3.1415927f, -1.5707964f, 0.7853982f, 8388608.0f, 2147483648.0f, -2147483648.0f, 2147483520.0f, 128.99998f,
			-126.99999f, 129.0f, -127.5f, 1e30f, -1e30f, 0.99999994f, 1.0000001f, 6.2831855f, 100.25f, -0.25f, 0.25f, 1.5f,
		};
		u64	state = 0x1234567u;
		auto	next = [&state]() { state = state * 6364136223846793005ull + 1442695040888963407ull; return u32(state >> 32); };
		for (float s : specials)
			for (float t : specials)
			{
				a.push_back(s);
				b.push_back(t);
			}
		for (u32 i = 0; i < 4096; ++i)
		{
			// Random bit patterns with the exponent drawn near 127: magnitudes 2^-16 to 2^16.
			const u32	bits = (next() & 0x807FFFFFu) | ((111u + next() % 33u) << 23);
			const u32	other = next();
			float		x, y;
			std::memcpy(&x, &bits, 4);
			std::memcpy(&y, &other, 4);
			a.push_back(x);
			b.push_back(i % 3 == 0 ? y : x * 0.75f - 1.0f);
		}
		while (a.size() % 8 != 0)
		{
			a.push_back(0.125f);
			b.push_back(-8.0f);
		}
	}

	void	ExpectSameBits(const std::vector<float> &want, const std::vector<float> &got, const std::vector<float> &a, const std::vector<float> &b, u32 kernel, const char *layer)
	{
		u32	mismatches = 0;
		for (size_t i = 0; i < want.size(); ++i)
		{
			// A NaN is a NaN: with two NaN operands of a commutative operation the
			// compiler may order them either way, and that picks the sign and payload.
			if (std::isnan(want[i]) && std::isnan(got[i]))
				continue;
			if (std::memcmp(&want[i], &got[i], 4) != 0 && ++mismatches <= 4)
				ADD_FAILURE() << SimdTwin::KernelName(kernel) << " on " << layer << ": input (" << a[i] << ", " << b[i]
							  << ") twin " << want[i] << " layer " << got[i];
		}
		EXPECT_EQ(mismatches, 0u) << SimdTwin::KernelName(kernel) << " on " << layer;
	}
}

TEST(SimdLayers, SSE2AndAVX2MatchTheScalarTwin)
{
	std::vector<float>	a, b;
	MakeInputs(a, b);
	const u32			count = u32(a.size());
	const CPU::CCaps	*caps = CPU::Caps();
	ASSERT_NE(caps, nullptr);
	const bool			avx2 = caps->HasFeature(CPU::Feature_AVX2);
	if (!avx2)
		std::printf("no AVX2 on this processor: the AVX2 layer is not checked\n");
	for (u32 kernel = 0; kernel < SimdTwin::Kernel_Count; ++kernel)
	{
		std::vector<float>	twin(count), sse(count), wide(count);
		SimdTwin::RunScalarTwin(kernel, a.data(), b.data(), twin.data(), count);
		SimdTwin::RunSSE2(kernel, a.data(), b.data(), sse.data(), count);
		ExpectSameBits(twin, sse, a, b, kernel, "SSE2");
		if (avx2)
		{
			SimdTwin::RunAVX2(kernel, a.data(), b.data(), wide.data(), count);
			ExpectSameBits(twin, wide, a, b, kernel, "AVX2");
		}
	}
}
