// The float members give the same bits whatever instruction set the caller is
// compiled for: the AVX2+FMA unit must match this baseline unit exactly,
// which fails if a multiply-add is ever contracted into a fused one.
#include <gtest/gtest.h>

#include <vector>

#include "vector_exactness.h"
#include "vector_exactness_body.inl"

Flarewisp::u32 VectorExactness::RunBaseline(Flarewisp::u32 *results)
{
	return Compute(results);
}

TEST(VectorExactness, Avx2FmaBuildGivesBaselineBits)
{
	if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
		GTEST_SKIP() << "the processor has no AVX2 and FMA";
	std::vector<Flarewisp::u32> baseline(VectorExactness::kMaxResults), avx(VectorExactness::kMaxResults);
	const Flarewisp::u32 count = VectorExactness::RunBaseline(baseline.data());
	ASSERT_EQ(VectorExactness::RunAvx2Fma(avx.data()), count);
	ASSERT_GT(count, 10000u);
	ASSERT_LT(count, VectorExactness::kMaxResults);
	for (Flarewisp::u32 i = 0; i < count; ++i)
		ASSERT_EQ(avx[i], baseline[i]) << "result word " << i;
}
