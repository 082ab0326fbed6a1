// Statistics counted from many threads at once stay exact, and so does a file
// whose holes (left by removals) readers on many threads close at once.
#include "hbo_test_classes.h"
#include "hbo_statistics.h"
#include "hbo_stub_serializer.h"

#include <gtest/gtest.h>

#include <atomic>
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

TEST(ObjectFileThreads, ReadersOnEightThreadsCloseTheHolesOnce)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "fx/holes.qwfx");
	std::vector<PBaseObject>	objects;
	for (u32 i = 0; i < 2000; ++i)
		objects.push_back(HBO::CContext::NewObjectFromHandler(CTestB::m_Handler, nullptr, file.Get(), 1 + i));
	for (u32 i = 0; i < 2000; i += 2)
		ASSERT_TRUE(file->RemoveObject(objects[i].Get()));
	std::atomic<u32>	ready{ 0 }, wrong{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 8; ++t)
		threads.emplace_back([&, t]
		{
			++ready;
			while (ready.load() < 8)
				std::this_thread::yield();
			const CBaseObjectFile	&f = *file;
			// The threads start with different readers: each one closes holes.
			const u32	k = t * 97 % 1000, uid = 2 + 2 * k;
			const bool	ok = t % 3 == 0 ? f.ObjectCount() == 1000 : t % 3 == 1 ? f.IndexOfUID(uid) == k : f.FindObjectByUID(uid)->UID() == uid;
			if (!ok || f.ObjectCount() != 1000)
				++wrong;
			for (u32 i = 0; i < 1000; ++i)
				if (f.Objects()[i]->UID() != 2 + 2 * i || f.IndexOfUID(2 + 2 * i) != i)
					++wrong;
		});
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(wrong.load(), 0u);
	file->Unload();
}
