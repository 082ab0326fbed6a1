/*
 * Compiles layers in passes of pool jobs. RunLayerCompileJobs walks the map from the entry event,
 * makes one job per layer reached, wires these to a sync job and that to the final job, then
 * submits them and waits on an event. A sync job runs once its layers are done and either lets the
 * compile end or fills a new job table and chains a successor. The passes share the host, while
 * job table, creation path and back edges belong to one builder per pass. A pass is wired
 * completely before any of it is submitted.
 */
#include "nodegraph_event_frontend_jobs.h"

#include "kr_assert.h"
#include "kr_log.h"
#include "kr_scheduler.h"
#include "kr_string.h"
#include "ps_particles.h"

#include <stdio.h>

namespace Flarewisp
{
namespace Nodegraph
{
	namespace
	{
		bool	_HasProgress(const SLayerCompileProgress *progress) { return progress != nullptr && progress->m_HasNode; }

		bool	_Launched(const CAsynchronousJob &job) { return (job.State() & CAsynchronousJob::kStateLaunched) != 0; }

		// Wires every job of the table to `sync` before anything is submitted: a
		// job left unwired while its dependents wait would stall the passes.
		bool	_ChainAll(TMemoryView<const PEventCompileJob> jobs, CEventCompileSyncJob *sync, const Threads::PAbstractPool &pool)
		{
			// The table has one entry per layer slot, so slots the walk did not reach are null.
			for (const PEventCompileJob &job : jobs)
			{
				if (job != nullptr && !job->Chain(sync, pool))
					return false;
			}
			return true;
		}

		// Call this only when the whole pass is wired, because a submitted job may start at once
		// on another thread.
		void	_SubmitAll(TMemoryView<const PEventCompileJob> jobs, const Threads::PAbstractPool &pool)
		{
			for (const PEventCompileJob &job : jobs)
			{
				if (job != nullptr)
					job->RemoveDependentRefAndSubmit(pool);
			}
		}
	}

	//--------------------------------------------------------------------------

	void	CEventCompileFinalJob::_VirtualLaunch(Threads::SThreadContext &)
	{
		if (m_Done != nullptr)
			m_Done->Trigger();
		// The event lives on the stack of RunLayerCompileJobs, which may return as soon as it is
		// triggered, so the pointer must not be used again.
		m_Done = nullptr;
	}

	//--------------------------------------------------------------------------

	bool	CEventCompileJob::Chain(CEventCompileSyncJob *successor, const Threads::PAbstractPool &pool)
	{
		m_Pool = pool;
		m_Successor = successor;
		return successor->AddDependency(this);
	}

	void	CEventCompileJob::_VirtualLaunch(Threads::SThreadContext &)
	{
		// A cancelled job builds nothing but still finishes, so the sync and final jobs that wait
		// for it get their turn and the waiting thread wakes.
		if (m_Host->IsCancelled())
			return;
		// The parent jobs this one depends on have finished, so their payloads can be compared
		// here. A skipped build still counts as progress below.
		if (!m_Host->ParentsChangeNothing(m_Layer, m_Parents.View()))
			m_Host->BuildLayer(m_Layer, m_Parents.View(), m_Successor.Get());
		if (_HasProgress(m_Progress))
		{
			// The count is read before this job adds itself, so the first of five layers reports
			// "Layer 0/5", and jobs running side by side may report the same number.
			const u32	done = __atomic_load_n(&m_Progress->m_LayersDone, __ATOMIC_ACQUIRE);
			const u32	scheduled = __atomic_load_n(&m_Progress->m_LayersScheduled, __ATOMIC_ACQUIRE);
			char		message[64];
			snprintf(message, sizeof(message), "Layer %d/%d", int(done), int(scheduled));
			m_Host->ProgressAdd(message, 1.0f);
			__atomic_add_fetch(&m_Progress->m_LayersDone, 1u, __ATOMIC_ACQ_REL);
		}
	}

	//--------------------------------------------------------------------------

	bool	CEventCompileSyncJob::Chain(CEventCompileFinalJob *successor, const Threads::PAbstractPool &pool)
	{
		m_Pool = pool;
		m_Successor = successor;
		return successor->AddDependency(this);
	}

	void	CEventCompileSyncJob::_VirtualLaunch(Threads::SThreadContext &)
	{
		_ProcessPortalQueries();
	}

	void	CEventCompileSyncJob::_ProcessPortalQueries()
	{
		// A fresh table per pass; it, its path and its back edges go with this call.
		CLayerJobBuilder	builder(m_Host, nullptr);
		if (!builder.Resize(m_Host->LayerCount()))
			return;
		u32	count = 0;
		if (!_ExpandPortals(builder, count))
			return;
		if (count == 0)
		{
			// No cut edges, a failure, or edges that would change nothing all end the passes.
			// Returning without a successor lets the final job launch, since this was the last job
			// it waited for.
			if (m_Reschedule.Empty() || !_Reschedule(builder, count) || count == 0)
				return;
		}
		// When portals made work, this pass's reschedule list is dropped with it.
		_ScheduleNextPass(builder, count);
	}

	bool	CEventCompileSyncJob::_ExpandPortals(CLayerJobBuilder &builder, u32 &outCount)
	{
		// Every layer job of the pass has finished: nobody queues any more.
		const TArray<SPendingPortalQuery>	&pending = m_Queries.Pending();
		const u32	queryCount = pending.Count();
		for (u32 i = 0; i < queryCount; ++i)
		{
			const SPendingPortalQuery	&query = pending[i];
			if (HasProgress())
			{
				char	message[96];
				snprintf(message, sizeof(message), "Pass %d: Expanding portal %d/%d", int(m_PassCounter + 1), int(i), int(queryCount));
				m_Host->ProgressSet(message, 0.0f);
			}
			// Queued more than once in the pass.
			if (query.m_RepeatCount != 0)
				continue;
			CLog::Log(LogLevel_Debug, Particles::LogClass(), "Process new portal build query: %p -> \"%s\", from layer %d",
					  static_cast<const void*>(query.m_Portal), query.m_Name.Str(), int(query.m_SourceLayer));
			// A failed expansion drops this query alone: its events create no jobs and add nothing
			// to the count.
			if (!m_Host->ExpandPortal(query))
				continue;
			// The expansion may have added layer slots, and _Enter fails on a layer beyond the
			// table. If the map grew from 10 to 12 layers, layers 10 and 11 can get jobs only
			// after this resize.
			if (!builder.Resize(m_Host->LayerCount()))
				return false;
			for (const SPendingPortalQuery::SMappedEvent &e : query.m_Events)
			{
				// The source layer is recorded as the parent of the new layers. If it has no job
				// in this table they wait for nothing, as it was compiled before this sync job
				// ran.
				if (!builder.CreateJobsForEvent(CGuid(e.m_EventSlot), CGuid(query.m_SourceLayer), CGuid(e.m_LocalIndex)))
					return false;
				++outCount;
			}
		}
		return true;
	}

	bool	CEventCompileSyncJob::_Reschedule(CLayerJobBuilder &builder, u32 &outCount)
	{
		outCount = 0;
		// The counter advances before it meets the limits: with a hard limit of 8, the values 1 to
		// 8 go on and 9 ends the compile.
		++m_PassCounter;
		char	message[96];
		if (HasProgress())
		{
			snprintf(message, sizeof(message), "Pass %d: Rescheduling layers", int(m_PassCounter + 1));
			m_Host->ProgressSet(message, 0.0f);
		}
		const SPassLimits	limits = m_Host->PassLimits();
		if (m_PassCounter > limits.m_Hard)
		{
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Recursive layergraph: Compilation takes too long to converge (%d iterations), terminating compilation.", int(m_PassCounter));
			return false;
		}
		if (m_PassCounter > limits.m_Soft)
		{
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Recursive layergraph: Compilation takes a long time to converge (%d iterations, %d layers re-scheduled)",
					  int(m_PassCounter), int(m_Reschedule.Count()));
		}
		if (!builder.Resize(m_Host->LayerCount()))
			return false;
		for (const SLayerBackEdge &edge : m_Reschedule)
		{
			// An earlier edge may have created this job already, as its own layer or as one
			// downstream of it.
			if (!edge.m_Layer.Valid() || builder.HasJob(edge.m_Layer))
				continue;
			const SLayerJobParent	parent{ edge.m_ParentLayer, edge.m_ParentEvent };
			// Here cyclic chains settle: an edge whose parent would not alter the layer's payloads
			// makes no job, and when this holds for every edge the count stays 0 and no pass
			// follows.
			if (m_Host->ParentsChangeNothing(edge.m_Layer, TMemoryView<const SLayerJobParent>(&parent, 1)))
				continue;
			if (!builder.CreateJob(edge.m_Layer, edge.m_ParentLayer, edge.m_ParentEvent))
				return false;
			++outCount;
		}
		return true;
	}

	void	CEventCompileSyncJob::_ScheduleNextPass(CLayerJobBuilder &builder, u32 count)
	{
		if (HasProgress())
		{
			char	message[96];
			snprintf(message, sizeof(message), "Pass %d: Recompiling %d layers", int(m_PassCounter + 1), int(count));
			m_Host->ProgressSet(message, 0.0f);
		}
		if (m_Successor == nullptr || m_Pool == nullptr)
			return;
		// The successor gets no progress counters, so later passes report nothing, and it carries
		// the pass counter on to the limit check.
		PEventCompileSyncJob	next(Mem::New<CEventCompileSyncJob>(m_Host, nullptr, m_PassCounter));
		if (next == nullptr)
			return;
		// The edges cut while these jobs were created can be judged only after the jobs have run,
		// which is when the successor looks at them.
		next->SetRescheduleList(std::move(builder.BackEdges()));
		if (!_ChainAll(builder.Jobs(), next.Get(), m_Pool))
			return;
		// This running job still holds the final job, so it cannot have launched:
		// wiring the next sync job to it before submitting anything is sound.
		QW_ASSERT(!_Launched(*m_Successor));
		// Up to this point nothing of the new pass is submitted, so each early return simply ends
		// the compile with the descriptors it has.
		if (_Launched(*m_Successor) || !next->Chain(m_Successor.Get(), m_Pool))
			return;
		_SubmitAll(builder.Jobs(), m_Pool);
		next->RemoveDependentRefAndSubmit(m_Pool);
		m_Pool->WakeIfPending();
	}

	//--------------------------------------------------------------------------

	bool	CLayerJobBuilder::Resize(u32 layerCount)
	{
		// Both arrays must have the same length: _Enter checks a layer against the job table and
		// then indexes the path marks with it.
		return m_Table.Resize(layerCount) && m_OnPath.Resize(layerCount);
	}

	bool	CLayerJobBuilder::CreateJobsForEvent(CGuid event, CGuid parentLayer, CGuid parentEvent)
	{
		if (!event.Valid())
			return true;
		const TMemoryView<const u32>	targets = m_Host->EventLayerTargets(event);
		for (u32 i = 0; i < targets.Count(); ++i)
		{
			if (CGuid(targets[i]).Valid() && !CreateJob(targets[i], parentLayer, parentEvent))
				return false;
		}
		return true;
	}

	// Walks depth first. With links A to B, A to C, B to D and C to D, D is created under B; C
	// then finds the job in place, so D's second frame only adds C as parent and prerequisite and
	// does not walk D's events again. With a link B to A instead, A is still on the path and the
	// link is cut as a back edge.
	bool	CLayerJobBuilder::CreateJob(CGuid layer, CGuid parentLayer, CGuid parentEvent)
	{
		if (!layer.Valid())
			return true;
		EEnter	entered = _Enter(layer, parentLayer, parentEvent);
		if (entered == Enter_Failed)
		{
			_Unwind();
			return false;
		}
		while (!m_Path.Empty())
		{
			SFrame	&top = m_Path.Last();
			bool	descended = false;
			if (top.m_Created)
			{
				const TMemoryView<const u32>	events = m_Host->LayerEventSlots(top.m_Layer);
				while (!descended && top.m_NextEvent < events.Count())
				{
					const CGuid	event = events[top.m_NextEvent];
					const TMemoryView<const u32>	targets = event.Valid() ? m_Host->EventLayerTargets(event) : TMemoryView<const u32>();
					if (top.m_NextTarget >= targets.Count())
					{
						++top.m_NextEvent;
						top.m_NextTarget = 0;
						continue;
					}
					// The cursor moves on before the descent, so the walk resumes at the next
					// target once the child's frame is left.
					const CGuid	target = targets[top.m_NextTarget++];
					if (!target.Valid())
						continue;
					const CGuid	fromLayer(top.m_Layer);
					const CGuid	fromEvent(top.m_NextEvent);
					// Set for a back edge too, although that pushes no frame: this frame must not
					// be left yet, and the outer loop comes back to it for its next target.
					descended = true;	// `top` may move with the path from here on
					if (_Enter(target, fromLayer, fromEvent) == Enter_Failed)
					{
						_Unwind();
						return false;
					}
				}
			}
			if (!descended && !_Leave())
			{
				_Unwind();
				return false;
			}
		}
		return true;
	}

	CLayerJobBuilder::EEnter	CLayerJobBuilder::_Enter(u32 layer, CGuid parentLayer, CGuid parentEvent)
	{
		if (layer >= m_Table.Count())
			return Enter_Failed;
		if (m_OnPath[layer] != 0)
			return m_BackEdges.PushBack(SLayerBackEdge{ layer, parentLayer, parentEvent }) != kInvalidIndex ? Enter_BackEdge : Enter_Failed;
		if (!m_Host->LayerHasSource(layer))
			return Enter_Failed;
		// Null for the entry event and for a parent without a job in this table; _Leave then adds
		// no dependency.
		CEventCompileJob	*parentJob = parentLayer.Valid() && parentLayer < m_Table.Count() ? m_Table[parentLayer].Get() : nullptr;
		bool	created = false;
		if (m_Table[layer] == nullptr)
		{
			m_Table[layer] = Mem::New<CEventCompileJob>(m_Host, m_Progress, layer);
			if (m_Table[layer] == nullptr)
				return Enter_Failed;
			created = true;
		}
		if (m_Path.PushBack(SFrame{ layer, parentLayer, parentEvent, 0, 0, created, parentJob }) == kInvalidIndex)
		{
			// No frame records this job, so _Unwind could not find it to release it.
			if (created)
				m_Table[layer] = nullptr;
			return Enter_Failed;
		}
		m_OnPath[layer] = 1;
		return Enter_Pushed;
	}

	bool	CLayerJobBuilder::_Leave()
	{
		const SFrame	frame = m_Path.Last();
		// Once off the path, the layer can be reached again as an ordinary join instead of a back
		// edge.
		m_OnPath[frame.m_Layer] = 0;
		m_Path.PopBack();
		// Counted for every parent that reaches the layer, not once per job.
		if (_HasProgress(m_Progress))
		{
			m_Host->ProgressAddTotal(1.0f);
			__atomic_add_fetch(&m_Progress->m_LayersScheduled, 1u, __ATOMIC_ACQ_REL);
		}
		CEventCompileJob	*job = m_Table[frame.m_Layer].Get();
		job->AddParent(SLayerJobParent{ frame.m_ParentLayer, frame.m_ParentEvent });	// a lost parent only costs a rebuild
		return frame.m_ParentJob == nullptr || job->AddDependency(frame.m_ParentJob);
	}

	void	CLayerJobBuilder::_Unwind()
	{
		// Clears the marks and new jobs of the frames still on the path. After a failure the
		// callers give up the whole builder, so no half-built table is submitted.
		while (!m_Path.Empty())
		{
			const SFrame	frame = m_Path.Last();
			m_OnPath[frame.m_Layer] = 0;
			if (frame.m_Created)
				m_Table[frame.m_Layer] = nullptr;
			m_Path.PopBack();
		}
	}

	//--------------------------------------------------------------------------

	bool	RunLayerCompileJobs(ILayerCompileHost &host, CGuid entryEvent, SLayerCompileProgress *progress, Threads::PAbstractPool pool)
	{
		if (pool == nullptr)
			pool = Scheduler::DefaultPool();
		if (pool == nullptr)
			return false;
		CEvent	done;
		{
			// The scope ends this function's own references to the jobs before it starts to wait.
			PEventCompileFinalJob	final(Mem::New<CEventCompileFinalJob>(&done));
			PEventCompileSyncJob	sync(Mem::New<CEventCompileSyncJob>(&host, progress, 0u));
			if (final == nullptr || sync == nullptr)
				return false;
			CLayerJobBuilder	builder(&host, progress);
			if (!builder.Resize(host.LayerCount()) || !builder.CreateJobsForEvent(entryEvent, CGuid(), CGuid()))
				return false;
			sync->SetRescheduleList(std::move(builder.BackEdges()));
			if (!_ChainAll(builder.Jobs(), sync.Get(), pool) || !sync->Chain(final.Get(), pool))
				return false;
			_SubmitAll(builder.Jobs(), pool);
			sync->RemoveDependentRefAndSubmit(pool);
			final->RemoveDependentRefAndSubmit(pool);
			pool->WakeIfPending();
		}
		Threads::CWaitObject_Event	wait(&done, "CLayerGraphFrontend::_AsyncCompileWait");
		pool->WaitForObject(wait);
		// True says that the first pass was submitted and the final job has run; a cancelled
		// compile or a later pass that stopped early returns true as well.
		return true;
	}
}
}
