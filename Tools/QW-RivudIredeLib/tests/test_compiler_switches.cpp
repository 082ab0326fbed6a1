// The effect compiler switches: the table, lines of switches with what they
// change and say, and the optimisation modes column by column.
#include "baker_test_world.h"

#include "RivudIrede_CompilerSwitches.h"

#include <functional>
#include <set>

using namespace QwBakerTest;

namespace
{
	typedef SEffectBuildOptions	SOptions;
	// Start of each message the parser is expected to give; the cases put the severity letter and
	// a colon before it.
	const std::string	P = "particle nodegraph compiler: ";
}

// Feeds each table entry to Parse as a single token, so an entry that is listed but not handled
// fails here. The count and the last name are written out, so a switch added to the table must be
// added here too.
TEST(CompilerSwitches, EveryEntryOfTheTableApplies)
{
	const TMemoryView<const CompilerSwitches::SSwitch>	table = CompilerSwitches::Table();
	// An assertion, as the lines below read entry 123 and must not run past a shorter table.
	ASSERT_EQ(table.Count(), 124u);
	EXPECT_STREQ(table[0].m_Name, "-O0");
	EXPECT_STREQ(table[123].m_Name, "--no-fx-renderer-sound");
	// Keyed by the name and whether it takes an argument: "-Wdisable" may stand once bare and once
	// with a code, and a repeat of either form makes insert return false.
	std::set<std::pair<std::string, bool>>	seen;
	for (const CompilerSwitches::SSwitch &s : table)
	{
		const std::string	name(s.m_Name);
		// The length is kept apart from the name, so a name edited without its length is caught
		// here.
		EXPECT_EQ(name.size(), s.m_NameLength);
		// Once with and once without an argument at most.
		EXPECT_TRUE(seen.insert({ name, s.m_Argument != CompilerSwitches::Argument_None }).second) << name;
		// A code of the class a message-level switch names.
		const char			*value = s.m_Argument == CompilerSwitches::Argument_Text ? "=lmhf" : name[1] == 'W' ? "=1500" : name[1] == 'I' ? "=2500" : "=1";
		// A code of another class would still parse, but with a warning, and the message count
		// below would no longer be 0.
		const std::string	token = s.m_Argument == CompilerSwitches::Argument_None ? name : name + value;
		SOptions		options;
		CMessageStream	messages;
		EXPECT_TRUE(CompilerSwitches::Parse(options, CStringView(token.c_str()), messages)) << token;
		EXPECT_EQ(messages.Count(), 0u) << token;
	}
}

// Each line is applied to a new record, and the result is compared as a whole with a second new
// record changed by hand. A switch that also touches some other compared field therefore fails, as
// does a refused one that leaves a trace.
TEST(CompilerSwitches, Lines)
{
	struct SCase
	{
		std::string		m_Line;
		// False as soon as one switch of the line is refused; a warning alone leaves it true.
		bool			m_Ok;
		// In the order they are pushed, each with its severity letter first.
		std::vector<std::string>	m_Messages;
		std::function<void(SOptions &)>	m_Expected;		// applied to a new record
	};
	// For lines that must leave the record as it was made.
	const auto	none = [](SOptions &) {};
	// Levels run from -1 (disabled) through 0 and 1 (warning) to 2 (error); SetSeverityLevel takes
	// 1 for the warnings and 0 for the infos. Code 500 counts as an error, 1200 as a warning, 2000
	// (0x7D0) as an info, and a code of the wrong class is still applied. 4294967296 is one past
	// the largest u32. Switches act from left to right, so "-O0 --ins-cse" keeps the flag and the
	// reverse order loses it. -O3 doubles five limits of mode 2: 4, 16, 4, 16 and 4 become 8, 32,
	// 8, 32 and 8.
	const SCase	cases[] =
	{
		{ "", true, {}, none },
		{ " \t\r\n  ", true, {}, none },
		{ "-Wdisable", true, {}, [](SOptions &o) { o.m_MessageLevels.SetSeverityLevel(1, -1); } },
		{ "-Werror -Iwarning", true, {}, [](SOptions &o) { o.m_MessageLevels.SetSeverityLevel(1, 2); o.m_MessageLevels.SetSeverityLevel(0, 1); } },
		{ "-Wdisable=1500", true, {}, [](SOptions &o) { o.m_MessageLevels.SetCodeLevel(1500, -1); } },
		{ "-Wforce", false, { "E:" + P + "switch \"-Wforce\" expects an argument" }, none },
		{ "-Wdisable=500", true, { "W:" + P + "switch \"-Wdisable\" expects warnings, got message ID=500, which is an error" },
		  [](SOptions &o) { o.m_MessageLevels.SetCodeLevel(500, -1); } },
		{ "-Iforce=1200", true, { "W:" + P + "switch \"-Iforce\" expects infos, got message ID=1200, which is a warning" },
		  [](SOptions &o) { o.m_MessageLevels.SetCodeLevel(1200, 0); } },
		{ "-Werror=2001", true, { "W:" + P + "switch \"-Werror\" expects warnings, got message ID=2001, which is an info" },
		  [](SOptions &o) { o.m_MessageLevels.SetCodeLevel(2001, 2); } },
		{ "-Ierror=0x7D0", true, {}, [](SOptions &o) { o.m_MessageLevels.SetCodeLevel(2000, 2); } },
		{ "-Idisable=-4", false, { "E:" + P + "invalid value for switch \"-Idisable=-4\"" }, none },
		{ "--ins-cse=1", false, { "E:" + P + "switch \"--ins-cse=1\" does not expect an argument" }, none },
		{ "--INS-CSE", false, { "E:" + P + "unknown switch: \"--INS-CSE\"" }, none },
		{ "--geo-passes=-1", false, { "E:" + P + "invalid value for switch \"--geo-passes=-1\"" }, none },
		{ "--geo-passes=4294967296", false, { "E:" + P + "invalid value for switch \"--geo-passes=4294967296\"" }, none },
		{ "--geo-passes=", false, { "E:" + P + "switch \"--geo-passes=\" expects a value" }, none },
		{ "--geo-passes=12x", false, { "E:" + P + "switch \"--geo-passes=12x\": \"12x\" is not an integer" }, none },
		{ "--geo-passes=1.5", false, { "E:" + P + "switch \"--geo-passes=1.5\": \"1.5\" is not an integer" }, none },
		{ "--geo-passes=0x10 --sto-vrp-passes=0b101 --ins-fcmpulps=0", true, {},
		  [](SOptions &o) { o.m_GeoPasses = 16; o.m_StoVrpPasses = 5; o.m_InsFcmpUlps = 0; } },
		{ "--determinism-mod=-7 --determinism", true, {}, [](SOptions &o) { o.m_DeterminismMod = u32(-7); o.m_Determinism = true; } },
		{ "-O3", true, {}, [](SOptions &o) { o.m_StoVrpChanges = 8; o.m_StoVrpPasses = 32; o.m_GeoVrpChanges = 8; o.m_GeoVrpPasses = 32; o.m_GeoPasses = 8; } },
		{ "-O3 -O1", true, {}, [](SOptions &o) { o.SetMode(1); } },
		{ "-O0 --ins-cse", true, {}, [](SOptions &o) { o.SetMode(0); o.m_InsCse = true; } },
		{ "--ins-cse -O0", true, {}, [](SOptions &o) { o.SetMode(0); } },
		{ "--no-ins-cse --no-sto-fto --no-user-debug --user-debug", true, {}, [](SOptions &o) { o.m_InsCse = false; o.m_StoFto = false; o.m_NoUserDebug = false; } },
		{ "--no-geo-passes", true, {}, [](SOptions &o)
		  {
			  // The negated pass count clears the whole geo group, flags and limits, and not just
			  // m_GeoPasses.
			  o.m_GeoDlr = o.m_GeoUlr = o.m_GeoPlr = o.m_GeoVrp = false;
			  o.m_GeoVrpChanges = o.m_GeoVrpPasses = o.m_GeoPasses = 0;
		  } },
		{ "--no-fx-visibility --no-fx-spatial-layers --no-fx-sampler-image --no-fx-attrsampler-grid --no-fx-renderer-light", true, {}, [](SOptions &o)
		  {
			  // Samplers and attribute samplers are two arrays with the same indices; clearing
			  // Image in one and Grid in the other shows a switch that writes to the wrong array.
			  o.m_FxVisibility = o.m_FxSpatialLayers = false;
			  o.m_FxSamplers[SOptions::SamplerIndex_Image] = false;
			  o.m_FxAttributeSamplers[SOptions::SamplerIndex_Grid] = false;
			  o.m_FxRenderers[SOptions::RendererIndex_Light] = false;
		  } },
		{ "--remap-exec-freq=lmhf", true, {}, [](SOptions &o) { o.m_RemapExecFrequency = true; } },
		{ "--remap-exec-freq=LlHh", true, {}, [](SOptions &o) { const u32 t[] = { 0, 1, 1, 3, 3 }; memcpy(o.m_ExecFrequencyRemap, t, sizeof(t)); } },
		{ "--bad -O0\t--also-bad", false, { "E:" + P + "unknown switch: \"--bad\"", "E:" + P + "unknown switch: \"--also-bad\"" }, [](SOptions &o) { o.SetMode(0); } },
	};
	// An unknown switch does not end the line: in the last case -O0 still takes effect between two
	// refused ones, and both are reported.
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Line);
		SOptions		options, expected;
		CMessageStream	messages;
		EXPECT_EQ(ApplyCompilerSwitches(options, CString(c.m_Line.c_str()), &messages), c.m_Ok);
		EXPECT_EQ(Messages(messages), c.m_Messages);
		c.m_Expected(expected);
		EXPECT_TRUE(options == expected);
		// Without a stream the messages are dropped, the result the same.
		SOptions	quiet;
		EXPECT_EQ(ApplyCompilerSwitches(quiet, CString(c.m_Line.c_str()), nullptr), c.m_Ok);
	}
}

// A refused code still writes to the remap table, and these cases fix what it leaves there.
TEST(CompilerSwitches, RefusedRemapCodes)
{
	const std::string	warning = "W:" + P + "switch \"--remap-exec-freq\" expects 4 character-code, each character being one of 'lmhf', in specific orders. Please refer to the online documentation";
	struct SCase
	{
		const char	*m_Code;
		// Entry 0 belongs to no letter and stays 0; entries 1 to 4 take the four letters in turn,
		// with l = 1, m = 2, h = 3 and f = 4.
		u32			m_Table[5];		// as left
	};
	// "hmlf" is four known letters, so it is written as 3, 2, 1, 4 before its falling order is
	// refused. The other codes end with each entry holding its own index.
	const SCase	cases[] =
	{
		{ "hmlf", { 0, 3, 2, 1, 4 } },		// decreasing
		{ "lmh", { 0, 1, 2, 3, 4 } },		// three letters
		{ "lmhff", { 0, 1, 2, 3, 4 } },
		{ "lxhf", { 0, 1, 2, 3, 4 } },		// stops at the letter
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Code);
		SOptions		options;
		// A stale value: entry 2 must come back as 2 for "lmh", which shows that the table is
		// reset even when the code is refused.
		options.m_ExecFrequencyRemap[2] = 4;
		CMessageStream	messages;
		const std::string	token = std::string("--remap-exec-freq=") + c.m_Code;
		EXPECT_FALSE(ApplyCompilerSwitches(options, CString(token.c_str()), &messages));
		// The warning explains the form of the code and comes first; the error then quotes the
		// whole token.
		EXPECT_EQ(Messages(messages), (std::vector<std::string>{ warning, "E:" + P + "invalid value for switch \"" + token + "\"" }));
		// Copied to vectors so that the contents are compared and a mismatch prints both tables.
		EXPECT_EQ(std::vector<u32>(options.m_ExecFrequencyRemap, options.m_ExecFrequencyRemap + 5), std::vector<u32>(c.m_Table, c.m_Table + 5));
	}
}

// The tables give the value of each field after -O0, -O1 and -O2. A change to what a mode sets
// needs its column changed here.
TEST(CompilerSwitches, TheModesColumnByColumn)
{
	struct SBool
	{
		const char				*m_Name;
		// A pointer to the member, so that one loop can set and check fields of any name.
		bool SOptions::*		m_Field;
		bool					m_Modes[3];
	};
	struct SU32
	{
		const char				*m_Name;
		u32 SOptions::*			m_Field;
		u32						m_Modes[3];
	};
	// Rows that are equal in all columns matter too: -O turns sto-fto on, and determinism and the
	// remap marker off, whatever was set before.
	const SBool	flags[] =
	{
		{ "sam-cfl", &SOptions::m_SamCfl, { 0, 0, 1 } }, { "inl-attr", &SOptions::m_InlAttr, { 0, 0, 1 } },
		{ "no-user-debug", &SOptions::m_NoUserDebug, { 0, 0, 1 } }, { "res-opt", &SOptions::m_ResOpt, { 0, 0, 1 } },
		{ "res-dre", &SOptions::m_ResDre, { 0, 1, 1 } }, { "ins-lsf", &SOptions::m_InsLsf, { 0, 1, 1 } },
		{ "ins-cpr", &SOptions::m_InsCpr, { 0, 1, 1 } }, { "ins-cfl", &SOptions::m_InsCfl, { 0, 1, 1 } },
		{ "ins-cfl-aggressive", &SOptions::m_InsCflAggressive, { 0, 0, 1 } }, { "ins-cse", &SOptions::m_InsCse, { 0, 1, 1 } },
		{ "ins-dre", &SOptions::m_InsDre, { 0, 1, 1 } }, { "ins-icb", &SOptions::m_InsIcb, { 0, 1, 1 } },
		{ "ins-vrp", &SOptions::m_InsVrp, { 0, 1, 1 } }, { "ins-dce", &SOptions::m_InsDce, { 0, 1, 1 } },
		{ "ins-dce-aggressive", &SOptions::m_InsDceAggressive, { 0, 0, 1 } },
		{ "sto-lsm", &SOptions::m_StoLsm, { 0, 1, 1 } }, { "sto-cfl", &SOptions::m_StoCfl, { 0, 1, 1 } },
		{ "sto-csd", &SOptions::m_StoCsd, { 0, 1, 1 } }, { "sto-csr", &SOptions::m_StoCsr, { 0, 1, 1 } },
		{ "sto-vrp", &SOptions::m_StoVrp, { 0, 1, 1 } }, { "sto-rsr", &SOptions::m_StoRsr, { 0, 0, 1 } },
		{ "sto-usr", &SOptions::m_StoUsr, { 0, 0, 1 } }, { "sto-lsr", &SOptions::m_StoLsr, { 0, 0, 1 } },
		{ "sto-urr", &SOptions::m_StoUrr, { 0, 0, 1 } }, { "sto-fto", &SOptions::m_StoFto, { 1, 1, 1 } },
		{ "pld-opt", &SOptions::m_PldOpt, { 0, 0, 1 } }, { "geo-dlr", &SOptions::m_GeoDlr, { 0, 0, 1 } },
		{ "geo-ulr", &SOptions::m_GeoUlr, { 0, 0, 1 } }, { "geo-plr", &SOptions::m_GeoPlr, { 0, 0, 1 } },
		{ "geo-vrp", &SOptions::m_GeoVrp, { 0, 0, 1 } }, { "determinism", &SOptions::m_Determinism, { 0, 0, 0 } },
		{ "remap marker", &SOptions::m_RemapExecFrequency, { 0, 0, 0 } },
	};
	const SU32	limits[] =
	{
		{ "mode", &SOptions::m_Mode, { 0, 1, 2 } }, { "ins-fcmpulps", &SOptions::m_InsFcmpUlps, { 0, 2, 2 } },
		{ "sto-vrp-changes", &SOptions::m_StoVrpChanges, { 0, 4, 4 } }, { "sto-vrp-passes", &SOptions::m_StoVrpPasses, { 0, 16, 16 } },
		{ "geo value", &SOptions::m_GeoParameter, { 0, 0, 30 } }, { "geo-vrp-changes", &SOptions::m_GeoVrpChanges, { 0, 0, 4 } },
		{ "geo-vrp-passes", &SOptions::m_GeoVrpPasses, { 0, 0, 16 } }, { "geo-passes", &SOptions::m_GeoPasses, { 0, 0, 4 } },
		{ "determinism modifier", &SOptions::m_DeterminismMod, { 0, 0, 0 } },
	};
	for (u32 mode = 0; mode < 3; ++mode)
	{
		SCOPED_TRACE(mode);
		// From a record with every mode field the other way, and what the
		// modes leave alone set.
		SOptions	options;
		// Starting from the opposite value, a field that the mode forgets to write cannot pass by
		// chance. For the limits, geo-passes in mode 2 starts at 4 + 7 = 11 and must come back to
		// 4.
		for (const SBool &f : flags)
			options.*f.m_Field = !f.m_Modes[mode];
		for (const SU32 &f : limits)
			options.*f.m_Field = f.m_Modes[mode] + 7;
		options.m_ExecFrequencyRemap[1] = 3;
		options.m_FxTeleport = false;
		options.m_MessageLevels.SetCodeLevel(1234, 2);
		// Taken after all the changes above, so that SetMode below starts from the very record the
		// switch was given.
		const SOptions	before = options;
		CMessageStream	messages;
		ASSERT_TRUE(ApplyCompilerSwitches(options, CString::Format("-O%u", mode), &messages));
		for (const SBool &f : flags)
			EXPECT_EQ(options.*f.m_Field, f.m_Modes[mode]) << f.m_Name;
		for (const SU32 &f : limits)
			EXPECT_EQ(options.*f.m_Field, f.m_Modes[mode]) << f.m_Name;
		EXPECT_EQ(options.m_ExecFrequencyRemap[1], 3u);
		EXPECT_FALSE(options.m_FxTeleport);
		EXPECT_TRUE(options.m_MessageLevels == before.m_MessageLevels);
		// The switch is the record's own SetMode.
		SOptions	set = before;
		set.SetMode(mode);
		// Compares the whole record, and so also fields that neither table lists.
		EXPECT_TRUE(set == options);
	}
}
