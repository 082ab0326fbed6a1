// Contexts: file lookups, listeners, unloading order, deferred calls, and
// the reaction to file packs being unmounted.
#include "hbo_test_classes.h"
#include "hbo_fake_file_system.h"
#include "kr_resources.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	// Records deferred calls by object.
	struct SCalls
	{
		// Objects in the order their calls ran, with repeats kept. The pointers serve as
		// identities for comparison.
		std::vector<CBaseObject*>	m_Ran;
		HBO::CContext				*m_Context = nullptr;
		// A one-shot request: the first receiver to act on it clears it.
		CBaseObject					*m_DeferAnother = nullptr;
	};
	SCalls	g_Calls;

	// The target of the deferred calls. Running it records its object and may defer one further
	// call from inside the pass, which tests that a queue growing while it is drained is still
	// emptied.
	struct SReceiver
	{
		CBaseObject	*m_Object;
		void	Run()
		{
			g_Calls.m_Ran.push_back(m_Object);
			// A receiver does not act on a request for its own object; with b requested, a's run
			// defers the extra call.
			if (g_Calls.m_DeferAnother != nullptr && g_Calls.m_DeferAnother != m_Object)
			{
				// The delegate refers to this receiver after Run has returned, so it must be
				// static; a plain local would be gone by then.
				static SReceiver	next;
				next.m_Object = g_Calls.m_DeferAnother;
				// Cleared before deferring, so that the nested call cannot defer yet another one.
				g_Calls.m_DeferAnother = nullptr;
				g_Calls.m_Context->DeferCall(next.m_Object, HBO::SDelegate::Make(&next, &SReceiver::Run));
			}
		}
	};
}

TEST(Context, LookupsListenersAndEvents)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::CContext	context;
	EXPECT_EQ(context.FindFile(CString("")), nullptr);
	EXPECT_EQ(context.FindOrCreateFile(CString("")), nullptr);
	EXPECT_EQ(context.FileCount(), 0u);

	CRecordingListener	early;
	ASSERT_TRUE(context.AddListener(&early, false));
	PBaseObjectFile	a = context.FindOrCreateFile(CString("fx/./a.qwfx"));
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->Path().Str(), "fx/a.qwfx");			// purified
	// The purified path leads to the existing file, so the listener has seen a single load event
	// for two requests.
	EXPECT_EQ(context.FindOrCreateFile(CString("fx/a.qwfx")), a);
	EXPECT_EQ(early.Codes('F'), std::vector<u32>({ 1 }));
	NewFile(&context, "fx/b.qwfx");
	NewFile(&context, "ri/c.qwri");
	EXPECT_EQ(context.FileCount(), 3u);

	CRecordingListener	late;
	// With true, files already in the context are announced to the new listener, hence three load
	// events at once.
	ASSERT_TRUE(context.AddListener(&late, true));
	EXPECT_EQ(late.Codes('F'), std::vector<u32>({ 1, 1, 1 }));
	late.m_Events.clear();
	// With true, removal sends each file's events 2 and 3 as a pair: 3 files x 2 = 6.
	EXPECT_TRUE(context.RemoveListener(&late, true));
	ASSERT_EQ(late.m_Events.size(), 6u);
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(late.m_Events[2 * i].m_Code, 2u);
		EXPECT_EQ(late.m_Events[2 * i + 1].m_Code, 3u);
		EXPECT_EQ(late.m_Events[2 * i].m_Subject, late.m_Events[2 * i + 1].m_Subject);
	}
	late.m_Events.clear();
	// A second removal finds no such listener, so it fails and sends nothing.
	EXPECT_FALSE(context.RemoveListener(&late, true));
	EXPECT_TRUE(late.m_Events.empty());
	EXPECT_FALSE(context.AddListener(nullptr, false));

	// Renaming: purified, the old path frees, a taken path refuses.
	PBaseObject	object = HBO::CContext::NewObjectFromHandler(CTestB::m_Handler, nullptr, a.Get(), 5);
	// Drops the events from creating files and the object, so that only those caused by the rename
	// are looked at.
	early.m_Events.clear();
	EXPECT_TRUE(a->Rename(CString("fx/sub/../moved.qwfx")));
	EXPECT_STREQ(a->Path().Str(), "fx/moved.qwfx");
	EXPECT_EQ(context.FindFile(CString("fx/a.qwfx")), nullptr);
	EXPECT_EQ(early.Codes('o'), std::vector<u32>({ 2 }));
	EXPECT_FALSE(a->Rename(CString("fx/b.qwfx")));
	// A file's own current path counts as taken too.
	EXPECT_FALSE(a->Rename(CString("fx/moved.qwfx")));
	// A file that belongs to no context cannot be renamed.
	CBaseObjectFile	orphan;
	EXPECT_FALSE(orphan.Rename(CString("x.qwfx")));
	// The listener is declared after the context and so destroyed before it; it must be removed
	// while still alive.
	context.RemoveListener(&early, false);
}

TEST(Context, UnloadAllFilesUnloadsEffectsFirst)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::CContext	context;
	// The non-effect file is registered first, so unloading in order of registration would fail
	// the test.
	PBaseObjectFile	ri = NewFile(&context, "a/first.qwri");
	PBaseObjectFile	fx = NewFile(&context, "b/second.qwfx");
	PBaseObjectFile	upper = NewFile(&context, "c/third.FX");
	CRecordingListener	listener;
	context.AddListener(&listener, false);
	context.UnloadAllFiles();
	std::vector<const void*>	unloaded;
	for (const SEvent &e : listener.m_Events)
		if (e.m_Kind == 'F' && e.m_Code == 2)
			unloaded.push_back(e.m_Subject);
	ASSERT_EQ(unloaded.size(), 3u);
	// Only the last place is fixed. The two effects may come in either order, so each is searched
	// for among the first two entries.
	EXPECT_EQ(unloaded[2], ri.Get());
	EXPECT_NE(std::find(unloaded.begin(), unloaded.begin() + 2, fx.Get()), unloaded.begin() + 2);
	EXPECT_NE(std::find(unloaded.begin(), unloaded.begin() + 2, upper.Get()), unloaded.begin() + 2);
	EXPECT_EQ(context.FileCount(), 0u);
	context.RemoveListener(&listener, false);
}

TEST(Context, DeferredCallsRunOnceAtTheOuterEnd)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::CContext	&context = *HBO::DefaultContext();
	PBaseObjectFile	file = NewFile(&context, "fx/deferred.qwfx");
	PBaseObject	a = HBO::CContext::NewObjectFromHandler(CTestB::m_Handler, nullptr, file.Get(), 1);
	PBaseObject	b = HBO::CContext::NewObjectFromHandler(CTestB::m_Handler, nullptr, file.Get(), 2);
	PBaseObject	gone = HBO::CContext::NewObjectFromHandler(CTestB::m_Handler, nullptr, file.Get(), 3);
	// The delegates point at these receivers, which must outlive every scope that may run them.
	SReceiver	ra{ a.Get() }, rb{ b.Get() }, rg{ gone.Get() };
	g_Calls = SCalls();
	g_Calls.m_Context = &context;

	// Depth 0: at once.
	context.DeferCall(a.Get(), HBO::SDelegate::Make(&ra, &SReceiver::Run));
	EXPECT_EQ(g_Calls.m_Ran.size(), 1u);
	g_Calls.m_Ran.clear();

	context._BeginDeferredCallsScope();
	context.DeferCall(a.Get(), HBO::SDelegate::Make(&ra, &SReceiver::Run));
	context._BeginDeferredCallsScope();
	context.DeferCall(gone.Get(), HBO::SDelegate::Make(&rg, &SReceiver::Run));
	context.DeferCall(b.Get(), HBO::SDelegate::Make(&rb, &SReceiver::Run));
	// Closing the inner scope only brings the depth from 2 to 1, so nothing runs yet.
	context._EndDeferredCallsScope();
	EXPECT_TRUE(g_Calls.m_Ran.empty());
	EXPECT_TRUE(a->IsCallbackDeferred());
	gone->Unlink();								// its call is skipped, its reference released
	// Read after Unlink, so that the later drop by one measures the queued call's reference alone.
	const u32	goneRefs = gone->RefCount();
	g_Calls.m_DeferAnother = gone.Get() == nullptr ? nullptr : a.Get();
	g_Calls.m_DeferAnother = b.Get();			// a's call defers one more for b
	context._EndDeferredCallsScope();
	// The queue holds a, gone, b. Running a adds b once more, gone is skipped, then b runs twice:
	// three entries in all.
	ASSERT_EQ(g_Calls.m_Ran.size(), 3u);
	EXPECT_EQ(g_Calls.m_Ran[0], a.Get());
	EXPECT_EQ(g_Calls.m_Ran[1], b.Get());
	EXPECT_EQ(g_Calls.m_Ran[2], b.Get());		// deferred meanwhile, same pass
	EXPECT_EQ(gone->RefCount(), goneRefs - 1);
	EXPECT_FALSE(context.InDeferredCallsScope());
	context._EndDeferredCallsScope();			// unbalanced: ignored
	EXPECT_FALSE(context.InDeferredCallsScope());

	// Cancelling.
	g_Calls.m_Ran.clear();
	context._BeginDeferredCallsScope();
	context.DeferCall(a.Get(), HBO::SDelegate::Make(&ra, &SReceiver::Run));
	context.DeferCall(b.Get(), HBO::SDelegate::Make(&rb, &SReceiver::Run));
	// The delegate is built anew here, so cancelling matches on object, receiver and method rather
	// than on one particular delegate instance.
	context.CancelDeferredCall(a.Get(), HBO::SDelegate::Make(&ra, &SReceiver::Run));
	context._EndDeferredCallsScope();
	EXPECT_EQ(g_Calls.m_Ran, std::vector<CBaseObject*>({ b.Get() }));
	file->Unload();
}

TEST(Context, UnmountingAPackUnloadsItsFiles)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// The pack's root is a real folder: unmount checks the disk through the
	// process-wide file system.
	const std::filesystem::path	root = std::filesystem::temp_directory_path() / ("qw_hbo_pack_" + std::to_string(::getpid()));
	std::filesystem::create_directories(root / "fx");
	// Only in.qwfx exists on disk; out.qwfx is known to the context alone, which is what separates
	// the two when the pack goes.
	std::ofstream(root / "fx" / "in.qwfx") << "x";
	CFakeFileSystem		fs;
	CResourceManager	manager(&fs);
	HBO::CContext		context(&manager);
	PBaseObjectFile	inside = NewFile(&context, "fx/in.qwfx");
	PBaseObjectFile	outside = NewFile(&context, "fx/out.qwfx");
	ASSERT_EQ(context.FileCount(), 2u);
	PFilePack	other = fs.MountPack(CString((root / "fx").string().c_str()), CString(""), true);
	PFilePack	pack = fs.MountPack(CString(root.string().c_str()), CString(""), true);
	ASSERT_NE(pack, nullptr);
	EXPECT_EQ(context.FileCount(), 2u);			// mounting changes nothing
	// Both paths would fit under the pack's root, but only the file actually present there is
	// unloaded.
	fs.UnmountPack(pack.Get());
	EXPECT_EQ(context.FileCount(), 1u);
	EXPECT_EQ(context.FindFile(CString("fx/in.qwfx")), nullptr);
	EXPECT_NE(context.FindFile(CString("fx/out.qwfx")), nullptr);
	// The remaining file is not on disk in this pack either, so the count stays at 1.
	fs.UnmountPack(other.Get());
	EXPECT_EQ(context.FileCount(), 1u);
	std::filesystem::remove_all(root);
}

TEST(Context, APathRegisteredTwiceKeepsBothFiles)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	HBO::CContext	context;
	PBaseObjectFile	older = NewFile(&context, "fx/twice.qwfx");
	// Created directly, because FindOrCreateFile would hand back the file already registered under
	// that path.
	PBaseObjectFile	newer(Mem::New<CBaseObjectFile>());
	{
		CAssertCounter	asserts;
		// Registering a taken path raises one assertion but still succeeds, and lookups then
		// return the later file.
		ASSERT_NE(HBO::CInternals::RegisterFile(&context, CStringView("fx/twice.qwfx"), newer.Get(), HBO::FileAction_Loaded), nullptr);
		EXPECT_EQ(asserts.Count(), 1u);
	}
	EXPECT_EQ(context.FileCount(), 2u);
	EXPECT_EQ(context.FindFile(CString("fx/twice.qwfx")), newer);
	// Unregistering the older file removes that very file; the newer stays.
	EXPECT_TRUE(HBO::CInternals::UnregisterFile(older.Get()));
	EXPECT_EQ(context.FileCount(), 1u);
	EXPECT_EQ(context.FindFile(CString("fx/twice.qwfx")), newer);
	// The file left its context in the first call, so a second one has nothing to remove.
	EXPECT_FALSE(HBO::CInternals::UnregisterFile(older.Get()));		// no context any more
	EXPECT_TRUE(HBO::CInternals::UnregisterFile(newer.Get()));
	EXPECT_EQ(context.FileCount(), 0u);
	// The one reference left is the test's own pointer; a higher count would mean that the context
	// still held the file.
	EXPECT_EQ(older->RefCount(), 1u);								// no reference left behind
	EXPECT_EQ(newer->RefCount(), 1u);
}
