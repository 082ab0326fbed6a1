// File packs: mounting, resolution of virtual paths, default and read-only
// packs, listeners, the resolution generation, whole-file reads and
// directory walks.
#include "kr_file.h"
#include "kr_file_controller.h"

#include "file_test_util.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwFileTest;

namespace
{
	// Each test gets a fresh temporary directory and its own file system with no pack mounted.
	// Directories one and two both hold a.txt with different texts, so the text read back tells
	// which pack answered; sub/b.txt exists in two alone, and secret.txt lies beside the packs,
	// where no virtual path may reach it.
	class FilePacks : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_FALSE(m_Dir.Path().empty());
			MakeDir(m_Dir / "one");
			MakeDir(m_Dir / "two");
			MakeDir(m_Dir / "two/sub");
			WriteFile(m_Dir / "one/a.txt", "from one");
			WriteFile(m_Dir / "two/a.txt", "from two");
			WriteFile(m_Dir / "two/sub/b.txt", "bee");
			WriteFile(m_Dir / "secret.txt", "outside every pack");
		}

		std::string	Read(const char *virtualPath)
		{
			u32		size = 0;
			u8		*data = m_Fs.Bufferize(CString(virtualPath), &size, false);
			if (data == nullptr)
				return "<none>";
			std::string	text(reinterpret_cast<char*>(data), size);
			Mem::_RawFree(data);
			return text;
		}

		CTempDir			m_Dir;
		CFileSystem_LibC	m_Fs;
	};

	// A listener is registered as a plain function and a user pointer, so Callback is static and
	// gets its log back from self. The tests expect event 0 for a pack that appears and 1 for one
	// that goes.
	struct SListenerLog
	{
		std::vector<std::pair<CFilePack*, u32>>	m_Events;
		static void	Callback(void *self, CFilePack *pack, u32 event) { static_cast<SListenerLog*>(self)->m_Events.push_back({ pack, event }); }
	};
}

TEST_F(FilePacks, LastMountedPackWinsUntilItIsUnmounted)
{
	EXPECT_EQ(Read("a.txt"), "<none>");								// no pack mounted
	EXPECT_NE(m_Fs.OpenStream(m_Dir.Str("one/a.txt"), Open_Read, true), nullptr);

	PFilePack	one = m_Fs.MountPack(m_Dir.Str("one"), CString(), true);
	PFilePack	two = m_Fs.MountPack(m_Dir.Str("two//"), CString(), true);
	ASSERT_NE(two, nullptr);
	EXPECT_EQ(two->Root(), m_Dir.Str("two"));							// purified
	EXPECT_EQ(Read("a.txt"), "from two");
	EXPECT_EQ(Read("sub/b.txt"), "bee");
	EXPECT_EQ(m_Fs.MountedPacks().Count(), 2u);

	EXPECT_EQ(m_Fs.MountPack(m_Dir.Str("one"), CString(), true), one);	// mounting again changes nothing
	EXPECT_EQ(m_Fs.MountedPacks().Count(), 2u);

	// Unmounting two uncovers the a.txt of one that it was hiding, while sub/b.txt, which one
	// lacks, stops resolving.
	m_Fs.UnmountPack(m_Dir.Str("two"));
	EXPECT_EQ(Read("a.txt"), "from one");
	EXPECT_EQ(Read("sub/b.txt"), "<none>");
	m_Fs.UnmountAllPacks();
	EXPECT_EQ(m_Fs.MountedPacks().Count(), 0u);
}

TEST_F(FilePacks, MountPathsMatchIgnoringCase)
{
	PFilePack	pack = m_Fs.MountPack(m_Dir.Str("two"), CString("data"), true);
	EXPECT_EQ(pack->MountPath(), CString("data/"));
	struct SCase { const char *path; std::string physical; };
	// In the second row the backslashes turn into slashes and the doubled one collapses, giving
	// data/sub/b.txt; dropping the mount path data/ leaves sub/b.txt below the root of two. The
	// plain a.txt fails although the pack holds such a file, because the path lacks the mount
	// prefix.
	const SCase	cases[] = {
		{ "DATA/a.txt", m_Dir / "two/a.txt" },
		{ "data\\sub\\\\b.txt", m_Dir / "two/sub/b.txt" },
		{ "other/a.txt", "" },
		{ "a.txt", "" },
		{ "data/missing.txt", "" },
	};
	for (const SCase &c : cases)
	{
		// Declared inside the loop so that a pack found by an earlier row cannot pass for this
		// one's.
		PFilePack	found;
		EXPECT_EQ(std::string(m_Fs.PhysicalPath(CString(c.path), Open_Read, &found).Str()), c.physical) << c.path;
		EXPECT_EQ(found != nullptr, !c.physical.empty()) << c.path;
	}

	PFilePack	back;
	// The way back from host path to virtual path: the root matches although TWO differs in case,
	// the ./ is dropped, and data/ is put before the rest.
	EXPECT_EQ(std::string(m_Fs.VirtualPath(CString((m_Dir / "TWO/sub/./b.txt").c_str()), &back).Str()), std::string("data/sub/b.txt"));
	EXPECT_EQ(back, pack);
	EXPECT_TRUE(m_Fs.VirtualPath(m_Dir.Str("one/a.txt"), nullptr).Empty());

	// Resolve keeps the caller's spelling in m_Path, capital D included, and FullPath still
	// reaches the host file. FromPhysicalPath has no such spelling to keep and takes the pack's
	// own data/.
	const SFilePackPath	resolved = SFilePackPath::Resolve(CString("Data/sub/b.txt"), &m_Fs);
	EXPECT_EQ(resolved.m_Pack, pack);
	EXPECT_EQ(resolved.m_Path, CString("Data/sub/b.txt"));
	EXPECT_EQ(std::string(resolved.FullPath().Str()), m_Dir / "two/sub/b.txt");
	const SFilePackPath	fromPhysical = SFilePackPath::FromPhysicalPath(m_Dir.Str("two/sub/b.txt"), &m_Fs);
	EXPECT_EQ(fromPhysical.m_Path, CString("data/sub/b.txt"));
	EXPECT_EQ(m_Fs.BufferizeToString(SFilePackPath(pack, CString("sub/b.txt"))), CString("bee"));
}

TEST_F(FilePacks, PathsClimbingAboveThePackAreRefused)
{
	// Mounted writable, so that the refusals below come from the path and not from a read-only
	// pack.
	m_Fs.MountPack(m_Dir.Str("one"), CString(), false);
	// secret.txt really exists one level above the root, so a path let through would find it. In
	// sub/../../secret.txt the first .. cancels sub and the second climbs out.
	const char	*paths[] = { "../secret.txt", "sub/../../secret.txt", "..\\secret.txt", "..", "/../secret.txt" };
	for (const char *path : paths)
	{
		for (EOpenMode mode : { Open_Read, Open_ReadWrite, Open_Write, Open_WriteRead })
			EXPECT_TRUE(m_Fs.PhysicalPath(CString(path), mode, nullptr).Empty()) << path << " " << mode;
		EXPECT_EQ(m_Fs.OpenStream(CString(path), Open_Write, false), nullptr) << path;
		EXPECT_FALSE(m_Fs.FileDelete(CString(path), false)) << path;
	}
	EXPECT_EQ(ReadFile(m_Dir / "secret.txt"), "outside every pack");
	// Directory one has no sub, so this works only if sub/.. is folded in the text before the disk
	// is asked.
	EXPECT_EQ(Read("sub/../a.txt"), "from one");						// stays inside: fine
}

TEST_F(FilePacks, NewFilesGoToTheDefaultPackUnlessReadOnly)
{
	PFilePack	one = m_Fs.MountPack(m_Dir.Str("one"), CString(), false);
	PFilePack	two = m_Fs.MountPack(m_Dir.Str("two"), CString(), false);
	EXPECT_EQ(m_Fs.DefaultPack(), two);									// the last active pack
	m_Fs.SetDefaultPack(one);
	EXPECT_EQ(std::string(m_Fs.PhysicalPath(CString("new.txt"), Open_Write, nullptr).Str()), m_Dir / "one/new.txt");
	EXPECT_EQ(std::string(m_Fs.PhysicalPath(CString("nodir/new.txt"), Open_Write, nullptr).Str()), m_Dir / "one/nodir/new.txt");
	EXPECT_EQ(std::string(m_Fs.PhysicalPath(CString("sub/b.txt"), Open_Write, nullptr).Str()), m_Dir / "two/sub/b.txt");	// existing file: its pack

	PFileStream	stream = m_Fs.OpenStream(CString("new.txt"), Open_Write, false);
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream->Pack(), one);
	EXPECT_EQ(stream->Write("hello", 5), 5u);
	stream->Close();
	EXPECT_EQ(ReadFile(m_Dir / "one/new.txt"), "hello");

	m_Fs.MountPack(m_Dir.Str("one"), CString(), true);					// remount read-only
	// A new file is refused once one is read-only; it does not fall through to two, although that
	// pack is writable.
	EXPECT_TRUE(m_Fs.PhysicalPath(CString("other.txt"), Open_Write, nullptr).Empty());
	EXPECT_FALSE(m_Fs.PhysicalPath(CString("a.txt"), Open_ReadWrite, nullptr).Empty());	// two/a.txt is writable
	EXPECT_FALSE(m_Fs.PhysicalPath(CString("new.txt"), Open_Read, nullptr).Empty());
	EXPECT_TRUE(m_Fs.PhysicalPath(CString("new.txt"), Open_ReadWrite, nullptr).Empty());
	m_Fs.UnmountAllPacks();
	EXPECT_EQ(m_Fs.DefaultPack(), nullptr);
}

TEST_F(FilePacks, MountPackIFNKeepsTheLoadedPack)
{
	PFilePack	pack = m_Fs.MountPack(m_Dir.Str("one"), CString("a"), true);
	QwTest::CScopedCapture	capture;
	// The request asks for a writable pack and gets the loaded read-only one. The mount paths a
	// and a/ are equal once normalised, so nothing is logged.
	EXPECT_EQ(m_Fs.MountPackIFN(m_Dir.Str("one"), CString("a/"), false), pack);
	EXPECT_TRUE(capture->Texts().empty());
	EXPECT_EQ(m_Fs.MountPackIFN(m_Dir.Str("one"), CString("b"), false), pack);
	ASSERT_EQ(capture->Texts().size(), 1u);
	EXPECT_EQ(capture->Texts()[0], "mismatching virtual mount paths between already loaded pack and load request: \"a/\"(loaded) vs \"b/\"(request)");
	EXPECT_TRUE(pack->ReadOnly());
	EXPECT_EQ(m_Fs.FindPack(m_Dir.Str("one/")), pack);
	EXPECT_EQ(m_Fs.FindPack(m_Dir.Str("two")), nullptr);
}

TEST_F(FilePacks, ListenersHearEveryActivePack)
{
	PFilePack		one = m_Fs.MountPack(m_Dir.Str("one"), CString(), true);
	PFilePack		two = m_Fs.MountPack(m_Dir.Str("two"), CString(), true);
	SListenerLog	log;
	// Adding a listener replays the packs already mounted, in mount order, so a late listener
	// starts with the full set.
	m_Fs.AddPackListener(&SListenerLog::Callback, &log);
	const std::vector<std::pair<CFilePack*, u32>>	added = { { one.Get(), 0 }, { two.Get(), 0 } };
	EXPECT_EQ(log.m_Events, added);

	log.m_Events.clear();
	PFilePack	sub = m_Fs.MountPack(m_Dir.Str("two/sub"), CString("s"), true);
	m_Fs.UnmountPack(sub.Get());
	const std::vector<std::pair<CFilePack*, u32>>	cycle = { { sub.Get(), 0 }, { sub.Get(), 1 } };
	EXPECT_EQ(log.m_Events, cycle);

	log.m_Events.clear();
	// Removal reports event 1 for each pack still mounted, which balances the events 0 the
	// listener had, though no pack is unmounted.
	m_Fs.RemovePackListener(&SListenerLog::Callback, &log);
	const std::vector<std::pair<CFilePack*, u32>>	removed = { { one.Get(), 1 }, { two.Get(), 1 } };
	EXPECT_EQ(log.m_Events, removed);
	log.m_Events.clear();
	m_Fs.RemovePackListener(&SListenerLog::Callback, &log);				// not listed: nothing
	m_Fs.UnmountAllPacks();
	EXPECT_TRUE(log.m_Events.empty());
}

TEST_F(FilePacks, TheResolutionGenerationMovesWhenAPathMayResolveElsewhere)
{
	// Each step, and whether a path may now resolve elsewhere.
	PFilePack	one, two;
	// The steps run in order and build on each other: copy needs the new.txt of write, move needs
	// copy.txt and delete needs moved.txt. The lambdas capture by reference, so they see the packs
	// that the first two steps assign.
	const struct { const char *what; std::function<bool()> step; bool moves; } steps[] =
	{
		{ "mount", [&] { return (one = m_Fs.MountPack(m_Dir.Str("one"), CString(), false)) != nullptr; }, true },
		{ "mount another", [&] { return (two = m_Fs.MountPack(m_Dir.Str("two"), CString(), false)) != nullptr; }, true },
		{ "read", [&] { return Read("a.txt") == "from two"; }, false },
		{ "open for reading", [&] { return m_Fs.OpenStream(CString("a.txt"), Open_Read, false) != nullptr; }, false },
		{ "write", [&] { PFileStream s = m_Fs.OpenStream(SFilePackPath(one, CString("new.txt")), Open_Write); return s != nullptr && s->Write("n", 1) == 1; }, true },
		{ "copy", [&] { return m_Fs.FileCopy(SFilePackPath(one, CString("new.txt")), SFilePackPath(two, CString("copy.txt"))); }, true },
		{ "move", [&] { return m_Fs.FileMove(SFilePackPath(two, CString("copy.txt")), SFilePackPath(two, CString("moved.txt"))); }, true },
		{ "delete", [&] { return m_Fs.FileDelete(SFilePackPath(two, CString("moved.txt"))); }, true },
		{ "unmount", [&] { m_Fs.UnmountPack(two.Get()); return true; }, true },
	};
	for (const auto &s : steps)
	{
		const u32	before = m_Fs.ResolutionGeneration();
		ASSERT_TRUE(s.step()) << s.what;
		EXPECT_NE(m_Fs.ResolutionGeneration(), 0u) << s.what;
		EXPECT_EQ(m_Fs.ResolutionGeneration() != before, s.moves) << s.what;
	}
}

TEST_F(FilePacks, WholeFileReads)
{
	WriteFile(m_Dir / "empty.bin", "");
	u32	size = 99;
	u8	*data = m_Fs.Bufferize(m_Dir.Str("empty.bin"), &size, true);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(size, 0u);
	EXPECT_EQ(data[0], 0);
	Mem::_RawFree(data);

	data = m_Fs.Bufferize(m_Dir.Str("one/a.txt"), nullptr, true);
	ASSERT_NE(data, nullptr);
	EXPECT_STREQ(reinterpret_cast<char*>(data), "from one");			// NUL after the data
	Mem::_RawFree(data);

	EXPECT_EQ(m_Fs.BufferizeToString(m_Dir.Str("two/a.txt"), true), CString("from two"));
	EXPECT_TRUE(m_Fs.BufferizeToString(m_Dir.Str("none.txt"), true).Empty());
	EXPECT_EQ(m_Fs.Bufferize(CString(), &size, true), nullptr);

	PFileStream	stream = m_Fs.OpenStream(m_Dir.Str("two/a.txt"), Open_Read, true);
	ASSERT_NE(stream, nullptr);
	// The position is moved to 5 first: the buffer must still hold all 8 bytes, not the last 3.
	stream->Seek(5, SeekSet);
	PRefCountedMemoryBuffer	buffer = stream->BufferizeToMemoryBuffer();
	ASSERT_NE(buffer, nullptr);
	EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer->Data()), buffer->DataSize()), "from two");
	EXPECT_EQ(stream->Tell(), 5u);										// ReadAll restores the position
}

TEST_F(FilePacks, WalksReportVirtualPathsPerPack)
{
	m_Fs.MountPack(m_Dir.Str("one"), CString(), true);
	m_Fs.MountPack(m_Dir.Str("two"), CString(), true);

	struct CCollector : CFileDirectoryWalker
	{
		using CFileDirectoryWalker::CFileDirectoryWalker;
		std::vector<std::string>	m_Files;
		// The cast to int shows a slash index of all ones as -1, the value for a path without a
		// slash.
		void	OnFile(CFilePack *, const char *path, u32 slash) override { m_Files.push_back(std::string(path) + "@" + std::to_string(int(slash))); }
		bool	OnDirectory(CFilePack *, const char *path, u32) override { m_Files.push_back(std::string(path) + "/"); return true; }
	};
	CCollector	walker(&m_Fs, CString(), 0);
	walker.Walk();
	std::sort(walker.m_Files.begin(), walker.m_Files.end());
	// a.txt appears twice because each pack is walked in full, with no hiding of the earlier one's
	// file. In sub/b.txt the slash is at index 3.
	const std::vector<std::string>	expected = { "a.txt@-1", "a.txt@-1", "sub/", "sub/b.txt@3" };
	EXPECT_EQ(walker.m_Files, expected);

	CCollector	noFiles(&m_Fs, m_Dir.Str("two"), CFileDirectoryWalker::Flag_PhysicalRoot | CFileDirectoryWalker::Flag_NoFiles);
	noFiles.Walk();
	ASSERT_EQ(noFiles.m_Files.size(), 1u);
	EXPECT_EQ(noFiles.m_Files[0], m_Dir / "two/sub/");
}

TEST(FileTimes, MergeMinMax)
{
	// Times that are not set must not count: merging them leaves a's 20 in place, and Min and Max
	// with them return the other side's values, 30 and 50.
	const SFileTimes	none;
	const SFileTimes	a{ 10, 20, 30 };
	const SFileTimes	b{ 5, 50, 60 };
	SFileTimes			m = none;
	m.Merge(a);
	EXPECT_EQ(m.m_Creation, 10u);
	EXPECT_EQ(m.m_LastWrite, 30u);
	m.Merge(none);
	EXPECT_EQ(m.m_LastAccess, 20u);
	m.Merge(b);
	EXPECT_EQ(m.m_Creation, 5u);
	EXPECT_EQ(m.m_LastAccess, 5u);
	EXPECT_EQ(m.m_LastWrite, 5u);

	EXPECT_EQ(SFileTimes::Min(none, a).m_LastWrite, 30u);
	EXPECT_EQ(SFileTimes::Min(a, b).m_LastWrite, 5u);
	EXPECT_EQ(SFileTimes::Max(a, b).m_LastAccess, 10u);
	EXPECT_EQ(SFileTimes::Max(b, none).m_LastAccess, 50u);
}

TEST_F(FilePacks, WalksSkipEntriesTooLongForThePathBuffer)
{
	// Levels of 250-character names up to about 2030 characters, then a short
	// and a long file name: only the short one fits in the 2048-byte buffer.
	std::string	deep = m_Dir.Path();
	while (deep.size() < 2048 - 260)
	{
		deep += "/" + std::string(250, 'd');
		MakeDir(deep);
	}
	// The name is sized so that deep ends at exactly 2040 characters wherever the loop stopped:
	// size + 1 + (2048 - size - 3) - 6. Then /s.txt makes 2046 and fits with its terminator, while
	// a slash and 40 letters make 2081. As the loop stops between 1788 and 2038, the e part has
	// 251 to 1 characters.
	const size_t	room = 2048 - deep.size() - 3;		// '/', the name, and a terminator to spare
	deep += "/" + std::string(room - 6, 'e');
	MakeDir(deep);
	const std::string	shortName = "s.txt";
	WriteFile(deep + "/" + shortName, "");
	WriteFile(deep + "/" + std::string(40, 'f'), "");

	struct CCollector : CFileDirectoryWalker
	{
		using CFileDirectoryWalker::CFileDirectoryWalker;
		std::vector<std::string>	m_Files;
		void	OnFile(CFilePack *, const char *path, u32) override { m_Files.push_back(path); }
		bool	OnDirectory(CFilePack *, const char *, u32) override { return true; }
	};
	CCollector	walker(&m_Fs, CString(deep.substr(0, deep.rfind('/')).c_str()), CFileDirectoryWalker::Flag_PhysicalRoot);
	walker.Walk();
	for (const std::string &file : walker.m_Files)
		EXPECT_LT(file.size(), size_t(CFileDirectoryWalker::kPathBufferSize));
	const bool	foundShort = std::find(walker.m_Files.begin(), walker.m_Files.end(), deep + "/" + shortName) != walker.m_Files.end();
	EXPECT_TRUE(foundShort);
	// Exactly one entry: the long name is left out, not cut short to fit.
	EXPECT_EQ(walker.m_Files.size(), 1u);
}
