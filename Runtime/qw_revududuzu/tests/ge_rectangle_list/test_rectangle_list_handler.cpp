// The atlas resource handler: the cache and its use counts, failed loads kept
// or not, reloads in place with their listeners, change broadcasts, the
// module's registration, and reload listeners that take their own locks while
// other threads load.
#include "ge_rectangle_list.h"
#include "ge_revududuzu.h"
#include "kr_file_controller.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

using namespace Flarewisp;

namespace
{
	// Each test gets its own directory, file system and handler, so cached entries and use counts
	// cannot leak from one test into the next.
	class CAtlasFiles : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// mkdtemp writes the final name over the X characters, so the pattern must be a
			// writable array and not a pointer to a literal.
			char	pattern[] = "/tmp/qw_ge_atlas_XXXXXX";
			ASSERT_NE(mkdtemp(pattern), nullptr);
			m_Root = pattern;
			m_Pack = m_FileSystem.MountPack(CString(m_Root.c_str()), CString(), false);
			ASSERT_NE(m_Pack, nullptr);
			ASSERT_TRUE(m_Handler.Setup());
		}

		void	TearDown() override
		{
			// The fixture's own pack reference goes first, then the mounts, and the directory is
			// deleted only once nothing is mounted on it.
			m_Pack = nullptr;
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
		}

		void	Write(const char *name, const std::string &text)
		{
			// Opening with "wb" truncates, so a shorter text leaves no tail of the old one, and
			// closing the file flushes it before the handler reads it.
			FILE	*f = fopen((m_Root + "/" + name).c_str(), "wb");
			ASSERT_NE(f, nullptr);
			fwrite(text.data(), 1, text.size(), f);
			fclose(f);
		}
		void	Delete(const char *name) { std::filesystem::remove(m_Root + "/" + name); }

		// Each successful call adds one use to the cached entry, even when the list was already
		// there, and the test has to give it back with Unload. The messages are dropped; tests
		// look at the log instead.
		CRectangleList	*Load(const char *name, bool forceReload = false, bool keepFailed = false)
		{
			CMessageStream	messages;
			return static_cast<CRectangleList*>(m_Handler.Load(nullptr, TypeId(), CString(name), false, SResourceLoadControl(forceReload, keepFailed), messages));
		}
		void	Unload(CRectangleList *list) { m_Handler.Unload(nullptr, TypeId(), list); }
		// The cache counts uses by resolved path, so UseCount needs this form and not the short
		// name given to Load.
		CString	FullPath(const char *name) { return CResourceHandlerRectangleList::ResolvePath(&m_FileSystem, CString(name), false).FullPath(); }

		static u32	TypeId() { return TResourceRouter<CRectangleList>::ResourceTypeID(); }

		std::string						m_Root;
		CFileSystem_LibC				m_FileSystem;
		PFilePack						m_Pack;
		// Declared after m_FileSystem because it is built with its address; members are destroyed
		// in reverse, so the handler goes before the file system it points to.
		CResourceHandlerRectangleList	m_Handler{ &m_FileSystem };
	};

	// Records how many rectangles the list has at each notification, which shows that the first
	// one still sees the old content and the second one the new.
	struct SReloadCounter
	{
		int		m_Reloading = 0;
		int		m_Reloaded = 0;
		u32		m_CountBefore = 0;
		u32		m_CountAfter = 0;

		void	OnReloading(CRectangleList *list) { ++m_Reloading; m_CountBefore = list->RectangleCount(); }
		void	OnReloaded(CRectangleList *list) { ++m_Reloaded; m_CountAfter = list->RectangleCount(); }
		void	Attach(CRectangleList *list)
		{
			// The listeners keep this counter's address, so it must stay in place for as long as
			// the list can reload.
			list->m_OnReloading.Add(CRectangleList::CListenerChain::Make<SReloadCounter, &SReloadCounter::OnReloading>(this));
			list->m_OnReloaded.Add(CRectangleList::CListenerChain::Make<SReloadCounter, &SReloadCounter::OnReloaded>(this));
		}
	};
}

TEST_F(CAtlasFiles, CacheAndUseCounts)
{
	Write("a.qwat", "0,0,0.5,0.5\n0.5,0.5,1,1\n");
	CRectangleList	*first = Load("a.qwat");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->RectangleCount(), 2u);
	EXPECT_EQ(Load("a.qwat"), first);
	EXPECT_EQ(m_Handler.UseCount(FullPath("a.qwat")), 2u);
	// Find adds no use: the two Unload calls below match the two loads and are enough to empty the
	// cache.
	EXPECT_EQ(m_Handler.Find(nullptr, TypeId(), CString("a.qwat"), false), first);

	PRectangleList	held = first;		// a holder's own reference outlives the cache's
	// The count goes from 2 to 1 and the entry stays; the second Unload brings it to 0 and removes
	// it.
	Unload(first);
	EXPECT_EQ(m_Handler.CachedCount(), 1u);
	Unload(first);
	EXPECT_EQ(m_Handler.CachedCount(), 0u);
	EXPECT_EQ(held->RectangleCount(), 2u);

	// Other type ids and unresolvable paths are ignored.
	CMessageStream	messages;
	EXPECT_EQ(m_Handler.Load(nullptr, TypeId() + 1000, CString("a.qwat"), false, SResourceLoadControl(), messages), nullptr);
	EXPECT_EQ(Load("missing.qwat"), nullptr);
	EXPECT_EQ(Load(""), nullptr);
}

TEST_F(CAtlasFiles, FilesWithoutRectangles)
{
	Write("c.qwat", "# only a comment\n");
	QwTest::CScopedCapture	capture;
	// The parser accepts a file with only comments and returns an empty list, but the handler
	// counts a list without rectangles as a failed load and caches nothing.
	EXPECT_EQ(Load("c.qwat"), nullptr);
	EXPECT_EQ(m_Handler.CachedCount(), 0u);
	ASSERT_FALSE(capture->Texts().empty());
	EXPECT_EQ(capture->Texts().back(), "[RESOURCE] : Failed loading rectangle-list resource \"" + std::string(FullPath("c.qwat").Str()) + "\"");

	// Kept when asked: an empty list, cached, then read again into the same list.
	CRectangleList	*kept = Load("c.qwat", false, true);
	ASSERT_NE(kept, nullptr);
	EXPECT_TRUE(kept->Empty());
	SReloadCounter	counter;
	counter.Attach(kept);
	Write("c.qwat", "0,0,1,1\n");
	// No forced reload is asked for here. An empty cached list is enough to make a plain load read
	// the file again, and holders of the pointer see the new rectangle. This load adds the second
	// use, hence two Unload calls.
	EXPECT_EQ(Load("c.qwat"), kept);
	EXPECT_EQ(kept->RectangleCount(), 1u);
	EXPECT_EQ(counter.m_Reloading, 1);
	EXPECT_EQ(counter.m_Reloaded, 1);
	EXPECT_EQ(m_Handler.UseCount(FullPath("c.qwat")), 2u);
	Unload(kept);
	Unload(kept);
}

TEST_F(CAtlasFiles, ReloadsInPlace)
{
	Write("r.qwat", "0,0,1,1\n");
	CRectangleList	*list = Load("r.qwat");
	ASSERT_NE(list, nullptr);
	SReloadCounter	counter;
	counter.Attach(list);

	Write("r.qwat", "0,0,0.5,0.5\n0.5,0.5,1,1\n0,0.5,0.5,1\n");
	// A forced reload fills the existing object, so the pointer stays the same, but it is still a
	// load and raises the use count to 2.
	EXPECT_EQ(Load("r.qwat", true), list);
	EXPECT_EQ(list->RectangleCount(), 3u);
	EXPECT_EQ(counter.m_CountBefore, 1u);
	EXPECT_EQ(counter.m_CountAfter, 3u);
	EXPECT_EQ(m_Handler.UseCount(FullPath("r.qwat")), 2u);

	// A change broadcast reads the file again; a path not cached does nothing.
	Write("r.qwat", "0,0,1,1\n");
	m_Handler.BroadcastResourceChanged(CString("r.qwat"), 0);
	EXPECT_EQ(list->RectangleCount(), 1u);
	EXPECT_EQ(counter.m_Reloaded, 2);
	m_Handler.BroadcastResourceChanged(CString("other.qwat"), 0);
	m_Handler.BroadcastResourceChanged(CString(), 0);
	// Two in all: one from the forced load and one from the broadcast for the cached path.
	EXPECT_EQ(counter.m_Reloaded, 2);

	// Unreadable now: emptied in place, both listener lists called.
	QwTest::CScopedCapture	capture;
	Delete("r.qwat");
	m_Handler.BroadcastResourceChanged(CString("r.qwat"), 0);
	// The list is emptied rather than dropped, so those who hold it keep a valid pointer that
	// simply has no rectangles.
	EXPECT_TRUE(list->Empty());
	EXPECT_EQ(counter.m_Reloading, 3);
	EXPECT_EQ(counter.m_Reloaded, 3);
	bool	logged = false;
	// A result of 0 means the message starts with this text; the path after it differs from run to
	// run.
	for (const std::string &t : capture->Texts())
		logged |= t.find("[RESOURCE] : Failed reloading rectangle-list resource") == 0;
	EXPECT_TRUE(logged);
	EXPECT_FALSE(m_Handler.Reload(nullptr, TypeId(), CString("r.qwat"), false));
	Unload(list);
	Unload(list);
}

TEST_F(CAtlasFiles, ReloadListenersMayTakeTheirOwnLocks)
{
	// The listener takes `other`, which a second thread holds while it loads:
	// notifying under the handler's lock would invert the lock order.
	Write("x.qwat", "0,0,1,1\n");
	Write("y.qwat", "0,0,1,1\n");
	CRectangleList	*x = Load("x.qwat");
	ASSERT_NE(x, nullptr);
	std::mutex	other;
	struct SLocking
	{
		std::mutex	*m_Lock;
		int			m_Calls = 0;
		// The broadcast runs this on the main thread, so it waits here whenever the loader thread
		// holds the mutex.
		void	OnReloaded(CRectangleList *) { std::lock_guard<std::mutex> g(*m_Lock); ++m_Calls; }
	}	locking{ &other };
	x->m_OnReloaded.Add(CRectangleList::CListenerChain::Make<decltype(locking), &decltype(locking)::OnReloaded>(&locking));

	std::atomic<bool>	stop{ false };
	std::thread	loader([&]
	{
		while (!stop.load())
		{
			std::lock_guard<std::mutex>	g(other);
			// The Unload below returns the only use of y, so the next round has to load the file
			// again instead of finding it in the cache. That keeps the handler's loading path busy
			// while the main thread broadcasts.
			CRectangleList	*y = Load("y.qwat");
			if (y != nullptr)
				Unload(y);
		}
	});
	// Many rounds give the two threads a chance to meet at the critical moment. A lock order
	// problem would show up as a hang here, not as a failed check.
	for (u32 i = 0; i < 200; ++i)
		m_Handler.BroadcastResourceChanged(CString("x.qwat"), 0);
	// The loader only leaves its loop on this flag, so it must be set before the join.
	stop.store(true);
	loader.join();
	// One call per broadcast, already finished when the broadcast returns; loads of y do not
	// notify listeners of x.
	EXPECT_EQ(locking.m_Calls, 200);
	Unload(x);
}

TEST(RectangleListModule, RegistersTheHandler)
{
	CResourceManager	*manager = CResourceManager::Instance();
	ASSERT_NE(manager, nullptr);
	const CQWRevududuzuBase::Config	config;
	CRevududuzuModule	&module = Revududuzu::RectangleListModule();
	ASSERT_TRUE(module.Startup(config));
	CResourceHandlerRectangleList	*handler = Revududuzu::RectangleListHandler();
	ASSERT_NE(handler, nullptr);
	// The manager must route this resource type to the very object the module hands out, not to
	// another handler of the same class.
	EXPECT_EQ(manager->Mapper().Map(TResourceRouter<CRectangleList>::ResourceTypeID()), handler);
	EXPECT_STREQ(CLog::LogClassName(Revududuzu::RectangleListLogClass()), "Revududuzu|RectangleList");
	// Shutdown has to undo all three results of Startup: the handler pointer, the entry in the
	// manager's map and the log class. A map entry left behind would still route loads to the
	// module's handler.
	module.Shutdown();
	EXPECT_EQ(Revududuzu::RectangleListHandler(), nullptr);
	EXPECT_EQ(manager->Mapper().Map(TResourceRouter<CRectangleList>::ResourceTypeID()), nullptr);
	EXPECT_EQ(Revududuzu::RectangleListLogClass(), kInvalidIndex);
}
