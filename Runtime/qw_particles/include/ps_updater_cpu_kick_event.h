// CParticleTask_KickEvent: the pooled task that carries one chunk (at most
// 256) of a layer's events to the layers that the event feeds.
//
// `kick` takes a task from the pool (per worker thread a chain of pages of
// 256 tasks, threads without a worker id share one chain under a lock), sets
// it up, makes the evaluating job wait for it and queues it through the
// collection (CParticleMediumCollection::QueuePendingRequest). The task owns
// copies of everything it reads: the event records and the arrays gathered by
// kick live only until the evaluation ends.
//
//   - Setup (inline events): one entry per event: time, EffectID, SelfID and
//     random number, and per payload entry the values of the chunk's events
//     (count x value size, or one 16-byte value for a uniform element);
//   - SetupWithPayloads (deferred events): per particle from the first to the
//     last of the chunk: carry, amount, spacing, start and end time, EffectID,
//     SelfID and "_DRandCtx" state, and per payload entry the particles'
//     values of each of the element's value arrays. The task expands them into
//     single events itself, starting `offset` events into the first particle.
// Copies are 64-byte aligned in one block that the task keeps for its next use.
//
// Running the task spawns the chunk into every layer the effect's connection
// map links to the event, in the same update:
//   - inline chunks first drop the runs of events whose instance is being
//     killed; deferred chunks are expanded into single events (each particle's
//     due events spread over the step, its payloads interpolated at each
//     event's fraction of the step, at most `MaxEventsPerParticle` due events
//     a particle, above which it gives none and one error is logged);
//   - per target layer the new particles are taken page range by page range
//     from its receiving spawn stream and set up by its updater's SetupStream
//     with the events' effect IDs, parent IDs, seeds and payloads; a target
//     whose storage cannot give particles is skipped (one notice per site)
//     while the others still spawn;
//   - the event's broadcasts reach the effect's listeners, and the emitting
//     medium's statistics (when on) count the events, and each target's
//     time the spawn into it in their spawning entry (1), with the
//     particles spawned.
// The set-ups reserve the emitting medium's self IDs for every target's
// particles (FirstSpawnIndex): the tasks of one evaluation number their
// particles in the order it kicked them, whatever order the workers run them
// in, and the IDs key the particles' place among the target's newborns
// (CParticleStorage::AllocateNewParticles).
// Everything the launch needs beyond the set-up copies lives in a second
// block the task keeps for reuse: nothing large on the worker's stack.
//
// A chunk that spawns nothing (its layers on an event loop had no room left
// in the update) but that the effect's listeners hear is set up with
// Flag_ListenersOnly and told to them at once by TellListeners, on the thread
// that kicked it, instead of being queued: the listeners hear every event,
// and no copy outlives the kick. Such a set-up reserves no self IDs, and its
// launch spawns nothing, draws no random number and counts nothing in the
// statistics: a listener changes nothing the effect does.
#pragma once

#include "ps_mediums.h"
#include "ps_scripts_cpu_events.h"
#include "ps_particle_declaration.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_updater_tasks.h"

#include "kr_jobs.h"
#include "kr_job_pool.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class CParticleRandomContext;

	// What every task of one kick receives of the event's payloads.
	struct SEventKickPayloads
	{
		const SParticleDeclaration::SEvent			*m_Event = nullptr;		// the event's declaration entry
		const ParticleScript::CPU::SEventBakedEntry	*m_Entries = nullptr;
		u32		m_EntryCount = 0;
		u32		m_EntryStride = sizeof(ParticleScript::CPU::SEventBakedEntry);
		u32		m_FirstEvent = 0;		// inline: the chunk's first event; deferred: 0
		u32		m_EventCount = 0;		// inline: the chunk's events; deferred: the record count
	};

	class CParticleTask_KickEvent : public CUpdatePooledJob
	{
	public:
		static constexpr u32	kMaxEvents = ParticleScript::CPU::kMaxEventsPerKickTask;
		typedef TJobPool<CParticleTask_KickEvent, 256>	CPool;
		typedef TRefPtr<CParticleTask_KickEvent>		PTask;

		// The process-wide pool, set up by the particles library's start-up
		// (SetupPool) and destroyed at its shutdown, once every task came back.
		static CPool	&Pool();
		static bool		SetupPool();
		static void		DestroyPool();

		// One copied payload element.
		struct SPayloadCopy
		{
			const u8	*m_Data = nullptr;		// null for an entry appendPayload never filled
			u32			m_ValueSize = 0;		// 0: one uniform 16-byte value
			u32			m_Mode = 0;
			u32			m_ArrayCount = 0;		// value arrays (deferred), 1 otherwise
			u32			m_ArrayStride = 0;		// bytes between value arrays
		};

		// The set-ups' flags.
		static constexpr u32	Flag_UpdatingExisting = 1;	// kicked by the evaluation of existing particles
		static constexpr u32	Flag_ListenersOnly = 2;		// for TellListeners: spawns nothing, reserves no self IDs

		CParticleTask_KickEvent() = default;
		~CParticleTask_KickEvent() override;

		bool	Setup(IParticleScene *scene, CParticleMedium *medium, CAsynchronousJob *job, u32 eventIndex, const SUpdateSimArgs &simArgs,
					  const TStridedMemoryView<const float> &times, const TStridedMemoryView<const u32> &effectIDs,
					  const TStridedMemoryView<const u64> &selfIDs, const TStridedMemoryView<const u32> &randoms,
					  const SEventKickPayloads &payloads, u32 flag);
		bool	SetupWithPayloads(IParticleScene *scene, CParticleMedium *medium, CAsynchronousJob *job, u32 eventIndex, const SUpdateSimArgs &simArgs,
								  u32 eventCount, u32 firstParticle, u32 lastParticle, u32 offsetInFirst,
								  const float *carries, const float *amounts, const float *spacings, const float *startTimes, const float *endTimes,
								  const TStridedMemoryView<const u32> &effectIDs, const TStridedMemoryView<const u64> &selfIDs,
								  const TStridedMemoryView<const u32> &randomStates, const SEventKickPayloads &payloads, u32 flag);

		// What the task holds after a set-up.
		bool		Deferred() const { return m_Deferred; }
		IParticleScene		*Scene() const { return m_Scene; }
		CParticleMedium		*Medium() const { return m_Medium.Get(); }
		CAsynchronousJob	*ParentJob() const { return m_ParentJob; }
		u32			EventIndex() const { return m_EventIndex; }
		const SUpdateSimArgs	&SimArgs() const { return m_SimArgs; }
		u32			Flag() const { return m_Flag; }
		u32			EventCount() const { return m_EventCount; }
		u32			FirstEvent() const { return m_FirstEvent; }
		u32			FirstParticle() const { return m_FirstParticle; }
		u32			LastParticle() const { return m_LastParticle; }
		u32			OffsetInFirst() const { return m_OffsetInFirst; }
		// The first self ID reserved, for targets x EventCount() particles.
		u32			FirstSpawnIndex() const { return m_FirstSpawnIndex; }
		// Inline: per event; deferred: per particle of the chunk (first to last).
		TMemoryView<const float>	Times() const { return _View<float>(m_TimesOffset, m_Deferred ? 0 : m_EventCount); }
		TMemoryView<const u32>		EffectIDs() const { return _View<u32>(m_EffectIDsOffset, m_EffectIDCount); }
		TMemoryView<const u64>		SelfIDs() const { return _View<u64>(m_SelfIDsOffset, m_SelfIDCount); }
		TMemoryView<const u32>		Randoms() const { return _View<u32>(m_RandomsOffset, m_RandomCount); }
		TMemoryView<const float>	Carries() const { return _DeferredArray(0); }
		TMemoryView<const float>	Amounts() const { return _DeferredArray(1); }
		TMemoryView<const float>	Spacings() const { return _DeferredArray(2); }
		TMemoryView<const float>	StartTimes() const { return _DeferredArray(3); }
		TMemoryView<const float>	EndTimes() const { return _DeferredArray(4); }
		TMemoryView<const SPayloadCopy>	Payloads() const { return _View<SPayloadCopy>(m_PayloadsOffset, m_PayloadCount); }

		// A set-up with Flag_ListenersOnly, run on the calling thread: the
		// chunk's events (less those of killed instances; deferred ones
		// expanded) reach the effect's listeners of the event's broadcasts.
		// The task is not queued, and is dropped afterwards.
		void		TellListeners(Threads::SThreadContext &context);

		// The update-request flags of the layers the event feeds, stored by kick.
		u32			RequestFlags() const { return m_RequestFlags; }
		void		SetRequestFlags(u32 flags) { m_RequestFlags = flags; }

		CStringView	JobName() const override { return CStringView("CParticleTask_KickEvent", 23); }

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		// Back to the pool: the set-up's members go, the buffers stay.
		void	_ClearMembers() override { _Clear(); }

	private:
		// Grows the block to `size` bytes (kept for reuse); false when out of memory.
		bool	_Reserve(u64 size);
		// Grows an owned 64-byte aligned block holding fewer than `size` bytes to `grown` bytes.
		static bool	_Grow(u8 *&block, u64 &capacity, u64 size, u64 grown);
		void	_Clear();
		void	_Common(IParticleScene *scene, CParticleMedium *medium, CAsynchronousJob *job, u32 eventIndex, const SUpdateSimArgs &simArgs, u32 flag);
		// The end of a set-up (tasks_evolve_events.cpp).
		void	_ReserveSelfIDs();
		bool	_CopyPayloads(const SEventKickPayloads &payloads, u32 first, u32 count, u32 pad, bool deferred, u64 &cursor, bool write);
		// The launch (tasks_evolve_events.cpp).
		struct SBatch;
		u8		*_LaunchBlock(u64 size);
		u32		_DropKilledRuns();
		bool	_Expand(SBatch &batch, u8 *&cursor);
		void	_Generate(Threads::SThreadContext &context, const CParticleRandomContext &random, const SBatch &batch);
		void	_Kick(Threads::SThreadContext &context);

		template<typename T>
		TMemoryView<const T>	_View(u32 offset, u32 count) const { return count != 0 ? TMemoryView<const T>(reinterpret_cast<const T*>(m_Block + offset), count) : TMemoryView<const T>(); }
		TMemoryView<const float>	_DeferredArray(u32 index) const
		{
			return m_Deferred ? _View<float>(m_DeferredOffsets[index], m_LastParticle - m_FirstParticle + 1) : TMemoryView<const float>();
		}

		u8					*m_Block = nullptr;
		u64					m_BlockSize = 0;
		u8					*m_LaunchData = nullptr;		// the launch's arrays, kept for reuse
		u64					m_LaunchDataSize = 0;

		bool				m_Deferred = false;
		IParticleScene		*m_Scene = nullptr;
		TRefPtr<CParticleMedium>	m_Medium;
		CAsynchronousJob	*m_ParentJob = nullptr;		// waits for this task: outlives it
		u32					m_EventIndex = 0;
		SUpdateSimArgs		m_SimArgs;
		u32					m_Flag = 0;
		u32					m_RequestFlags = 0;
		u32					m_EventCount = 0;
		u32					m_FirstEvent = 0;
		u32					m_FirstParticle = 0;
		u32					m_LastParticle = 0;
		u32					m_OffsetInFirst = 0;
		u32					m_FirstSpawnIndex = 0;
		u32					m_TimesOffset = 0;
		u32					m_EffectIDsOffset = 0;
		u32					m_EffectIDCount = 0;
		u32					m_SelfIDsOffset = 0;
		u32					m_SelfIDCount = 0;
		u32					m_RandomsOffset = 0;
		u32					m_RandomCount = 0;
		u32					m_DeferredOffsets[5] = {};
		u32					m_PayloadsOffset = 0;
		u32					m_PayloadCount = 0;
	};
}
