// Loading and writing object files through a context over the in-memory
// file system, with the stub encoding: reloads, empty and unreadable files,
// serializer choice, and writes that fail without losing the old file.
#include "hbo_test_classes.h"
#include "hbo_fake_file_system.h"
#include "hbo_stub_serializer.h"
#include "kr_message_stream.h"
#include "kr_resources.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	struct SFixture
	{
		CStubSerializer		m_First{ "first", 100 };
		CStubSerializer		m_Second{ "second", 100 };
		HBO::ISerializer	*m_List[2] = { &m_First, &m_Second };
		CQWBaseObject::Config	m_Config;
		CFakeFileSystem		m_Fs;
		CResourceManager	m_Manager{ &m_Fs };
		bool				m_Ok;
		HBO::CContext		*m_Context = nullptr;

		SFixture()
		{
			m_Config.m_Serializers = TMemoryView<HBO::ISerializer* const>(m_List, 2);
			m_Ok = BaseObject::Startup(m_Config) && RegisterTestClasses();
			m_Context = Mem::New<HBO::CContext>(&m_Manager);
		}
		~SFixture()
		{
			Mem::Delete(m_Context);
			UnregisterTestClasses();
			BaseObject::Shutdown();
		}
	};

	bool	_Has(const CMessageStream &messages, const std::string &text)
	{
		for (u32 i = 0; i < messages.Count(); ++i)
			if (text == messages[i].m_Text.Str())
				return true;
		return false;
	}
}

TEST(LoadWrite, LoadsReloadsAndFailures)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Ok);
	f.m_Fs.Put("fx/a.qwfx", StubFile("CLinker 1 5 0\n"));
	PBaseObjectFile	a = f.m_Context->LoadFileFromPath(CString("fx/a.qwfx"));
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(f.m_First.m_Reads.load(), 1u);					// equal scores: the first serializer
	EXPECT_EQ(f.m_Second.m_Reads.load(), 0u);

	// Already loaded: the same file, no stream opened, no event.
	CRecordingListener	listener;
	f.m_Context->AddListener(&listener, false);
	const unsigned	opens = f.m_Fs.m_Opens;
	bool			already = false;
	EXPECT_EQ(f.m_Context->LoadFileFromPath(CString("fx/a.qwfx"), false, &already), a);
	EXPECT_TRUE(already);
	EXPECT_EQ(f.m_Fs.m_Opens, opens);
	EXPECT_TRUE(listener.m_Events.empty());

	// Reload of a deleted file: the old one, kept as it is.
	f.m_Fs.FileDelete(CString("fx/a.qwfx"), false);
	QwTest::CScopedCapture	capture;
	const s32	level = CLog::MinimumLevel();
	CLog::SetMinimumLevel(LogLevel_Debug);		// the note is a debug line
	EXPECT_EQ(f.m_Context->LoadFileFromPath(CString("fx/a.qwfx"), true), a);
	EXPECT_EQ(a->ObjectCount(), 1u);
	bool	logged = false;
	for (const std::string &t : capture->Texts())
		logged |= t == "Cannot reload file, does not exist anymore (keeping old one as-is): \"fx/a.qwfx\"";
	CLog::SetMinimumLevel(level);
	EXPECT_TRUE(logged);

	// A reload whose bytes cannot be read keeps the loaded file.
	f.m_Fs.Put("fx/a.qwfx", "not an object file");
	CMessageStream	messages;
	EXPECT_EQ(f.m_Context->LoadFileFromPath(CString("fx/a.qwfx"), true, nullptr, &messages), a);
	EXPECT_EQ(a->ObjectCount(), 1u);
	EXPECT_TRUE(_Has(messages, "no appropriate serializer found: cannot load HBO file \"fx/a.qwfx\"")) << (messages.Count() != 0 ? messages[0].m_Text.Str() : "none");
	// A good reload replaces it.
	f.m_Fs.Put("fx/a.qwfx", StubFile("CLinker 1 5 0\nCLinker 2 6 0\n"));
	PBaseObjectFile	reloaded = f.m_Context->LoadFileFromPath(CString("fx/a.qwfx"), true);
	ASSERT_NE(reloaded, nullptr);
	EXPECT_NE(reloaded, a);
	EXPECT_EQ(reloaded->ObjectCount(), 2u);
	EXPECT_EQ(a->ObjectCount(), 0u);
	EXPECT_EQ(f.m_Context->FileCount(), 1u);

	// Zero bytes: an empty registered file and its warning.
	f.m_Fs.Put("fx/empty.qwfx", "");
	CMessageStream	emptyMessages;
	PBaseObjectFile	empty = f.m_Context->LoadFileFromPath(CString("fx/empty.qwfx"), false, nullptr, &emptyMessages);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->ObjectCount(), 0u);
	EXPECT_TRUE(_Has(emptyMessages, "Loaded empty base object file: fx/empty.qwfx"));

	// Unknown bytes: null, the error, nothing registered.
	f.m_Fs.Put("fx/junk.qwfx", "junk");
	CMessageStream	junkMessages;
	EXPECT_EQ(f.m_Context->LoadFileFromPath(CString("fx/junk.qwfx"), false, nullptr, &junkMessages), nullptr);
	EXPECT_TRUE(_Has(junkMessages, "no appropriate serializer found: cannot load HBO file \"fx/junk.qwfx\""));
	EXPECT_EQ(f.m_Context->FindFile(CString("fx/junk.qwfx")), nullptr);

	// From memory under "": linking fails.
	const std::string	bytes = StubFile("CLinker 1 5 0\n");
	CConstMemoryStream	stream(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
	CMessageStream		memoryMessages;
	const u32	files = f.m_Context->FileCount();
	EXPECT_EQ(f.m_Context->LoadFile(stream, CStringView(), false, &memoryMessages), nullptr);
	EXPECT_TRUE(_Has(memoryMessages, "Failed linking HBO file \"\""));
	EXPECT_EQ(f.m_Context->FileCount(), files);			// the failed file left the map

	// A first load: registered (0) before its parse, then announced (1).
	f.m_Fs.Put("fx/b.qwfx", StubFile("CLinker 1 5 0\n"));
	listener.m_Events.clear();
	ASSERT_NE(f.m_Context->LoadFileFromPath(CString("fx/b.qwfx")), nullptr);
	EXPECT_EQ(listener.Codes('F'), std::vector<u32>({ 0, 1 }));
	f.m_Context->RemoveListener(&listener, false);
}

TEST(LoadWrite, LoadOrCreateAndUnreadableFiles)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Ok);
	CRecordingListener	listener;
	f.m_Context->AddListener(&listener, false);
	PBaseObjectFile	fresh = f.m_Context->LoadOrCreateFileFromPath(CString("cf/new.qwcf"));
	ASSERT_NE(fresh, nullptr);
	EXPECT_EQ(listener.Codes('F'), std::vector<u32>({ 1 }));
	ASSERT_NE(HBO::CContext::NewObject<CLinker>(fresh.Get()), nullptr);
	EXPECT_TRUE(fresh->Write(CString(), false));
	EXPECT_EQ(f.m_Fs.Get("cf/new.qwcf").substr(0, 5), "QWTS\n");

	// Unparsable bytes: an empty file, which may not be written over them.
	f.m_Fs.Put("cf/broken.qwcf", "QWTS\nnot a valid line\n");
	CMessageStream	messages;
	PBaseObjectFile	broken = f.m_Context->LoadOrCreateFileFromPath(CString("cf/broken.qwcf"), false, &messages);
	ASSERT_NE(broken, nullptr);
	EXPECT_TRUE(broken->ReadFailed());
	EXPECT_TRUE(_Has(messages, "Failed parsing HBO file \"cf/broken.qwcf\""));
	CMessageStream	writeMessages;
	EXPECT_FALSE(f.m_Context->WriteFile(broken.Get(), CString(), false, &writeMessages));
	EXPECT_EQ(f.m_Fs.Get("cf/broken.qwcf"), "QWTS\nnot a valid line\n");
	f.m_Context->RemoveListener(&listener, false);
}

TEST(LoadWrite, WritesNeverLoseTheOldFile)
{
	SFixture	f;
	ASSERT_TRUE(f.m_Ok);
	const std::string	old = StubFile("CLinker 1 5 0\n");
	f.m_Fs.Put("fx/w.qwfx", old);
	PBaseObjectFile	file = f.m_Context->LoadFileFromPath(CString("fx/w.qwfx"));
	ASSERT_NE(file, nullptr);
	ASSERT_NE(HBO::CContext::NewObject<CLinker>(file.Get()), nullptr);

	file->SetWriteEnabled(false);
	EXPECT_TRUE(file->Write(CString("fx/disabled.qwfx"), false));
	EXPECT_FALSE(f.m_Fs.Has("fx/disabled.qwfx"));
	file->SetWriteEnabled(true);

	f.m_Fs.m_RefuseWrite = "fx/locked.qwfx";
	CMessageStream	messages;
	EXPECT_FALSE(f.m_Context->WriteFile(file.Get(), CString("fx/locked.qwfx"), false, &messages));
	EXPECT_TRUE(_Has(messages, "could not open \"fx/locked.qwfx\" for writing..."));

	f.m_Fs.m_ShortWrite = true;
	EXPECT_FALSE(file->Write(CString(), false));
	EXPECT_EQ(f.m_Fs.Get("fx/w.qwfx"), old);
	f.m_Fs.m_ShortWrite = false;
	f.m_Fs.m_StopHalfWay = true;
	EXPECT_FALSE(file->Write(CString(), false));
	EXPECT_EQ(f.m_Fs.Get("fx/w.qwfx"), old);
	f.m_Fs.m_StopHalfWay = false;
	EXPECT_EQ(f.m_Fs.m_Files.size(), 1u);					// no temporary left behind

	EXPECT_TRUE(file->Write(CString(), false));
	EXPECT_NE(f.m_Fs.Get("fx/w.qwfx"), old);
	EXPECT_EQ(f.m_Fs.m_Moves, 1u);

	// Without a file system: null or false, the map untouched.
	HBO::CContext	*none = HBO::DefaultContext();
	CResourceManager	empty(nullptr);
	HBO::CContext	bare(&empty);
	EXPECT_EQ(bare.FileSystem(), nullptr);
	(void)none;
	EXPECT_EQ(bare.LoadFileFromPath(CString("fx/w.qwfx")), nullptr);
	EXPECT_EQ(bare.LoadOrCreateFileFromPath(CString("fx/w.qwfx")), nullptr);
	EXPECT_EQ(bare.FileCount(), 0u);
	EXPECT_FALSE(bare.WriteFile(file.Get(), CString("fx/x.qwfx"), false));
}
