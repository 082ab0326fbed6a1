// The plug-in registry and the resource manager.
#include "kr_plugins.h"
#include "kr_resources.h"
#include "kr_cached_resource_handler.h"
#include "kr_file_controller.h"
#include "kr_profiler_scope.h"
#include "kr_assert.h"
#include "kr_mem.h"

#include "file_test_util.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Shared by the modules and handlers below and kept between tests, so a test clears it before
	// the part whose events it compares.
	std::vector<std::string>	g_Events;

	class CTestModule : public IPluginModule
	{
	public:
		CTestModule(const char *handler, const char *name, bool startupResult = true)
		:	IPluginModule(CString(handler), name, "test module", 1, 0), m_StartupResult(startupResult) {}

		bool	Startup() override { g_Events.push_back(std::string("start ") + Name()); return m_StartupResult; }
		void	Shutdown() override { g_Events.push_back(std::string("stop ") + Name()); }

	private:
		bool	m_StartupResult;
	};

	class CTestHandler : public CPluginHandler
	{
	public:
		using CPluginHandler::CPluginHandler;
	protected:
		void	OnModuleRegistered(IPluginModule *module) override { g_Events.push_back(std::string("registered ") + module->Name()); }
		void	OnModuleUnregistered(IPluginModule *module) override { g_Events.push_back(std::string("unregistered ") + module->Name()); }
	};

	u32		g_AssertCount = 0;
	// Action_Skip lets the program go on after a failed assert, so the tests can also check what
	// the asserting call returns.
	int		CountingAssertHandler(const char *, const char *, u32, const char *, const char *, const char *)
	{
		++g_AssertCount;
		return Assert::Action_Skip;
	}

	// Counts asserts for one scope. The previous handler is saved in the initialiser list, before
	// the body replaces it, and put back on destruction. The count starts again from 0 each time,
	// so two counters used one after the other in a test do not add up.
	class CScopedAssertCounter
	{
	public:
		CScopedAssertCounter() : m_Previous(Assert::Handler()) { g_AssertCount = 0; Assert::SetHandler(&CountingAssertHandler); }
		~CScopedAssertCounter() { Assert::SetHandler(m_Previous); }
	private:
		Assert::FHandler	m_Previous;
	};
}

TEST(Plugins, ModulesWaitForTheirHandler)
{
	g_Events.clear();
	// The registry keeps the addresses of these stack objects, so each one must be unloaded before
	// the test returns.
	CTestModule		a("qw_test", "A"), b("qw_test", "B"), other("qw_other", "O");
	// The second argument asks for startup at once: a is started while still waiting for its
	// handler, other is only listed.
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&a, true, CString("Plugins/A"), nullptr));
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&other, false, CString("Plugins/O"), nullptr));
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&b, true, CString("Plugins/B"), nullptr));
	EXPECT_EQ(CPluginsInternals::PendingModules().Count(), 3u);
	EXPECT_EQ(a.State(), u32(IPluginModule::State_Started));
	EXPECT_EQ(other.State(), u32(IPluginModule::State_NotStarted));
	EXPECT_EQ(a.Path(), CString("Plugins/A"));

	{
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(CPluginsInternals::AddPlugin(&a, true, CString("Plugins/A"), nullptr));
		ASSERT_EQ(capture->Texts().size(), 1u);
		EXPECT_EQ(capture->Texts()[0], "Plugin A version 1.0 already loaded.");
	}

	PPluginHandler	handler = Mem::New<CTestHandler>(CString("qw_test"));
	// Registering a handler takes the waiting modules that name it out of the pending list: a and
	// b move over, other stays. Handler names are compared with case, as the failed lookup of
	// QW_TEST shows.
	ASSERT_TRUE(CPluginsInternals::RegisterHandler(handler.Get()));
	EXPECT_EQ(handler->Modules().Count(), 2u);
	ASSERT_EQ(CPluginsInternals::PendingModules().Count(), 1u);
	EXPECT_EQ(CPluginsInternals::PendingModules()[0], &other);
	EXPECT_EQ(CPluginsInternals::FindHandler(CString("qw_test")), handler.Get());
	EXPECT_EQ(CPluginsInternals::FindHandler(CString("QW_TEST")), nullptr);
	{
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(CPluginsInternals::RegisterHandler(handler.Get()));
		ASSERT_EQ(capture->Texts().size(), 1u);
		EXPECT_EQ(capture->Texts()[0], "\"qw_test\" already registered ....");
	}

	// Unregistering the handler unloads its modules, last first.
	g_Events.clear();
	CTestModule	c("qw_test", "C");
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&c, true, CString("Plugins/C"), nullptr));
	EXPECT_TRUE(CPluginsInternals::UnregisterHandler(handler.Get()));
	// With its handler present, c skipped the pending list and was started and registered in one
	// call. Unregistering the handler stops the modules without calling OnModuleUnregistered,
	// hence no unregistered entries here.
	const std::vector<std::string>	expected = { "start C", "registered C", "stop C", "stop B", "stop A" };
	EXPECT_EQ(g_Events, expected);
	EXPECT_EQ(c.State(), u32(IPluginModule::State_NotStarted));
	EXPECT_FALSE(CPluginsInternals::UnregisterHandler(handler.Get()));
	// This module never had a handler, so unregistering one cannot unload it; the key is the path
	// that was given to AddPlugin. The empty counts matter to later tests, which expect a registry
	// without plug-ins.
	EXPECT_TRUE(CPluginsInternals::UnloadPluginByPath(CString("Plugins/O")));
	EXPECT_EQ(CPluginsInternals::PendingModules().Count(), 0u);
	EXPECT_EQ(CPluginsInternals::Plugins().Count(), 0u);
}

// Two equal modules (two instances of one codec) registered with a handler:
// unregistering the second removes the second, so the handler never keeps a
// module its owner has freed; a copy that is not listed removes the first
// equal one.
TEST(Plugins, UnregisteringAModuleRemovesThatModuleBeforeAnEqualOne)
{
	PPluginHandler	handler = Mem::New<CPluginHandler>(CString("im_codec"));
	// Equal in content but at three addresses. The checks below compare pointers, because Equals
	// cannot tell these modules apart.
	CTestModule		first("im_codec", "Twin"), second("im_codec", "Twin"), copy("im_codec", "Twin");
	ASSERT_TRUE(first.Equals(second));
	ASSERT_TRUE(handler->RegisterModule(&first));
	ASSERT_TRUE(handler->RegisterModule(&second));
	EXPECT_TRUE(handler->UnregisterModule(&second));
	ASSERT_EQ(handler->Modules().Count(), 1u);
	EXPECT_EQ(handler->Modules()[0], &first);
	EXPECT_TRUE(handler->UnregisterModule(&copy));
	EXPECT_EQ(handler->Modules().Count(), 0u);
}

TEST(Plugins, HandlersCheckTheModulesTheyAreGiven)
{
	PPluginHandler	handler = Mem::New<CPluginHandler>(CString("im_codec"));
	CTestModule		wrong("qw_compiler", "W");
	QwTest::CScopedCapture	capture;
	EXPECT_FALSE(handler->RegisterModule(&wrong));
	EXPECT_FALSE(handler->UnregisterModule(&wrong));
	const std::vector<std::string>	expected = {
		"Failed to register module \"W\" for handler \"im_codec\". module has handler \"qw_compiler\".",
		"Failed to unregister module \"W\". not found within handler \"im_codec\"'s modules. module has handler \"qw_compiler\"",
	};
	EXPECT_EQ(capture->Texts(), expected);

	g_Events.clear();
	CTestModule	failing("im_codec", "F", false);
	// When Startup returns false, StartupModule calls Shutdown itself and leaves
	// State_StartFailed; that call is the one stop F in the events.
	failing.StartupModule();
	EXPECT_EQ(failing.State(), u32(IPluginModule::State_StartFailed));
	failing.ShutdownModule();											// not started: Shutdown is not called again
	const std::vector<std::string>	events = { "start F", "stop F" };
	EXPECT_EQ(g_Events, events);
}

TEST(Plugins, DirectoriesLoadOnlyTheirSharedLibraries)
{
	QwFileTest::CTempDir	dir;
	// The contents are plain text, so loading must fail and leaves a message for each file that
	// was tried. The capital SO checks that the ending is matched ignoring case; c.dll must not be
	// tried at all.
	QwFileTest::WriteFile(dir / "a.SO", "not a library");
	QwFileTest::WriteFile(dir / "b.so", "not a library");
	QwFileTest::WriteFile(dir / "c.dll", "not a library");
	QwTest::CScopedCapture	capture;
	CPluginsInternals::RegisterPluginsInDirectory(CString(), true, true);	// nothing named: nothing loaded
	EXPECT_TRUE(capture->Texts().empty());
	CPluginsInternals::RegisterPluginsInDirectory(dir.Str(), false, true);
	u32	skipped = 0;
	// Each comparison adds 0 or 1. An rfind from position 0 is a starts-with test, so messages are
	// counted that begin with the skip text and this directory and do not name c.dll. Counting
	// makes the directory's listing order irrelevant.
	for (const std::string &text : capture->Texts())
		skipped += text.rfind("Skipping plugin " + dir.Path() + "/", 0) == 0 && text.find("c.dll") == std::string::npos;
	EXPECT_EQ(skipped, 2u);
	EXPECT_EQ(CPluginsInternals::Plugins().Count(), 0u);
}

TEST(Plugins, ALibraryWithoutTheEntryIsClosedAgain)
{
	// Any shared library of the system that is not a plug-in will do.
	const char	*path = "/lib/x86_64-linux-gnu/libz.so.1";
	if (!QwFileTest::FileExists(path))
		GTEST_SKIP() << path << " not found";
	QwTest::CScopedCapture	capture;
	EXPECT_FALSE(CPluginsInternals::LoadPlugin(CString(path), true));
	ASSERT_EQ(capture->Texts().size(), 1u);
	EXPECT_EQ(capture->Texts()[0], std::string("\"") + path + "\" doesn't seem to be an qw_plugin, could not find qw_plugin base...");
	EXPECT_EQ(CPluginsInternals::Plugins().Count(), 0u);
}

//------------------------------------------------------------------------------

namespace
{
	class CTestResource : public CRefCountedObject
	{
	public:
		explicit CTestResource(const std::string &text) : m_Text(text) {}
		std::string	m_Text;
		u32			m_Loads = 1;
	};
	class COtherResource : public CRefCountedObject {};

	// Caches one resource per host path; the file's content is the resource.
	// It reads host files only: a virtual path is refused.
	class CTestResourceHandler : public IResourceHandler
	{
	public:
		// Returns a plain pointer whose reference is held by the cache. A cached resource is
		// returned as it is unless a forced reload asks for a new one; that one replaces the map
		// entry, and holders of the old object keep the old text.
		CRefCountedObject	*Load(CResourceManager *manager, u32 typeId, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &messages) override
		{
			m_LastPath = path.Str();
			if (!physical)
			{
				messages.Error("not a host path: %s", path.Str());
				return nullptr;
			}
			auto	it = m_Cache.find(m_LastPath);
			if (it != m_Cache.end() && !control.m_ForceReload)
				return it->second.Get();
			const std::string	text = QwFileTest::ReadFile(m_LastPath);
			// ReadFile gives this marker for a file it cannot read. With m_KeepFailed set, the
			// failure is cached as a resource with empty text instead of being reported.
			if (text == "<missing>" && !control.m_KeepFailed)
			{
				messages.Error("cannot read %s", path.Str());
				return nullptr;
			}
			TRefPtr<CTestResource>	resource = Mem::New<CTestResource>(text == "<missing>" ? std::string() : text);
			m_Cache[m_LastPath] = resource;
			return resource.Get();
		}

		// Changes the text inside the cached object instead of replacing it, so handles given out
		// before see the new text at once. A virtual path, or one not in the cache, counts as not
		// found.
		bool	Reload(CResourceManager *, u32, const CString &path, bool physical) override
		{
			auto	it = physical ? m_Cache.find(path.Str()) : m_Cache.end();
			if (it == m_Cache.end())
				return false;
			it->second->m_Text = QwFileTest::ReadFile(path.Str());
			++it->second->m_Loads;
			return true;
		}

		// Called while the caller still holds its reference. With two handles on a resource the
		// count is 3 when the first goes, so the entry stays; when the last goes it is 2, the
		// cache and that handle, and the entry is erased. The caller's reference keeps the object
		// alive past the erase.
		void	Unload(CResourceManager *, u32, CRefCountedObject *resource) override
		{
			++m_Unloads;
			for (auto it = m_Cache.begin(); it != m_Cache.end(); ++it)
			{
				// The cache's own reference plus the caller's, which is about to go.
				if (it->second.Get() == resource && resource->RefCount() <= 2)
				{
					m_Cache.erase(it);
					// erase makes the iterator invalid, so the loop must end here before it is
					// advanced.
					break;
				}
			}
		}

		void	BroadcastResourceChanged(const CString &path, u64 argument) override { m_Changed += path.Str(); }

		std::map<std::string, TRefPtr<CTestResource>>	m_Cache;
		std::string	m_LastPath;
		std::string	m_Changed;
		u32			m_Unloads = 0;
	};
}

TEST(Resources, TypeIdsFollowFirstUse)
{
	const u32	first = TResourceRouter<CTestResource>::ResourceTypeID();
	const u32	second = TResourceRouter<COtherResource>::ResourceTypeID();
	EXPECT_NE(first, 0u);
	EXPECT_EQ(second, first + 1);
	EXPECT_EQ(TResourceRouter<CTestResource>::ResourceTypeID(), first);
}

TEST(Resources, MapperTable)
{
	SResourceMapper	mapper;
	CTestResourceHandler	a, b;
	EXPECT_FALSE(mapper.RegisterHandler(2, nullptr));
	// The type id is the index, so registering id 2 makes a table of three slots, 0 to 2, with 0
	// and 1 empty.
	EXPECT_TRUE(mapper.RegisterHandler(2, &a));
	EXPECT_EQ(mapper.HandlerCount(), 3u);
	EXPECT_EQ(mapper.Map(1), nullptr);									// empty slot: silent
	EXPECT_EQ(mapper.Map(2), &a);
	mapper.UnregisterHandler(2, &b);									// not the registered one
	EXPECT_EQ(mapper.Map(2), &a);
	{
		CScopedAssertCounter	asserts;
		EXPECT_TRUE(mapper.RegisterHandler(2, &a));						// asserts, still succeeds
		// The expected count is the macro itself, so the test holds for builds with and without
		// release asserts.
		EXPECT_EQ(g_AssertCount, u32(QW_HAS_RELEASE_ASSERTS));
	}
	mapper.UnregisterHandler(2, &a);
	EXPECT_EQ(mapper.Map(2), nullptr);

	CScopedAssertCounter	asserts;
	QwTest::CScopedCapture	capture;
	// Id 5 lies past the three slots, which unlike an empty slot is reported by a message and an
	// assert.
	EXPECT_EQ(mapper.Map(5), nullptr);
	ASSERT_EQ(capture->Texts().size(), 1u);
	EXPECT_EQ(capture->Texts()[0], "no resource handler registered for resource-type 5");
	EXPECT_EQ(g_AssertCount, u32(QW_HAS_RELEASE_ASSERTS));
}

TEST(Resources, RemapPath)
{
	CResourceManager	manager(nullptr);
	CMessageStream		messages;
	CString				path("a//b/./c.png");
	bool				flag = true;
	manager.RemapPath(path, flag, messages);
	EXPECT_EQ(path, CString("a/b/c.png"));
	EXPECT_TRUE(flag);

	struct SRemap
	{
		static void	Remap(void *, CString &p, bool &physical, CMessageStream &m)
		{
			// The path is purified once more after the delegate returns, which turns these two
			// backslashes into one slash. Path and flag are both passed by reference, so the
			// changes made here reach the caller of RemapPath.
			p = CString("textures\\\\") + p;
			physical = false;
			m.Message("remapped");
		}
	};
	manager.SetRemapDelegate(nullptr, &SRemap::Remap);
	manager.RemapPath(path, flag, messages);
	EXPECT_EQ(path, CString("textures/a/b/c.png"));
	EXPECT_FALSE(flag);
	EXPECT_NE(messages.Flags() & CMessageStream::Flag_HasMessage, 0u);
}

TEST(Resources, ManagerLoadsReloadsAndReleases)
{
	CResourceManager	*manager = CResourceManager::Instance();
	ASSERT_NE(manager, nullptr);
	EXPECT_EQ(manager->FileSystem(), File::DefaultFileSystem());
	QwFileTest::CTempDir	dir;
	QwFileTest::WriteFile(dir / "r.txt", "first");

	// The manager is shared by the whole process, so this local handler must be unregistered
	// before the test ends.
	CTestResourceHandler	handler;
	ASSERT_TRUE(manager->Mapper().RegisterHandler<CTestResource>(&handler));
	CMessageStream	messages;
	{
		TResourcePtr<CTestResource>	one = manager->Load<CTestResource>(CString((dir / "./r.txt").c_str()), true, SResourceLoadControl(false, true), messages);
		ASSERT_TRUE(one);
		EXPECT_EQ(handler.m_LastPath, dir / "r.txt");					// purified before the handler sees it
		EXPECT_EQ(one->m_Text, "first");
		EXPECT_EQ(one.Manager(), manager);
		TResourcePtr<CTestResource>	two = manager->Load<CTestResource>(dir.Str("r.txt"), true, SResourceLoadControl(false, true), messages);
		EXPECT_EQ(two.Get(), one.Get());								// from the cache
		EXPECT_EQ(one->RefCount(), 3u);
		// The flag reaches the handler as the caller gave it.
		EXPECT_FALSE(manager->Load<CTestResource>(dir.Str("r.txt"), false, SResourceLoadControl(false, true), messages));
		EXPECT_TRUE(messages.HasErrors());
		// Cleared, or the error check on the missing file further down would pass on this old
		// error.
		messages.Clear();

		QwFileTest::WriteFile(dir / "r.txt", "second");
		EXPECT_TRUE(manager->Reload<CTestResource>(dir.Str("r.txt"), true));
		EXPECT_EQ(one->m_Text, "second");
		EXPECT_FALSE(manager->Reload<CTestResource>(dir.Str("none.txt"), true));

		manager->BroadcastResourceChanged(CString("x"), 0);
		EXPECT_EQ(handler.m_Changed, "x");
		EXPECT_TRUE(manager->QueryAllHandlers(0));

		two.Clear();
		EXPECT_EQ(handler.m_Unloads, 1u);
		EXPECT_EQ(handler.m_Cache.size(), 1u);							// still in use by `one`

		// A handle assigned a load takes it over: the emptied temporary hands
		// nothing back, and a held resource is handed back first.
		TResourcePtr<CTestResource>	held;
		held = manager->Load<CTestResource>(dir.Str("r.txt"), true, SResourceLoadControl(false, true), messages);
		EXPECT_EQ(held.Get(), one.Get());
		EXPECT_EQ(handler.m_Unloads, 1u);
		held = manager->Load<CTestResource>(dir.Str("r.txt"), true, SResourceLoadControl(false, true), messages);
		EXPECT_EQ(handler.m_Unloads, 2u);
		TResourcePtr<CTestResource>	moved(static_cast<TResourcePtr<CTestResource>&&>(held));
		EXPECT_FALSE(held);
		EXPECT_EQ(moved.Get(), one.Get());
		moved.Clear();
		EXPECT_EQ(handler.m_Unloads, 3u);
	}
	// The fourth unload is that of one, as the scope's other handles are already empty; it finds 2
	// references left and so empties the cache.
	EXPECT_EQ(handler.m_Unloads, 4u);
	EXPECT_TRUE(handler.m_Cache.empty());

	// This load and the next differ in the second flag alone: without it the unreadable file gives
	// an empty handle and an error, with it a real resource with no text.
	TResourcePtr<CTestResource>	missing = manager->Load<CTestResource>(dir.Str("none.txt"), true, SResourceLoadControl(false, false), messages);
	EXPECT_FALSE(missing);
	EXPECT_TRUE(messages.HasErrors());
	TResourcePtr<CTestResource>	empty = manager->Load<CTestResource>(dir.Str("none.txt"), true, SResourceLoadControl(false, true), messages);
	ASSERT_TRUE(empty);
	EXPECT_EQ(empty->m_Text, "");
	empty.Clear();

	manager->Mapper().UnregisterHandler<CTestResource>(&handler);
	CScopedAssertCounter			asserts;		// no handler registered for that type yet
	TResourcePtr<COtherResource>	none = manager->Load<COtherResource>(dir.Str("r.txt"), true, SResourceLoadControl(), messages);
	EXPECT_FALSE(none);
}

namespace
{
	// The cached handler over the test resource: the file's content is the resource.
	struct STestResourceTraits
	{
		// A null result tells the cached handler that the load failed; an empty file gives a
		// resource with empty text.
		static TRefPtr<CTestResource>	LoadFile(IFileSystem *, const SFilePackPath &path, CMessageStream &)
		{
			const std::string	text = QwFileTest::ReadFile(path.FullPath().Str());
			return text == "<missing>" ? TRefPtr<CTestResource>() : TRefPtr<CTestResource>(Mem::New<CTestResource>(text));
		}
		static TRefPtr<CTestResource>	CreateEmpty() { return Mem::New<CTestResource>(std::string()); }
		static bool	Empty(const CTestResource &r) { return r.m_Text.empty(); }
		static void	SwapContents(CTestResource &cached, CTestResource &fresh) { cached.m_Text.swap(fresh.m_Text); }
		static void	Clear(CTestResource &r) { r.m_Text.clear(); }
		static void	OnReloading(CTestResource &) {}
		static void	OnReloaded(CTestResource &) {}
		static u32	LogClass() { return 0; }
		static const char	*TypeName() { return "test"; }
		static constexpr bool	kEmptyIsFailure = false;
	};
	typedef TCachedResourceHandler<CTestResource, STestResourceTraits>	CCachedTestHandler;

	// Records the test thread's scopes only: the kernel's workers open scopes of
	// their own. Static storage, so a worker still inside a hook never reaches
	// freed memory.
	struct SScopeRecorder
	{
		Profiler::SScopeProfiler	m_Hooks;
		std::thread::id				m_Owner;
		std::vector<std::string>	m_Events;
		std::vector<u32>			m_Flags;

		// Must be called on the thread whose scopes are wanted, as that thread's id is what the
		// enter hook compares. The recorder outlives a test, so the old entries are cleared first.
		void	Install()
		{
			m_Owner = std::this_thread::get_id();
			m_Events.clear();
			m_Flags.clear();
			m_Hooks.m_Enabled = true;
			m_Hooks.m_User = this;
			// A lambda without captures converts to the plain function pointer the hook needs; the
			// recorder comes in through m_User. Other threads return before touching the vectors,
			// so these need no lock.
			m_Hooks.m_Enter = [](void *user, const Profiler::SNodeDescriptor *desc)
			{
				SScopeRecorder	*self = static_cast<SScopeRecorder*>(user);
				if (std::this_thread::get_id() != self->m_Owner)
					return false;
				self->m_Events.push_back(std::string("+") + desc->m_Name);
				self->m_Flags.push_back(desc->m_Flags);
				return true;
			};
			// Makes no thread check of its own: it relies on a scope refused by m_Enter not
			// reaching it.
			m_Hooks.m_Leave = [](void *user, const Profiler::SNodeDescriptor *desc) { static_cast<SScopeRecorder*>(user)->m_Events.push_back(std::string("-") + desc->m_Name); };
			m_Hooks.m_EnterArg = [](void *, const Profiler::SNodeDescriptor *, u64) { return false; };
			m_Hooks.m_LeaveArg = [](void *, const Profiler::SNodeDescriptor *, u64) {};
			// Installed last, because another thread may call a hook as soon as the profiler is
			// set.
			Profiler::SetGlobalProfiler(&m_Hooks);
		}
	};

	SScopeRecorder	g_ScopeRecorder;

	// Takes the profiler out when the test leaves its scope, so a failed assertion that returns
	// early does not leave the hooks installed.
	struct SUninstallProfiler
	{
		~SUninstallProfiler() { Profiler::SetGlobalProfiler(nullptr); }
	};
}

TEST(Resources, PackPathLoadsFinishTheirStatus)
{
	QwFileTest::CTempDir	dir;
	QwFileTest::MakeDir(dir / "pack");
	QwFileTest::WriteFile(dir / "pack/r.txt", "packed");
	CFileSystem_LibC	fs;
	const PFilePack		pack = fs.MountPack(dir.Str("pack"), CString(), true);
	ASSERT_NE(pack, nullptr);
	CResourceManager	manager(&fs);
	CMessageStream		messages;

	// A handler that reads only by path gets the pack path's full path, physical.
	CTestResourceHandler	plain;
	ASSERT_TRUE(manager.Mapper().RegisterHandler<CTestResource>(&plain));
	{
		SResourceLoadStatus			status;
		TResourcePtr<CTestResource>	r = manager.Load<CTestResource>(SFilePackPath(pack, CString("./r.txt")), SResourceLoadControl(), messages, &status);
		ASSERT_TRUE(r);
		EXPECT_EQ(r->m_Text, "packed");
		EXPECT_EQ(plain.m_LastPath, dir / "pack/r.txt");
		// Fatal, because SyncWait on a status that never finishes would not return.
		ASSERT_TRUE(status.Finished());
		EXPECT_EQ(plain.SyncWait(status), r.Get());
	}
	manager.Mapper().UnregisterHandler<CTestResource>(&plain);

	// The cached handler reads the file it is given and shares the cache with
	// loads by virtual path.
	CCachedTestHandler	cached(&fs);
	ASSERT_TRUE(cached.Setup());
	ASSERT_TRUE(manager.Mapper().RegisterHandler<CTestResource>(&cached));
	{
		TResourcePtr<CTestResource>	byPack = manager.Load<CTestResource>(SFilePackPath(pack, CString("r.txt")), SResourceLoadControl(), messages);
		ASSERT_TRUE(byPack);
		EXPECT_EQ(byPack->m_Text, "packed");
		TResourcePtr<CTestResource>	byPath = manager.Load<CTestResource>(CString("r.txt"), false, SResourceLoadControl(), messages);
		EXPECT_EQ(byPath.Get(), byPack.Get());
		// The count is kept under the full host path and stands at 2 after two loads, although the
		// second was answered with the same object.
		EXPECT_EQ(cached.LoadCount(pack->Root() + "/r.txt"), 2u);
		// The flag says which kind the path is: a host path inside the pack's
		// root finds the same file; a pack-relative path taken as a host path,
		// or a host path taken as a pack-relative one, names nothing.
		TResourcePtr<CTestResource>	byHostPath = manager.Load<CTestResource>(dir.Str("pack/r.txt"), true, SResourceLoadControl(), messages);
		EXPECT_EQ(byHostPath.Get(), byPack.Get());
		EXPECT_FALSE(manager.Load<CTestResource>(CString("r.txt"), true, SResourceLoadControl(), messages));
		EXPECT_FALSE(manager.Load<CTestResource>(dir.Str("pack/r.txt"), false, SResourceLoadControl(), messages));
		byHostPath.Clear();

		// A file that does not load still ends the wait, with no resource.
		SResourceLoadStatus	missing;
		{
			QwTest::CScopedCapture	capture;
			EXPECT_FALSE(manager.Load<CTestResource>(SFilePackPath(pack, CString("none.txt")), SResourceLoadControl(), messages, &missing));
		}
		ASSERT_TRUE(missing.Finished());
		EXPECT_EQ(cached.SyncWait(missing), nullptr);
	}
	// The handles byPack and byPath have gone with the scope, and with the last handle the entry
	// leaves the cache; the failed load left none either.
	EXPECT_EQ(cached.CachedCount(), 0u);
	manager.Mapper().UnregisterHandler<CTestResource>(&cached);

	// No handler: the status ends all the same.
	CScopedAssertCounter	asserts;
	QwTest::CScopedCapture	capture;
	SResourceLoadStatus		none;
	EXPECT_FALSE(manager.Load<COtherResource>(SFilePackPath(pack, CString("r.txt")), SResourceLoadControl(), messages, &none));
	EXPECT_TRUE(none.Finished());
	EXPECT_EQ(none.m_Resource.load(), nullptr);
}

TEST(Resources, SyncWaitOpensItsIdleScopeUntilTheLoadEnds)
{
	CTestResourceHandler	handler;
	TRefPtr<CTestResource>	resource = Mem::New<CTestResource>("late");
	SResourceLoadStatus		status;
	SUninstallProfiler		uninstall;
	g_ScopeRecorder.Install();
	// Finished by another thread while this one waits.
	std::thread	loader([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); status.Finish(resource.Get()); });
	// The loader sleeps 20 ms, which in practice lets this thread enter the wait first. It
	// captures the status and the resource by reference, so the join must come before they go out
	// of scope.
	EXPECT_EQ(handler.SyncWait(status), resource.Get());
	loader.join();
	Profiler::SetGlobalProfiler(nullptr);
	ASSERT_FALSE(g_ScopeRecorder.m_Events.empty());
	// Other scopes may open inside the wait, so just the first and last events are checked.
	EXPECT_EQ(g_ScopeRecorder.m_Events.front(), "+IResourceHandler::SyncWait");
	EXPECT_EQ(g_ScopeRecorder.m_Events.back(), "-IResourceHandler::SyncWait");
	// m_Flags gets an entry on entering alone, so its front belongs to the first event.
	EXPECT_NE(g_ScopeRecorder.m_Flags.front() & Profiler::NodeFlag_Idle, 0u);
}
