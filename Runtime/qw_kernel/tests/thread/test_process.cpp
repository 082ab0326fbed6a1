/*
 * Runs real child processes, splits and quotes command lines, opens shared libraries and unpacks
 * version words. A Process moves from no child, through Spawn, to an ended child whose result
 * stays readable, and the tests check its answers at each of these points. The parsing tests are
 * tables of input and expected words, with one round trip that builds a line and splits it again.
 * The programs used are ordinary system tools, so the tests need a Unix-like environment with
 * /proc.
 */
#include "qw_test_env.h"
#include "kr_process.h"
#include "kr_kernel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	TArray<CString>	Args(std::initializer_list<const char*> list)
	{
		TArray<CString>	args;
		for (const char *a : list)
			args.PushBack(CString(a));
		return args;
	}

	std::vector<std::string>	ToStd(const TArray<CString> &a)
	{
		std::vector<std::string>	out;
		for (const CString &s : a)
			out.push_back(s.Str());
		return out;
	}
}

TEST(Process, ResultsOfChildren)
{
	// The wait status is the raw one: exit code times 256, or the signal.
	struct SCase { const char *m_Program; std::initializer_list<const char*> m_Args; u32 m_Result; s32 m_Status; };
	// A program that doesn't exist still counts as spawned: the failure shows up only in the wait
	// status, as exit code 127, or 127 * 256 = 32512. A child ended by SIGKILL gives a plain 9,
	// without the factor.
	const SCase	cases[] =
	{
		{ "true", {}, Process::Result_Success, 0 },
		{ "false", {}, Process::Result_Failure, 256 },
		{ "sh", { "-c", "exit 3" }, Process::Result_Failure, 768 },
		{ "sh", { "-c", "kill -KILL $$" }, Process::Result_Failure, 9 },
		{ "qw-no-such-program-anywhere", {}, Process::Result_Failure, 127 * 256 },
		// No shell in between: the argument reaches the program as one word, untouched.
		{ "sh", { "-c", "test \"$1\" = 'a b; echo $HOME'", "sh", "a b; echo $HOME" }, Process::Result_Success, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Program);
		Process	p;
		EXPECT_EQ(p.Result(), u32(Process::Result_NoProcess));
		EXPECT_EQ(p.WaitStatus(), -1);
		ASSERT_TRUE(p.Spawn(CString(c.m_Program), Args(c.m_Args)));
		EXPECT_TRUE(p.Wait(true));
		EXPECT_EQ(p.Result(), c.m_Result);
		EXPECT_EQ(p.WaitStatus(), c.m_Status);
		EXPECT_TRUE(p.Poll());
	}
}

TEST(Process, PollKillAndSecondSpawn)
{
	Process	p;
	EXPECT_TRUE(p.Wait(false));					// no child: nothing to wait for
	ASSERT_TRUE(p.Spawn(CString("sleep"), Args({ "30" })));
	EXPECT_FALSE(p.Wait(false));
	EXPECT_FALSE(p.Poll());
	// Signal 0 delivers nothing and only tests whether the process exists.
	EXPECT_EQ(kill(p.ProcessID(), 0), 0);		// still running
	// One object holds one child at a time, so a second Spawn is refused while the first still
	// runs.
	EXPECT_FALSE(p.Spawn(CString("true"), Args({})));
	p.Kill();
	// No Wait is needed in between: once Kill returns, the child already counts as ended.
	EXPECT_TRUE(p.Poll());
	EXPECT_EQ(p.Result(), u32(Process::Result_Failure));
	p.Kill();									// ended already: nothing is signalled
}

TEST(Process, ChildDoesNotInheritOtherDescriptors)
{
	int	fds[2];
	ASSERT_EQ(pipe(fds), 0);					// deliberately without close-on-exec
	// The shell looks in its own descriptor table for both numbers, and one leaked end is enough
	// to fail. The pipe stays open here until the child has ended, so the descriptors do exist
	// when it is spawned.
	const std::string	script = "test ! -e /proc/self/fd/" + std::to_string(fds[0]) + " && test ! -e /proc/self/fd/" + std::to_string(fds[1]);
	Process	p;
	ASSERT_TRUE(p.Spawn(CString("sh"), Args({ "-c", script.c_str() })));
	p.Wait();
	EXPECT_EQ(p.Result(), u32(Process::Result_Success));
	close(fds[0]);
	close(fds[1]);
}

TEST(Process, SplitCommandLine)
{
	struct SCase
	{
		const char					*m_Line;
		const char					*m_Program;
		std::vector<std::string>	m_Args;
	};
	// An opening quote also starts a new token, so x'y' gives two words. An empty quoted token
	// still counts, which leaves the program empty and makes x an argument. Without a closing
	// quote, the quote character and the spaces after it stay in the word.
	const SCase	cases[] =
	{
		{ "a \"b c\" d", "a", { "b c", "d" } },
		{ "x'y'", "x", { "y" } },
		{ "", "", {} },
		{ "   \t  ", "", {} },
		{ "  prog\t-v   -o  out  ", "prog", { "-v", "-o", "out" } },
		{ "'it\"s here' z", "it\"s here", { "z" } },
		{ "a\\ b c", "a\\ b", { "c" } },			// the backslash and the space stay
		{ "a \"b\"c", "a", { "b", "c" } },			// a closing quote ends the token
		{ "cmd \"never closed", "cmd", { "\"never closed" } },
		{ "\"\" x", "", { "x" } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Line);
		// Both outputs start with old content, so the blank lines also prove that they are cleared
		// and not merely left alone.
		CString			program("stale");
		TArray<CString>	args = Args({ "stale" });
		EXPECT_TRUE(Process::SplitCommandLine(CString(c.m_Line), program, args));
		EXPECT_STREQ(program.Str(), c.m_Program);
		EXPECT_EQ(ToStd(args), c.m_Args);
	}
}

TEST(Process, QuoteAndBuildCommandLine)
{
	struct SCase { const char *m_In; const char *m_Out; };
	// Quotes are added around a word with a space, unless it already has a quote at either end; a
	// word without spaces, even an empty one, is left as it is.
	const SCase	cases[] =
	{
		{ "a b", "\"a b\"" },
		{ "\"a b", "\"a b" },
		{ "a b\"", "a b\"" },
		{ "ab", "ab" },
		{ "", "" },
	};
	for (const SCase &c : cases)
		EXPECT_STREQ(Process::QuoteArgument(CString(c.m_In)).Str(), c.m_Out);
	EXPECT_STREQ(Process::BuildCommandLine(CString("my tool"), Args({ "-x", "two words" })).Str(), "\"my tool\" -x \"two words\"");

	// Building then splitting gives the words back.
	CString			program;
	TArray<CString>	args;
	EXPECT_TRUE(Process::SplitCommandLine(Process::BuildCommandLine(CString("tool"), Args({ "a b", "c" })), program, args));
	EXPECT_STREQ(program.Str(), "tool");
	EXPECT_EQ(ToStd(args), (std::vector<std::string>{ "a b", "c" }));
}

TEST(DynamicLibrary, OpenSymbolClose)
{
	DynamicLibrary	never;
	// Closing is a success when nothing is open, whether Open was never called or has failed.
	EXPECT_TRUE(never.Close());
	EXPECT_EQ(never.Symbol("cos"), nullptr);
	EXPECT_FALSE(DynamicLibrary::Builtin().IsOpen());

	DynamicLibrary	missing;
	EXPECT_EQ(missing.Open("libqw-no-such-library.so"), nullptr);
	EXPECT_TRUE(missing.Close());

	DynamicLibrary	libm;
	ASSERT_NE(libm.Open("libm.so.6"), nullptr);
	EXPECT_NE(libm.Symbol("cos"), nullptr);
	EXPECT_EQ(libm.Symbol("qw_no_such_symbol"), nullptr);
	EXPECT_TRUE(libm.Close());
	EXPECT_FALSE(libm.IsOpen());
}

TEST(VersionRecord, UnpacksTheBuildWord)
{
	// From the top the word holds 3, 5, 6 and 18 bits, together 32. All bits set therefore give
	// the largest fields: 7, 31, 63 and 262143. The fifth field isn't in the word and comes out as
	// 0.
	const u32	packed = (1u << 29) | (2u << 24) | (3u << 18) | 4u;
	EXPECT_EQ(Kernel::UnpackVersion(packed), Kernel::SVersionRecord(1, 2, 3, 4, 0));
	EXPECT_EQ(Kernel::UnpackVersion(0xFFFFFFFFu), Kernel::SVersionRecord(7, 31, 63, 262143, 0));
	EXPECT_EQ(Kernel::NullVersionRecord(), Kernel::SVersionRecord());
	EXPECT_EQ(Kernel::VersionRecord(), Kernel::UnpackVersion(Kernel::BuildVersion().m_Version));
}
