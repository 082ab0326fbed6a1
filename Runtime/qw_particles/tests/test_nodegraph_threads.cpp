// The graph's listener list is the one thing shared across threads: another
// thread subscribes and unsubscribes while the graph notifies.
#include "ps_test_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace QwParticlesTest;

namespace
{
	struct SListener
	{
		std::atomic<u32>	m_Calls{ 0 };
		void	OnChanged(CParticleNodeGraph *) { m_Calls.fetch_add(1, std::memory_order_relaxed); }
	};
	typedef CParticleNodeGraph::CListeners	CListeners;
}

TEST(NodegraphThreads, ListenersComeAndGoWhileTheGraphNotifies)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CScratchFile		file;
	PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
	ASSERT_TRUE(graph->Build());

	SListener	resident, visitors[8];
	graph->Listeners().Add(CListeners::Make<SListener, &SListener::OnChanged>(&resident));
	std::atomic<bool>	stop{ false };
	std::thread	other([&]()
	{
		while (!stop.load())
		{
			for (SListener &v : visitors)
				graph->Listeners().Add(CListeners::Make<SListener, &SListener::OnChanged>(&v));
			for (SListener &v : visitors)
				graph->Listeners().Remove(CListeners::Make<SListener, &SListener::OnChanged>(&v));
		}
	});
	constexpr u32	kChanges = 2000;
	const u32		field = CParticleNodeGraph::FindFieldIndex("Public");
	for (u32 i = 0; i < kChanges; ++i)
	{
		const bool	value = (i & 1) != 0;
		graph->SetField(field, &value);		// a template-info change notifies the listeners
	}
	stop.store(true);
	other.join();
	// The resident listener never leaves: it hears every change exactly once.
	EXPECT_EQ(resident.m_Calls.load(), kChanges);
	EXPECT_EQ(graph->Listeners().Count(), 1u);
	graph->Listeners().Clear();
}
