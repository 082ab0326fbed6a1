// Luminance expansion in place: four per step on aligned arrays, one at a
// time (reported) otherwise, bits copied exactly.
#include "im_sampler_test_util.h"
#include "im_test_env.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Flarewisp;
using namespace QwSamplerTest;

namespace
{
	class SamplerExpand : public QwImagingTest::CImagingFixture {};

	const char	*kExpandKey = "[l.81] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_expand";
}

TEST_F(SamplerExpand, WidensEveryCountOnAlignedAndMisalignedArrays)
{
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	for (u32 offset : { 0u, 8u })
	{
		// Counts 0 to 17 take in the empty call, whole steps of four and each remainder of one to
		// three.
		for (u32 count = 0; count <= 17; ++count)
		{
			TAligned<CFloat4>	a(count, offset);
			// Input and output share this memory: float i sits at byte 4 * i, its result at byte
			// 16 * i. Writing a[1] covers f[4] to f[7], so they must have been read by then.
			float	*f = reinterpret_cast<float*>(a.Data());
			for (u32 i = 0; i < count; ++i)
				f[i] = float(i) + 0.5f;
			ExpandLuminanceSamples(a.Data(), count);
			for (u32 i = 0; i < count; ++i)
				EXPECT_EQ(CFloat4(float(i) + 0.5f, float(i) + 0.5f, float(i) + 0.5f, 1.0f), a[i]) << count << " " << i;
			EXPECT_TRUE(a.GuardIntact());
		}
		EXPECT_EQ(offset != 0, HasSlowKey(kExpandKey));
	}
	EXPECT_EQ(1u, SlowEntries().size());
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
}

TEST_F(SamplerExpand, CopiesNegativeZeroAndNaNBitExactly)
{
	// Negative zero, a quiet and a signalling NaN, one, and the smallest denormal: values that
	// arithmetic might alter where a copy does not.
	const u32	bits[5] = { 0x80000000u, 0x7FC12345u, 0xFF800001u, 0x3F800000u, 0x00000001u };
	for (u32 offset : { 0u, 8u })
	{
		TAligned<CFloat4>	a(5, offset);
		memcpy(static_cast<void*>(a.Data()), bits, sizeof(bits));
		ExpandLuminanceSamples(a.Data(), 5);
		for (u32 i = 0; i < 5; ++i)
		{
			u32	got[4];
			memcpy(got, &a[i], 16);
			EXPECT_EQ(bits[i], got[0]);
			EXPECT_EQ(bits[i], got[1]);
			EXPECT_EQ(bits[i], got[2]);
			EXPECT_EQ(0x3F800000u, got[3]);
		}
	}
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
}
