// A bake whose layer's program does not load plays nothing of it: the play
// fails (exit 1), the log naming the layer and why its program is refused
// (checked as the bake loads, before anything of it runs).
// The bake is grid16.qwfx's, made as text by a configuration of its own
// (the form that loads and plays like a binary bake, and in which one
// program's bytes or calls are changed as a changed byte of a file changes
// them).
#include "host_player.h"
#include "host_sample_bake.h"
#include "host_logged.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include "kr_locks.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	const std::string	kSamples = QW_HOST_SAMPLES_DIR;

	// The text of the object `uid` ("$XXXXXXXX") of class `className` in the
	// bake: its offset, or npos.
	size_t	FindObject(const std::string &bake, const std::string &className, const std::string &uid)
	{
		return bake.find("\n" + className + "\t" + uid + "\n");
	}

	// The "Start" layer's first program (its rate 0, stage 0 one: the first
	// of its layer record's "BlobCache_Backends"): the first byte of its
	// bytecode, which follows the blob's header of nine words, becomes 0,
	// which no instruction has.
	bool	BreakTheFirstInstruction(std::string &bake)
	{
		const size_t	name = bake.find("\tLayerName = \"Start\";\n");
		const size_t	layer = name != std::string::npos ? bake.rfind("\nCLayerCompileCache\t", name) : name;
		const size_t	list = layer != std::string::npos ? bake.find("\tBlobCache_Backends = {", layer) : layer;
		const size_t	quote = list != std::string::npos && list < name ? bake.find("\"$", list) : std::string::npos;
		if (quote == std::string::npos)
			return false;
		size_t	at = FindObject(bake, "CCompilerBlobCache", bake.substr(quote + 1, 9));
		at = at != std::string::npos ? bake.find("\tBlob = {\n", at) : at;
		for (u32 word = 0; word < 10 && at != std::string::npos; ++word)		// the header's nine, then the bytecode's first
			at = bake.find_first_of("-0123456789", bake.find('\n', at));
		if (at == std::string::npos)
			return false;
		const size_t	end = bake.find(',', at);
		const unsigned long	value = std::stoul(bake.substr(at, end - at));
		bake.replace(at, end - at, std::to_string(value & ~0xFFul));
		return (value & 0xFFul) != 0;
	}

	// The first call a program of the bake makes names a function no one has.
	bool	BreakTheFirstCall(std::string &bake)
	{
		size_t	at = bake.find("RuntimeExternalMangledCalls = {");
		at = at != std::string::npos ? bake.find('"', at) : at;
		if (at == std::string::npos)
			return false;
		bake.insert(at + 1, "no_such_");
		return true;
	}

	// The first program's call to "effect.age" renamed to a function no
	// object binds: the layer record agrees with itself, and the program does
	// not link when the updater is made.
	bool	RenameAFunction(std::string &bake)
	{
		const size_t	at = bake.find("\"effect.age_pCtxI\"");
		if (at == std::string::npos)
			return false;
		bake[at + 10] = 'f';
		return true;
	}

	// The "Start" layer's record lists, as its stage, an object of the file
	// that is no stage, and its name holds a byte that does not print: the
	// record does not rebuild.
	bool	ListANonStage(std::string &bake)
	{
		const size_t	name = bake.find("\tLayerName = \"Start\";\n");
		const size_t	layer = name != std::string::npos ? bake.rfind("\nCLayerCompileCache\t", name) : name;
		const size_t	stages = layer != std::string::npos ? bake.find("\tStages = {\n\t\t\"$", layer) : layer;
		const size_t	usage = bake.find("\nCLayerCompileCacheStageEventUsage\t$");
		if (stages == std::string::npos || stages > name || usage == std::string::npos)
			return false;
		bake.replace(bake.find('$', stages), 9, bake.substr(bake.find('$', usage), 9));
		bake.replace(name + 14, 5, "St\xF0rt");
		return true;
	}

	// The play's exit code, its errors and what it logged.
	int		Play(const std::string &effect, const std::string &out, std::string &errors, std::string &log)
	{
		SPlayOptions	options;
		options.m_EffectPath = effect.c_str();
		options.m_OutFolder = out.c_str();
		options.m_Frames = 1;
		QwTest::CCapturedStream	said, err;
		const TRefPtr<CLogged>	logged = Mem::New<CLogged>();
		CLog::AddListener(logged);
		const int	code = PlayEffect(options, said.File(), err.File());
		CLog::RemoveListener(logged);
		errors = err.Text();
		log = logged->Text();
		return code;
	}
}

TEST(HostDamagedPrograms, ABakeWhoseLayerProgramDoesNotLoadFailsNamingTheLayer)
{
	const CTestFolder	folder("qw_host_damaged");
	const std::string	source = folder.Path() + "/grid16.qwfx";
	ASSERT_TRUE(WriteText(source, ReadText(kSamples + "/grid16.qwfx")));
	ASSERT_TRUE(WriteText(folder.Path() + "/billboard.qwma", ReadText(kSamples + "/billboard.qwma")));
	ASSERT_TRUE(WriteText(folder.Path() + "/grid16.qwcf",
						  "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n\tBakeMode = Text;\n"
						  "\tBuildVersions = {\n\t\t\"Default: editor, desktop, windows, macos, linux\",\n\t};\n}\n"));
	ASSERT_TRUE(BakeSample(source, folder.Path() + "/grid16.qwb"));
	const std::string	bake = ReadText(folder.Path() + "/grid16.qwb");
	ASSERT_EQ(bake.rfind("Version = ", 0), 0u) << "a text bake";

	const struct
	{
		const char	*m_Name;
		bool		(*m_Break)(std::string &bake);
		const char	*m_Logged;		// the layer and the reason, on the log, once
		std::string	m_Failure;		// the host's line, once, last
	}	cases[] =
	{
		{ "as baked", nullptr, nullptr, "" },
		{ "an instruction that does not decode", &BreakTheFirstInstruction,
		  "Baked layer 0 (\"Start\") disagrees with itself: the program (rate 0, stage 0) does not load: corrupt CBVM bytecode @00000 ! (illegal instruction 00)",
		  "\" is a baked effect whose build version \"Default\" does not load (the messages are above)\n" },
		{ "a call that does not link", &BreakTheFirstCall,
		  "Baked layer 0 (\"Start\") disagrees with itself: the program (rate 4, stage 0) calls \"no_such_",
		  "\" is a baked effect whose build version \"Default\" does not load (the messages are above)\n" },
		{ "a function renamed", &RenameAFunction,
		  "Script link [CPU] : FAILED LINKING \"effect.agf_pCtxI\"",
		  "\" cannot play: its layer 0 \"Start\" does not run (the messages above say why): bake it again from its source\n" },
		{ "a layer record that does not rebuild", &ListANonStage,
		  "Baked layer 0 (\"St\xF0rt\") does not rebuild: a stage it lists is not a stage record of the file.",
		  "\" cannot start: its layer 0 \"St\\xF0rt\" does not rebuild from its compiled record (the messages above say why): bake it again from its source\n" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		std::string	damaged = bake;
		ASSERT_TRUE(c.m_Break == nullptr || c.m_Break(damaged));
		const std::string	path = folder.Path() + "/damaged.qwb";
		ASSERT_TRUE(WriteText(path, damaged));
		std::string	errors, log;
		const int	code = Play(path, folder.Path() + "/frames", errors, log);
		if (c.m_Break == nullptr)
		{
			EXPECT_EQ(code, 0) << errors;
			continue;
		}
		EXPECT_EQ(code, 1) << errors;
		// The reason once, and nothing that would send the user elsewhere.
		const size_t	logged = log.find(c.m_Logged);
		EXPECT_TRUE(logged != std::string::npos && log.find(c.m_Logged, logged + 1) == std::string::npos) << log;
		EXPECT_EQ(log.find("corrupt CBVM bytecode"), log.rfind("corrupt CBVM bytecode")) << log;
		EXPECT_EQ(log.find("no connection-map"), std::string::npos) << log;
		// Then the host's line, once, last.
		const std::string	failure = "qw_host: error: \"" + path + c.m_Failure;
		const size_t	at = errors.find(failure);
		EXPECT_TRUE(at != std::string::npos && at + failure.size() == errors.size()) << errors;
	}
}
