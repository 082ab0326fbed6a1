// The tasks of one medium's update on the CPU, made by CParticleUpdater_CPU
// (ps_updater_cpu.h). Every task is a pooled job (per-thread pages, see
// TJobPool) that counts one active task on its updater from its set-up to
// its release, pushes the call context "Asset" (the effect's path) and names
// its profiler scope after its step, annotated with the path's last 63
// characters.
//
//   CParticleTask_Spawn: the updater's spawn step (Spawn).
//   CParticleTask_EvolveNewbornsBegin: switches the receiving spawn stream
//     and evolves the retired one's pages for the rest of the frame (one tick
//     each: life ratios, kill-dead, every stage, the dead removed).
//   CParticleTask_EvolveNewbornsEnd: merges the retired spawn stream into
//     the main stream (when asked to; else the stream's end task does).
//   CParticleTask_EvolveStreamBegin: RunInline builds one page task per
//     non-empty page of the main stream and per pass (a pass is one stage of
//     one micro-update): chained pages wait for their previous pass, stage-
//     synced ones for the update's in-between jobs; the task form runs it
//     once the states its pages need are reached.
//   CParticleTask_EvolvePage: one pass over one page: on stage 0 the life
//     ratios advance, kill switches apply and the dead are packed at the end;
//     then the stage's program runs over the living and the dead are removed.
//   CParticleTask_EvolveStreamEnd: after every page task: merges the retired
//     spawn stream into the main stream, makes the storage's box the union of
//     the page boxes (every update, spawns or not) and launches the newborn
//     update when the medium takes no part in the stage synchronisation.
//   CParticleTask_UpdateFinal: collects the main stream's pages and switches
//     the render stream.
#pragma once

#include "ps_updater_cpu.h"
#include "ps_updater_tasks.h"

#include "kr_jobs.h"
#include "kr_job_pool.h"

namespace Flarewisp
{
	class CParticleStorage_MainMemory;
	class CParticleTask_EvolveStreamEnd;
	namespace UpdaterCPU { class CTaskTimings; }
	typedef TRefPtr<CParticleTask_EvolveStreamEnd>	PParticleTask_EvolveStreamEnd;

	// What every task of an updater holds: the updater (one active task) and
	// the release that gives it back.
	class CParticleUpdaterTask : public CUpdatePooledJob
	{
	public:
		const CParticleUpdater_CPU	*Updater() const { return m_Updater; }

	protected:
		void	_HoldUpdater(const CParticleUpdater_CPU *updater);
		// Gives the updater's active task back with the rest it holds.
		void	_OnLastRelease() override;

		const CParticleUpdater_CPU	*m_Updater = nullptr;
	};

	class CParticleTask_Spawn : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_Spawn, 128>	CPool;
		static CPool	&Pool();

		void	Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, const SUpdateSimArgs &simArgs);
		CStringView	JobName() const override { return CStringView("CParticleTask_Spawn", 19); }

		CAsynchronousJob	*m_ParentJob = nullptr;
		SUpdateSimArgs		m_SimArgs;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override { m_ParentJob = nullptr; m_SimArgs = SUpdateSimArgs(); }
	};

	class CParticleTask_EvolveNewbornsEnd : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_EvolveNewbornsEnd, 256>	CPool;
		static CPool	&Pool();

		void	Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, bool mergeNewborns);
		CStringView	JobName() const override { return CStringView("CParticleTask_EvolveNewbornsEnd", 31); }

		CParticleStorage_MainMemory	*m_Storage = nullptr;
		bool						m_MergeNewborns = true;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override { m_Storage = nullptr; m_MergeNewborns = true; }
	};

	// One newborn page the begin task hands to the pool (every non-empty page
	// but the smallest, which it evolves itself); the end task waits for it.
	class CParticleTask_EvolveNewbornsPage : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_EvolveNewbornsPage, 256>	CPool;
		static CPool	&Pool();

		void	Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, CParticleStorage_MainMemory *storage, const SUpdateSimArgs &simArgs,
					  CParticlePage &page, u32 pageIndex);
		CStringView	JobName() const override { return CStringView("CParticleTask_EvolveNewbornsPage", 32); }

		PParticlePage				m_Page;
		u32							m_PageIndex = 0;		// in the retired spawn stream
		CAsynchronousJob			*m_ParentJob = nullptr;
		CParticleStorage_MainMemory	*m_Storage = nullptr;
		SUpdateSimArgs				m_SimArgs;
		u32							m_WaitMask = 0;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override { m_Page = nullptr; m_PageIndex = 0; m_ParentJob = nullptr; m_Storage = nullptr; m_WaitMask = 0; }
	};

	class CParticleTask_EvolveNewbornsBegin : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_EvolveNewbornsBegin, 256>	CPool;
		static CPool	&Pool();

		// The end task waits for this one; false when that cannot be wired.
		bool	Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, CAsynchronousJob *parentJob, const SUpdateSimArgs &simArgs,
					  CParticleTask_EvolveNewbornsEnd *endTask);
		CStringView	JobName() const override { return CStringView("CParticleTask_EvolveNewbornsBegin", 33); }

		// The ticks a newborn page lives the rest of its frame in: 1 unless the
		// layer allows subdividing, its hint is not Disabled (2) and it allows
		// more than one; then ceil(largest "scene.dt" / max delta), at most the
		// maximum and at least 1.
		static u32	PrewarmTickCount(bool subdivisionAllowed, u32 hint, u32 maxTickCount, float maxTickDelta, float largestSceneDt);
		// Evolves newborn page `pageIndex` of the retired spawn stream for the
		// rest of its frame, once written when it is one of the pages that put
		// the stream in key order (CParticleStorage_MainMemory::FillOrderedSpawnPage).
		static void	_EvolveNewbornPage(Threads::SThreadContext &context, CAsynchronousJob *parentJob, const CParticleUpdater_CPU *updater,
									   CParticleStorage_MainMemory *storage, CParticlePage &page, u32 pageIndex, const SUpdateSimArgs &simArgs);

		CParticleStorage_MainMemory					*m_Storage = nullptr;
		CAsynchronousJob							*m_ParentJob = nullptr;
		TRefPtr<CParticleTask_EvolveNewbornsEnd>	m_EndTask;
		SUpdateSimArgs								m_SimArgs;
		u32											m_WaitMask = 0;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;
	};

	class CParticleTask_EvolveStreamEnd : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_EvolveStreamEnd, 128>	CPool;
		static CPool	&Pool();

		void	Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, CAsynchronousJob *parentJob, bool launchFollowUp, const SUpdateSimArgs &simArgs);
		CStringView	JobName() const override { return CStringView("CParticleTask_EvolveStreamEnd", 29); }

		CParticleStorage_MainMemory	*m_Storage = nullptr;
		CAsynchronousJob			*m_ParentJob = nullptr;
		bool						m_LaunchFollowUp = false;
		SUpdateSimArgs				m_SimArgs;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;
	};

	class CParticleTask_EvolveStreamBegin : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_EvolveStreamBegin, 128>	CPool;
		static CPool	&Pool();

		// False when the sync record cannot be copied or the end task cannot
		// be made to wait for this one.
		bool	Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, const SUpdateSyncJobs &syncJobs, const SUpdateSimArgs &simArgs,
					  const PParticleTask_EvolveStreamEnd &endTask, u32 updateNumber);
		// The states the page tasks of the first pass need.
		u32		ReadyStateMask() const;
		CStringView	JobName() const override { return CStringView("CParticleTask_EvolveStreamBegin", 31); }
		// The arguments of micro-update s of n: the layer's target step each
		// (the last takes the rest) with a fixed step, else dt / n.
		static SUpdateSimArgs	MicroUpdateArgs(const SUpdateSimArgs &args, const CParticleDescriptor *layer, u32 s, u32 n);

		// Builds and submits the page tasks of every pass (see the header).
		static void	RunInline(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage, const SUpdateSyncJobs &syncJobs, const SUpdateSimArgs &simArgs,
							  const PParticleTask_EvolveStreamEnd &endTask, u32 updateNumber, CUpdateLauncherJobSink &sink);

		CParticleStorage_MainMemory		*m_Storage = nullptr;
		SUpdateSyncJobs					m_SyncJobs;
		PParticleTask_EvolveStreamEnd	m_EndTask;
		SUpdateSimArgs					m_SimArgs;
		u32								m_UpdateNumber = 0;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;
	};

	class CParticleTask_EvolvePage : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_EvolvePage, 256>	CPool;
		static CPool	&Pool();

		void	Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, CParticleStorage_MainMemory *storage, CParticlePage &page,
					  const SUpdateSimArgs &simArgs, CParticleUpdater_CPU::EEvalRequestLocation location, u32 pageIndex, u32 simStage, bool lastPass,
					  u32 phase, u32 period, u32 execRate, CParticleTask_EvolveStreamEnd *endTask);
		CStringView	JobName() const override { return CStringView("CParticleTask_EvolvePage", 24); }

		// The execution rate (1 to 4) of a page in a pass and its frame period
		// (a power of two, 0 for rate 4): the entry of the update-rate table
		// the collection's bias plus the page's level selects (the entry
		// (0, 1, 2) without a table), tested on x = phase + page index
		// against its shifts from the last to the first.
		static u32	ExecutionRate(float bias, float level, TMemoryView<const SLODSettings::SLevel> table, u32 x, u32 &period);
		// Stores `box` as the page's bounds when it is a box: on each axis a
		// minimum at most the maximum, both corners finite.
		static bool	StoreBoundsIFP(CParticlePage &page, const CAABB &box);
		// Hands the end of the evolve to a trash-dead task waiting for `mask`;
		// the stream's end task and the next pass of the page wait for it.
		// False when it cannot (the caller then ends the evolve itself).
		bool	_DeferTrash(Threads::SThreadContext &context, const PParticlePage &page, u32 alive, bool killed, u32 mask);

		PParticlePage					m_Page;
		SUpdateSimArgs					m_SimArgs;
		CAsynchronousJob				*m_ParentJob = nullptr;
		CParticleStorage_MainMemory		*m_Storage = nullptr;
		CParticleUpdater_CPU::EEvalRequestLocation	m_Location = CParticleUpdater_CPU::Location_Evolve;
		u32								m_PageIndex = 0;
		u32								m_SimStage = 0;
		bool							m_LastPass = false;
		u32								m_Phase = 0;
		u32								m_Period = 0;
		u32								m_ExecRate = 1;
		u32								m_ReadyStateMask = 0;
		CParticleTask_EvolveStreamEnd	*m_EndTask = nullptr;		// not counted
		// What the page's next pass waits for (its page task, or the stage
		// job before it), null on the last pass; not counted: it waits for
		// this task, so it outlives the launch.
		CAsynchronousJob				*m_NextPassJob = nullptr;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;

	private:
		void	_Evolve(Threads::SThreadContext &context, CParticlePage &page, UpdaterCPU::CTaskTimings &timings);
	};

	// The end of an evolve (_FinishEvolve: trashing the page's dead particles)
	// for one page as a task of its own. A page task whose stage needs, in
	// every case, update states that its own submission did not wait for hands
	// the end over to this task, submitted once those states are reached; the
	// stream's end task waits for it.
	class CParticleTask_TrashDead : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_TrashDead, 256>	CPool;
		static CPool	&Pool();

		void	Setup(const CParticleUpdater_CPU *updater, CAsynchronousJob *parentJob, CParticleStorage_MainMemory *storage, const PParticlePage &page,
					  const SUpdateSimArgs &simArgs, u32 simStage, u32 aliveCount, bool killFlag);
		CStringView	JobName() const override { return CStringView("CParticleTask_TrashDead", 23); }

		PParticlePage					m_Page;
		SUpdateSimArgs					m_SimArgs;
		CAsynchronousJob				*m_ParentJob = nullptr;
		CParticleStorage_MainMemory		*m_Storage = nullptr;
		u32								m_SimStage = 0;
		u32								m_AliveCount = 0;
		bool							m_KillFlag = false;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override;
	};

	class CParticleTask_UpdateFinal : public CParticleUpdaterTask
	{
	public:
		typedef TJobPool<CParticleTask_UpdateFinal, 128>	CPool;
		static CPool	&Pool();

		void	Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage);
		CStringView	JobName() const override { return CStringView("CParticleTask_UpdateFinal", 25); }

		CParticleStorage_MainMemory	*m_Storage = nullptr;

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override { m_Storage = nullptr; }
	};

	namespace CPUTasks
	{
		bool	SetupPools();
		void	DestroyPools();
	}
}
