/*
 * Checks the file log listener by reading back what reaches the disk. The tests build a listener
 * on a path or on an already opened FILE, feed it through Notify or the global logger, and compare
 * the text with exact fragments. The closing lines appear once the last reference is dropped, so
 * inner scopes decide when the file counts as finished. One test reboots the kernel in a temporary
 * working directory to see the default log, and puts both back before it judges the result.
 */
#include "qw_test_env.h"
#include "kr_log_file.h"
#include "kr_kernel.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace Flarewisp;

namespace
{
	// A fresh directory under the system's temporary directory, removed afterwards.
	class CTempDir
	{
	public:
		CTempDir()
		{
			// mkdtemp overwrites the six X characters in place, so it needs the string's own
			// writable buffer.
			std::string	pattern = testing::TempDir() + "qw_logfile_XXXXXX";
			char		*dir = mkdtemp(pattern.data());
			// A failed creation leaves the path empty, which the destructor takes as nothing to
			// remove.
			m_Path = dir != nullptr ? dir : "";
		}
		~CTempDir()
		{
			if (!m_Path.empty())
				system(("rm -rf '" + m_Path + "'").c_str());
		}
		std::string	File(const char *name) const { return m_Path + "/" + name; }
		const std::string	&Path() const { return m_Path; }

	private:
		std::string	m_Path;
	};

	std::string	ReadFile(const std::string &path)
	{
		// A file that can't be opened reads as an empty string, so a missing log shows up as a
		// failed comparison.
		std::ifstream		in(path, std::ios::binary);
		std::stringstream	ss;
		ss << in.rdbuf();
		return ss.str();
	}

	bool	EndsWith(const std::string &s, const std::string &tail)
	{
		// The size test comes first: with a shorter s the unsigned subtraction would wrap around.
		return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
	}
}

TEST(LogFile, HtmlLinesPerLevelEscapedAndFooter)
{
	CTempDir	dir;
	ASSERT_FALSE(dir.Path().empty());
	const std::string	path = dir.File("log.htm");
	const u32	logClass = CLog::RegisterLogClass("Kernel|Mem");
	{
		TRefPtr<CLogListenerFile>	listener = Mem::New<CLogListenerFile>(path.c_str(), nullptr);
		ASSERT_TRUE(listener->IsOpen());
		listener->OnAttached();
		// Indexed by level + 1, because the levels start at -1: level 2 reads entry 3, "W", and
		// level 6 reads entry 7, "EF".
		const char	*classes[] = { "M", "M", "M", "W", "E", "EC", "EI", "EF" };
		for (s32 level = -1; level <= 6; ++level)
			listener->Notify(level, logClass, "x");
		listener->Notify(2, logClass, "<b>bold</b> & more");
		// The listener is still alive here, so the file has its detach line but not yet the
		// shutdown footer.
		listener->OnDetached();

		// Every line is flushed: the file is complete before the listener goes away.
		const std::string	body = ReadFile(path);
		EXPECT_EQ(body.find("<html><head><title>Logfile</title>\n<style>body\n{\n\tpadding-top: 44px;\n"), 0u);
		EXPECT_NE(body.find("\ttop: -22px\n}\n"), std::string::npos);	// no ';' after the last declaration
		EXPECT_NE(body.find(".EF  { color: #FFFFFF; background-color: #FF0000; white-space: pre; }\n</style>"), std::string::npos);
		EXPECT_NE(body.find("<div class=header2 id=header2>Flarewisp</div>\n"), std::string::npos);
		EXPECT_NE(body.find("</div><div class=M><center>... STARTUP ...</center></div>\nATTACHED TO LOGGER.\n"), std::string::npos);
		for (s32 level = -1; level <= 6; ++level)
		{
			const std::string	line = std::string("<div class=") + classes[level + 1] + ">[Kernel|Mem]> x</div>\n";
			EXPECT_NE(body.find(line), std::string::npos) << "level " << level;
		}
		// The ampersand is escaped once only; escaping it after the angle brackets would turn
		// "&lt;" into "&amp;lt;".
		EXPECT_NE(body.find("<div class=W>[Kernel|Mem]> &lt;b&gt;bold&lt;/b&gt; &amp; more</div>\n"), std::string::npos);
		EXPECT_EQ(body.find("<b>bold"), std::string::npos);
		EXPECT_TRUE(EndsWith(body, "DETACHED FROM LOGGER.\n"));
	}
	EXPECT_TRUE(EndsWith(ReadFile(path), "DETACHED FROM LOGGER.\n<div class=M><center>... SHUTDOWN ...</center></div></body></html>\n"));
	CLog::UnregisterLogClass(logClass, "Kernel|Mem");
}

TEST(LogFile, TextFormKeepsMarkupAsIs)
{
	CTempDir	dir;
	const std::string	path = dir.File("log.txt");
	const u32	logClass = CLog::RegisterLogClass("Test|Text");
	{
		// OnAttached is never called here, yet the header is expected at the start of the file: it
		// doesn't depend on attaching.
		TRefPtr<CLogListenerFile>	listener = Mem::New<CLogListenerFile>(path.c_str(), "my title", CLogListenerFile::Format_Text);
		listener->Notify(3, logClass, "<i>a & b</i>");
	}
	const std::string	body = ReadFile(path);
	const std::string	dashes(70, '-');
	EXPECT_EQ(body.find(dashes + "\n- Flarewisp my title\n- Build Version: "), 0u);
	EXPECT_NE(body.find("\n[Test|Text]> <i>a & b</i>\n"), std::string::npos);
	EXPECT_TRUE(EndsWith(body, dashes + "\n- logging stopped...\n" + dashes + "\n"));
	CLog::UnregisterLogClass(logClass, "Test|Text");
}

TEST(LogFile, UnopenableFileIsIgnoredSilently)
{
	CTempDir	dir;
	// Nothing creates missing-dir, and opening a file for writing doesn't make its parent
	// directories, so the open fails.
	const std::string	path = dir.File("missing-dir/log.htm");
	TRefPtr<CLogListenerFile>	listener = Mem::New<CLogListenerFile>(path.c_str(), "t");
	EXPECT_FALSE(listener->IsOpen());
	listener->OnAttached();
	listener->Notify(1, 0, "nothing happens");
	CLog::AddListener(PLogListener(listener.Get()));
	CLog::Log(1, 0, "logging goes on");
	CLog::RemoveListener(PLogListener(listener.Get()));
}

TEST(LogFile, KernelWritesTheDefaultLogWithoutHostListeners)
{
	CTempDir	dir;
	char		cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	Kernel::Shutdown();
	// Must come before Startup, which creates flarewisp.htm relative to the current directory.
	ASSERT_EQ(chdir(dir.Path().c_str()), 0);
	CQWKernelBase::Config	config;						// no host listeners
	// The result is only stored here and checked at the end: an early return would leave the
	// following tests in a directory that is about to be deleted.
	const bool	booted = Kernel::Startup(config);
	CLog::Log(2, 0, "from the test");
	const std::string	whileRunning = ReadFile(dir.File("flarewisp.htm"));
	Kernel::Shutdown();
	const std::string	afterShutdown = ReadFile(dir.File("flarewisp.htm"));
	ASSERT_EQ(chdir(cwd), 0);
	ASSERT_TRUE(QwTest::RestoreKernel());

	EXPECT_TRUE(booted);
	EXPECT_EQ(whileRunning.find("<html><head><title>flarewisp-engine logfile</title>"), 0u);
	EXPECT_NE(whileRunning.find("<div class=W>[???]> from the test</div>\n"), std::string::npos);
	EXPECT_TRUE(EndsWith(afterShutdown, "<div class=M><center>... SHUTDOWN ...</center></div></body></html>\n"));
}

// A listener on a file its owner opened says there how its writes went,
// once it closed the file: whole, or the reason of the first that failed.
TEST(LogFile, AnOwnersFileSaysWhetherItWasWrittenWhole)
{
	CTempDir	dir;
	// /dev/full can be opened like any file, but writes to it fail with ENOSPC, which gives a
	// repeatable write error.
	const struct
	{
		std::string	m_Path;
		int			m_Error;
	}	cases[] =
	{
		{ dir.File("log.htm"), 0 },
		{ "/dev/full", ENOSPC },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Path);
		// Declared outside the inner scope because the listener fills it in while closing the
		// file, so it has to outlive the listener.
		SLogFileWrites	writes;
		{
			FILE	*file = fopen(c.m_Path.c_str(), "w");
			ASSERT_NE(file, nullptr);
			TRefPtr<CLogListenerFile>	listener = Mem::New<CLogListenerFile>(file, "t", CLogListenerFile::Format_HTML, &writes);
			listener->Notify(1, 0, "a line");
			EXPECT_FALSE(writes.m_Closed);
		}
		EXPECT_TRUE(writes.m_Closed);
		EXPECT_EQ(writes.m_Error, c.m_Error) << strerror(writes.m_Error);
	}
	EXPECT_TRUE(EndsWith(ReadFile(dir.File("log.htm")), "<div class=M>[???]> a line</div>\n<div class=M><center>... SHUTDOWN ...</center></div></body></html>\n"));
}
