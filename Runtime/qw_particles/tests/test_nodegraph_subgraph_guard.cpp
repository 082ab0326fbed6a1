// The sub-graph guard: loops, the level limit counted from links and from
// takes in progress, and walks that stay linear over shared graphs.
#include "ps_test_scope.h"
#include "ps_test_holder.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace
{
	class SubGraphGuard : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(CTestSubGraphHolder::RegisterHandler());
			m_File.reset(new CScratchFile("tests/guard.qwfx"));
		}
		void	TearDown() override
		{
			m_Graphs.clear();
			m_File.reset();
			CTestSubGraphHolder::UnregisterHandler();
		}

		CParticleNodeGraph	*NewGraph()
		{
			m_Graphs.push_back(m_File->New<CParticleNodeGraph>());
			return m_Graphs.back().Get();
		}
		// A holder node in `in`, holding `held`.
		void	Hold(CParticleNodeGraph *in, CParticleNodeGraph *held)
		{
			TRefPtr<CTestSubGraphHolder>	holder = m_File->New<CTestSubGraphHolder>();
			ASSERT_TRUE(holder->SetGraph(held));
			ASSERT_TRUE(in->AddNode(holder.Get()));
		}
		// Graphs 0..count-1, each but the last holding the next.
		std::vector<CParticleNodeGraph*>	Chain(u32 count)
		{
			std::vector<CParticleNodeGraph*>	chain;
			for (u32 i = 0; i < count; ++i)
				chain.push_back(NewGraph());
			for (u32 i = 0; i + 1 < count; ++i)
				Hold(chain[i], chain[i + 1]);
			return chain;
		}

		CParticlesScope						m_Scope;
		std::unique_ptr<CScratchFile>		m_File;
		std::vector<PParticleNodeGraph>		m_Graphs;
	};
}

TEST_F(SubGraphGuard, LoopsAreRefused)
{
	CParticleNodeGraph	*a = NewGraph();
	CParticleNodeGraph	*b = NewGraph();
	CParticleNodeGraph	*c = NewGraph();
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(a, nullptr));
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(nullptr, a));
	EXPECT_FALSE(Nodegraph::AcceptsSubGraph(a, a));		// a graph holding itself
	Hold(a, b);
	EXPECT_FALSE(Nodegraph::AcceptsSubGraph(b, a));		// a holds b: b may not hold a
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(c, a));
	Hold(b, b);											// a damaged file: b holds itself
	EXPECT_FALSE(Nodegraph::AcceptsSubGraph(c, a));		// the loop below a, away from c
	PParticleNode	node = m_File->NewNode(c, {}, {});
	EXPECT_EQ(Nodegraph::GraphOfNode(node.Get()), c);
	EXPECT_EQ(Nodegraph::GraphOfNode(nullptr), nullptr);
}

TEST_F(SubGraphGuard, LevelsFromLinksAndTakesInProgress)
{
	// 64 graphs chained by 63 holders: one more holder, on top or at the
	// bottom, makes 64 levels; a 65th is refused wherever it goes.
	const std::vector<CParticleNodeGraph*>	chain = Chain(Nodegraph::kMaxSubGraphLevels);
	CParticleNodeGraph	*fresh = NewGraph();
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(nullptr, chain[0]));
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(chain[63], fresh));
	Hold(chain[63], fresh);
	EXPECT_FALSE(Nodegraph::AcceptsSubGraph(nullptr, chain[0]));
	EXPECT_FALSE(Nodegraph::AcceptsSubGraph(fresh, NewGraph()));
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(chain[62], NewGraph()));		// a side branch

	// Takes in progress count as levels above, from the outermost holder's
	// own level on.
	CParticleNodeGraph	*other = NewGraph();
	{
		std::vector<std::unique_ptr<Nodegraph::CSubGraphTake>>	takes;
		for (u32 i = 0; i < Nodegraph::kMaxSubGraphLevels; ++i)
			takes.emplace_back(new Nodegraph::CSubGraphTake(nullptr));
		EXPECT_EQ(Nodegraph::SubGraphTakesInProgress(), 64u);
		EXPECT_TRUE(takes.back()->Accepts(other));
		takes.emplace_back(new Nodegraph::CSubGraphTake(nullptr));
		EXPECT_FALSE(takes.back()->Accepts(other));
	}
	{
		const Nodegraph::CSubGraphTake	take(chain[63]);		// 63 levels above, by links
		EXPECT_TRUE(take.Accepts(other));
		const Nodegraph::CSubGraphTake	inner(nullptr);
		EXPECT_FALSE(inner.Accepts(other));
	}
	EXPECT_EQ(Nodegraph::SubGraphTakesInProgress(), 0u);
}

TEST_F(SubGraphGuard, SharedGraphsAreWalkedOnce)
{
	// 60 rows of two graphs, each holding both of the next row: 2^60 chains,
	// 120 graphs. Both walks (below the top, above the bottom) see each once.
	std::vector<CParticleNodeGraph*>	rows[2];
	for (u32 i = 0; i < 60; ++i)
		for (auto &row : rows)
			row.push_back(NewGraph());
	for (u32 i = 0; i + 1 < 60; ++i)
		for (auto &row : rows)
		{
			Hold(row[i], rows[0][i + 1]);
			Hold(row[i], rows[1][i + 1]);
		}
	CParticleNodeGraph	*top = NewGraph();
	CParticleNodeGraph	*bottom = NewGraph();
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(top, rows[0][0]));
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(rows[1][59], bottom));
	EXPECT_FALSE(Nodegraph::AcceptsSubGraph(rows[1][59], rows[0][0]));
	// Four more graphs on one path make 64 levels, a fifth 65.
	const std::vector<CParticleNodeGraph*>	tail = Chain(4);
	Hold(rows[1][59], tail[0]);
	EXPECT_TRUE(Nodegraph::AcceptsSubGraph(nullptr, rows[0][0]));
	Hold(tail[3], NewGraph());
	EXPECT_FALSE(Nodegraph::AcceptsSubGraph(nullptr, rows[0][0]));
}
