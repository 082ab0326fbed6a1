// Dispatch tables follow the capabilities: filled when registered or when
// "Kernel|CapsCpu" starts, refilled on every notified SetEnabledFeatures,
// back on the baseline (null capabilities) when the module stops, and
// forgotten once destroyed.
#include "qw_test_env.h"
#include "kr_cpu_dispatch.h"
#include "kr_kernel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::CPU;

namespace
{
	struct SSelection
	{
		// Kept apart from the mask, because a real record with no enabled features would also give
		// 0.
		bool	m_Baseline;
		u64		m_Enabled;
	};
	std::vector<SSelection>	g_Selections;

	void	_Select(const CCaps *caps)
	{
		// One entry per call, so the vector's size counts the refills and its last entry shows
		// what the latest one saw.
		g_Selections.push_back({ caps == nullptr, caps != nullptr ? caps->m_EnabledFeatures : 0 });
	}
}

TEST(CpuDispatch, TablesFollowTheCapabilities)
{
	CCaps	*caps = MutableCaps();
	ASSERT_NE(caps, nullptr);
	const u64	saved = caps->m_EnabledFeatures;
	// On a processor with neither bit, narrowed equals saved; the notified call below must still
	// add an entry.
	const u64	narrowed = saved & ~(FeatureBit(Feature_AVX2_Gather) | FeatureBit(Feature_AVX_Path));
	// The list is global, so entries from an earlier run in the same process would shift every
	// index below.
	g_Selections.clear();
	{
		CDispatchTable	table(&_Select);
		ASSERT_EQ(g_Selections.size(), 1u) << "registered while the kernel runs: filled at once";
		EXPECT_FALSE(g_Selections[0].m_Baseline);
		EXPECT_EQ(g_Selections[0].m_Enabled, saved);

		caps->SetEnabledFeatures(narrowed);
		ASSERT_EQ(g_Selections.size(), 2u);
		EXPECT_EQ(g_Selections[1].m_Enabled, narrowed);
		caps->SetEnabledFeatures(saved, false);
		EXPECT_EQ(g_Selections.size(), 2u) << "an unnotified change reaches nobody";
		caps->SetEnabledFeatures(saved);
		ASSERT_EQ(g_Selections.size(), 3u);
		EXPECT_EQ(g_Selections[2].m_Enabled, saved);

		ASSERT_TRUE(Kernel::Shutdown());
		ASSERT_EQ(g_Selections.size(), 4u);
		EXPECT_TRUE(g_Selections[3].m_Baseline) << "no variant outlives the record it was chosen from";
		ASSERT_TRUE(QwTest::RestoreKernel());
		ASSERT_EQ(g_Selections.size(), 5u) << "the boot fills every registered table";
		EXPECT_FALSE(g_Selections[4].m_Baseline);
		// The pointer taken before the shutdown must not be used after the reboot, so the record
		// is fetched again.
		caps = MutableCaps();
		ASSERT_NE(caps, nullptr);
		EXPECT_EQ(g_Selections[4].m_Enabled, caps->m_EnabledFeatures);

		// An explicit refresh calls the selector even though the mask has not changed.
		table.Refresh();
		EXPECT_EQ(g_Selections.size(), 6u);
	}
	caps->SetEnabledFeatures(narrowed);
	caps->SetEnabledFeatures(caps->m_DetectedFeatures);
	EXPECT_EQ(g_Selections.size(), 6u) << "a destroyed table is no longer called";
	// Puts back the mask found at the start, for the tests that follow.
	caps->SetEnabledFeatures(saved);
}
