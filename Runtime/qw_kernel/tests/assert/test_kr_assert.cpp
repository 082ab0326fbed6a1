/*
 * Exercises assertion handling from outside: what a failing site hands to the handler, what each
 * answer does, and how the list of ignored sites matches, grows and is walked. The Asserts fixture
 * installs _Recording, so a failure lands in g_Calls and gets g_Answer back. Tests of the console
 * path take that handler out with SetHandler(nullptr), which passes a failure on to the current
 * console handler, and then read what was written to stderr. The handler, the console handler and
 * the ignored list are process-wide, so the fixture resets them after each test.
 */
#include "kr_assert.h"

#include "containers_failing_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Owns copies of the texts, because the tests read them after the handler has returned and a
	// formatted message need not outlive the call. The strings are built from plain pointers, so a
	// recorded call must not pass null for them.
	struct SCall
	{
		std::string	m_File, m_Function, m_Failed, m_Expanded, m_Message;
		u32			m_Line;
	};

	// No lock guards this vector, so the tests that assert from several threads remove _Recording
	// first.
	std::vector<SCall>	g_Calls;
	int					g_Answer = Assert::Action_Skip;

	int		_Recording(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		// The line number goes last because m_Line is declared after the strings, unlike in the
		// parameter list.
		g_Calls.push_back(SCall{ file, function, failed, expanded, message, line });
		return g_Answer;
	}

	class Asserts : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			g_Calls.clear();
			g_Answer = Assert::Action_Skip;
			Assert::SetHandler(&_Recording);
		}

		void	TearDown() override
		{
			Assert::SetHandler(nullptr);
			// ConsoleChooserSkipsWithoutATerminal sets no console handler of its own, so it
			// depends on this reset to see one being chosen.
			Assert::Console::SetCurrent(nullptr);
			Assert::ClearIgnoredSites();
		}
	};

	// A single checking site, so its ignored flag is shared across calls.
	bool	_CheckedSite(int value)
	{
		QW_RELEASE_ASSERT(value == 2);
		return true;
	}

	// The report the console handlers are expected to write for the sample site used below. Each
	// handler adds its own last line or prompt, which the tests append to this text.
	const std::string	kText = "Flarewisp Assertion Failed:\nfile.cpp(12)\n\tvoid f()(...)\n\nMessage:  msg\nFailed:   a == b\nExpanded: a == 2\n";
}

// Has to be a macro: the failed text keeps its name, while the expanded text shows the 2 it stands
// for.
#define QW_TEST_TWO	2

// Feeds each answer through both site functions. A break answer makes them return true, an ignore
// answer sets the caller's flag, and 17, which is no known action, behaves like skip.
TEST_F(Asserts, SiteAnswers)
{
	struct SCase
	{
		int		m_Answer;
		bool	m_Break;
		bool	m_Ignored;
	};
	const SCase	cases[] =
	{
		{ Assert::Action_Break, true, false },
		{ Assert::Action_Ignore, false, true },
		{ Assert::Action_Skip, false, false },
		{ 17, false, false },
	};
	for (const SCase &c : cases)
	{
		g_Calls.clear();
		g_Answer = c.m_Answer;
		bool	ignored = false;
		EXPECT_EQ(Assert::HandleSite(&ignored, "f", "fn", 1, "x", "x", "m"), c.m_Break);
		EXPECT_EQ(ignored, c.m_Ignored);
		EXPECT_EQ(Assert::HandleSite(&ignored, "f", "fn", 1, "x", "x", "m"), c.m_Break && !c.m_Ignored);
		// Once the flag is set the handler is no longer called, so the count stays at 1. Otherwise
		// each of the three calls reaches it: 1, 2, then 3.
		EXPECT_EQ(g_Calls.size(), c.m_Ignored ? 1u : 2u);
		EXPECT_EQ(Assert::HandleSiteFormat(&ignored, "f", "fn", 1, "x", "x", "%d", 3), c.m_Break);
		EXPECT_EQ(g_Calls.size(), c.m_Ignored ? 1u : 3u);
	}
}

TEST_F(Asserts, MacroPassesSiteTexts)
{
	int			x = 1;
	// The assertion has to stay on the line directly below this one, or the expected number is
	// wrong.
	const u32	line = __LINE__ + 1;
	QW_RELEASE_ASSERT(x == QW_TEST_TWO);
	ASSERT_EQ(g_Calls.size(), 1u);
	// This reference holds only until the next failing assertion, whose push_back may move the
	// storage. The later checks index g_Calls afresh for that reason.
	const SCall	&call = g_Calls[0];
	// rfind with position 0 tests for a prefix: the recorded path must begin at Runtime, wherever
	// the sources were built.
	EXPECT_EQ(call.m_File.rfind("Runtime/qw_kernel/tests/assert/test_kr_assert", 0), 0u) << call.m_File;
	EXPECT_NE(call.m_Function.find("Asserts_MacroPassesSiteTexts"), std::string::npos) << call.m_Function;
	EXPECT_EQ(call.m_Line, line);
	EXPECT_EQ(call.m_Failed, "x == QW_TEST_TWO");
	EXPECT_EQ(call.m_Expanded, "x == 2");
	// Without a message of its own, an assertion passes its failed text as the message.
	EXPECT_EQ(call.m_Message, "x == QW_TEST_TWO");

	QW_RELEASE_ASSERT(x == 1);		// passes: nothing called
	EXPECT_EQ(g_Calls.size(), 1u);

	QW_RELEASE_ASSERT_MESSAGE(x > 3, "x is %d", x);
	ASSERT_EQ(g_Calls.size(), 2u);
	EXPECT_EQ(g_Calls[1].m_Message, "x is 1");
	EXPECT_EQ(g_Calls[1].m_Failed, "x > 3");

	QW_RELEASE_ASSERT_NOT_REACHED();
	ASSERT_EQ(g_Calls.size(), 3u);
	EXPECT_EQ(g_Calls[2].m_Message, "Control point shouldn't be reached.");
	EXPECT_EQ(g_Calls[2].m_Failed, "false");
}

// The first failure is recorded and sets the site's flag, the second finds the flag set, and the
// third call passes its check. That leaves one recorded call out of three.
TEST_F(Asserts, IgnoredMacroSiteStaysQuiet)
{
	g_Answer = Assert::Action_Ignore;
	_CheckedSite(1);
	_CheckedSite(1);
	_CheckedSite(2);
	EXPECT_EQ(g_Calls.size(), 1u);
}

// Both formatting paths must cut a 400-character message down to its first 255 characters instead
// of dropping it or overrunning.
TEST_F(Asserts, LongMessagesAreCutAt255)
{
	const std::string	text(400, 'm');
	Assert::HandleFormat("f", "fn", 1, "x", "x", "%s", text.c_str());
	bool	ignored = false;
	Assert::HandleSiteFormat(&ignored, "f", "fn", 1, "x", "x", "%s", text.c_str());
	ASSERT_EQ(g_Calls.size(), 2u);
	EXPECT_EQ(g_Calls[0].m_Message, text.substr(0, 255));
	EXPECT_EQ(g_Calls[1].m_Message, text.substr(0, 255));
}

// With no handler set, Handle falls through to the console handler, so the report appears on
// stderr and _Recording sees nothing.
TEST_F(Asserts, HandlerIsReplacedAndRestored)
{
	EXPECT_EQ(Assert::Handler(), &_Recording);
	Assert::SetHandler(nullptr);
	EXPECT_EQ(Assert::Handler(), nullptr);
	Assert::Console::SetCurrent(&Assert::Console::SkippingHandler);
	testing::internal::CaptureStderr();
	EXPECT_EQ(Assert::Handle("file.cpp", "void f()", 12, "a == b", "a == 2", "msg"), Assert::Action_Skip);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), kText + "Skipping assert...\n");
	EXPECT_TRUE(g_Calls.empty());
}

TEST_F(Asserts, ConsoleChooserSkipsWithoutATerminal)
{
	// The outcome depends on whether standard input is a terminal, so the expectation below holds
	// just for runs without one, such as automated builds.
	if (isatty(STDIN_FILENO))
		GTEST_SKIP() << "standard input is a terminal";
	Assert::SetHandler(nullptr);
	testing::internal::CaptureStderr();
	EXPECT_EQ(Assert::Handle("file.cpp", "void f()", 12, "a == b", "a == 2", "msg"), Assert::Action_Skip);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), kText + "Skipping assert...\n");
	// The choice is stored as the current console handler, so later assertions use it directly.
	EXPECT_EQ(Assert::Console::Current(), &Assert::Console::SkippingHandler);
}

TEST_F(Asserts, InteractiveAnswers)
{
	struct SCase
	{
		const char	*m_Input;
		int			m_Action;
		bool		m_BreaksForever;
	};
	// Numbers outside 0 to 3, text that is no number and empty input all answer break. The "3" row
	// must stay last, because the check after the loop needs the breaking handler it leaves
	// behind.
	const SCase	cases[] =
	{
		{ "1\n", Assert::Action_Skip, false },
		{ "2\n", Assert::Action_Ignore, false },
		{ "0\n", Assert::Action_Break, false },
		{ "7\n", Assert::Action_Break, false },
		{ "-1\n", Assert::Action_Break, false },
		{ "abc\n", Assert::Action_Break, false },
		{ "", Assert::Action_Break, false },
		{ "3\n", Assert::Action_Break, true },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Input);
		Assert::Console::SetCurrent(&Assert::Console::SkippingHandler);
		// The size takes in the terminating null, so the empty input still gives one byte;
		// fmemopen may refuse a size of zero.
		FILE	*input = fmemopen(const_cast<char*>(c.m_Input), strlen(c.m_Input) + 1, "r");
		char	*outData = nullptr;
		size_t	outSize = 0;
		FILE	*output = open_memstream(&outData, &outSize);
		EXPECT_EQ(Assert::Console::InteractiveHandlerOn(input, output, "file.cpp", "void f()", 12, "a == b", "a == 2", "msg"), c.m_Action);
		// Closing the memory stream brings outData and outSize up to date, so it has to come
		// before they are read. The buffer then belongs to the caller, hence the free below.
		fclose(output);
		fclose(input);
		EXPECT_EQ(std::string(outData, outSize), kText + "0:break, 1:skip, 2:ignore, 3:break forever $> ");
		free(outData);
		EXPECT_EQ(Assert::Console::Current() == &Assert::Console::BreakingHandler, c.m_BreaksForever);
	}

	// After "break forever", the next assertion breaks without asking.
	Assert::SetHandler(nullptr);
	testing::internal::CaptureStderr();
	EXPECT_EQ(Assert::Handle("file.cpp", "void f()", 12, "a == b", "a == 2", "msg"), Assert::Action_Break);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), kText + "Breaking on assert...\n");
}

// Fills the list with an exact entry and an expression-only entry, then checks both the lookup and
// the interactive handler, which must neither write a prompt nor act on its input for a listed
// site.
TEST_F(Asserts, IgnoredSitesAnswerSkipSilently)
{
	// Named pointers rather than repeated literals: the list compares addresses, and two equal
	// literals are not sure to share one.
	static const char	*const file = "file.cpp";
	static const char	*const function = "void f()";
	static const char	*const expression = "a == b";
	static const char	*const other = "c";
	EXPECT_FALSE(Assert::IsSiteIgnored(file, function, 12, expression));
	ASSERT_TRUE(Assert::IgnoreSite(file, function, 12, expression));
	ASSERT_TRUE(Assert::IgnoreSite(nullptr, nullptr, 0, other));
	struct SCase
	{
		const char	*m_File;
		const char	*m_Function;
		u32			m_Line;
		const char	*m_Expression;
		bool		m_Ignored;
	};
	// Holds the same characters at another address, to show that equal text alone is no match.
	const std::string	copy(expression);
	const SCase	cases[] =
	{
		{ file, function, 12, expression, true },
		{ file, function, 13, expression, false },
		{ "other.cpp", function, 12, expression, false },
		{ file, function, 12, copy.c_str(), false },		// compared by pointer
		{ "anything", "at all", 99, other, true },			// expression-only entry
	};
	for (const SCase &c : cases)
		EXPECT_EQ(Assert::IsSiteIgnored(c.m_File, c.m_Function, c.m_Line, c.m_Expression), c.m_Ignored);

	for (u32 i = 0; i < 40; ++i)	// past the first block of 32
		ASSERT_TRUE(Assert::IgnoreSite(file, function, 100 + i, expression));
	// 139 is the last line added (100 + 39). By now the list holds 42 entries, so this one lies
	// beyond the first block.
	EXPECT_TRUE(Assert::IsSiteIgnored(file, function, 139, expression));

	// The waiting input says break. An answer of skip with no output therefore proves that the
	// list was consulted before the question was asked.
	FILE	*input = fmemopen(const_cast<char*>("0\n"), 3, "r");
	char	*outData = nullptr;
	size_t	outSize = 0;
	FILE	*output = open_memstream(&outData, &outSize);
	EXPECT_EQ(Assert::Console::InteractiveHandlerOn(input, output, file, function, 12, expression, expression, "msg"), Assert::Action_Skip);
	fclose(output);
	fclose(input);
	EXPECT_EQ(outSize, 0u);
	free(outData);
}

namespace
{
	// One step of a walk. The expression is copied at visit time because m_Site points into the
	// list, whose entries move when it grows or when an earlier one is removed.
	struct SVisit
	{
		u32							m_Index;
		const Assert::SIgnoredSite	*m_Site;
		const char					*m_Expression;
	};

	struct SWalk
	{
		std::vector<SVisit>	m_Visits;
		// kInvalidIndex matches no visited index, so a default SWalk just records.
		u32					m_AppendAt = kInvalidIndex;		// visiting this index appends an entry
		u32					m_RemoveAt = kInvalidIndex;		// visiting this index removes it
	};

	bool	_Visit(void *user, u32 index, const Assert::SIgnoredSite *site)
	{
		SWalk	&walk = *static_cast<SWalk*>(user);
		// Recorded before the list is changed, since the append or the removal below can change
		// what site points to.
		walk.m_Visits.push_back(SVisit{ index, site, site->m_Expression });
		if (index == walk.m_AppendAt)
			Assert::IgnoreSite(nullptr, nullptr, 0, "appended");
		if (index == walk.m_RemoveAt)
			Assert::RemoveIgnoredSite(index);
		return false;		// never stops the walk
	}

	// Returns the current expressions in list order as strings, so that a whole list can be
	// compared by text in one check.
	std::vector<std::string>	_Expressions()
	{
		SWalk	walk;
		Assert::ForEachIgnoredSite(&_Visit, &walk);
		std::vector<std::string>	texts;
		for (const SVisit &v : walk.m_Visits)
			texts.push_back(v.m_Expression);
		return texts;
	}
}

TEST_F(Asserts, IgnoredSiteListMatchesByPointerAndGrowsBy32)
{
	static const char	*const F = "file.cpp";
	static const char	*const G = "void g()";
	static const char	*const E = "e != 0";
	static const char	*const other = "o";
	SWalk	empty;
	Assert::ForEachIgnoredSite(&_Visit, &empty);
	EXPECT_TRUE(empty.m_Visits.empty());
	EXPECT_FALSE(Assert::IsSiteIgnored(F, G, 10, E));
	// An all-null query must not match an empty list.
	EXPECT_FALSE(Assert::IsSiteIgnored(nullptr, nullptr, 0, nullptr));
	EXPECT_EQ(Assert::IgnoredSiteCapacity(), 0u);

	ASSERT_TRUE(Assert::IgnoreSite(F, G, 10, E));
	ASSERT_TRUE(Assert::IgnoreSite(nullptr, nullptr, 0, other));		// any site
	ASSERT_TRUE(Assert::IgnoreSite(nullptr, G, 20, E));				// a null file only: not any site
	EXPECT_EQ(Assert::IgnoredSiteCapacity(), 32u);
	SWalk	walk;
	Assert::ForEachIgnoredSite(&_Visit, &walk);
	ASSERT_EQ(walk.m_Visits.size(), 3u);
	EXPECT_EQ(walk.m_Visits[1].m_Site->m_AnySite, 1u);
	EXPECT_EQ(walk.m_Visits[2].m_Site->m_AnySite, 0u);

	const std::string	copy(E), copyOther(other);
	struct SCase { const char *m_File; const char *m_Function; u32 m_Line; const char *m_Expression; bool m_Ignored; };
	// The third entry has a null file but a function, so it matches just a query with that same
	// null file, function and line. The expression-only entry matches at "x", "y", 1234, yet not
	// through a copy of its text.
	const SCase	cases[] =
	{
		{ F, G, 10, E, true }, { F, G, 11, E, false }, { F, G, 10, copy.c_str(), false },
		{ "b.cpp", G, 10, E, false }, { F, "void h()", 10, E, false },
		{ "x", "y", 1234, other, true }, { nullptr, nullptr, 0, other, true }, { F, G, 10, copyOther.c_str(), false },
		{ nullptr, G, 20, E, true }, { F, G, 20, E, false }, { nullptr, nullptr, 20, E, false },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(Assert::IsSiteIgnored(c.m_File, c.m_Function, c.m_Line, c.m_Expression), c.m_Ignored) << (c.m_File ? c.m_File : "null") << " " << c.m_Line;

	// The 33rd entry takes the capacity from 32 to 64; the first 32 keep their order.
	static const char	*const names[33] =
	{
		"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12", "s13", "s14", "s15", "s16",
		"s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25", "s26", "s27", "s28", "s29", "s30", "s31", "s32",
	};
	Assert::ClearIgnoredSites();
	for (u32 i = 0; i < 32; ++i)
		ASSERT_TRUE(Assert::IgnoreSite(F, G, i, names[i]));
	EXPECT_EQ(Assert::IgnoredSiteCapacity(), 32u);
	{
		// A failed growth drops the append and keeps everything else.
		SWalk	before;
		Assert::ForEachIgnoredSite(&_Visit, &before);
		{
			// The inner block keeps the failing allocator to this one append. The list is full at
			// 32, so the append has to allocate.
			CScopedFailingAlloc	failing;
			EXPECT_FALSE(Assert::IgnoreSite(F, G, 32, names[32]));
		}
		EXPECT_EQ(Assert::IgnoredSiteCount(), 32u);
		EXPECT_EQ(Assert::IgnoredSiteCapacity(), 32u);
		SWalk	after;
		Assert::ForEachIgnoredSite(&_Visit, &after);
		ASSERT_EQ(after.m_Visits.size(), 32u);
		EXPECT_EQ(after.m_Visits[0].m_Site, before.m_Visits[0].m_Site);		// same storage
		EXPECT_FALSE(Assert::IsSiteIgnored(F, G, 32, names[32]));
		EXPECT_TRUE(Assert::IsSiteIgnored(F, G, 31, names[31]));
	}
	// The same append succeeds once memory is available, which shows that the failed growth left
	// the list usable.
	ASSERT_TRUE(Assert::IgnoreSite(F, G, 32, names[32]));
	EXPECT_EQ(Assert::IgnoredSiteCapacity(), 64u);
	EXPECT_EQ(Assert::IgnoredSiteCount(), 33u);
	const std::vector<std::string>	texts = _Expressions();
	ASSERT_EQ(texts.size(), 33u);
	for (u32 i = 0; i < 33; ++i)
		EXPECT_EQ(texts[i], names[i]);
	for (u32 i = 0; i < 33; ++i)
		EXPECT_TRUE(Assert::IsSiteIgnored(F, G, i, names[i])) << i;
}

// Removal closes the gap by moving later entries down, so indices change while the order stays.
// The walk tests then show what this means for a callback that edits the list as it is visited.
TEST_F(Asserts, IgnoredSiteRemovalAndWalkKeepOrder)
{
	static const char	*const A = "A";
	static const char	*const B = "B";
	static const char	*const C = "C";
	const auto	fill = []
	{
		Assert::ClearIgnoredSites();
		Assert::IgnoreSite(nullptr, nullptr, 0, A);
		Assert::IgnoreSite(nullptr, nullptr, 0, B);
		Assert::IgnoreSite(nullptr, nullptr, 0, C);
	};
	fill();
	SWalk	walk;
	Assert::ForEachIgnoredSite(&_Visit, &walk);
	ASSERT_EQ(walk.m_Visits.size(), 3u);
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(walk.m_Visits[i].m_Index, i);
		// The entries lie side by side in one array, so site i is the first site plus i.
		EXPECT_EQ(walk.m_Visits[i].m_Site, walk.m_Visits[0].m_Site + i);
	}
	EXPECT_EQ(walk.m_Visits[2].m_Expression, C);

	Assert::RemoveIgnoredSite(0);
	EXPECT_EQ(_Expressions(), (std::vector<std::string>{ "B", "C" }));
	EXPECT_FALSE(Assert::IsSiteIgnored("f", "g", 1, A));
	// After A is gone, index 1 is C, not B.
	Assert::RemoveIgnoredSite(1);
	EXPECT_EQ(_Expressions(), (std::vector<std::string>{ "B" }));
	EXPECT_EQ(Assert::IgnoredSiteCapacity(), 32u);
	Assert::RemoveIgnoredSite(5);		// past the count: nothing
	EXPECT_EQ(Assert::IgnoredSiteCount(), 1u);

	// Entries appended by the callback are visited; removing the current entry
	// passes over the one that moves into its place.
	fill();
	SWalk	appending;
	// The walk reaches index 2, the list grows from 3 to 4 entries, and the walk goes on to index
	// 3. The new entry does not append again, because its index is not 2.
	appending.m_AppendAt = 2;
	Assert::ForEachIgnoredSite(&_Visit, &appending);
	ASSERT_EQ(appending.m_Visits.size(), 4u);
	EXPECT_STREQ(appending.m_Visits[3].m_Expression, "appended");
	fill();
	SWalk	removing;
	// Removing A at index 0 moves B there while the walk steps on to index 1, which is now C. The
	// visits are A and C.
	removing.m_RemoveAt = 0;
	Assert::ForEachIgnoredSite(&_Visit, &removing);
	ASSERT_EQ(removing.m_Visits.size(), 2u);
	EXPECT_EQ(removing.m_Visits[0].m_Expression, A);
	EXPECT_EQ(removing.m_Visits[1].m_Expression, C);
}

TEST_F(Asserts, IgnoredSiteIsSkippedEachTimeItFails)
{
	static const char	*const file = "file.cpp";
	static const char	*const function = "void f()";
	static const char	*const expression = "x > 0";
	Assert::SetHandler(nullptr);
	// This handler would print a report and a prompt if it went on to ask, so the empty stderr at
	// the end proves that the list answered first.
	Assert::Console::SetCurrent(&Assert::Console::InteractiveHandler);
	ASSERT_TRUE(Assert::IgnoreSite(file, function, 5, expression));
	bool	siteIgnored = false;
	testing::internal::CaptureStderr();
	for (u32 i = 0; i < 2; ++i)
	{
		// Skip this time (2), not ignore from now on (1): the flag stays clear, so
		// the next failure asks the list again.
		EXPECT_EQ(Assert::Handle(file, function, 5, expression, expression, "msg"), Assert::Action_Skip);
		EXPECT_FALSE(Assert::HandleSite(&siteIgnored, file, function, 5, expression, expression, "msg"));
		EXPECT_FALSE(siteIgnored);
	}
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

namespace
{
	// Carries the nested answer out to the test, because _RecursingConsole itself returns skip to
	// the outer assertion.
	int	g_InnerAction = -1;

	// Asserts again on the same thread while the outer assertion is still being handled.
	int		_RecursingConsole(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		g_InnerAction = Assert::DefaultHandler("inner.cpp", "void g()", 7, "i", "i", "inner");
		return Assert::Action_Skip;
	}
}

// The nested assertion is answered break without calling the console handler again, which would
// recurse without end. The outer report is absent from stderr because _RecursingConsole writes
// nothing itself.
TEST_F(Asserts, RecursionInsideTheConsoleHandlerBreaks)
{
	Assert::SetHandler(nullptr);
	Assert::Console::SetCurrent(&_RecursingConsole);
	testing::internal::CaptureStderr();
	EXPECT_EQ(Assert::Handle("file.cpp", "void f()", 12, "a == b", "a == 2", "msg"), Assert::Action_Skip);
	EXPECT_EQ(g_InnerAction, Assert::Action_Break);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "!! Assert Recursion !!\nFlarewisp Assertion Failed:\ninner.cpp(7)\n\tvoid g()(...)\n\nMessage:  inner\nFailed:   i\nExpanded: i\n");

	// The mark was cleared: a later assertion goes through the console handler again.
	Assert::Console::SetCurrent(&Assert::Console::SkippingHandler);
	testing::internal::CaptureStderr();
	EXPECT_EQ(Assert::Handle("file.cpp", "void f()", 12, "a == b", "a == 2", "msg"), Assert::Action_Skip);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), kText + "Skipping assert...\n");
}

// The path is cut at the last Runtime directory, so a checkout that itself lies under a folder of
// that name still gives a short path. A path without one comes back whole.
TEST(AssertPaths, SourcePathStartsAtRuntime)
{
	EXPECT_STREQ(Assert::SourcePath("/work/main/Runtime/qw_kernel/x.cpp"), "Runtime/qw_kernel/x.cpp");
	EXPECT_STREQ(Assert::SourcePath("/a/Runtime/b/Runtime/c.cpp"), "Runtime/c.cpp");
	EXPECT_STREQ(Assert::SourcePath("/elsewhere/y.cpp"), "/elsewhere/y.cpp");
}

namespace
{
	std::atomic<int>	g_Inside{ 0 };
	std::atomic<int>	g_Overlaps{ 0 };
	std::atomic<int>	g_Handled{ 0 };

	int		_ExclusiveConsole(const char *, const char *, u32, const char *, const char *, const char *)
	{
		// fetch_add returns the count from before, so a value other than 0 means that another
		// thread is inside the handler at the same time.
		if (g_Inside.fetch_add(1) != 0)
			++g_Overlaps;
		// Staying inside for many yields gives the other threads a real chance to overlap if
		// nothing holds them back.
		for (int i = 0; i < 1000; ++i)
			std::this_thread::yield();
		g_Inside.fetch_sub(1);
		++g_Handled;
		return Assert::Action_Skip;
	}
}

// Four threads with 20 failures each must give 80 handled calls and no overlap. A thread that
// meets another one's handling has to wait its turn, not take it for recursion and answer break.
TEST_F(Asserts, ConsoleHandlingIsSerialisedAcrossThreads)
{
	Assert::SetHandler(nullptr);
	Assert::Console::SetCurrent(&_ExclusiveConsole);
	std::vector<std::thread>	threads;
	for (int t = 0; t < 4; ++t)
	{
		threads.emplace_back([]
		{
			for (int i = 0; i < 20; ++i)
				EXPECT_EQ(Assert::Handle("f", "fn", 1, "x", "x", "m"), Assert::Action_Skip);	// never a recursion break
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(g_Handled.load(), 80);
	EXPECT_EQ(g_Overlaps.load(), 0);
}

TEST_F(Asserts, IgnoredSitesChangeWhileOtherThreadsAssert)
{
	// Worker threads fail a listed site through the console handling while
	// another thread grows and shrinks the list (each growth moves the storage):
	// every failure still answers skip, silently.
	static const char	*const file = "file.cpp";
	static const char	*const function = "void worker()";
	static const char	*const expression = "busy == 0";
	static const char	*const churn = "churn";
	Assert::SetHandler(nullptr);
	Assert::Console::SetCurrent(&Assert::Console::InteractiveHandler);
	ASSERT_TRUE(Assert::IgnoreSite(file, function, 3, expression));
	std::atomic<bool>	stop{ false };
	std::atomic<int>	skipped{ 0 };
	std::vector<std::thread>	threads;
	for (int t = 0; t < 4; ++t)
	{
		// The lambdas capture locals by reference, so the threads must be joined before the test
		// returns.
		threads.emplace_back([&]
		{
			for (int i = 0; i < 200; ++i)
			{
				if (Assert::Handle(file, function, 3, expression, expression, "msg") == Assert::Action_Skip)
					++skipped;
			}
		});
	}
	std::thread	changer([&]
	{
		// Net 32 more entries a round: one growth each. The listed site stays first.
		for (u32 round = 0; round < 120 && !stop.load(); ++round)
		{
			// Each round adds 40 entries and removes 8. With 120 rounds at most, the list stops
			// near 3841 entries even if the workers are slow.
			for (u32 i = 0; i < 40; ++i)
				Assert::IgnoreSite(nullptr, nullptr, i, churn);
			// Removes index 1, never 0, because index 0 is the site the workers depend on.
			for (u32 i = 0; i < 8; ++i)
				Assert::RemoveIgnoredSite(1);
		}
	});
	testing::internal::CaptureStderr();
	for (std::thread &thread : threads)
		thread.join();
	// Set after the workers are done, so the list can keep changing while they assert. It just
	// ends the remaining rounds early.
	stop = true;
	changer.join();
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
	EXPECT_EQ(skipped.load(), 800);
}
