// The statistics report, line by line, through the log and through a sink;
// accumulation; the name tables.
#include "ps_test_scope.h"
#include "ps_nodegraph_frontend_stats.h"

#include "kr_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	// Checks the text report of a statistics record against exact strings, then how records add up
	// and how the name tables are searched. Report gathers the lines through the sink callback,
	// passing its vector as the user pointer since the lambda captures nothing; CCapture gathers
	// them from the log instead, keeping one log class. The report has a fixed order, so the tests
	// pick lines by index, and adding or moving a line shifts the indices after it.
	std::vector<std::string>	Report(const Nodegraph::SFrontendStats &stats, const char *name)
	{
		std::vector<std::string>	lines;
		Nodegraph::WriteFrontendStatsReport(stats, name, [](void *user, const char *line) { static_cast<std::vector<std::string>*>(user)->push_back(line); }, &lines);
		return lines;
	}

	class CCapture : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			// Guards m_Lines during delivery; the test reads it without the lock, but only after
			// the listener has been removed.
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == m_Class)
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		std::mutex					m_Lock;
		// Set before the listener is added, so that lines of other classes cannot disturb the
		// count.
		u32							m_Class = 0;
		std::vector<std::string>	m_Lines;
	};

	TEST(FrontendStats, EmptyRecordReport)
	{
		const Nodegraph::SFrontendStats	stats;
		const std::vector<std::string>	lines = Report(stats, nullptr);
		ASSERT_EQ(lines.size(), 1u + 24u + 1u + 5u + 1u + 24u);
		EXPECT_EQ(lines[0], "Nodegraph \"UnnamedGraph\" frontend compilation stats:");
		EXPECT_EQ(lines[1], "Total Graph nodes               0");
		EXPECT_EQ(lines[25], "    Other                       0");
		EXPECT_EQ(lines[31], "Total build time                0.000 ms");
		// A zero total prints every share as 0.0.
		EXPECT_EQ(lines[32], "    startup                      0.0 % (0.000 ms)");
		EXPECT_EQ(lines[55], "    shutdown                     0.0 % (0.000 ms)");
	}

	TEST(FrontendStats, ReportLines)
	{
		Nodegraph::SFrontendStats	stats;
		stats.m_TotalNodes = 40;
		stats.m_InactiveNodes = 3;
		stats.m_TemplateNodes = 2;
		stats.m_ConstantNodes = 5;
		stats.m_RendererNodes[6] = 1;
		stats.m_ASTNodesRaw = 120;
		stats.m_InstructionsFinalFull = 77;
		stats.m_StageTimes[0] = 0.00234f;
		stats.m_StageTimes[1] = 0.001f;
		stats.m_StageTimes[2] = 0.0005f;
		stats.m_StageTimes[6] = 0.0005f;
		stats.m_StageTimes[12] = 0.004f;
		stats.m_StageTimes[23] = 0.02f;		// more than the total: clamps to 100
		// Set by hand and not the sum of the stages, which is 28.34 ms: shares are taken from this
		// field, so 2.34 ms gives 23.4 %.
		stats.m_TotalTime = 0.01f;
		const std::vector<std::string>	lines = Report(stats, "G");
		EXPECT_EQ(lines[0], "Nodegraph \"G\" frontend compilation stats:");
		EXPECT_EQ(lines[2], "    Inactive                    3");
		EXPECT_EQ(lines[24], "    RendererSound               1");
		// Inactive is not subtracted: 40 - 2 - 5 - 1.
		EXPECT_EQ(lines[25], "    Other                       32");
		EXPECT_EQ(lines[26], "AST nodes raw count             120");
		EXPECT_EQ(lines[30], "Instruction count (final full)  77");
		EXPECT_EQ(lines[31], "Total build time                10.000 ms");
		EXPECT_EQ(lines[32], "    startup                     23.4 % (2.340 ms)");
		// The compiler line holds its sub-stages: 1 + 0.5 + 0.5 ms.
		EXPECT_EQ(lines[33], "    compiler                    20.0 % (2.000 ms)");
		EXPECT_EQ(lines[34], "        compiler (pre)           5.0 % (0.500 ms)");
		EXPECT_EQ(lines[42], "    optimizer (storage1)        40.0 % (4.000 ms)");
		// The label is longer than its column, so the share moves to the right and the label is
		// not cut.
		EXPECT_EQ(lines[44], "        optimizer (storage1 constants) 40.0 % (4.000 ms)");
		// Only the share is clamped, from 200 %; the milliseconds keep the full value.
		EXPECT_EQ(lines[55], "    shutdown                   100.0 % (20.000 ms)");
	}

	TEST(FrontendStats, DumpLogsInfoLinesOnTheParticlesClass)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		TRefPtr<CCapture>	capture(Mem::New<CCapture>());
		ASSERT_NE(capture, nullptr);
		capture->m_Class = Particles::LogClass();
		CLog::AddListener(capture);
		Nodegraph::DumpFrontendStats(Nodegraph::SFrontendStats(), "Layer");
		// Removed before the assertions, since a failing ASSERT leaves the test at once and the
		// listener would stay registered.
		CLog::RemoveListener(capture);
		ASSERT_EQ(capture->m_Lines.size(), 56u);
		// The leading 1 is the level, which Notify puts in front of the text.
		EXPECT_EQ(capture->m_Lines[0], "1:Nodegraph \"Layer\" frontend compilation stats:");
	}

	TEST(FrontendStats, AccumulateAddsCountersOnly)
	{
		Nodegraph::SFrontendStats	a, b;
		a.m_TotalNodes = 1;
		a.m_StageTimes[3] = 0.5f;
		a.m_TotalTime = 1.0f;
		b.m_TotalNodes = 2;
		b.m_RendererNodes[0] = 4;
		b.m_InstructionsFinalFull = 9;
		b.m_StageTimes[3] = 7.0f;
		b.m_TotalTime = 8.0f;
		a.Accumulate(b);
		// Added twice to show that it sums and does not assign: 1 + 2 + 2 = 5 nodes. The times of
		// b must not reach a.
		a.Accumulate(b);
		EXPECT_EQ(a.m_TotalNodes, 5);
		EXPECT_EQ(a.m_RendererNodes[0], 8);
		EXPECT_EQ(a.m_InstructionsFinalFull, 18);
		EXPECT_EQ(a.m_StageTimes[3], 0.5f);
		EXPECT_EQ(a.m_TotalTime, 1.0f);
	}

	TEST(FrontendStats, NameTables)
	{
		using namespace Nodegraph;
		const TMemoryView<const SFrontendName>	payload(kPayloadExtractBuiltins), xform(kTransformBuiltins);
		EXPECT_EQ(FindFrontendName(payload, "extractPayloadElementB1"), 0u);
		EXPECT_EQ(FindFrontendName(payload, "extractPayloadElementI3"), 6u);
		EXPECT_EQ(FindFrontendName(payload, "extractPayloadElementO"), 12u);
		EXPECT_EQ(FindFrontendName(payload, "extractPayloadElement"), kInvalidIndex);
		EXPECT_EQ(FindFrontendName(xform, "dxformdt_l2l_f_masked"), 1u);
		EXPECT_EQ(FindFrontendName(xform, "xform_w2l_d_masked"), 12u);
		EXPECT_EQ(FindFrontendName(xform, "dxformdt_w2w_d_masked"), 15u);
		// Length first: a prefix or a longer text is no match.
		EXPECT_EQ(FindFrontendName(xform, CStringView("xform_l2l_f_maskedX", 18)), 0u);
		EXPECT_EQ(FindFrontendName(xform, "xform_l2l_f_maskedX"), kInvalidIndex);
		// Either test is enough to skip a field: this one goes by its name with an empty category,
		// the next by its category alone.
		EXPECT_TRUE(IsSkippedBaseNodeField("ExecFrequency", ""));
		EXPECT_TRUE(IsSkippedBaseNodeField("Anything", "Internal"));
		EXPECT_FALSE(IsSkippedBaseNodeField("Value", "General"));
		EXPECT_FALSE(IsSkippedBaseNodeField("customName", ""));
	}
}
