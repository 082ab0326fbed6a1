// Layer compile jobs: every layer of an effect compiles in a job on the worker
// pool, after the jobs of the layers whose events reached it (so that their
// payloads are known). Each pass ends in a sync job, which expands the portals
// the pass's layers asked for and recompiles the layers of cyclic event chains
// until their payloads settle; the final job runs after the last sync job and
// signals the waiting thread.
//
// The job graph of one pass: a layer job waits for the job of every parent
// that reached it while the jobs were created, except across a back edge (the
// creation met a layer already on its path): those edges are cut and become
// the next sync job's reschedule list. The sync job waits for every layer job
// of its pass; the final job waits for every sync job, because a running sync
// job chains its successor to the final job before it ends (the final job
// cannot have launched then: the running sync job still holds it).
//
// The jobs know the connection map only through `ILayerCompileHost`, which the
// layer-graph front end implements over its map and descriptors.
//
// Portals: each sync job owns the portal build queries of its pass. The pass's
// layer jobs queue them while they build in parallel (under the queue's lock);
// the sync job expands them one by one once they have all finished, reporting
// "Pass %d: Expanding portal %d/%d" for each, and creates the jobs of the
// layers the new event slots reach.
#pragma once

#include "kr_jobs.h"
#include "kr_thread_pool.h"
#include "kr_locks.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"

#include "nodegraph_event_frontend_walks.h"
#include "ps_nodegraph_event_frontend.h"

namespace Flarewisp
{
namespace Nodegraph
{
	class CEventCompileSyncJob;
	class CLayerJobBuilder;

	// A parent that reached a layer: its layer slot and the index of the emitted
	// event (in that layer's event slots) through which it did.
	struct SLayerJobParent
	{
		CGuid	m_Layer;
		CGuid	m_Event;
	};

	// An edge cut by the job creation: `m_Layer` was reached again from
	// (`m_ParentLayer`, `m_ParentEvent`) while on the creation path.
	struct SLayerBackEdge
	{
		CGuid	m_Layer;
		CGuid	m_ParentLayer;
		CGuid	m_ParentEvent;
	};

	// The progress counters of one compile (first pass only).
	struct SLayerCompileProgress
	{
		bool	m_HasNode = false;
		u32		m_LayersDone = 0;		// atomic
		u32		m_LayersScheduled = 0;	// atomic
	};

	// What the jobs need of the compile. Called from worker threads: layer jobs
	// of one pass run in parallel, each on its own layer slot; sync jobs run
	// alone (after every layer job of their pass).
	class ILayerCompileHost
	{
	public:
		virtual ~ILayerCompileHost() = default;

		virtual u32		LayerCount() const = 0;
		// Empty views for slots out of range.
		virtual TMemoryView<const u32>	LayerEventSlots(u32 layer) const = 0;
		virtual TMemoryView<const u32>	EventLayerTargets(u32 event) const = 0;
		// The layer instance holds a layer node or a timeline track.
		virtual bool	LayerHasSource(u32 layer) const = 0;
		virtual bool	IsCancelled() const = 0;
		virtual SPassLimits	PassLimits() const = 0;

		// True when the slot holds a descriptor whose spawn-event payloads these
		// parents would not change: its build can be skipped.
		virtual bool	ParentsChangeNothing(u32 layer, TMemoryView<const SLayerJobParent> parents) const = 0;
		// Builds the layer's descriptor (detaching the layer when that fails);
		// its portal build queries go to `sync`'s queue (`PortalQueries`).
		virtual void	BuildLayer(u32 layer, TMemoryView<const SLayerJobParent> parents, CEventCompileSyncJob *sync) = 0;
		// The map the portal queues add event slots to (null adds none).
		virtual CEventConnectionMap	*PortalEventMap() = 0;
		// Expands one queued portal: walks its event graph with the query's
		// mapped events bound and adds the layer slots, instances and event
		// slots it finds. False when the expansion failed (the query is skipped).
		// Called by the sync job alone, after every layer job of its pass.
		virtual bool	ExpandPortal(const SPendingPortalQuery &query) = 0;

		// Progress reports, made only when the compile has a progress node.
		virtual void	ProgressAddTotal(float amount) = 0;
		virtual void	ProgressAdd(const char *message, float amount) = 0;
		virtual void	ProgressSet(const char *message, float value) = 0;
	};

	//--------------------------------------------------------------------------

	class CEventCompileFinalJob : public CAsynchronousJob
	{
	public:
		explicit CEventCompileFinalJob(CEvent *done) : m_Done(done) {}
		CStringView	JobName() const override { return CStringView("CEventCompileFinalJob", 21); }

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;

	private:
		CEvent	*m_Done;	// not owned: the waiting thread's
	};
	typedef TRefPtr<CEventCompileFinalJob>	PEventCompileFinalJob;

	class CEventCompileJob : public CAsynchronousJob
	{
	public:
		CEventCompileJob(ILayerCompileHost *host, SLayerCompileProgress *progress, u32 layer)
		:	m_Host(host), m_Progress(progress), m_Layer(layer) {}
		CStringView	JobName() const override { return CStringView("CEventCompileJob", 16); }

		u32		Layer() const { return m_Layer; }
		TMemoryView<const SLayerJobParent>	Parents() const { return m_Parents.View(); }
		bool	AddParent(const SLayerJobParent &parent) { return m_Parents.PushBack(parent) != kInvalidIndex; }

		// Stores the pool and the pass's sync job and makes the sync job wait for this one.
		bool	Chain(CEventCompileSyncJob *successor, const Threads::PAbstractPool &pool);

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;

	private:
		ILayerCompileHost				*m_Host;
		SLayerCompileProgress			*m_Progress;	// null after the first pass
		u32								m_Layer;
		TArray<SLayerJobParent>			m_Parents;		// in the order they reached the layer
		Threads::PAbstractPool			m_Pool;
		TRefPtr<CEventCompileSyncJob>	m_Successor;
	};
	typedef TRefPtr<CEventCompileJob>	PEventCompileJob;

	class CEventCompileSyncJob : public CAsynchronousJob
	{
	public:
		CEventCompileSyncJob(ILayerCompileHost *host, SLayerCompileProgress *progress, u32 passCounter)
		:	m_Host(host), m_Progress(progress), m_PassCounter(passCounter), m_Queries(host->PortalEventMap()) {}
		CStringView	JobName() const override { return CStringView("CEventCompileSyncJob", 20); }

		u32		PassCounter() const { return m_PassCounter; }
		bool	HasProgress() const { return m_Progress != nullptr && m_Progress->m_HasNode; }
		// The portal build queries of this pass: the pass's layer jobs queue them
		// (any number at once), this job expands them once they have finished.
		CPortalQueryQueue	&PortalQueries() { return m_Queries; }
		void	SetRescheduleList(TArray<SLayerBackEdge> &&edges) { m_Reschedule = std::move(edges); }
		TMemoryView<const SLayerBackEdge>	RescheduleList() const { return m_Reschedule.View(); }

		// Stores the pool and the final job and makes the final job wait for this one.
		bool	Chain(CEventCompileFinalJob *successor, const Threads::PAbstractPool &pool);

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;

	private:
		// Between passes: portals first, the reschedule list when they made no work.
		void	_ProcessPortalQueries();
		// Expands the queued portals and creates the jobs of the layers their
		// events reach, counting one per mapped event entry; false when the
		// passes must end (a failed resize or job creation).
		bool	_ExpandPortals(CLayerJobBuilder &builder, u32 &outCount);
		bool	_Reschedule(CLayerJobBuilder &builder, u32 &outCount);
		void	_ScheduleNextPass(CLayerJobBuilder &builder, u32 count);

		ILayerCompileHost				*m_Host;
		SLayerCompileProgress			*m_Progress;	// first pass only
		u32								m_PassCounter;
		TArray<SLayerBackEdge>			m_Reschedule;
		CPortalQueryQueue				m_Queries;
		Threads::PAbstractPool			m_Pool;
		PEventCompileFinalJob			m_Successor;
	};
	typedef TRefPtr<CEventCompileSyncJob>	PEventCompileSyncJob;

	//--------------------------------------------------------------------------
	// The jobs of one pass: a table with one entry per layer slot, the creation
	// path (a heap stack, so that long event chains do not recurse) and the back
	// edges met on the way.
	class CLayerJobBuilder : public CNonCopyable
	{
	public:
		CLayerJobBuilder(ILayerCompileHost *host, SLayerCompileProgress *progress) : m_Host(host), m_Progress(progress) {}

		// One entry per layer slot; shrinking releases the dropped jobs.
		bool	Resize(u32 layerCount);

		// The jobs of every layer that `event` targets, reached from
		// (`parentLayer`, `parentEvent`); false at the first failure.
		bool	CreateJobsForEvent(CGuid event, CGuid parentLayer, CGuid parentEvent);
		// The job of `layer` and, when it is new, of every layer downstream.
		// False when memory runs out or a layer reached holds no source (the jobs
		// made by this call are released).
		bool	CreateJob(CGuid layer, CGuid parentLayer, CGuid parentEvent);

		bool	HasJob(u32 layer) const { return layer < m_Table.Count() && m_Table[layer] != nullptr; }
		TMemoryView<const PEventCompileJob>	Jobs() const { return m_Table.View(); }
		TArray<SLayerBackEdge>	&BackEdges() { return m_BackEdges; }

	private:
		struct SFrame
		{
			u32		m_Layer;
			CGuid	m_ParentLayer;
			CGuid	m_ParentEvent;
			u32		m_NextEvent;
			u32		m_NextTarget;
			bool	m_Created;
			// Taken when the layer is entered: a parent job created further down
			// the same walk (a cycle) must not become a prerequisite.
			CEventCompileJob	*m_ParentJob;
		};
		enum EEnter { Enter_Failed, Enter_Pushed, Enter_BackEdge };

		EEnter	_Enter(u32 layer, CGuid parentLayer, CGuid parentEvent);
		bool	_Leave();
		void	_Unwind();

		ILayerCompileHost			*m_Host;
		SLayerCompileProgress		*m_Progress;
		TArray<PEventCompileJob>	m_Table;
		TArray<u8>					m_OnPath;
		TArray<SFrame>				m_Path;
		TArray<SLayerBackEdge>		m_BackEdges;
	};

	// Runs the asynchronous passes from the entry event slot on `pool` (the
	// default pool when null) and waits for them, the waiting thread running
	// pool jobs meanwhile. False when the first pass could not be created (no
	// job was added to the pool then).
	bool	RunLayerCompileJobs(ILayerCompileHost &host, CGuid entryEvent, SLayerCompileProgress *progress, Threads::PAbstractPool pool);
}
}
