/*
 * Checks the list of monitor sources that the kernel modules publish while the kernel is up. One
 * test compares a snapshot of the list with the expected names, states, weights and log classes;
 * the other shuts the kernel down and restores it, to see the list emptied and filled again.
 */
#include "kr_perf_monitor_source.h"
#include "kr_profiler.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Flarewisp;

namespace
{
	struct SSourceInfo
	{
		bool		m_State;
		float		m_Weight;
		std::string	m_LogClass;
	};

	// The map is keyed by short name, so two sources with the same name would collapse into one
	// entry. The strings are copied, so the snapshot does not depend on the sources staying alive.
	std::map<std::string, SSourceInfo>	_KernelSources()
	{
		std::map<std::string, SSourceInfo>	found;
		for (u32 i = 0; i < Profiler::MonitorSourceCount(); ++i)
		{
			const CPerfFlagsMonitorSource	*source = Profiler::MonitorSourceAt(i);
			found[source->ShortName()] = SSourceInfo{ source->State(), source->Weight(), source->LogClass() };
		}
		return found;
	}
}

TEST(MonitorSources, KernelModulesListTheirFeaturesWhileUp)
{
	const std::map<std::string, SSourceInfo>	found = _KernelSources();
	const struct { const char *m_Name; bool m_State; float m_Weight; const char *m_LogClass; }	expected[] =
	{
		{ "Local profiling", false, 1.0f, "Kernel|Mem" },
		{ "Local debugging", true, 8.0f, "Kernel|Mem" },
		{ "Callstack tracing", false, 20.0f, "Kernel|Mem" },
		{ "Allocation source logging", false, 10.0f, "Kernel|Mem" },
		{ "Checked iterators", false, 5.0f, "Kernel|Containers" },
		{ "Memory monitoring", false, 0.5f, "Kernel|Containers" },
		{ "Refpointers uber debug", false, 5.0f, "Kernel|Containers" },
		{ "Asserts", false, 5.0f, "Kernel|Asserts" },
	};
	// Equal sizes together with the lookups below rule out extra sources as well as absent ones.
	EXPECT_EQ(found.size(), QW_ARRAY_COUNT(expected));
	for (const auto &e : expected)
	{
		const auto	it = found.find(e.m_Name);
		ASSERT_NE(it, found.end()) << e.m_Name;
		EXPECT_EQ(it->second.m_State, e.m_State) << e.m_Name;
		EXPECT_EQ(it->second.m_Weight, e.m_Weight) << e.m_Name;
		EXPECT_EQ(it->second.m_LogClass, e.m_LogClass) << e.m_Name;
	}
	const CPerfFlagsMonitorSource	*first = Profiler::MonitorSourceAt(0);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->Query(), 0u);
	EXPECT_EQ(first->NotState(), !first->State());
	EXPECT_FALSE(first->Description().Empty());
	// The count is the first index past the end and must give null.
	EXPECT_EQ(Profiler::MonitorSourceAt(Profiler::MonitorSourceCount()), nullptr);
}

TEST(MonitorSources, ShutdownUnlistsThemAndABootListsThemOnce)
{
	ASSERT_TRUE(Kernel::Shutdown());
	EXPECT_EQ(Profiler::MonitorSourceCount(), 0u);
	// The kernel is brought back here because other tests in the same process need it running.
	ASSERT_TRUE(QwTest::RestoreKernel());
	EXPECT_EQ(_KernelSources().size(), 8u);
	// The map size counts distinct names and this counts list entries; both being 8 means that
	// nothing was listed twice.
	EXPECT_EQ(Profiler::MonitorSourceCount(), 8u);
}
