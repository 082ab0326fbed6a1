// The compile progress tree: clamping, children tiling their parent's range,
// prefixes, cancellation, completion on destruction, and updates of one node
// from several threads.
#include "ps_effect_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
	using namespace Flarewisp;
	typedef SEffectCompilerProgress	P;

	struct SReports
	{
		std::vector<std::pair<std::string, float>>	m_Items;

		void	Report(const CStringView &text, float fraction)
		{
			m_Items.emplace_back(std::string(text.Data() != nullptr ? text.Data() : "", text.Length()), fraction);
		}
		void	Bind(P &root) { root.m_Callback = P::SCallback::Bind<SReports, &SReports::Report>(this); }
	};

	TEST(EffectProgress, RootClampsAndReports)
	{
		P	silent;		// no callback: every update is accepted, nothing reported
		silent.SetProgress("x", 0.5f);
		silent.AddProgress("x", 2.0f);
		EXPECT_FLOAT_EQ(silent.Current(), 1.0f);

		SReports	r;
		P			root;
		r.Bind(root);
		const struct { bool set; float value; float want; } steps[] =
		{
			{ true, 0.25f, 0.25f },
			{ true, 0.1f, 0.25f },		// never lowered, still reported
			{ false, 0.5f, 0.75f },
			{ false, 1.0f, 1.0f },		// stops at the total
			{ true, 3.0f, 1.0f },
			{ false, -5.0f, 0.0f },		// stops at 0
		};
		for (const auto &s : steps)
		{
			if (s.set)
				root.SetProgress("m", s.value);
			else
				root.AddProgress("m", s.value);
			EXPECT_FLOAT_EQ(root.Current(), s.want) << s.value;
			ASSERT_FALSE(r.m_Items.empty());
			EXPECT_FLOAT_EQ(r.m_Items.back().second, s.want);
		}
		EXPECT_EQ(r.m_Items.size(), 6u);
		EXPECT_EQ(r.m_Items[1].first, "m");
	}

	TEST(EffectProgress, ChildrenTileTheirParentsRange)
	{
		SReports	r;
		P			root;
		r.Bind(root);
		{
			P	child;
			root.InitChild("Compiling", child, 0.9f);
			ASSERT_EQ(r.m_Items.size(), 1u);
			EXPECT_EQ(r.m_Items[0], std::make_pair(std::string("Compiling"), 0.0f));
			child.m_Prefix = "Graph compilation: ";
			child.SetProgress("Layer 0/2", 0.5f);
			child.SetProgress("", 0.75f);
			EXPECT_EQ(r.m_Items[1].first, "Graph compilation: Layer 0/2");
			EXPECT_FLOAT_EQ(r.m_Items[1].second, 0.45f);
			EXPECT_EQ(r.m_Items[2].first, "");		// no prefix without a message
			EXPECT_FLOAT_EQ(root.Current(), 0.675f);		// raised by the child's reports
		}
		// The destruction reported once, empty, at the end of the child's range.
		ASSERT_EQ(r.m_Items.size(), 4u);
		EXPECT_EQ(r.m_Items[3].first, "");
		EXPECT_FLOAT_EQ(r.m_Items[3].second, 0.9f);
		EXPECT_FLOAT_EQ(root.Current(), 0.9f);

		// The next child starts where the first ended; an empty message binds silently.
		P	second;
		root.InitChild("", second, 0.1f);
		EXPECT_EQ(r.m_Items.size(), 4u);
		EXPECT_FLOAT_EQ(second.m_Offset, 0.9f);
		EXPECT_FLOAT_EQ(second.m_Scale, 0.1f * root.m_Scale);
		P	grandchild;
		second.InitChild("g", grandchild, 0.5f);
		EXPECT_FLOAT_EQ(grandchild.m_Scale, 0.05f);
		grandchild.Complete();
		EXPECT_FLOAT_EQ(r.m_Items.back().second, 0.95f);
		EXPECT_FLOAT_EQ(second.Current(), 0.5f);		// only the direct parent is raised
		EXPECT_FLOAT_EQ(root.Current(), 0.9f);
		const size_t	count = r.m_Items.size();
		grandchild.Complete();		// already at its total: nothing more
		EXPECT_EQ(r.m_Items.size(), count);
	}

	TEST(EffectProgress, CancelStopsEveryReportButNotTheUpdates)
	{
		SReports	r;
		P			root;
		r.Bind(root);
		P			child;
		root.InitChild("c", child, 0.5f);
		P			grandchild;
		child.InitChild("g", grandchild, 0.5f);
		const size_t	before = r.m_Items.size();
		EXPECT_FALSE(grandchild.IsCancelled());
		root.m_Cancelled = true;
		EXPECT_TRUE(grandchild.IsCancelled());
		EXPECT_TRUE(child.IsCancelled());
		grandchild.AddProgress("x", 0.5f);
		child.SetProgress("y", 0.25f);
		root.SetProgress("z", 0.1f);
		grandchild.Complete();
		EXPECT_EQ(r.m_Items.size(), before);
		EXPECT_FLOAT_EQ(grandchild.Current(), 1.0f);
		EXPECT_FLOAT_EQ(child.Current(), 0.25f);
	}

	TEST(EffectProgress, NaNProgressCompletesOnDestruction)
	{
		SReports	r;
		P			root;
		r.Bind(root);
		{
			P	child;
			root.InitChild("", child, 1.0f);
			child.m_Current = std::nanf("");
		}
		ASSERT_EQ(r.m_Items.size(), 1u);
		EXPECT_FLOAT_EQ(r.m_Items[0].second, 1.0f);
	}

	// Compile jobs add to one node from worker threads.
	TEST(EffectProgress, ThreadsAddToOneNode)
	{
		struct SCount
		{
			std::atomic<u32>	m_Reports{ 0 };
			void	Report(const CStringView &, float fraction) { if (fraction >= 0.0f && fraction <= 1.0f) ++m_Reports; }
		}	count;
		P	root;
		root.m_Callback = P::SCallback::Bind<SCount, &SCount::Report>(&count);
		P	child;
		root.InitChild("", child, 1.0f);
		child.m_Total = 800.0f;
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < 8; ++t)
		{
			threads.emplace_back([&child]()
			{
				for (u32 i = 0; i < 100; ++i)
					child.AddProgress("", 1.0f);
			});
		}
		for (std::thread &t : threads)
			t.join();
		EXPECT_FLOAT_EQ(child.Current(), 800.0f);
		EXPECT_EQ(count.m_Reports.load(), 800u);
	}
}
