// The host played short of memory as a user runs it: the program in a child
// process whose data is limited (RLIMIT_DATA: the memory the process writes,
// unlike the address space, which allocator arenas and thread stacks reserve
// unevenly from run to run). The effect is ribbon600's text bake with its
// "Signal" event led back into its own layer: it loads in a few megabytes,
// and its first update needs tens of them for the events its newborns fire.
// A play whose update drops events for lack of memory fails (exit 1) at that
// frame, saying so; given the memory, the same play ends well.
#include "host_sample_bake.h"
#include "host_test_files.h"
#include "host_traced_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QW_HOST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QW_HOST_SANITIZED 1
#endif

namespace
{
	using namespace QwHostCheck;

	// ribbon600's "Signal" slot, which spawns into its layer 1, made to spawn
	// into its own layer 0.
	[[maybe_unused]] bool	LeadSignalIntoItsLayer(std::string &bake)
	{
		const std::string	from = "EventName = \"Signal\";\n\tLayerTargets = {\n\t\t1,";
		const size_t		at = bake.find(from);
		if (at == std::string::npos)
			return false;
		bake[at + from.size() - 2] = '0';
		return true;
	}
}

TEST(HostShortOfMemory, AnUpdateThatDropsEventsForLackOfMemoryFailsThePlay)
{
#if defined(QW_HOST_SANITIZED)
	GTEST_SKIP() << "a sanitizer's shadow memory counts as data: the limit would stop the program at its start";
#else
	const CTestFolder	folder("qw_host_short_of_memory");
	const std::string	source = folder.Path() + "/ribbon600.qwfx";
	ASSERT_TRUE(WriteText(source, ReadText(SamplePath("ribbon600"))));
	ASSERT_TRUE(WriteText(folder.Path() + "/ribbon.qwma", ReadText(std::string(QW_HOST_SAMPLES_DIR) + "/ribbon.qwma")));
	ASSERT_TRUE(WriteText(folder.Path() + "/ribbon600.qwcf",
						  "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n\tBakeMode = Text;\n"
						  "\tBuildVersions = {\n\t\t\"Default: editor, desktop, windows, macos, linux\",\n\t};\n}\n"));
	ASSERT_TRUE(BakeSample(source, folder.Path() + "/ribbon600.qwb"));
	std::string	bake = ReadText(folder.Path() + "/ribbon600.qwb");
	ASSERT_TRUE(LeadSignalIntoItsLayer(bake)) << "the sample's text bake has no \"Signal\" slot into layer 1";
	const std::string	looped = folder.Path() + "/looped.qwb";
	ASSERT_TRUE(WriteText(looped, bake));

	const struct
	{
		const char	*m_Name;
		rlim_t		m_DataBytes;
		int			m_Code;
	}	cases[] =
	{
		{ "short of memory", rlim_t(32) << 20, 1 },
		{ "given the memory", rlim_t(1) << 30, 0 },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		CHostRun	run({ "--play", looped, "--out", folder.Path() + "/frames", "--frames", "2", "--workers", "4" }, std::string());
		run.LimitData(c.m_DataBytes);
		const SRunEnd		end = run.Run();
		const std::string	&errors = end.m_Errors;
		EXPECT_TRUE(ExitedWith(end, c.m_Code)) << "status " << end.m_Status << "\n" << errors;
		const std::string	said = "qw_host: error: frame 1: out of memory: the update of \"" + looped + "\" dropped or left unevolved ";
		EXPECT_EQ(errors.find(said) != std::string::npos, c.m_Code == 1) << errors;
	}
#endif
}
