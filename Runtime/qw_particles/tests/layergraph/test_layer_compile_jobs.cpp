// The layer compile jobs over a stand-in compile: layers pass a payload value
// down their events; the jobs must build parents first, cut cycles into
// recompile passes that stop once values settle (or at the hard limit),
// expand portals between passes and stop building on cancel.
#include <gtest/gtest.h>

#include "nodegraph_event_frontend_jobs.h"
#include "kr_thread_pool.h"
#include "qw_test_env.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Nodegraph;

namespace
{
	// Each layer receives the largest value its parents send (the entry sends 1)
	// and sends min(received + bump, cap). Every per-layer record is written only
	// by that layer's job.
	class CValueHost : public ILayerCompileHost
	{
	public:
		explicit CValueHost(u32 layerCapacity, u32 eventCapacity)
		:	m_LayerEvents(layerCapacity), m_EventTargets(eventCapacity), m_NoSource(layerCapacity, 0), m_Bump(layerCapacity, 0),
			m_Recv(layerCapacity, 0), m_Sent(layerCapacity, 0), m_Built(layerCapacity, 0), m_Builds(layerCapacity),
			m_ParentCounts(layerCapacity, 0), m_Syncs(layerCapacity), m_LayerCount(layerCapacity)
		{
		}

		// Layer `from` emits a new event slot that targets `to`.
		void	Wire(u32 from, std::vector<u32> to)
		{
			const u32	event = m_NextEvent++;
			m_LayerEvents[from].push_back(event);
			for (u32 t : to)
				m_EventTargets[event].push_back(t);
		}
		// The entry event slot, targeting `to`.
		CGuid	Entry(std::vector<u32> to)
		{
			const u32	event = m_NextEvent++;
			for (u32 t : to)
				m_EventTargets[event].push_back(t);
			return CGuid(event);
		}

		u32		LayerCount() const override { return m_LayerCount.load(); }
		TMemoryView<const u32>	LayerEventSlots(u32 layer) const override
		{
			return layer < m_LayerEvents.size() ? TMemoryView<const u32>(m_LayerEvents[layer].data(), u32(m_LayerEvents[layer].size())) : TMemoryView<const u32>();
		}
		TMemoryView<const u32>	EventLayerTargets(u32 event) const override
		{
			return event < m_EventTargets.size() ? TMemoryView<const u32>(m_EventTargets[event].data(), u32(m_EventTargets[event].size())) : TMemoryView<const u32>();
		}
		bool	LayerHasSource(u32 layer) const override { return m_NoSource[layer] == 0; }
		bool	IsCancelled() const override { return m_Cancel.load(); }
		SPassLimits	PassLimits() const override { return m_Limits; }

		u32		_Sent(const SLayerJobParent &p) const { return p.m_Layer.Valid() ? m_Sent[p.m_Layer] : 1u; }
		bool	ParentsChangeNothing(u32 layer, TMemoryView<const SLayerJobParent> parents) const override
		{
			if (m_Built[layer] == 0)
				return false;
			for (const SLayerJobParent &p : parents)
				if (_Sent(p) > m_Recv[layer])
					return false;
			return true;
		}
		void	BuildLayer(u32 layer, TMemoryView<const SLayerJobParent> parents, CEventCompileSyncJob *sync) override
		{
			u32	recv = m_Recv[layer];
			for (const SLayerJobParent &p : parents)
				recv = std::max(recv, _Sent(p));
			m_Recv[layer] = recv;
			m_Sent[layer] = std::min(recv + m_Bump[layer], m_Cap);
			m_Built[layer] = 1;
			m_ParentCounts[layer] = parents.Count();
			m_Builds[layer].push_back(m_Seq.fetch_add(1));
			m_Syncs[layer].push_back(sync);
			EXPECT_NE(sync, nullptr);
			if (m_Queue && sync != nullptr)
				m_Queue(layer, sync->PortalQueries());
		}
		CEventConnectionMap	*PortalEventMap() override { return nullptr; }
		bool	ExpandPortal(const SPendingPortalQuery &query) override
		{
			m_Expanded.push_back(query.m_Name.Str());
			return m_Expand ? m_Expand(query) : false;
		}
		void	ProgressAddTotal(float amount) override { std::lock_guard<std::mutex> l(m_Lock); m_Total += amount; }
		void	ProgressAdd(const char *message, float amount) override { std::lock_guard<std::mutex> l(m_Lock); m_Messages.push_back(message); m_Current += amount; }
		void	ProgressSet(const char *message, float) override { std::lock_guard<std::mutex> l(m_Lock); m_Messages.push_back(message); }

		std::vector<std::vector<u32>>	m_LayerEvents;
		std::vector<std::vector<u32>>	m_EventTargets;
		std::vector<u8>		m_NoSource;
		std::vector<u32>	m_Bump;
		u32					m_Cap = 0xFFFFFFFFu;
		SPassLimits			m_Limits{ 8, 16 };
		std::atomic<bool>	m_Cancel{ false };
		// What a layer's build queues (on the layer's own worker) and what an
		// expansion does (on the sync job's).
		std::function<void(u32, CPortalQueryQueue&)>		m_Queue;
		std::function<bool(const SPendingPortalQuery&)>	m_Expand;
		std::vector<std::string>	m_Expanded;

		std::vector<u32>	m_Recv;
		std::vector<u32>	m_Sent;
		std::vector<u8>		m_Built;
		std::vector<std::vector<u32>>	m_Builds;	// sequence numbers
		std::vector<u32>	m_ParentCounts;
		std::vector<std::vector<const CEventCompileSyncJob*>>	m_Syncs;		// per build
		std::atomic<u32>	m_Seq{ 0 };
		std::atomic<u32>	m_LayerCount;
		u32					m_NextEvent = 0;

		std::mutex			m_Lock;
		float				m_Total = 0.0f;
		float				m_Current = 0.0f;
		std::vector<std::string>	m_Messages;
	};

	Threads::PAbstractPool	_Pool(u32 workers, PWorkerThreadPool &keep)
	{
		keep = PWorkerThreadPool(Mem::New<CWorkerThreadPool>());
		EXPECT_TRUE(keep->AddWorkers(workers, nullptr, CThreadManager::Priority_Normal));
		keep->StartWorkers();
		return Threads::PAbstractPool(keep.Get());
	}

	struct SPoolScope
	{
		explicit SPoolScope(u32 workers) { m_Pool = _Pool(workers, m_Workers); }
		~SPoolScope() { m_Workers->StopWorkers(); }
		PWorkerThreadPool		m_Workers;
		Threads::PAbstractPool	m_Pool;
	};

	const u32	kWorkerCounts[] = { 1, 15 };
}

TEST(LayerCompileJobs, LayersBuildOnceAfterEveryParent)
{
	// Shapes: a chain, a fan, and a diamond whose bottom layer two parents reach.
	for (u32 workers : kWorkerCounts)
	{
		SCOPED_TRACE(workers);
		SPoolScope	pool(workers);

		const u32	chainLength = 2000;
		CValueHost	chain(chainLength, chainLength + 1);
		const CGuid	chainEntry = chain.Entry({ 0 });
		for (u32 i = 0; i + 1 < chainLength; ++i)
			chain.Wire(i, { i + 1 });
		ASSERT_TRUE(RunLayerCompileJobs(chain, chainEntry, nullptr, pool.m_Pool));
		for (u32 i = 0; i < chainLength; ++i)
		{
			ASSERT_EQ(chain.m_Builds[i].size(), 1u) << i;
			if (i > 0)
			{
				ASSERT_GT(chain.m_Builds[i][0], chain.m_Builds[i - 1][0]) << i;
			}
		}

		CValueHost	diamond(4, 4);
		const CGuid	entry = diamond.Entry({ 0 });
		diamond.Wire(0, { 1, 2 });
		diamond.Wire(1, { 3 });
		diamond.Wire(2, { 3 });
		SLayerCompileProgress	progress;
		progress.m_HasNode = true;
		ASSERT_TRUE(RunLayerCompileJobs(diamond, entry, &progress, pool.m_Pool));
		for (u32 i = 0; i < 4; ++i)
			ASSERT_EQ(diamond.m_Builds[i].size(), 1u) << i;
		EXPECT_GT(diamond.m_Builds[3][0], diamond.m_Builds[1][0]);
		EXPECT_GT(diamond.m_Builds[3][0], diamond.m_Builds[2][0]);
		EXPECT_EQ(diamond.m_ParentCounts[3], 2u);		// one job, both parents
		EXPECT_EQ(progress.m_LayersScheduled, 5u);		// layer 3 counts once per parent
		EXPECT_EQ(progress.m_LayersDone, 4u);
		EXPECT_EQ(diamond.m_Total, 5.0f);
		EXPECT_EQ(diamond.m_Messages.size(), 4u);
		for (const std::string &m : diamond.m_Messages)
			EXPECT_EQ(m.rfind("Layer ", 0), 0u) << m;
	}
}

TEST(LayerCompileJobs, CreationFailuresSubmitNothing)
{
	SPoolScope	pool(4);
	// A reached layer without source fails the whole pass before anything runs.
	CValueHost	host(3, 3);
	const CGuid	entry = host.Entry({ 0 });
	host.Wire(0, { 1 });
	host.Wire(1, { 2 });
	host.m_NoSource[2] = 1;
	EXPECT_FALSE(RunLayerCompileJobs(host, entry, nullptr, pool.m_Pool));
	EXPECT_EQ(host.m_Seq.load(), 0u);

	// An entry that targets nothing still runs its sync job and the final job
	// (which waits for the sync job): the wait returns.
	CValueHost	empty(1, 1);
	EXPECT_TRUE(RunLayerCompileJobs(empty, empty.Entry({}), nullptr, pool.m_Pool));
	EXPECT_EQ(empty.m_Seq.load(), 0u);
}

TEST(LayerCompileJobs, CyclesRecompileUntilPayloadsSettle)
{
	struct SCase
	{
		const char	*m_Name;
		u32			m_Cap;
		SPassLimits	m_Limits;
		u32			m_BuildsOfA;
		u32			m_SlowWarnings;
		bool		m_Terminated;
	};
	const SCase	cases[] =
	{
		// B adds one per pass up to 3: two recompile passes, then A matches.
		{ "converging", 3, { 8, 16 }, 3, 0, false },
		// Never settles: stops once the counter passes the hard limit.
		{ "mode 2 limits", 0xFFFFFFFFu, { 8, 16 }, 17, 8, true },
		{ "mode 0 limits", 0xFFFFFFFFu, { 5, 5 }, 6, 0, true },
	};
	for (u32 workers : kWorkerCounts)
	{
		SPoolScope	pool(workers);
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(std::string(c.m_Name) + " on " + std::to_string(workers));
			QwTest::CScopedCapture	capture;
			CValueHost	host(2, 3);
			const CGuid	entry = host.Entry({ 0 });		// A = 0 reached first
			host.Wire(0, { 1 });
			host.Wire(1, { 0 });
			host.m_Bump[1] = 1;
			host.m_Cap = c.m_Cap;
			host.m_Limits = c.m_Limits;
			ASSERT_TRUE(RunLayerCompileJobs(host, entry, nullptr, pool.m_Pool));
			EXPECT_EQ(host.m_Builds[0].size(), c.m_BuildsOfA);
			u32		slow = 0;
			bool	terminated = false;
			for (const std::string &t : capture->Texts())
			{
				slow += t.rfind("Recursive layergraph: Compilation takes a long time to converge (", 0) == 0;
				if (t == "Recursive layergraph: Compilation takes too long to converge (" + std::to_string(c.m_Limits.m_Hard + 1) +
						 " iterations), terminating compilation.")
					terminated = true;
			}
			EXPECT_EQ(slow, c.m_SlowWarnings);
			EXPECT_EQ(terminated, c.m_Terminated);
			if (!c.m_Terminated)
			{
				EXPECT_EQ(host.m_Recv[0], 3u);
				EXPECT_EQ(host.m_Sent[1], 3u);
			}
		}
	}
}

TEST(LayerCompileJobs, PortalsQueuedByAPassExpandInItsSyncJob)
{
	for (u32 workers : kWorkerCounts)
	{
		SCOPED_TRACE(workers);
		SPoolScope	pool(workers);
		// Layer 0's build queues two portals into its pass's sync job: "P", whose
		// event (layer 0's event 0) is mapped to the new event slot 1, and "Q",
		// queued twice. The sync job expands P alone (Q repeats), which adds
		// layer 1 behind event slot 1; layer 1 is then built in the next pass.
		CValueHost	host(2, 2);
		const CGuid	entry = host.Entry({ 0 });
		host.m_LayerCount = 1;
		static const char	s_Portal = 0;
		host.m_Queue = [](u32 layer, CPortalQueryQueue &queue)
		{
			if (layer != 0)
				return;
			{
				CCriticalSectionScope	lock(queue.Lock());
				const u32	p = queue.AddPendingQuery();
				ASSERT_NE(p, kInvalidIndex);
				SPendingPortalQuery	&query = queue.Pending()[p];
				query.m_SourceLayer = 0;
				query.m_Portal = reinterpret_cast<const CBaseObject*>(&s_Portal);
				query.m_Name = "P";
				SPendingPortalQuery::SMappedEvent	event;
				event.m_Name = "Out";
				event.m_LocalIndex = 0;
				event.m_EventSlot = 1;
				ASSERT_NE(query.m_Events.PushBack(std::move(event)), kInvalidIndex);
			}
			SPortalBuildQuery	repeated;
			repeated.m_Name = "Q";
			ASSERT_TRUE(queue.QueuePortalBuildQuery(0, repeated, TMemoryView<const u64>()));
			ASSERT_TRUE(queue.QueuePortalBuildQuery(0, repeated, TMemoryView<const u64>()));
		};
		host.m_Expand = [&host](const SPendingPortalQuery &query) -> bool
		{
			EXPECT_EQ(query.m_SourceLayer, 0u);
			host.m_EventTargets[1].push_back(1);
			host.m_LayerCount = 2;
			return true;
		};
		SLayerCompileProgress	progress;
		progress.m_HasNode = true;
		ASSERT_TRUE(RunLayerCompileJobs(host, entry, &progress, pool.m_Pool));
		EXPECT_EQ(host.m_Expanded, std::vector<std::string>{ "P" });
		ASSERT_EQ(host.m_Builds[0].size(), 1u);
		ASSERT_EQ(host.m_Builds[1].size(), 1u);
		EXPECT_GT(host.m_Builds[1][0], host.m_Builds[0][0]);
		EXPECT_EQ(host.m_Recv[1], 1u);
		// Each pass's layers queue into their own pass's sync job.
		EXPECT_NE(host.m_Syncs[1][0], host.m_Syncs[0][0]);
		// The first pass reports every queued portal, repeated ones included;
		// later passes carry no progress record.
		std::vector<std::string>	passes;
		for (const std::string &m : host.m_Messages)
		{
			if (m.rfind("Pass ", 0) == 0)
				passes.push_back(m);
		}
		EXPECT_EQ(passes, (std::vector<std::string>{ "Pass 1: Expanding portal 0/2", "Pass 1: Expanding portal 1/2", "Pass 1: Recompiling 1 layers" }));
	}
}

TEST(LayerCompileJobs, CancelStopsLayerJobsButPassesFinish)
{
	SPoolScope	pool(15);
	CValueHost	host(2, 3);
	const CGuid	entry = host.Entry({ 0 });
	host.Wire(0, { 1 });
	host.Wire(1, { 0 });
	host.m_Cancel = true;
	SLayerCompileProgress	progress;
	progress.m_HasNode = true;
	ASSERT_TRUE(RunLayerCompileJobs(host, entry, &progress, pool.m_Pool));
	EXPECT_EQ(host.m_Seq.load(), 0u);
	EXPECT_EQ(progress.m_LayersDone, 0u);
}
