// Both handlers under eight threads at once: loads, unloads, forced
// reloads and change broadcasts of the same few files, with listeners that
// count the objects they are told about. Every load is handed back, the held
// objects end filled and the caches end empty.
#include "resource_files_test.h"

#include <atomic>
#include <thread>

using namespace QwResourceFilesTest;

namespace
{
	// Listeners run with no handler lock held, possibly while another
	// thread's reload of the same file swaps the data: they count, and leave
	// the data to be read once the reloads are over.
	struct SCounting
	{
		std::atomic<int>	m_Calls{ 0 };
		void	OnFont(CFontMetrics *m) { m_Calls += m != nullptr ? 1 : 0; }
		void	OnCache(CSimulationCache *c) { m_Calls += c != nullptr ? 1 : 0; }
	};
}

TEST_F(ResourceFilesTest, LoadsUnloadsAndBroadcastsFromEightThreads)
{
	CResourceHandlerFontMetrics		fonts(&m_FileSystem);
	CResourceHandlerSimulationCache	caches(&m_FileSystem);
	ASSERT_TRUE(fonts.Setup() && caches.Setup());
	const char	*fontFiles[] = { "a.qwfm", "b.qwfm" };
	const char	*cacheFiles[] = { "a.qwsc", "b.qwsc" };
	for (const char *f : fontFiles)
		Write(f, kSmallQwfm);
	for (const char *f : cacheFiles)
		Write(f, SmallQwsc());
	const u32	fontType = TResourceRouter<CFontMetrics>::ResourceTypeID();
	const u32	cacheType = TResourceRouter<CSimulationCache>::ResourceTypeID();

	// One holder keeps a listener on each file's object for the whole run.
	SCounting	listener;
	CMessageStream	messages;
	CFontMetrics		*heldFont = static_cast<CFontMetrics*>(fonts.Load(nullptr, fontType, CString("a.qwfm"), false, SResourceLoadControl(), messages));
	CSimulationCache	*heldCache = static_cast<CSimulationCache*>(caches.Load(nullptr, cacheType, CString("a.qwsc"), false, SResourceLoadControl(), messages));
	ASSERT_NE(heldFont, nullptr);
	ASSERT_NE(heldCache, nullptr);
	heldFont->m_OnReloaded.Add(CFontMetrics::CListenerChain::Make<SCounting, &SCounting::OnFont>(&listener));
	heldCache->m_OnReloaded.Add(CSimulationCache::CListenerChain::Make<SCounting, &SCounting::OnCache>(&listener));

	std::atomic<int>	failures{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 8; ++t)
	{
		threads.emplace_back([&, t]()
		{
			CMessageStream	local;
			for (u32 i = 0; i < 40; ++i)
			{
				const u32	k = (t + i) & 1;
				const SResourceLoadControl	control(i % 7 == 3, false);
				CFontMetrics		*f = static_cast<CFontMetrics*>(fonts.Load(nullptr, fontType, CString(fontFiles[k]), false, control, local));
				CSimulationCache	*c = static_cast<CSimulationCache*>(caches.Load(nullptr, cacheType, CString(cacheFiles[k]), false, control, local));
				if (f == nullptr || c == nullptr)
					++failures;
				if (i % 5 == t % 5)
				{
					fonts.BroadcastResourceChanged(CString(fontFiles[k]), 0);
					caches.BroadcastResourceChanged(CString(cacheFiles[k]), 0);
				}
				if (f != nullptr)
					fonts.Unload(nullptr, fontType, f);
				if (c != nullptr)
					caches.Unload(nullptr, cacheType, c);
			}
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(failures.load(), 0);
	EXPECT_GT(listener.m_Calls.load(), 0);
	EXPECT_EQ(heldFont->GetCharAdvance('A'), 0.5f);
	EXPECT_TRUE(heldCache->HasData());
	EXPECT_EQ(fonts.CachedCount(), 1u);
	EXPECT_EQ(caches.CachedCount(), 1u);
	heldFont->m_OnReloaded.Remove(CFontMetrics::CListenerChain::Make<SCounting, &SCounting::OnFont>(&listener));
	heldCache->m_OnReloaded.Remove(CSimulationCache::CListenerChain::Make<SCounting, &SCounting::OnCache>(&listener));
	fonts.Unload(nullptr, fontType, heldFont);
	caches.Unload(nullptr, cacheType, heldCache);
	EXPECT_EQ(fonts.CachedCount(), 0u);
	EXPECT_EQ(caches.CachedCount(), 0u);
}
