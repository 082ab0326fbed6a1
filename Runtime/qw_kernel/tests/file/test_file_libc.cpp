// The C-library back end: streams, messages, directory chains, times, copies
// and moves, recursive deletion.
#include "kr_file.h"
#include "kr_file_controller.h"

#include "file_test_util.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Flarewisp;
using namespace QwFileTest;

namespace
{
	class FileLibC : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_FALSE(m_Dir.Path().empty()); }

		CTempDir			m_Dir;
		CFileSystem_LibC	m_Fs;
	};
}

TEST_F(FileLibC, TheInstalledControllerIsTheLibCOne)
{
	EXPECT_NE(dynamic_cast<CFileSystem_LibC*>(File::DefaultFileSystem()), nullptr);
}

TEST_F(FileLibC, StreamsReadWriteSeekAndCount)
{
	const u32	openedBefore = CFileStats::OpenedFiles();
	// What cannot be opened says why, in every mode: a folder is no file
	// (the C library opens one for reading, whose size then reads as
	// enormous), and a whole-file read of it says the same.
	MakeDir(m_Dir / "folder");
	const struct { const char *m_Name; EOpenMode m_Mode; const char *m_Said; } refused[] =
	{
		{ "missing.txt", Open_Read, "(rb): No such file or directory" },
		{ "folder", Open_Read, "(rb): Is a directory" },
		{ "folder", Open_ReadWrite, "(rb+): Is a directory" },
		{ "folder", Open_Write, "(wb): Is a directory" },
	};
	for (const auto &r : refused)
	{
		SCOPED_TRACE(r.m_Said);
		QwTest::CScopedCapture	capture;
		EXPECT_EQ(m_Fs.OpenStream(m_Dir.Str(r.m_Name), r.m_Mode, true), nullptr);
		ASSERT_EQ(capture->Texts().size(), 1u);
		EXPECT_EQ(capture->Texts()[0], "Could not fopen '" + (m_Dir / r.m_Name) + "' " + r.m_Said);
		EXPECT_EQ(capture->Messages()[0].m_Level, LogLevel_Warning);
		EXPECT_EQ(capture->Messages()[0].m_ClassName, "Kernel|Filesystem");
		EXPECT_EQ(CFileStats::OpenedFiles(), openedBefore);
	}
	{
		// Nor is a named pipe, a device or a socket: opened without waiting
		// for the other end of a pipe, then refused as what it is. A pipe
		// nobody holds, read or written: an open that waits for the other
		// end is let go after ten seconds (its other end opened), and fails
		// the test rather than hangs it.
		const std::string	pipe = m_Dir / "pipe";
		ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
		const struct { EOpenMode m_Mode; const char *m_ModeText; int m_OtherEnd; } alone[] =
		{
			{ Open_Read, "rb", O_WRONLY }, { Open_Write, "wb", O_RDONLY },
		};
		for (const auto &a : alone)
		{
			SCOPED_TRACE(std::string("alone ") + a.m_ModeText);
			std::mutex				lock;
			std::condition_variable	returned;
			bool					done = false, waited = false;
			std::thread				watchdog([&]
			{
				std::unique_lock<std::mutex>	l(lock);
				if (returned.wait_for(l, std::chrono::seconds(10), [&] { return done; }))
					return;
				waited = true;
				const int	other = open(pipe.c_str(), a.m_OtherEnd | O_NONBLOCK | O_CLOEXEC);
				returned.wait(l, [&] { return done; });
				if (other >= 0)
					close(other);
			});
			QwTest::CScopedCapture	capture;
			EXPECT_EQ(m_Fs.OpenStream(CString(pipe.c_str()), a.m_Mode, true), nullptr);
			{
				std::lock_guard<std::mutex>	l(lock);
				done = true;
			}
			returned.notify_one();
			watchdog.join();
			EXPECT_FALSE(waited) << "the open waited for the other end of the pipe";
			EXPECT_EQ(capture->Texts(), std::vector<std::string>{ "Could not fopen '" + pipe + "' (" + a.m_ModeText + "): not a regular file (a pipe, a device or a socket)" });
			EXPECT_EQ(CFileStats::OpenedFiles(), openedBefore);
		}
		// Then held open at both ends, so that no open of it waits, in
		// every mode.
		const int	held = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
		ASSERT_GE(held, 0);
		// A socket's file, which no open opens (the answer a pipe without a
		// reader gives a writing open).
		const std::string	socketPath = m_Dir / "socket";
		const int			listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un			address{};
		address.sun_family = AF_UNIX;
		ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
		memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
		ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
		const struct { std::string m_Path; EOpenMode m_Mode; const char *m_ModeText; } others[] =
		{
			{ pipe, Open_Read, "rb" }, { pipe, Open_ReadWrite, "rb+" }, { pipe, Open_Write, "wb" }, { pipe, Open_WriteRead, "wb+" },
			{ "/dev/null", Open_Read, "rb" }, { socketPath, Open_Read, "rb" }, { socketPath, Open_Write, "wb" },
		};
		for (const auto &o : others)
		{
			SCOPED_TRACE(o.m_Path + " " + o.m_ModeText);
			QwTest::CScopedCapture	capture;
			EXPECT_EQ(m_Fs.OpenStream(CString(o.m_Path.c_str()), o.m_Mode, true), nullptr);
			EXPECT_EQ(capture->Texts(), std::vector<std::string>{ "Could not fopen '" + o.m_Path + "' (" + o.m_ModeText + "): not a regular file (a pipe, a device or a socket)" });
			EXPECT_EQ(CFileStats::OpenedFiles(), openedBefore);
		}
		// A copy from or onto it neither.
		WriteFile(m_Dir / "plain", "bytes");
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(m_Fs.FileCopy(CString(pipe.c_str()), m_Dir.Str("copy"), true));
		EXPECT_FALSE(m_Fs.FileCopy(m_Dir.Str("plain"), CString(pipe.c_str()), true));
		EXPECT_FALSE(FileExists(m_Dir / "copy"));
		EXPECT_EQ(capture->Texts(), (std::vector<std::string>{
			"CFileSystem::FileCopy: open failed on source \"" + pipe + "\": not a regular file (a pipe, a device or a socket)",
			"CFileSystem::FileCopy: open failed on destination \"" + pipe + "\": not a regular file (a pipe, a device or a socket)" }));
		close(held);
		close(listener);
	}
	{
		QwTest::CScopedCapture	capture;
		u32	size = 7;
		EXPECT_EQ(m_Fs.Bufferize(m_Dir.Str("folder"), &size, true), nullptr);
		ASSERT_EQ(capture->Texts().size(), 1u);
		EXPECT_EQ(capture->Texts()[0], "Could not fopen '" + (m_Dir / "folder") + "' (rb): Is a directory");
		EXPECT_EQ(CFileStats::OpenedFiles(), openedBefore);
	}

	PFileStream	out = m_Fs.OpenStream(m_Dir.Str("f.bin"), Open_WriteRead, true);
	ASSERT_NE(out, nullptr);
	EXPECT_EQ(CFileStats::OpenedFiles(), openedBefore + 1);
	EXPECT_EQ(out->Write("abcd", 4), 4u);
	EXPECT_TRUE(out->WriteString(CString("xyz")));
	EXPECT_TRUE(out->Flush());
	EXPECT_EQ(out->Tell(), 8u);
	EXPECT_TRUE(out->Seek(2, SeekSet));
	EXPECT_EQ(out->SizeInBytes(), 8u);
	EXPECT_EQ(out->Tell(), 2u);											// SizeInBytes keeps the position
	EXPECT_TRUE(out->Seek(2, SeekCur));
	CString	text;
	EXPECT_TRUE(out->ReadString(text));
	EXPECT_EQ(text, CString("xyz"));
	out->Close();
	out->Close();														// twice is harmless
	EXPECT_EQ(CFileStats::OpenedFiles(), openedBefore);

	WriteFile(m_Dir / "four.bin", "1234");
	PFileStream	in = m_Fs.OpenStream(m_Dir.Str("four.bin"), Open_Read, true);
	ASSERT_NE(in, nullptr);
	QwTest::CScopedCapture	capture;
	char	buffer[10];
	EXPECT_EQ(in->Read(buffer, 10), 4u);								// a short read at the end is no error
	EXPECT_TRUE(in->Eof());
	EXPECT_TRUE(capture->Texts().empty());
	in = nullptr;														// the last reference closes
	EXPECT_EQ(CFileStats::OpenedFiles(), openedBefore);
}

TEST_F(FileLibC, ExistsAndDelete)
{
	WriteFile(m_Dir / "x", "1");
	EXPECT_FALSE(m_Fs.Exists(CString(), true));
	EXPECT_FALSE(m_Fs.Exists(CString(), false));
	EXPECT_TRUE(m_Fs.Exists(m_Dir.Str("x"), true));
	EXPECT_FALSE(m_Fs.Exists(CString("x"), false));						// no pack
	m_Fs.MountPack(m_Dir.Str(), CString(), false);
	EXPECT_TRUE(m_Fs.Exists(CString("x"), false));
	EXPECT_TRUE(m_Fs.FileDelete(CString("x"), false));
	EXPECT_FALSE(FileExists(m_Dir / "x"));
	EXPECT_FALSE(m_Fs.FileDelete(m_Dir.Str("x"), true));
}

TEST_F(FileLibC, DirectoryChains)
{
	EXPECT_TRUE(m_Fs.CreateDirectoryChainIFN(m_Dir.Str("a/b/c"), true));
	EXPECT_TRUE(FileExists(m_Dir / "a/b/c"));
	EXPECT_TRUE(m_Fs.CreateDirectoryChainIFN(m_Dir.Str("a/b/c/"), true));	// already there
	EXPECT_TRUE(m_Fs.CreateDirectoryChainIFN(CString("///"), true));
	EXPECT_FALSE(m_Fs.CreateDirectoryChainIFN(CString(), true));

	WriteFile(m_Dir / "file", "");
	QwTest::CScopedCapture	capture;
	EXPECT_FALSE(m_Fs.CreateDirectoryChainIFN(m_Dir.Str("file/b/c"), true));
	ASSERT_EQ(capture->Texts().size(), 1u);
	EXPECT_EQ(capture->Texts()[0], "CFileSystem::CreateDirectoryChainIFN: not a directory: \"" + (m_Dir / "file") + "\"");
	EXPECT_FALSE(FileExists(m_Dir / "file/b"));

	EXPECT_FALSE(m_Fs.DirectoryDelete(m_Dir.Str("a/b"), true));			// not empty
	EXPECT_TRUE(m_Fs.DirectoryDelete(m_Dir.Str("a/b/c"), true));
}

TEST_F(FileLibC, FileTimesAreMilliseconds)
{
	WriteFile(m_Dir / "t", "x");
	const u64	now = u64(time(nullptr)) * 1000;
	SFileTimes	times;
	ASSERT_TRUE(m_Fs.FileTimestamps(m_Dir.Str("t"), times, true));
	EXPECT_NE(times.m_Creation, 0u);
	EXPECT_LE(times.m_LastWrite, now + 2000);
	EXPECT_GE(times.m_LastWrite + 60000, now);
	EXPECT_LE(times.m_Creation, times.m_LastWrite);

	PFileStream	stream = m_Fs.OpenStream(m_Dir.Str("t"), Open_Read, true);
	SFileTimes	fromStream;
	stream->Timestamps(fromStream);
	EXPECT_EQ(fromStream.m_LastWrite, times.m_LastWrite);
	EXPECT_FALSE(m_Fs.FileTimestamps(m_Dir.Str("none"), times, true));
}

TEST_F(FileLibC, CopyRefusesTheSameFileUnderAnotherName)
{
	WriteFile(m_Dir / "src", "precious");
	ASSERT_EQ(symlink((m_Dir / "src").c_str(), (m_Dir / "link").c_str()), 0);
	ASSERT_EQ(link((m_Dir / "src").c_str(), (m_Dir / "hard").c_str()), 0);
	MakeDir(m_Dir / "d");

	EXPECT_TRUE(m_Fs.FileCopy(m_Dir.Str("src"), m_Dir.Str("src"), true));	// same text: nothing to do
	const std::string	others[] = { m_Dir / "link", m_Dir / "hard", m_Dir / "d/../src", m_Dir / "./src" };
	for (const std::string &other : others)
	{
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(m_Fs.FileCopy(m_Dir.Str("src"), CString(other.c_str()), true)) << other;
		EXPECT_FALSE(m_Fs.FileMove(m_Dir.Str("src"), CString(other.c_str()), true)) << other;
		EXPECT_EQ(ReadFile(m_Dir / "src"), "precious") << other;
		EXPECT_FALSE(capture->Texts().empty());
	}
}

TEST_F(FileLibC, MoveReplacesTheTargetWhole)
{
	// A rename within one file system: the target holds the old bytes or the
	// new ones, never a mix; the source name is gone.
	WriteFile(m_Dir / "new", "fresh content");
	WriteFile(m_Dir / "target", "an older and longer content");
	EXPECT_TRUE(m_Fs.FileMove(m_Dir.Str("new"), m_Dir.Str("target"), true));
	EXPECT_EQ(ReadFile(m_Dir / "target"), "fresh content");
	EXPECT_FALSE(FileExists(m_Dir / "new"));
}

// A replacement's bytes land whole or not at all, through a new file beside
// the target that never follows what is at its name: committed, the target
// holds them (by a physical or a virtual path); discarded or failed, it keeps
// its old bytes, and no new file is left either way; a link planted at the
// next names is skipped, its target untouched.
TEST_F(FileLibC, ReplacementsLandWholeBesideAndNeverThroughALink)
{
	const auto	folder = [&]() { std::vector<std::string> names; for (const auto &e : std::filesystem::directory_iterator(m_Dir.Path())) names.push_back(e.path().filename().string()); std::sort(names.begin(), names.end()); return names; };
	WriteFile(m_Dir / "target", "old");
	WriteFile(m_Dir / "victim", "keep");
	{
		CFileReplacement	discarded(&m_Fs, m_Dir.Str("target"), true);
		ASSERT_NE(discarded.Stream(), nullptr);
		EXPECT_EQ(discarded.Stream()->Write("half", 4), 4u);
	}
	EXPECT_EQ(ReadFile(m_Dir / "target"), "old");
	EXPECT_EQ(folder(), (std::vector<std::string>{ "target", "victim" }));

	// The next names the process would take, each a link to the victim.
	CString		probe;
	const int	fd = CFileSystem_LibC::CreateSiblingFile((m_Dir / "probe").c_str(), probe);
	ASSERT_GE(fd, 0);
	close(fd);
	unlink(probe.Str());
	const std::string	name = probe.Str();
	const u32	next = u32(std::stoul(name.substr(name.rfind('.', name.size() - 6) + 1))) + 1;
	for (u32 k = 0; k < 4; ++k)
		ASSERT_EQ(symlink((m_Dir / "victim").c_str(), File::SiblingPath(m_Dir.Str("target").View(), next + k).Str()), 0);
	{
		CFileReplacement	committed(&m_Fs, m_Dir.Str("target"), true);
		ASSERT_NE(committed.Stream(), nullptr);
		EXPECT_EQ(committed.Stream()->Write("new bytes", 9), 9u);
		EXPECT_TRUE(committed.Commit());
	}
	EXPECT_EQ(ReadFile(m_Dir / "target"), "new bytes");
	EXPECT_EQ(ReadFile(m_Dir / "victim"), "keep");
	EXPECT_EQ(folder().size(), 2u + 4u);		// the links stay as they were

	// A virtual target, in a mounted pack.
	m_Fs.MountPack(m_Dir.Str(), CString(), false);
	{
		CFileReplacement	virtualTarget(&m_Fs, CString("target"), false);
		ASSERT_NE(virtualTarget.Stream(), nullptr);
		EXPECT_EQ(virtualTarget.Stream()->Write("packed", 6), 6u);
		EXPECT_TRUE(virtualTarget.Commit());
	}
	m_Fs.UnmountAllPacks();
	EXPECT_EQ(ReadFile(m_Dir / "target"), "packed");
	EXPECT_EQ(folder().size(), 2u + 4u);

	// No folder to make it in: no stream, nothing written.
	CFileReplacement	nowhere(&m_Fs, m_Dir.Str("none/target"), true);
	EXPECT_EQ(nowhere.Stream(), nullptr);
	EXPECT_FALSE(nowhere.Commit());
}

TEST_F(FileLibC, CopyAndMove)
{
	WriteFile(m_Dir / "a", "payload");
	EXPECT_TRUE(m_Fs.FileCopy(m_Dir.Str("a"), m_Dir.Str("b"), true));
	EXPECT_EQ(ReadFile(m_Dir / "b"), "payload");
	WriteFile(m_Dir / "c", "a much longer previous content");
	EXPECT_TRUE(m_Fs.FileCopy(m_Dir.Str("a"), m_Dir.Str("c"), true));		// truncates
	EXPECT_EQ(ReadFile(m_Dir / "c"), "payload");

	EXPECT_TRUE(m_Fs.FileMove(m_Dir.Str("a"), m_Dir.Str("a"), true));
	EXPECT_TRUE(m_Fs.FileMove(m_Dir.Str("a"), m_Dir.Str("m"), true));
	EXPECT_FALSE(FileExists(m_Dir / "a"));
	EXPECT_EQ(ReadFile(m_Dir / "m"), "payload");

	{
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(m_Fs.FileCopy(m_Dir.Str("none"), m_Dir.Str("x"), true));
		ASSERT_FALSE(capture->Texts().empty());
		EXPECT_EQ(capture->Texts()[0], "CFileSystem::FileCopy: stat failed on source \"" + (m_Dir / "none") + "\"");
	}
	{
		// A move whose copy fails keeps its source.
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(m_Fs.FileMove(m_Dir.Str("m"), m_Dir.Str("nodir/x"), true));
		EXPECT_EQ(ReadFile(m_Dir / "m"), "payload");
		ASSERT_FALSE(capture->Texts().empty());
		EXPECT_EQ(capture->Texts()[0], "CFileSystem::FileCopy: open failed on destination \"" + (m_Dir / "nodir/x") + "\": No such file or directory");
	}
	{
		// A move whose source cannot be deleted removes the copy again.
		MakeDir(m_Dir / "ro");
		WriteFile(m_Dir / "ro/s", "stuck");
		chmod((m_Dir / "ro").c_str(), 0555);
		if (geteuid() != 0)
		{
			EXPECT_FALSE(m_Fs.FileMove(m_Dir.Str("ro/s"), m_Dir.Str("t"), true));
			EXPECT_TRUE(FileExists(m_Dir / "ro/s"));
			EXPECT_FALSE(FileExists(m_Dir / "t"));
		}
		chmod((m_Dir / "ro").c_str(), 0755);
	}
}

TEST_F(FileLibC, CopiesFilesLargerThan2GiB)
{
	// Sparse source: the holes cost no disk and read as zeros.
	const u64	size = (2ull << 30) + (256ull << 20) + 12345;
	// The copy itself is dense: leave the test out on a nearly full disk.
	struct statvfs	vfs;
	if (statvfs(m_Dir.Str("").Data(), &vfs) != 0 || u64(vfs.f_bavail) * vfs.f_frsize < size + (512ull << 20))
		GTEST_SKIP() << "not enough free disk space for a 2.25 GiB copy";
	const int	fd = open((m_Dir / "big").c_str(), O_CREAT | O_WRONLY, 0644);
	ASSERT_GE(fd, 0);
	ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
	ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
	ASSERT_EQ(pwrite(fd, "tail", 4, off_t(size - 4)), 4);
	close(fd);

	ASSERT_TRUE(m_Fs.FileCopy(m_Dir.Str("big"), m_Dir.Str("copy"), true));
	struct stat	st;
	ASSERT_EQ(stat((m_Dir / "copy").c_str(), &st), 0);
	EXPECT_EQ(u64(st.st_size), size);
	char		tail[4] = {};
	const int	in = open((m_Dir / "copy").c_str(), O_RDONLY);
	EXPECT_EQ(pread(in, tail, 4, off_t(size - 4)), 4);
	close(in);
	EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST_F(FileLibC, RecursiveDeletion)
{
	MakeDir(m_Dir / "r");
	MakeDir(m_Dir / "r/x");
	MakeDir(m_Dir / "r/x/y");
	WriteFile(m_Dir / "r/1", "");
	WriteFile(m_Dir / "r/x/2", "");
	WriteFile(m_Dir / "r/x/y/3", "");
	EXPECT_TRUE(m_Fs.DirectoryDeleteRecursive(m_Dir.Str("r"), true));
	EXPECT_FALSE(FileExists(m_Dir / "r"));

	MakeDir(m_Dir / "pack");
	MakeDir(m_Dir / "pack/v");
	MakeDir(m_Dir / "pack/v/w");
	WriteFile(m_Dir / "pack/v/w/f", "");
	m_Fs.MountPack(m_Dir.Str("pack"), CString(), false);
	EXPECT_TRUE(m_Fs.DirectoryDeleteRecursive(CString("v"), false));
	EXPECT_FALSE(FileExists(m_Dir / "pack/v"));
	EXPECT_FALSE(m_Fs.DirectoryDeleteRecursive(CString("v"), false));
}
