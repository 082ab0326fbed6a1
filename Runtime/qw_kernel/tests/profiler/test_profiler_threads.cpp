#include "qw_test_env.h"
#include "kr_profiler.h"
#include "kr_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Profiler;

namespace
{
	const SNodeDescriptor	g_Outer = SNodeDescriptor::MakeFromName("Outer", __FILE__, 0);
	const SNodeDescriptor	g_Inner = SNodeDescriptor::MakeFromName("Inner", __FILE__, 0);
}

// Several threads record nested scopes and memory while this thread resets
// frames and builds reports. A reset can fall inside an open scope, so an
// inner scope may start a fresh record at depth 0; depths never exceed two.
TEST(ProfilerThreadsTest, RecordingWhileFramesReset)
{
	CProfiler	*profiler = Instance();
	ASSERT_NE(profiler, nullptr);
	profiler->SetEnabled(true);

	constexpr u32	kThreads = 4;
	std::atomic<bool>	stop{ false };
	std::atomic<u32>	frameNumber{ 0 };
	std::atomic<u32>	ready{ 0 };
	std::vector<u32>	slots(kThreads, kInvalidIndex);
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t]
		{
			slots[t] = CCurrentThread::RegisterUserThread().Value();
			ready.fetch_add(1);
			// A bounded burst per frame keeps memory flat; the burst starts as soon
			// as the frame changes, so it overlaps the reset and the report.
			while (!stop.load(std::memory_order_relaxed))
			{
				const u32	frame = frameNumber.load();
				for (u32 n = 0; n < 64; ++n)
				{
					CScopedProfile	outer(&g_Outer);
					for (u32 i = 0; i < 4; ++i)
					{
						CScopedProfile	inner(&g_Inner);
						ReportMemory(128);
						ReportMemory(-64);
					}
				}
				while (frameNumber.load() == frame && !stop.load(std::memory_order_relaxed))
					std::this_thread::yield();
			}
			CCurrentThread::UnregisterUserThread();
		});
	}
	while (ready.load() != kThreads)
		std::this_thread::yield();

	// Checks collect into `failures` so that the workers are always joined.
	u32			recordsSeen = 0;
	std::string	failures;
	for (u32 frame = 0; frame < 200 && failures.empty(); ++frame)
	{
		profiler->FrameReset();
		frameNumber.fetch_add(1);
		CProfilerReport	report;
		if (!profiler->BuildReport(&report))
			failures += "report failed; ";
		for (u32 s = 0; s < kThreads && failures.empty(); ++s)
		{
			const CProfilerReport::SThread	&thread = report.Thread(slots[s]);
			if (thread.m_LevelCount > 2)
				failures += "thread " + std::to_string(s) + " has " + std::to_string(thread.m_LevelCount) + " levels; ";
			for (u32 l = 0; l < thread.m_LevelCount && l < 2; ++l)
			{
				const CProfilerReport::SReportLevel	&level = report.Level(thread, l);
				for (u32 i = 0; i < level.m_Count; ++i)
				{
					const SScopeRecord	&r = report.Record(level, i);
					const char	*name = r.m_Node != nullptr ? r.m_Node->m_Name : "null";
					// A recorder's own allocation is a scope too, and so is the wait
					// on a lock it finds taken: when a reset swapped the tables
					// meanwhile, either lands in the fresh record.
					const bool	allocation = strncmp(name, "Mem::", 5) == 0 || strncmp(name, "lock::", 6) == 0;
					if (!allocation && ((r.m_Node != &g_Outer && r.m_Node != &g_Inner) || (l == 1 && r.m_Node != &g_Inner)))
						failures += "level " + std::to_string(l) + " holds " + name + "; ";
					++recordsSeen;
				}
			}
		}
	}
	stop.store(true);
	for (std::thread &t : threads)
		t.join();
	profiler->SetEnabled(false);
	profiler->FrameReset();
	profiler->FrameReset();
	EXPECT_EQ(failures, "");
	EXPECT_GT(recordsSeen, 0u);
}
