// Compiles of one key meeting at the lock: two threads, two processes (this
// program run again as the second one), and a holder killed mid-compile.
#include "bytecode_cache_test_utils.h"
#include "pt_bytecode_disk_cache.h"
#include "qw_test_env.h"

#include "kr_message_stream.h"
#include "kr_process.h"
#include "kr_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace Flarewisp;
using namespace BytecodeCacheTest;

namespace
{
	const char	kChildResult[] = "QW_DCACHE_CHILD_RESULT";
	const char	kChildOptions[] = "QW_DCACHE_CHILD_OPTIONS";
	// Every compile here uses this one source, so callers that pass equal options ask for the same
	// cache entry.
	const char	kSource[] = "shared program";

	// "compiled", "hit" or "failed": what one compile did.
	std::string	Outcome(bool ok, const CMessageStream &messages)
	{
		if (!ok)
			return "failed";
		if (HasMessage(messages, 0, "Skipping compile using cached result"))
			return "hit";
		// A successful compile that logged neither message gives "other", which matches none of
		// the outcomes the tests expect.
		return HasMessage(messages, 0, "Compiled to cache") ? "compiled" : "other";
	}

	// Runs one compile through a cache object of its own, so two callers share nothing but the
	// folder on disk. Returns the outcome word, or "no folder" if the cache could not be set up.
	// Both out parameters may be null.
	std::string	CompileShared(const std::string &options, std::string *outBytes = nullptr, CMessageStream *outMessages = nullptr)
	{
		CBytecodeDiskCache	cache;
		if (!SetupCache(cache) || !cache.FolderValid())
			return "no folder";
		const SBytecodeCacheTarget	t = CommandTarget(cache, CopyCommand(options));
		TArray<u8>		bytes;
		CString			text;
		CMessageStream	local;
		CMessageStream	&messages = outMessages != nullptr ? *outMessages : local;
		const bool		ok = BytecodeDiskCache::Compile(t, CString(kSource), bytes, text, messages);
		if (outBytes != nullptr)
			*outBytes = Str(bytes);
		// The compile command copies its input, so output that differs from the source counts as
		// "failed" even when Compile returned true.
		return Outcome(ok && Str(bytes) == kSource, messages);
	}

	// Starts this program again, running only the child test below with the
	// result file and compile options in its environment.
	bool	SpawnChild(Process &child, const std::string &resultFile, const std::string &options)
	{
		// The child inherits the environment as it stands at Spawn, so both variables must be set
		// before it. They are removed afterwards, or the child test would no longer skip if it ran
		// in this process.
		setenv(kChildResult, resultFile.c_str(), 1);
		setenv(kChildOptions, options.c_str(), 1);
		TArray<CString>	arguments;
		arguments.PushBack(CString("--gtest_filter=BytecodeCacheChild.CompileOnce"));
		const bool	spawned = child.Spawn(CString(SelfPath().c_str()), arguments);
		unsetenv(kChildResult);
		unsetenv(kChildOptions);
		return spawned;
	}

	// Polls every 10 ms, so a timeout of 60000 allows up to 6000 sleeps. The last look after the
	// loop catches a file that appeared during the final sleep.
	bool	WaitForFile(const std::string &path, u32 timeoutMs)
	{
		for (u32 waited = 0; waited < timeoutMs; waited += 10)
		{
			if (Exists(path))
				return true;
			CCurrentThread::SleepMs(10);
		}
		return Exists(path);
	}
}

// The second process: runs only when started by the tests below.
TEST(BytecodeCacheChild, CompileOnce)
{
	const char	*resultFile = getenv(kChildResult);
	if (resultFile == nullptr)
		GTEST_SKIP() << "run by the two-process tests only";
	const char	*options = getenv(kChildOptions);
	const std::string	outcome = CompileShared(options != nullptr ? options : "");
	// Written before the check below, so the parent can read the outcome even when this test
	// fails.
	WriteFile(resultFile, outcome);
	EXPECT_TRUE(outcome == "compiled" || outcome == "hit") << outcome;
}

TEST(BytecodeCacheSharing, TwoThreadsCompileOneKeyOnce)
{
	CTempDirectory		temp;
	const std::string	count = temp.Root() + "/count";
	// The sleep holds the first compile open so the two are likely to overlap. If the second comes
	// late, it still finds the cached result and the expectations hold.
	const std::string	options = "--count \"" + count + "\" --sleep 100";
	std::string			outcomes[2];
	std::thread			other([&] { outcomes[1] = CompileShared(options); });
	outcomes[0] = CompileShared(options);
	other.join();
	// Either thread may win. Sorting puts "compiled" before "hit" whichever slot holds it.
	std::sort(outcomes, outcomes + 2);
	EXPECT_EQ(outcomes[0], "compiled");
	EXPECT_EQ(outcomes[1], "hit");
	EXPECT_EQ(RunCount(count), 1u);
}

TEST(BytecodeCacheSharing, TwoProcessesCompileOneKeyOnce)
{
	CTempDirectory		temp;
	const std::string	count = temp.Root() + "/count";
	const std::string	resultFile = temp.Root() + "/child.result";
	const std::string	options = "--count \"" + count + "\" --sleep 100";
	Process	child;
	ASSERT_TRUE(SpawnChild(child, resultFile, options));
	const std::string	mine = CompileShared(options);
	// The result file is complete only once the child has exited, so the wait comes before reading
	// it.
	child.Wait();
	EXPECT_EQ(child.Result(), u32(Process::Result_Success));
	std::string	outcomes[2] = { mine, ReadFile(resultFile) };
	std::sort(outcomes, outcomes + 2);
	EXPECT_EQ(outcomes[0], "compiled");
	EXPECT_EQ(outcomes[1], "hit");
	EXPECT_EQ(RunCount(count), 1u);
}

TEST(BytecodeCacheSharing, KilledHolderLeavesTheLockFree)
{
	CTempDirectory		temp;
	const std::string	started = temp.Root() + "/started";
	const std::string	release = temp.Root() + "/release";
	const std::string	finished = temp.Root() + "/finished";
	const std::string	options = "--started \"" + started + "\" --wait-for \"" + release + "\" --finished \"" + finished + "\"";
	Process	child;
	ASSERT_TRUE(SpawnChild(child, temp.Root() + "/child.result", options));
	// The child holds the lock while its compiler waits.
	ASSERT_TRUE(WaitForFile(started, 60000));
	child.Kill();
	EXPECT_NE(child.Result(), u32(Process::Result_Success));
	// Its compiler outlives it and writes an object nobody verified.
	WriteFile(release, "");
	// Without this wait, the orphaned compiler could still be writing while the next compile looks
	// at the cache.
	ASSERT_TRUE(WaitForFile(finished, 60000));

	std::string		bytes;
	CMessageStream	messages;
	// Same options, hence the same entry the killed child was compiling. The release file already
	// exists, so this run's compiler does not block.
	EXPECT_EQ(CompileShared(options, &bytes, &messages), "compiled");
	EXPECT_EQ(bytes, kSource);
	EXPECT_TRUE(HasMessage(messages, 1, "Discarding invalid cached result"));
	EXPECT_FALSE(HasMessage(messages, 2, "Failed writing lock file"));

	CBytecodeDiskCache	cache;
	ASSERT_TRUE(SetupCache(cache));
	// The lock file must be gone once the compile that took over has finished.
	EXPECT_FALSE(Exists(FileNames(CommandTarget(cache, CopyCommand(options)), kSource).m_Lock.Str()));
}
