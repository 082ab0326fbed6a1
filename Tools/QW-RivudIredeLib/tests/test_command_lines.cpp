// Bake command lines: preparing with its warnings, the macros replaced
// inside argument vectors (values never re-read, never split), running with
// its trace, the switch that allows commands, and the lines a global
// configuration imposes on each target.
#include "baker_test_world.h"

#include "RivudIrede_Oven_StraightCopy.h"

using namespace QwBakerTest;

namespace
{
	// The log's form of a warning: "%s" marks the place of a prefix that is empty in these tests,
	// and a terminal gets colour codes around the text. The format must contain "%s", or replace
	// would throw.
	std::string	Warning(const char *format)
	{
		std::string	text(format);
		text.replace(text.find("%s"), 2, "");
		return CBakeLog::StdoutIsTerminal() ? "\33[1;33m" + text + "\33[00m" : text;
	}

	// Puts the program in front of its arguments so that one comparison covers the whole vector.
	std::vector<std::string>	ToStd(const CString &program, const TArray<CString> &arguments)
	{
		std::vector<std::string>	v = { program.Str() };
		for (const CString &a : arguments)
			v.push_back(a.Str());
		return v;
	}

	// Prepares a line from its text alone, as a configuration's field would hold it. Any warning
	// goes to the bake log.
	SCommandLine	Line(const char *text)
	{
		SCommandLine	line;
		BakeCommands::PrepareCommandLine(line, CString(text));
		return line;
	}

	// Gives each test a world with one loaded StraightCopy configuration and a captured bake log.
	class CommandLines : public testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_World.WriteConfigs("Config/commands.qwcf", {
				{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"godot_generic\";\n" },
			});
			m_File = m_World.Context().LoadFileFromPath(CString("Config/commands.qwcf"));
			ASSERT_NE(m_File, nullptr);
			// The file was written with a single StraightCopy object, which makes the index and
			// the cast valid.
			m_Config = static_cast<COvenBakeConfig_Base*>(m_File->Objects()[0].Get());
		}
		std::string	ObjectName() const { return m_Config->GetPathName().Str(); }

		// Members are destroyed in reverse order: the file goes before the world whose context
		// loaded it, and the libraries go last.
		CBakerLibraries			m_Libraries;
		CBakeWorld				m_World;
		CBakeLogFile			m_Log;
		PBaseObjectFile			m_File;
		// Points into m_File, which has to stay loaded as long as this is used.
		COvenBakeConfig_Base	*m_Config = nullptr;
	};
}

TEST_F(CommandLines, Preparing)
{
	// One field that starts with two quotes causes both warnings, in this order.
	const std::string	suspicious = Warning("WARNING: %sCommand starts with suspicious \"\" (two double quotes)\n") +
									 Warning("WARNING: %sSurrounding whole command with \" (double quotes) is deprecated, please remove them\n");
	// Blanks around the field go first. A text of at least 4 characters that starts with two
	// quotes then loses its first and its last character, whatever the last one is: the `b` of the
	// third case goes. In the mask InputPath is bit 0, TargetDir bit 5 and BakeKey bit 9; a
	// repeated macro sets its bit once, and "$(inputpath)" sets none because names are
	// case-sensitive.
	const struct { const char *m_Field, *m_Text; u32 m_Macros; bool m_Warns; } cases[] =
	{
		{ "  \"\"/usr/bin/my tool\" -v\"\t", "\"/usr/bin/my tool\" -v", 0, true },
		{ "\"\"", "\"\"", 0, false },				// shorter than 4: never unwrapped
		{ "\"\"ab", "\"a", 0, true },
		{ "", "", 0, false },
		{ " \t ", "", 0, false },
		{ "cp $(InputPath) $(TargetDir)/$(TargetDir)", "cp $(InputPath) $(TargetDir)/$(TargetDir)", (1u << 0) | (1u << 5), false },
		{ "echo $(inputpath) $(BakeKey)", "echo $(inputpath) $(BakeKey)", 1u << 9, false },
	};
	for (const auto &c : cases)
	{
		m_Log.Clear();
		const SCommandLine	line = Line(c.m_Field);
		EXPECT_STREQ(line.m_Text.Str(), c.m_Text) << c.m_Field;
		EXPECT_EQ(line.m_UsedMacros, c.m_Macros) << c.m_Field;
		EXPECT_EQ(m_Log.Text(), c.m_Warns ? suspicious : std::string()) << c.m_Field;
	}
	// Each macro's name, taken as a whole line, must set its own bit and no other.
	for (u32 bit = 0; bit < BakeCommands::MacroCount; ++bit)
		EXPECT_EQ(BakeCommands::ComputeUsedMacros(CString(BakeCommands::MacroName(bit))), 1u << bit);
}

TEST_F(CommandLines, MacrosStayInsideTheirArguments)
{
	// Holds macros alone, inside a quoted argument, joined without a blank, and one in the wrong
	// case that must stay as it is.
	const SCommandLine	line = Line("prog $(InputPath) $(InputExt) $(InputDir) $(FileName) $(TargetPath) $(TargetDir) $(TargetExt) "
									"$(SelfDir) $(BakeTarget) $(BakeKey) $(inputpath) \"x $(InputPath) y\" $(TargetExt)$(TargetExt)");
	// A source whose name holds blanks, a quote, a ';' and another macro's text.
	const CString	input("/p/My Tex/f\"i;re$(TargetPath).png");
	// The blank in the directory must not split "$(TargetPath)" or "$(TargetDir)" into two
	// arguments.
	const CString	target("/o/A/My Tex/fire.qwfm");
	CString			program;
	TArray<CString>	arguments;
	// "png" is the value for "$(InputExt)" and 0 the one for "$(BakeKey)"; the other values come
	// from the two paths and the configuration.
	ASSERT_TRUE(BakeCommands::ExpandBakeCommand(*m_Config, m_World.Cookery(), line, input, target, "png", 0, program, arguments));
	// The "$(TargetPath)" inside the source's name comes through unreplaced, and each value stays
	// within one argument, blanks and quote included.
	const std::vector<std::string>	expected =
	{
		"prog", "/p/My Tex/f\"i;re$(TargetPath).png", "png", "/p/My Tex", "f\"i;re$(TargetPath)", "/o/A/My Tex/fire.qwfm", "/o/A/My Tex", "qwfm",
		m_World.Root() + "/pack/Config", "godot_generic", "0", "$(inputpath)", "x /p/My Tex/f\"i;re$(TargetPath).png y", "qwfmqwfm",
	};
	EXPECT_EQ(ToStd(program, arguments), expected);

	// No extension, a negative key.
	ASSERT_TRUE(BakeCommands::ExpandBakeCommand(*m_Config, m_World.Cookery(), Line("k $(InputExt)$(BakeKey)"), input, target, nullptr, -7, program, arguments));
	// The null extension expands to nothing, so the two joined macros leave just "-7".
	EXPECT_EQ(ToStd(program, arguments), (std::vector<std::string>{ "k", "-7" }));
	// A line that names no program expands to nothing.
	EXPECT_FALSE(BakeCommands::ExpandBakeCommand(*m_Config, m_World.Cookery(), Line("\"\""), input, target, nullptr, 0, program, arguments));

	// "$(SelfDir)" of a file only in memory stays, with its error; of no file, it stays silently.
	PBaseObjectFile	memoryFile = m_World.Context().FindOrCreateFile(CString("Config/memory.qwcf"));
	TRefPtr<COvenBakeConfig_StraightCopy>	inMemory = HBO::CContext::NewObject<COvenBakeConfig_StraightCopy>(memoryFile.Get());
	// Created with no file to belong to, unlike the object above.
	const PBaseObject	loose = HBO::CContext::NewObjectFromHandler(COvenBakeConfig_StraightCopy::m_Handler, nullptr, nullptr);
	const struct { const COvenBakeConfig_Base *m_Config; const char *m_Log; } unresolved[] =
	{
		{ inMemory.Get(), "ERROR: Could not find a valid $(SelfDir)" },
		{ static_cast<const COvenBakeConfig_Base*>(loose.Get()), "" },
	};
	for (const auto &u : unresolved)
	{
		m_Log.Clear();
		ASSERT_TRUE(BakeCommands::ExpandBakeCommand(*u.m_Config, m_World.Cookery(), Line("ls $(SelfDir)/x"), input, target, "png", 0, program, arguments));
		// The unresolved macro stays in the argument as text and the expansion still succeeds,
		// with or without the error.
		EXPECT_EQ(ToStd(program, arguments), (std::vector<std::string>{ "ls", "$(SelfDir)/x" }));
		EXPECT_EQ(m_Log.Text(), u.m_Log);
	}
	// The test's own reference to the object is dropped before its file is unloaded.
	inMemory = nullptr;
	memoryFile->Unload();
}

TEST_F(CommandLines, RunningAndItsTrace)
{
	const std::string	name = ObjectName();
	// A file that "touch $(TargetPath)" would create when this path is the target; whether it
	// exists tells whether a command ran.
	const std::string	marker = m_World.Root() + "/ran";
	// m_Status is the raw wait status, the exit code times 256: 1 gives 256, 3 gives 768, and a
	// program that isn't found gives 127 * 256. m_Command is the line as traced, with its macros
	// replaced.
	const struct { const char *m_Line; bool m_Ok; const char *m_Command; s32 m_Status; } cases[] =
	{
		{ "true", true, "true", 0 },
		{ "false", false, "false", 256 },
		{ "qw-no-such-program $(BakeKey)", false, "qw-no-such-program 0", 127 * 256 },
		{ "sh -c \"exit 3\"", false, "sh -c \"exit 3\"", 768 },
	};
	// Commands have to be allowed first; the end of this test shows them refused.
	m_World.Cookery().SetBakeCommandsAllowed(true);
	for (const auto &c : cases)
	{
		m_Log.Clear();
		EXPECT_EQ(BakeCommands::RunBakeCommand(*m_Config, m_World.Cookery(), Line(c.m_Line), CString("/in.png"), CString("/out.png"), "png", 0), c.m_Ok) << c.m_Line;
		char	trace[1024];
		// One line before the run and one after it, with a blank line closing the pair.
		snprintf(trace, sizeof(trace), "\n[COMMAND]>>> '%s' -> \"%s\"\n[COMMAND]<<< '%s' -> \"%s\": (EXITED %d)\n\n",
				 name.c_str(), c.m_Command, name.c_str(), c.m_Ok ? "SUCCESS" : "FAILED", c.m_Status);
		EXPECT_EQ(m_Log.Text(), trace);
	}
	// The name in the trace is the configuration file's path followed by the object's id.
	EXPECT_EQ(name, "Config/commands.qwcf/00000100");

	// An empty running-system line runs nothing and leaves no trace, whatever
	// the other systems' lines hold.
	for (const char *field : { "CommandLine_PreBake_Windows", "CommandLine_PreBake_MacOsX" })
	{
		const CString	other("touch $(TargetPath)");
		ASSERT_TRUE(m_Config->SetField(m_Config->FindFieldIndex(CStringView(field)), &other));
	}
	m_Log.Clear();
	// The target is the marker, so picking the line of one of the other systems would create the
	// file and fail the next check.
	EXPECT_TRUE(BakeCommands::RunBakeCommand(*m_Config, m_World.Cookery(), m_Config->PreBakeCommandLine(), CString("/in"), CString(marker.c_str()), nullptr, 0));
	EXPECT_FALSE(FileExists(marker));
	EXPECT_EQ(m_Log.Text(), "");

	// Not allowed: nothing runs, the command fails.
	m_World.Cookery().SetBakeCommandsAllowed(false);
	m_Log.Clear();
	EXPECT_FALSE(BakeCommands::RunBakeCommand(*m_Config, m_World.Cookery(), Line("touch $(TargetPath)"), CString("/in"), CString(marker.c_str()), nullptr, 0));
	EXPECT_FALSE(FileExists(marker));
	// The refusal quotes the line with its macros already replaced.
	EXPECT_EQ(m_Log.Text(), "WARNING: bake commands are disabled: not running \"touch " + marker + "\"\n");
	// A caller that says the line's failure itself takes the reason: the log
	// says nothing.
	m_Log.Clear();
	CString	refusal;
	EXPECT_FALSE(BakeCommands::RunBakeCommand(*m_Config, m_World.Cookery(), Line("touch $(TargetPath)"), CString("/in"), CString(marker.c_str()), nullptr, 0, &refusal));
	EXPECT_FALSE(FileExists(marker));
	// The same reason as in the log, without the "WARNING: " in front or the line end.
	EXPECT_EQ(std::string(refusal.Str()), "bake commands are disabled: not running \"touch " + marker + "\"");
	EXPECT_EQ(m_Log.Text(), "");
	// With commands allowed again the same line does create the marker, so its absence above came
	// from the switch and not from a command that can't work.
	m_World.Cookery().SetBakeCommandsAllowed(true);
	EXPECT_TRUE(BakeCommands::RunBakeCommand(*m_Config, m_World.Cookery(), Line("touch $(TargetPath)"), CString("/in"), CString(marker.c_str()), nullptr, 0));
	EXPECT_TRUE(FileExists(marker));
}

TEST_F(CommandLines, GlobalLinesImposedOnEachTarget)
{
	// A flag set to false imposes the global line of that phase alone: object 0 replaces the
	// post-bake line, object 1 the pre-bake line. Object 0 names no target, so it is the default
	// for targets without a configuration of their own.
	m_World.WriteConfigs("Config/global.qwcf", {
		{ "COvenBakeConfig_StraightCopy", "\tUsePerAssetCommandLine = false;\n" },											// 0 default: empty post lines
		{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"B\";\n\tUsePerAssetCommandLine_PreBake = false;\n\tCommandLine_PreBake_Linux = \"pre-b\";\n" },	// 1
		{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"C\";\n" },														// 2 keeps the per-asset lines
	});
	// Text in both phases, the post-bake one for a system other than the running one.
	m_World.WriteConfigs("Assets/a.qwcf", {
		{ "COvenBakeConfig_StraightCopy", "\tCommandLine_PreBake_Linux = \"own-pre\";\n\tCommandLine_Windows = \"own-post-windows\";\n" },
	});
	// The same replacements with no text to lose, so no warning is expected.
	m_World.WriteConfigs("Assets/quiet.qwcf", {
		{ "COvenBakeConfig_StraightCopy", "" },
	});
	const PBaseObjectFile	global = m_World.Context().LoadFileFromPath(CString("Config/global.qwcf"));
	ASSERT_NE(global, nullptr);
	const SBakeTarget	targets[] = { { CString("A"), CString("/o/A") }, { CString("B"), CString("/o/B") }, { CString("C"), CString("/o/C") } };
	for (const char *asset : { "Assets/a.qwcf", "Assets/quiet.qwcf" })
	{
		SCOPED_TRACE(asset);
		const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString(asset));
		ASSERT_NE(file, nullptr);
		// GatherConfigs returns the default configuration and fills the list, whose entries 0 and
		// 1 are used below as the first two global objects.
		CBakeConfigList			globals, assets;
		COvenBakeConfig_Base	*globalDefault = BakeConfigs::GatherConfigs<COvenBakeConfig_StraightCopy>(global, CString("Assets/a.png"), globals);
		COvenBakeConfig_Base	*assetDefault = BakeConfigs::GatherConfigs<COvenBakeConfig_StraightCopy>(file, CString("Assets/a.png"), assets);
		// One entry for each target, in the order of `targets`. All start with the per-asset
		// lines, and ApplyGlobalCommandLines overwrites those a global configuration imposes.
		SBakeCommandLines		lines[3];
		for (SBakeCommandLines &l : lines)
			l = SBakeCommandLines{ &assetDefault->PreBakeCommandLine(), &assetDefault->PostBakeCommandLine() };
		m_Log.Clear();
		CMessageStream	messages;
		BakeCommands::ApplyGlobalCommandLines(CBakeTargets(targets), globalDefault, globals.View(), assetDefault, assets.View(), TMemoryView<SBakeCommandLines>(lines), messages);
		// A: the global default's (empty) post-bake line; B: its own global's
		// pre-bake line; C: the per-asset lines.
		EXPECT_EQ(lines[0].m_PreBake, &assetDefault->PreBakeCommandLine());
		// The addresses are compared, not the texts: the entries point at lines owned by the
		// configurations, so the configurations must outlive them.
		EXPECT_EQ(lines[0].m_PostBake, &globals[0]->PostBakeCommandLine());
		EXPECT_EQ(lines[1].m_PreBake, &globals[1]->PreBakeCommandLine());
		EXPECT_STREQ(lines[1].m_PreBake->m_Text.Str(), "pre-b");
		// Object 1 leaves the post-bake flag alone, so B keeps the per-asset line for that phase.
		EXPECT_EQ(lines[1].m_PostBake, &assetDefault->PostBakeCommandLine());
		EXPECT_EQ(lines[2].m_PreBake, &assetDefault->PreBakeCommandLine());
		EXPECT_EQ(lines[2].m_PostBake, &assetDefault->PostBakeCommandLine());
		// The per-asset configuration keeps its fields; the warning comes once
		// when a replaced phase held text of any system.
		const bool	discarded = std::string(asset) == "Assets/a.qwcf";
		EXPECT_STREQ(assetDefault->m_CommandLine_Windows.Str(), discarded ? "own-post-windows" : "");
		static const char	kWarning[] = "WARNING: A command line has been overridden by the global RivudIrede.qwcf";
		// The log's line ends, so the next line starts on its own. (Built by
		// appending: g++ 12 at -O1 sees a temporary string's concatenation as
		// an overread, a false -Warray-bounds.)
		std::string					log, message("W:");
		std::vector<std::string>	messagesExpected;
		if (discarded)
		{
			log.append(kWarning).append("\n");
			messagesExpected.push_back(message.append(kWarning));
		}
		// The warning is expected in the bake log and in the message stream alike.
		EXPECT_EQ(m_Log.Text(), log);
		EXPECT_EQ(Messages(messages), messagesExpected);
	}
}
