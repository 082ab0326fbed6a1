// Statistics counted from many threads at once stay exact.
#include "hbo_test_classes.h"
#include "hbo_statistics.h"
#include "hbo_stub_serializer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Flarewisp;
using namespace QwHboTest;

TEST(StatisticsThreads, LoadsOnEightThreadsCountExactly)
{
	CStubLibraryScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::FileStatistics().Reset();
	const std::string	bytes = StubFile("CLinker 1 5 2\nCLinker 2 6 0\n");
	std::vector<std::thread>	threads;
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&bytes, t]
		{
			HBO::CContext	context;		// one context per thread: objects stay on their thread
			for (int i = 0; i < 100; ++i)
			{
				CConstMemoryStream	stream(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
				PBaseObjectFile	file = context.LoadFile(stream, CString::Format("fx/t%d_%d.qwfx", t, i));
				if (file != nullptr)
					file->Unload();
			}
		});
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(HBO::FileStatistics().Count(HBO::SFileStatistics::Count_LoadedFiles), 800u);
	EXPECT_EQ(HBO::FileStatistics().Count(HBO::SFileStatistics::Count_LoadedText), 800u);
}
