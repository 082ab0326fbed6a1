// The font-metrics and simulation-cache handlers, both through the same
// cases: counted loads and unloads, kept failures filled in place with
// their listeners, forced reloads, change broadcasts (of paths never
// loaded, and failing ones), foreign type ids, paths resolved once and
// again after mounts, writes and broadcasts, and the pair the library
// registers with a resource manager.
#include "resource_files_test.h"

#include <algorithm>

using namespace QwResourceFilesTest;

namespace
{
	// Runs the same cases over two resource kinds. A kind pairs a resource type with its handler,
	// and its Good(variant) makes a file whose variant can be read back from the loaded object, so
	// a case can tell which file a load really read. Cases write a file, then load, broadcast or
	// unload through the fixture, and check use counts, log lines and listener calls. Loads are
	// counted, so a case hands back what it loaded before it expects an empty cache.
	struct SFontKind
	{
		typedef CFontMetrics				T;
		typedef CResourceHandlerFontMetrics	H;
		static constexpr const char	*kName = "glyph-kerning";
		static constexpr const char	*kFile = "fonts/sans.qwfm";
		static std::vector<u8>	Good(u32 variant)
		{
			// The variant is stored one higher, so variant 0 still has a non-zero width. Good(3)
			// writes 4 for code 65 against 8 for code 0; the advance of 'A' then reads 0.5, and
			// 0.5 * 8 - 1 gives 3 again.
			const std::string	text = "#QWFM\n1.0\n#WIDTH\n/0 8\n/65 " + std::to_string(variant + 1) + "\n";
			return std::vector<u8>(text.begin(), text.end());
		}
		// What Good(variant) gives to read back.
		static u32		Variant(const T &m) { return u32(m.GetCharAdvance('A') * 8.0f) - 1; }
	};

	struct SSimCacheKind
	{
		typedef CSimulationCache				T;
		typedef CResourceHandlerSimulationCache	H;
		static constexpr const char	*kName = "sim-cache";
		static constexpr const char	*kFile = "caches/smoke.qwsc";
		// The variant is the time of the first frame: Good(3) has frames at 3 and 4. Both frames
		// have one record at offset 0, so they share the same bytes of the data area.
		static std::vector<u8>	Good(u32 variant) { return Qwsc({ { "id", 1, 0 } }, { { 0, float(variant), 1, 1 }, { 0, float(variant) + 1, 1, 1 } }, 16); }
		// Needs a filled object: the first frame is read without a look at the frame count.
		static u32		Variant(const T &c) { return u32(c.m_Frames[0].m_Time); }
	};

	// Holds one handler of the kind under test. The base class depends on the template parameter,
	// so the typed cases must reach these members through the this pointer.
	template<typename K>
	class ResourceHandlers : public ResourceFilesTest
	{
	protected:
		typedef typename K::T	T;

		void	SetUp() override
		{
			ResourceFilesTest::SetUp();
			std::filesystem::create_directories(m_Root + "/fonts");
			std::filesystem::create_directories(m_Root + "/caches");
			m_Handler = Mem::New<typename K::H>(&m_FileSystem);
			ASSERT_TRUE(m_Handler->Setup());
		}
		void	TearDown() override
		{
			// The handler was given the address of the base fixture's file system, so it is
			// deleted before the base is torn down.
			Mem::Delete(m_Handler);
			ResourceFilesTest::TearDown();
		}

		static u32	TypeId() { return TResourceRouter<T>::ResourceTypeID(); }
		// Returns the cached object itself, not a counted handle: a load that gives an object adds
		// one use, forced or not, and needs its own Unload. The messages are dropped because the
		// cases check failures through the log.
		T		*Load(bool force = false, bool keepFailed = false)
		{
			CMessageStream	messages;
			return static_cast<T*>(m_Handler->Load(nullptr, TypeId(), CString(K::kFile), false, SResourceLoadControl(force, keepFailed), messages));
		}
		void	Unload(T *r, u32 typeId = TypeId()) { m_Handler->Unload(nullptr, typeId, r); }
		// Use counts are asked for by full path, while Load and Broadcast pass the short path in
		// kFile.
		u32		Uses() { return m_Handler->LoadCount(CString(FullPath(K::kFile).c_str())); }
		void	Broadcast() { m_Handler->BroadcastResourceChanged(CString(K::kFile), 0); }
		// The verb is "loading" when a load finds no usable file, and "reloading" when a cached
		// object fails to refresh.
		std::string	Line(const char *verb) { return std::string("3:[RESOURCE] : Failed ") + verb + " " + K::kName + " resource \"" + FullPath(K::kFile) + "\""; }

		// The counts add up over reloads, while the two flags are overwritten each time and so
		// describe the last reload only.
		struct SListener
		{
			int		m_Reloading = 0, m_Reloaded = 0;
			bool	m_FilledBefore = false, m_FilledAfter = false;
			void	OnReloading(T *r) { ++m_Reloading; m_FilledBefore = !r->Empty(); }
			void	OnReloaded(T *r) { ++m_Reloaded; m_FilledAfter = !r->Empty(); }
			void	Attach(T *r)
			{
				r->m_OnReloading.Add(T::CListenerChain::template Make<SListener, &SListener::OnReloading>(this));
				r->m_OnReloaded.Add(T::CListenerChain::template Make<SListener, &SListener::OnReloaded>(this));
			}
			// Removal builds the callbacks again from the same listener address and methods, so it
			// must run on the listener that was attached, and before the last Unload of the
			// object.
			void	Detach(T *r)
			{
				r->m_OnReloading.Remove(T::CListenerChain::template Make<SListener, &SListener::OnReloading>(this));
				r->m_OnReloaded.Remove(T::CListenerChain::template Make<SListener, &SListener::OnReloaded>(this));
			}
		};

		typename K::H	*m_Handler = nullptr;
	};

	typedef ::testing::Types<SFontKind, SSimCacheKind>	CKinds;
	TYPED_TEST_SUITE(ResourceHandlers, CKinds);
}

TYPED_TEST(ResourceHandlers, CountedLoadsAndForeignIds)
{
	typedef TypeParam	K;
	this->Write(K::kFile, K::Good(3));
	typename K::T	*a = this->Load();
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(K::Variant(*a), 3u);
	EXPECT_EQ(this->Load(), a);
	EXPECT_EQ(this->Uses(), 2u);
	// This reference keeps the object alive once the cache lets go of it. Without it the surplus
	// Unload below would pass a dangling pointer, and the fresh load could land at the same
	// address and look like the old object.
	const TRefPtr<typename K::T>	hold = a;
	// Another type's id changes nothing.
	this->Unload(a, TResourceRouter<CRefCountedMemoryBuffer>::ResourceTypeID());
	EXPECT_EQ(this->Uses(), 2u);
	this->Unload(a);
	// One of the two uses is left, so the entry stays.
	EXPECT_EQ(this->m_Handler->CachedCount(), 1u);
	this->Unload(a);
	EXPECT_EQ(this->m_Handler->CachedCount(), 0u);
	// One Unload more than there were loads: the object has left the cache, and the count must not
	// wrap or disturb anything.
	this->Unload(a);
	EXPECT_EQ(this->m_Handler->CachedCount(), 0u);
	// A fresh load reads the file again into a new object.
	typename K::T	*b = this->Load();
	ASSERT_NE(b, nullptr);
	EXPECT_NE(b, a);
	this->Unload(b);
	// Neither the foreign id nor the surplus Unload is reported.
	EXPECT_TRUE(this->m_Log->Take().empty());
}

TYPED_TEST(ResourceHandlers, KeptFailuresAreFilledInPlace)
{
	typedef TypeParam	K;
	EXPECT_EQ(this->Load(), nullptr);
	EXPECT_EQ(this->m_Handler->CachedCount(), 0u);
	EXPECT_EQ(this->m_Log->Take(), std::vector<std::string>{ this->Line("loading") });
	// With keepFailed the same missing file gives an empty object that is cached and counted. The
	// failure is logged once more, since the first attempt left no entry behind.
	typename K::T	*r = this->Load(false, true);
	ASSERT_NE(r, nullptr);
	EXPECT_TRUE(r->Empty());
	EXPECT_EQ(this->m_Handler->CachedCount(), 1u);
	EXPECT_EQ(this->m_Log->Take(), std::vector<std::string>{ this->Line("loading") });
	typename TestFixture::SListener	listener;
	listener.Attach(r);

	// The file appears: a plain load of the path fills the same object.
	this->Write(K::kFile, K::Good(5));
	// Neither force nor keepFailed is set: that the cached object is empty is enough for the
	// handler to try the file again.
	EXPECT_EQ(this->Load(), r);
	EXPECT_FALSE(r->Empty());
	EXPECT_EQ(K::Variant(*r), 5u);
	EXPECT_EQ(listener.m_Reloading, 1);
	EXPECT_EQ(listener.m_Reloaded, 1);
	// The two callbacks enclose the fill: the object is still empty in the first and has its data
	// in the second.
	EXPECT_FALSE(listener.m_FilledBefore);
	EXPECT_TRUE(listener.m_FilledAfter);
	// The kept failure was the first use and the load that filled it the second, hence two Unloads
	// below.
	EXPECT_EQ(this->Uses(), 2u);
	listener.Detach(r);
	this->Unload(r);
	this->Unload(r);
	EXPECT_EQ(this->m_Handler->CachedCount(), 0u);
}

TYPED_TEST(ResourceHandlers, ForcedReloadsAndBroadcasts)
{
	typedef TypeParam	K;
	// A broadcast for a path never loaded reads nothing: the broken file
	// there is never reported.
	this->Write(K::kFile, "broken");
	this->Broadcast();
	EXPECT_EQ(this->m_Handler->CachedCount(), 0u);
	EXPECT_TRUE(this->m_Log->Take().empty());

	this->Write(K::kFile, K::Good(1));
	typename K::T	*r = this->Load();
	ASSERT_NE(r, nullptr);
	typename TestFixture::SListener	listener;
	listener.Attach(r);

	// A forced reload swaps the new data into the cached object.
	this->Write(K::kFile, K::Good(2));
	EXPECT_EQ(this->Load(true), r);
	EXPECT_EQ(K::Variant(*r), 2u);
	// A forced load is still a load: it adds a use beside the first one.
	EXPECT_EQ(this->Uses(), 2u);
	EXPECT_EQ(listener.m_Reloaded, 1);
	// The old data is still in place when the reloading callback runs, so a listener can let go of
	// it there.
	EXPECT_TRUE(listener.m_FilledBefore);

	// A broadcast reloads in place.
	this->Write(K::kFile, K::Good(4));
	this->Broadcast();
	EXPECT_EQ(K::Variant(*r), 4u);
	EXPECT_EQ(listener.m_Reloaded, 2);
	// Unlike a forced load, a broadcast adds no use.
	EXPECT_EQ(this->Uses(), 2u);

	// One that fails empties the object; both listeners still run.
	this->Write(K::kFile, "broken");
	this->Broadcast();
	EXPECT_TRUE(r->Empty());
	// Three reloads so far: the forced one, the good broadcast and the failed one.
	EXPECT_EQ(listener.m_Reloading, 3);
	EXPECT_EQ(listener.m_Reloaded, 3);
	EXPECT_FALSE(listener.m_FilledAfter);
	const std::vector<std::string>	lines = this->m_Log->Take();
	// The line is searched for, not compared with the whole log, so the reader may add lines of
	// its own about the broken file.
	EXPECT_NE(std::find(lines.begin(), lines.end(), this->Line("reloading")), lines.end());
	listener.Detach(r);
	this->Unload(r);
	this->Unload(r);
	EXPECT_EQ(this->m_Handler->CachedCount(), 0u);
}

TYPED_TEST(ResourceHandlers, AKeptResolutionFollowsMountsWritesAndBroadcasts)
{
	typedef TypeParam	K;
	this->Write(K::kFile, K::Good(1));
	typename K::T	*a = this->Load();
	ASSERT_NE(a, nullptr);
	// A second pack, mounted last, so searched first.
	char	pattern[] = "/tmp/qw_ps_resources_top_XXXXXX";
	// mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string	top = pattern;
	const std::string	topFile = top + "/" + K::kFile;
	std::filesystem::create_directories(std::filesystem::path(topFile).parent_path());
	// Loads and checks which file was read. A lambda that returns a value cannot use the ASSERT
	// macros, which return void, so null is tested by hand before the object is read. The caller
	// owes an Unload for each call.
	auto	load = [&](u32 variant) -> typename K::T*
	{
		typename K::T	*r = this->Load();
		EXPECT_NE(r, nullptr);
		if (r != nullptr)
		{
			EXPECT_EQ(K::Variant(*r), variant);
		}
		return r;
	};
	{
		// Written straight to disk before the pack is mounted, so it is the mount alone that must
		// make the handler resolve the path again.
		FILE	*f = fopen(topFile.c_str(), "wb");
		ASSERT_NE(f, nullptr);
		const std::vector<u8>	bytes = K::Good(2);
		fwrite(bytes.data(), 1, bytes.size(), f);
		fclose(f);
	}
	// A mount: the path now names the top pack's file.
	PFilePack	pack = this->m_FileSystem.MountPack(CString(top.c_str()), CString(), false);
	ASSERT_NE(pack, nullptr);
	typename K::T	*b = load(2);
	// Entries follow the resolved file, not the asked path: the top pack's file gets its own
	// object while the first one stays cached under its own.
	EXPECT_NE(b, a);
	this->Unload(b);
	this->m_FileSystem.UnmountPack(pack.Get());
	// With the pack gone the path leads back to the first file, whose object was held all along by
	// the very first load.
	EXPECT_EQ(load(1), a);
	this->Unload(a);
	// Gone from the top pack, then written there again through the file system.
	std::filesystem::remove(topFile);
	pack = this->m_FileSystem.MountPack(CString(top.c_str()), CString(), false);
	EXPECT_EQ(load(1), a);
	this->Unload(a);
	{
		// Opening through the pack lets the file system know of the write. The earlier load had
		// settled on the lower pack's file, and that answer must now be dropped.
		PFileStream	stream = this->m_FileSystem.OpenStream(SFilePackPath(pack, CString(K::kFile)), Open_Write);
		ASSERT_NE(stream, nullptr);
		const std::vector<u8>	bytes = K::Good(3);
		ASSERT_EQ(stream->Write(bytes.data(), bytes.size()), bytes.size());
		stream->Close();
	}
	typename K::T	*c = load(3);
	// Removed behind the file system's back: the kept resolution (and entry)
	// serve until a change broadcast.
	std::filesystem::remove(topFile);
	// The file is gone from disk, yet the same object comes back, since nothing told the handler.
	EXPECT_EQ(this->Load(), c);
	this->Unload(c);
	this->Broadcast();
	EXPECT_EQ(load(1), a);
	this->Unload(a);
	// Gives back the load that first returned this object; it stayed counted through the
	// broadcast, so the pointer is still good here.
	this->Unload(c);
	this->m_FileSystem.UnmountPack(pack.Get());
	std::filesystem::remove_all(top);
	// The very first load is returned last. An empty cache then shows that no entry was lost or
	// counted twice while the path moved between packs.
	this->Unload(a);
	EXPECT_EQ(this->m_Handler->CachedCount(), 0u);
}

TEST_F(ResourceFilesTest, AFailedReloadKeepsTheCacheLists)
{
	CResourceHandlerSimulationCache	handler(&m_FileSystem);
	ASSERT_TRUE(handler.Setup());
	Write("smoke.qwsc", SmallQwsc());
	CMessageStream		messages;
	const u32			type = TResourceRouter<CSimulationCache>::ResourceTypeID();
	CSimulationCache	*cache = static_cast<CSimulationCache*>(handler.Load(nullptr, type, CString("smoke.qwsc"), false, SResourceLoadControl(), messages));
	ASSERT_NE(cache, nullptr);
	const std::vector<u8>	bytes = SmallQwsc();
	// 40 bytes hold the whole 32-byte header but stop inside the first descriptor, which would end
	// at 32 + 3 + 8 = 43.
	Write("smoke.qwsc", std::vector<u8>(bytes.begin(), bytes.begin() + 40));
	handler.BroadcastResourceChanged(CString("smoke.qwsc"), 0);
	EXPECT_FALSE(cache->HasData());
	EXPECT_EQ(cache->m_FileBuffer, nullptr);
	// The counts outlive the data they describe, so code that holds a cache must ask HasData and
	// not rely on a non-zero count.
	EXPECT_EQ(cache->m_FieldCount, 2u);
	EXPECT_EQ(cache->m_FrameCount, 2u);
	handler.Unload(nullptr, type, cache);
}

TEST_F(ResourceFilesTest, TheLibraryRegistersBothHandlers)
{
	// The started library serves the global manager: moved to this one for
	// the test, then given back.
	const bool	global = Particles::FontMetricsHandler() != nullptr;
	Particles::_DestroyResourceHandlers();
	CResourceManager	manager(&m_FileSystem);
	ASSERT_TRUE(Particles::_CreateResourceHandlers(&manager));
	ASSERT_NE(Particles::FontMetricsHandler(), nullptr);
	ASSERT_NE(Particles::SimulationCacheHandler(), nullptr);
	EXPECT_EQ(manager.Mapper().Map(TResourceRouter<CFontMetrics>::ResourceTypeID()), Particles::FontMetricsHandler());
	EXPECT_EQ(manager.Mapper().Map(TResourceRouter<CSimulationCache>::ResourceTypeID()), Particles::SimulationCacheHandler());
	std::filesystem::create_directories(m_Root + "/fonts");
	Write("fonts/sans.qwfm", kSmallQwfm);
	Write("smoke.qwsc", SmallQwsc());
	{
		// This scope ends before the counts are checked and the handlers destroyed, so the handles
		// release their loads while the handlers still exist.
		CMessageStream	messages;
		TResourcePtr<CFontMetrics>		font = manager.Load<CFontMetrics>(CString("fonts/sans.qwfm"), false, SResourceLoadControl(), messages);
		TResourcePtr<CSimulationCache>	cache = manager.Load<CSimulationCache>(CString("smoke.qwsc"), false, SResourceLoadControl(), messages);
		ASSERT_TRUE(font);
		ASSERT_TRUE(cache);
		EXPECT_EQ(font->GetCharAdvance('A'), 0.5f);
		EXPECT_EQ(cache->m_IdFieldIndex, 0u);
		EXPECT_EQ(Particles::FontMetricsHandler()->CachedCount(), 1u);
		// The handles give their loads back when they go.
	}
	EXPECT_EQ(Particles::FontMetricsHandler()->CachedCount(), 0u);
	EXPECT_EQ(Particles::SimulationCacheHandler()->CachedCount(), 0u);
	Particles::_DestroyResourceHandlers();
	EXPECT_EQ(Particles::FontMetricsHandler(), nullptr);
	// Destroying the handlers also takes them out of the manager's type map, which would otherwise
	// keep pointers to deleted objects.
	EXPECT_EQ(manager.Mapper().Map(TResourceRouter<CFontMetrics>::ResourceTypeID()), nullptr);
	Particles::_DestroyResourceHandlers();
	if (global)
	{
		EXPECT_TRUE(Particles::_CreateResourceHandlers());
	}
}
