/*
 * Tests how compiler messages get their level, how streams store and merge them, and how they are
 * printed. A code falls into a default class, SCompilerMessageLevels may change the level of that
 * class or of a single code, and the resulting level decides the stream's flags and the log level.
 * The numbers are 2 for errors, 1 for warnings, 0 for infos and -1 for muted. A stream refers to
 * its levels by pointer, so the tests declare the levels before the stream that uses them.
 */
#include "cp_message_stream.h"
#include "cp_log.h"

#include "compiler_test_log.h"
#include "qw_failing_alloc.h"

#include "kr_log.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;
using namespace QwCompilerTest;

namespace
{
	// Takes the location by value, so the origin is added to a copy and the caller's object stays
	// as it was.
	SCompilerLocation	WithOrigin(SCompilerLocation loc, u64 origin)
	{
		loc.m_Origins.PushBack(origin);
		return loc;
	}

	class CompilerMessages : public QwCompilerTest::CCompilerLogTest {};
}

TEST_F(CompilerMessages, DefaultClassOfCodesAndLevelLookupOrder)
{
	// The classes split at 1000 and 2000: lower codes are errors, 1000 to 1999 warnings, and
	// everything from 2000 up infos.
	const struct { u32 code; s32 level; }	cases[] = { { 0, 2 }, { 999, 2 }, { 1000, 1 }, { 1999, 1 }, { 2000, 0 }, { 0xFFFFFFFFu, 0 } };
	for (const auto &c : cases)
		EXPECT_EQ(SCompilerMessageLevels::DefaultLevelForCode(c.code), c.level) << c.code;

	SCompilerMessageLevels	levels;
	levels.SetSeverityLevel(1, 0);
	levels.SetSeverityLevel(-1, 2);				// ignored
	ASSERT_TRUE(levels.SetCodeLevel(1500, 2));
	ASSERT_TRUE(levels.SetCodeLevel(1500, -1));	// replaces, no second pair
	EXPECT_EQ(levels.m_Overrides.Count(), 1u);
	EXPECT_EQ(levels.LevelFor(1500, 1), -1);	// the override first
	EXPECT_EQ(levels.LevelFor(1501, 1), 0);		// then the class level
	// -7 has no entry in the class table, so it comes back unchanged rather than being used as an
	// index.
	EXPECT_EQ(levels.LevelFor(1501, -7), -7);	// then the class itself
	levels.Reset();
	EXPECT_EQ(levels.LevelFor(1500, 1), 1);
}

TEST_F(CompilerMessages, OverridesDecideLevelsAndFlagsButErrorAtIgnoresThem)
{
	SCompilerMessageLevels	levels;
	ASSERT_TRUE(levels.SetCodeLevel(1234, 2));
	ASSERT_TRUE(levels.SetCodeLevel(77, 0));
	CCompilerMessageStream	stream;
	stream.SetLevels(&levels);

	stream.WarningAt(1234, SCompilerLocation(), "promoted");
	ASSERT_EQ(stream.Count(), 1u);
	EXPECT_EQ(stream[0].m_Level, 2);
	// The flag follows the level after the override, so a promoted warning sets the error flag and
	// not the warning flag.
	EXPECT_EQ(stream.Flags(), u32(CCompilerMessageStream::Flag_HasErrors));

	CCompilerMessageStream	other;
	other.SetLevels(&levels);
	other.ErrorAt(77, 0, SCompilerLocation(), "still an error");
	ASSERT_EQ(other.Count(), 1u);
	EXPECT_EQ(other[0].m_Level, 2);
	EXPECT_TRUE(other.HasErrors());
	// Unlike ErrorAt, this call looks up the override for 77, so the same code is stored as an
	// info.
	other.ErrorCodeAt(77, SCompilerLocation(), "overridable");
	EXPECT_EQ(other[1].m_Level, 0);
}

TEST_F(CompilerMessages, DisabledWarningsAreStoredMutedAndNeverLogged)
{
	SCompilerMessageLevels	levels;
	ASSERT_TRUE(levels.ApplyBakerSwitch("-Wdisable"));
	EXPECT_FALSE(levels.ApplyBakerSwitch("-Wnonsense"));
	CCompilerMessageStream	stream;
	stream.SetLevels(&levels);
	stream.Warning(1500, "quiet");
	ASSERT_EQ(stream.Count(), 1u);
	// Muting does not drop the entry: it is kept with level -1, sets no flag, and is passed over
	// by DumpToLog.
	EXPECT_EQ(stream[0].m_Level, -1);
	EXPECT_EQ(stream.Flags(), 0u);
	QwTest::CScopedCapture	capture;
	stream.DumpToLog();
	EXPECT_TRUE(CompilerLines(capture).empty());
}

TEST_F(CompilerMessages, BakerSwitchesSetClassesOrCodes)
{
	const struct { const char *name; s32 cls; s32 level; }	cases[] =
	{
		{ "-Wdisable", 1, -1 }, { "-Winfo", 1, 0 }, { "-Wforce", 1, 1 }, { "-Werror", 1, 2 },
		{ "-Idisable", 0, -1 }, { "-Iforce", 0, 0 }, { "-Iwarning", 0, 1 }, { "-Ierror", 0, 2 },
	};
	for (const auto &c : cases)
	{
		SCompilerMessageLevels	levels;
		ASSERT_TRUE(levels.ApplyBakerSwitch(c.name));
		EXPECT_EQ(levels.m_ClassLevels[c.cls], c.level) << c.name;
		EXPECT_EQ(levels.m_ClassLevels[2], 2) << c.name;	// no switch changes errors
	}

	// A code of another class: logged, and set all the same.
	SCompilerMessageLevels	levels;
	QwTest::CScopedCapture	capture;
	// With a code, the switch sets an override for that code alone. The mismatch between a warning
	// switch and an info code is logged but does not stop it.
	ASSERT_TRUE(levels.ApplyBakerSwitch("-Werror", 2001));
	EXPECT_EQ(levels.LevelFor(2001, 0), 2);
	const auto	lines = CompilerLines(capture);
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_EQ(lines[0], "particle nodegraph compiler: switch \"-Werror\" expects warnings, got message ID=2001, which is an info");
	ASSERT_TRUE(levels.ApplyBakerSwitch("-Iforce", 1200));
	EXPECT_EQ(CompilerLines(capture).back(), "particle nodegraph compiler: switch \"-Iforce\" expects infos, got message ID=1200, which is a warning");
	// The class level is still the default, so the switch with a code left the class alone.
	EXPECT_EQ(levels.m_ClassLevels[1], 1);
}

TEST_F(CompilerMessages, LevelConfigurationsCompareAsSets)
{
	SCompilerMessageLevels	a, b;
	a.SetCodeLevel(10, 1);
	a.SetCodeLevel(20, 0);
	b.SetCodeLevel(20, 0);
	b.SetCodeLevel(10, 1);
	// The same two overrides were added in opposite order, so equality cannot depend on their
	// positions.
	EXPECT_TRUE(a == b);
	b.SetCodeLevel(10, 2);
	EXPECT_FALSE(a == b);
	b.SetCodeLevel(10, 1);
	b.SetSeverityLevel(0, -1);
	EXPECT_FALSE(a == b);
}

TEST_F(CompilerMessages, AppendingEntriesAndStreamsMergesFlags)
{
	CCompilerMessageStream	stream;
	SCompilerMessage		oom(0, 3, SCompilerMessage::Kind_OutOfMemory, CString("x"), SCompilerLocation());
	stream.Append(oom);
	EXPECT_TRUE(stream.HasErrors());

	CCompilerMessageStream	empty, target;
	empty.AddMessage(1000, 1, SCompilerLocation(), CString("w"));
	empty.Clear();
	EXPECT_EQ(empty.Flags(), 0u);
	empty.Warning(1001, "w");
	CCompilerMessageStream	warningsOnly;
	warningsOnly.AppendStream(empty);		// one entry, warning flag
	warningsOnly.Clear();
	// An empty stream whose warning flag is set still passes the flag on.
	CCompilerMessageStream	flagged(empty);
	// Assigning an empty stream removes the entries but leaves the warning flag set, which gives
	// the flag without a message that the next append needs.
	flagged.Assign(CCompilerMessageStream());
	ASSERT_EQ(flagged.Count(), 0u);
	ASSERT_TRUE(flagged.HasWarnings());
	target.AppendStream(flagged);
	EXPECT_TRUE(target.HasWarnings());
	EXPECT_EQ(target.Count(), 0u);

	target.PushGenericError(SCompilerMessage::Kind_OutOfMemory);
	target.PushGenericError(SCompilerMessage::Kind_Internal);
	target.PushGenericError(0);
	ASSERT_EQ(target.Count(), 3u);
	// The generic codes come from the kind: out of memory gives 2, internal gives 1, and kind 0
	// gives 0.
	EXPECT_EQ(target[0].m_Code, 2u);
	EXPECT_EQ(target[1].m_Code, 1u);
	EXPECT_EQ(target[2].m_Code, 0u);
	EXPECT_TRUE(target[0].m_Location.IsNodeForm());

	// Copies are deep and share the levels.
	SCompilerMessageLevels	levels;
	target.SetLevels(&levels);
	target.AddError(5, 0, WithOrigin(SCompilerLocation::TextForm(3, 4), 0x1234), CString("e"));
	CCompilerMessageStream	copy(target);
	EXPECT_EQ(copy.Levels(), &levels);
	EXPECT_EQ(copy.Flags(), target.Flags());
	ASSERT_EQ(copy.Count(), 4u);
	EXPECT_EQ(copy[3].m_Location.FirstOrigin(), 0x1234u);
	// Different data pointers show that the copy owns its origins, while the levels pointer above
	// is the same in both streams.
	EXPECT_NE(copy[3].m_Location.m_Origins.Data(), target[3].m_Location.m_Origins.Data());
}

TEST_F(CompilerMessages, FormattedTextsAndTheTextForm)
{
	CCompilerMessageStream	stream;
	stream.Warning(1500, "useless statement: has no side-effects, and result is not used");
	stream.PushGenericError(SCompilerMessage::Kind_OutOfMemory);
	stream.ErrorKind(7, SCompilerMessage::Kind_Internal, "bad %s", "node");
	stream.WarningAt(1501, WithOrigin(SCompilerLocation::TextForm(10, 3), 1), "with line");
	stream.WarningAt(1502, SCompilerLocation::TextForm(10, 3), "no origin");
	// A null format is accepted and stored as an empty text.
	stream.Info(2000, nullptr);
	EXPECT_STREQ(CCompilerMessageStream::FormatMessage(stream[0], false).Str(), "W1500: useless statement: has no side-effects, and result is not used");
	EXPECT_STREQ(CCompilerMessageStream::FormatMessage(stream[1], true).Str(), "E2: out of memory: ");
	EXPECT_STREQ(CCompilerMessageStream::FormatMessage(stream[2], false).Str(), "E7: internal error: bad node");
	// The line prefix needs an origin, as the next entry without one shows. It is written one
	// higher than stored, 3 as L_4, whereas DumpToLog prints the stored number.
	EXPECT_STREQ(CCompilerMessageStream::FormatMessage(stream[3], true).Str(), "L_4: W1501: with line");
	EXPECT_STREQ(CCompilerMessageStream::FormatMessage(stream[4], true).Str(), "W1502: no origin");
	EXPECT_TRUE(stream[5].m_Text.Empty());

	std::string	longText(3000, 'a');
	stream.Error(1, "%s", longText.c_str());
	// Formatted text is cut at 2047 characters, so the 3000 given here do not all survive.
	EXPECT_EQ(stream[6].m_Text.Length(), 2047u);
	EXPECT_EQ(CCompilerMessageStream::LevelLetter(-1), 'M');
}

TEST_F(CompilerMessages, DumpWritesOneEntryPerTextLineInBothLocationForms)
{
	CCompilerMessageStream	stream;
	stream.InfoAt(2001, SCompilerLocation::TextForm(0, 6), "one\ntwo\nthree");
	// Empty lines are skipped, so this text gives two entries and the empty one below gives none:
	// 3 + 2 + 1 + 0 makes the six lines expected. NodeForm(3, 5) is printed as (5,3).
	stream.ErrorCodeAt(12, SCompilerLocation::NodeForm(3, 5), "a\n\nb\n");
	stream.Warning(1003, "empty location");
	stream.Error(13, "%s", "");
	QwTest::CScopedCapture	capture;
	stream.DumpToLog();
	const auto	lines = CompilerLines(capture);
	ASSERT_EQ(lines.size(), 6u);
	// How %p prints a null pointer depends on the platform, so the expected text is built with the
	// same formatter.
	const std::string	nil = CString::Format("%p", static_cast<void*>(nullptr)).Str();
	EXPECT_EQ(lines[0], "[" + nil + " L6]: I2001: one");
	EXPECT_EQ(lines[2], "[" + nil + " L6]: I2001: three");
	EXPECT_EQ(lines[3], "[" + nil + " (5,3)]: E12: a");
	EXPECT_EQ(lines[4], "[" + nil + " (5,3)]: E12: b");
	EXPECT_EQ(lines[5], "[" + nil + " (0,0)]: W1003: empty location");
	const auto	messages = capture->Messages();
	s32	levels[6];
	u32	n = 0;
	for (const auto &m : messages)
	{
		// Other log classes are skipped, and n < 6 keeps the writes inside the array.
		if (m.m_LogClass == Compiler::LogClass() && n < 6)
			levels[n++] = m.m_Level;
	}
	EXPECT_EQ(levels[0], LogLevel_Info);
	EXPECT_EQ(levels[3], LogLevel_Error);
	EXPECT_EQ(levels[5], LogLevel_Warning);
}

TEST_F(CompilerMessages, FailedGrowthDropsEntriesButKeepsFlags)
{
	SCompilerMessageLevels	levels;
	CCompilerMessageStream	stream, other;
	// Filled before allocation starts to fail, so that AppendStream has an entry it cannot copy.
	other.Error(3, "x");
	{
		CScopedFailingAlloc	fail;
		EXPECT_FALSE(levels.SetCodeLevel(5, 1));
		stream.Error(1, "lost");
		stream.AppendStream(other);
	}
	EXPECT_EQ(levels.m_Overrides.Count(), 0u);
	EXPECT_EQ(stream.Count(), 0u);
	// A caller that checks the flags still learns of the error although its message was lost.
	EXPECT_TRUE(stream.HasErrors());
}
