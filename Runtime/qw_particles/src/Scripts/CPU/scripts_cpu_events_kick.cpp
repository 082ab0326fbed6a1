// kick: hands the events recorded by trigger/generate, with their payload
// table, to pooled kick tasks of at most 256 events each, and makes the
// evaluating job wait for every task it queues.
//
// Every event gets a random number. With a usable "_DRandCtx" stream the
// owning particle's state steps s -> s * 855957 + 13737667 once per event and
// the new state is the number (inline records), or the task draws from the
// states it receives and kick advances each particle by its chunk's events
// (deferred records). The layer's RandomSeedModifier + 111 is added to every
// inline number.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"
#include "scripts_cpu_events_internal.h"

#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_updater_cpu_kick_event.h"

#include "eu_particle_random.h"
#include "kr_jobs.h"
#include "kr_profiler_scope.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				constexpr u32	kRandMul = 855957u;
				constexpr u32	kRandAdd = 13737667u;
				constexpr u32	kSeedOffset = 111u;
				constexpr u32	kChunk = kMaxEventsPerKickTask;

				// The connection of event `eventIndex` of `descriptor`'s layer in
				// its effect's map (held by `map`), or null.
				const CEventConnectionMap::SEventSlot	*EventSlot(const CParticleDescriptor *descriptor, u32 eventIndex, TRefPtr<CEventConnectionMap> &map)
				{
					map = descriptor != nullptr && descriptor->m_Effect != nullptr ? descriptor->m_Effect->ConnectionMap() : nullptr;
					return map != nullptr ? map->EventSlotOfLayer(descriptor, eventIndex) : nullptr;
				}

				struct SKickStreams
				{
					TStridedMemoryView<const u64>	m_SelfIDs;		// empty when unusable
					TStridedMemoryView<const u32>	m_EffectIDs;
					TStridedMemoryView<u32>			m_RandStates;
				};

				// A usable stream: present, not empty, stride 0 or at least `minStride`.
				template<typename T>
				TStridedMemoryView<T>	PageStream(const CParticlePageView &view, CStringId name, u32 minStride)
				{
					const u32		stream = CParticleStorage_MainMemory::StreamIdFromName(view.m_Page, name);
					if (stream == kInvalidIndex)
						return TStridedMemoryView<T>();
					const TStridedMemoryView<u8>	raw = view.StreamForWriting(stream);
					if (raw.Empty() || (raw.Stride() != 0 && raw.Stride() < minStride))
						return TStridedMemoryView<T>();
					return TStridedMemoryView<T>(reinterpret_cast<T*>(raw.Data()), raw.Count(), raw.Stride());
				}

				SKickStreams	LookUpStreams(const CParticlePageView *view)
				{
					SKickStreams	s;
					if (view == nullptr || view->m_Page == nullptr)
						return s;
					static const CStringId	kSelfID("SelfID");
					static const CStringId	kRandCtx("_DRandCtx");
					s.m_SelfIDs = PageStream<const u64>(*view, kSelfID, 8);
					s.m_EffectIDs = PageStream<const u32>(*view, CParticleMedium::EffectIDStreamName(), 4);
					const TStridedMemoryView<u32>	rand = PageStream<u32>(*view, kRandCtx, 0);
					if (rand.Stride() == 4 || rand.Count() == 1)
						s.m_RandStates = rand;
					return s;
				}

				inline u32	StepRandom(u32 s) { return s * kRandMul + kRandAdd; }

				inline void	AdvanceRandom(u32 &state, u32 steps)
				{
					if (steps == 0)
						return;
					u32	M, K;
					MaddLoopCoefficients(s32(kRandMul), s32(kRandAdd), s32(steps), M, K);
					state = M * state + K;
				}

				// What becomes of a chunk of events.
				enum class EChunk
				{
					Kick,			// queued to spawn into the event's layers (and be broadcast)
					TellListeners,	// spawns nothing, but the effect's listeners hear it
					Drop,
				};

				// The targets of an event kicked by a layer on an event loop when every
				// one lies on a loop too: the chunks that none of them has room for in
				// the update are not kicked (they could not spawn). Unbounded
				// otherwise: only a loop's newborns multiply its events, and the other
				// layers' kicks cost no lookup. A chunk not kicked whose broadcasts a
				// host listens to is told to the listeners at once, copied one chunk at
				// a time: they hear every event, and memory stays bounded.
				class CLoopKicks
				{
				public:
					static constexpr u32	kMaxTargets = 8;

					CLoopKicks(CParticleMediumCollection *collection, const CParticleMedium *emitter, const CParticleDescriptor *descriptor, u32 eventIndex, u32 updateCount)
					:	m_UpdateCount(updateCount)
					{
						if (!emitter->OnEventLoop())
							return;
						TRefPtr<CEventConnectionMap>	map;
						const CEventConnectionMap::SEventSlot	*slot = EventSlot(descriptor, eventIndex, map);
						if (slot == nullptr || slot->m_LayerTargets.Empty() || slot->m_LayerTargets.Count() > kMaxTargets)
							return;
						const TArray<u32>		&targets = slot->m_LayerTargets;
						const CParticleEffect	*effect = descriptor->m_Effect;
						bool	looped = true;
						collection->LockEffectRegistryRead();
						const SEffectRegistryEntry	*entry = collection->_FindEffectRegistryEntryLocked(effect);
						if (entry != nullptr && entry->m_MediumCount == map->m_LayerSlots.Count())
						{
							for (u32 t = 0; t < targets.Count() && looped; ++t)
							{
								CParticleMedium	*medium = targets[t] < entry->m_MediumCount ? entry->Medium(targets[t]) : nullptr;
								looped = medium != nullptr && medium->OnEventLoop();
								if (looped)
									m_Targets[m_Count++] = medium;
							}
						}
						else
							looped = false;
						collection->UnlockEffectRegistryRead();
						if (!looped)
							m_Count = 0;
						m_Heard = m_Count != 0 && effect->HasEventListeners(slot->m_BroadTargets.View());
					}

					// A chunk of `count` events is kicked while some target still has
					// room for it in the update (every target counts it).
					EChunk	Take(u32 count)
					{
						if (m_Count == 0)
							return EChunk::Kick;
						bool	room = false;
						for (u32 t = 0; t < m_Count; ++t)
							room = m_Targets[t]->TakeLoopKicks(m_UpdateCount, count) || room;
						if (room)
							return EChunk::Kick;
						for (u32 t = 0; t < m_Count; ++t)
							m_Targets[t]->WarnLoopSpawnsDropped();
						return m_Heard ? EChunk::TellListeners : EChunk::Drop;
					}

				private:
					TRefPtr<CParticleMedium>	m_Targets[kMaxTargets];
					u32							m_Count = 0;
					u32							m_UpdateCount = 0;
					bool						m_Heard = false;
				};

				// What every chunk of one call shares.
				struct SKickCall
				{
					CParticleEvaluationContext	*m_Context;
					CParticleMedium				*m_Medium;
					CParticleMediumCollection	*m_Collection;
					u32							m_EventIndex;
					u32							m_RequestFlags;
					CUpdateLauncherJobSink		*m_Submit;
					CLoopKicks					*m_LoopKicks;
				};

				// The set-up flags of a chunk.
				u32		SetupFlags(const CParticleEvaluationContext &ctx, EChunk use)
				{
					return (ctx.m_UpdatingExisting ? CParticleTask_KickEvent::Flag_UpdatingExisting : 0u) |
						   (use == EChunk::TellListeners ? CParticleTask_KickEvent::Flag_ListenersOnly : 0u);
				}

				// A chunk of `count` events that no task could take (no task, or
				// no room for its copies): they are lost for lack of memory.
				void	DropChunk(const SKickCall &call, u32 count)
				{
					call.m_Collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_ShortOfMemory, s32(count));
				}

				// A task whose set-up succeeded: queued with its request flags and
				// the job's dependency, or told to the listeners here.
				void	SendTask(const SKickCall &call, CParticleTask_KickEvent *task, EChunk use, u32 count)
				{
					if (use == EChunk::TellListeners)
					{
						task->TellListeners(*call.m_Context->m_ThreadContext);
						return;
					}
					task->SetRequestFlags(call.m_RequestFlags);
					if (!call.m_Context->m_Job->AddDependency(task))
					{
						DropChunk(call, count);
						return;
					}
					// A task whose update states are not reached yet waits in the
					// collection; the others go to the sink.
					call.m_Collection->QueuePendingRequest(*call.m_Submit, task, call.m_RequestFlags);
				}

				void	KickInline(const SKickCall &call, const CEventRecord &record, const SKickStreams &streams,
								   const SEventKickPayloads &basePayloads, const CParticleRandomContext *random)
				{
					const u32	n = record.Count();
					const u32	*indices = record.ParticleIndices();
					const float	*times = record.Times();
					const u32	seed = call.m_Medium->Descriptor()->m_Declaration.m_RandomSeedModifier + kSeedOffset;
					const CParticleEvaluationContext	&ctx = *call.m_Context;

					u32		effectIDs[kChunk];
					u64		selfIDs[kChunk];
					u32		randoms[kChunk];
					for (u32 i = 0; i < kChunk; ++i)
						effectIDs[i] = 0xFFFFFFFFu;

					for (u32 remaining = n; remaining != 0; )
					{
						const u32	c = remaining < kChunk ? remaining : kChunk;
						const u32	s = n - remaining;
						remaining -= c;

						// A chunk no target has room for is not copied (but for the
						// listeners: its times, instances and payloads); its particles'
						// random states still move on by its events.
						const EChunk	use = call.m_LoopKicks->Take(c);
						const bool		kicked = use == EChunk::Kick;
						TStridedMemoryView<const u64>	selfView;
						TStridedMemoryView<const u32>	effectView;
						if (kicked && !streams.m_SelfIDs.Empty())
						{
							for (u32 e = 0; e < c; ++e)
								selfIDs[e] = LaneOr0(streams.m_SelfIDs, indices[s + e]);
							selfView = TStridedMemoryView<const u64>(selfIDs, c);
						}
						if (use != EChunk::Drop && !streams.m_EffectIDs.Empty())
						{
							for (u32 e = 0; e < c; ++e)
								effectIDs[e] = LaneOr0(streams.m_EffectIDs, indices[s + e]);
							effectView = TStridedMemoryView<const u32>(effectIDs, c);
						}
						if (!streams.m_RandStates.Empty())
						{
							// Events of one particle are consecutive: each gets the next state.
							const TStridedMemoryView<u32>	&states = streams.m_RandStates;
							for (u32 e = 0; e < c; ++e)
							{
								const u32	p = indices[s + e];
								if (states.Stride() == 0 || states.Count() == 1)
									randoms[e] = states[0] = StepRandom(states[0]);
								else
									randoms[e] = p < states.Count() ? (states[p] = StepRandom(states[p])) : 0u;
							}
						}
						else
						{
							for (u32 e = 0; e < c; ++e)
								randoms[e] = 0;
							if (random != nullptr)
								random->FillRandomU32(1, TMemoryView<u32>(randoms, c), 0, c);
						}
						for (u32 e = 0; e < c; ++e)
							randoms[e] += seed;

						if (use == EChunk::Drop)
							continue;
						CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
						if (task == nullptr)
						{
							if (kicked)
								DropChunk(call, c);
							continue;
						}
						SEventKickPayloads	payloads = basePayloads;
						payloads.m_FirstEvent = s;
						payloads.m_EventCount = c;
						if (task->Setup(ctx.m_SceneContext.m_Scene, call.m_Medium, ctx.m_Job, call.m_EventIndex, ctx.m_SimArgs,
										TStridedMemoryView<const float>(times + s, c), effectView, selfView,
										kicked ? TStridedMemoryView<const u32>(randoms, c) : TStridedMemoryView<const u32>(), payloads, SetupFlags(ctx, use)))
							SendTask(call, task.Get(), use, c);
						else if (kicked)
							DropChunk(call, c);
					}
				}

				void	KickDeferred(const SKickCall &call, const CEventRecord &record, const SKickStreams &streams, const SEventKickPayloads &payloads)
				{
					const u32	n = record.Count();
					const u32	*counts = record.EmittedCounts();
					const CParticleEvaluationContext	&ctx = *call.m_Context;
					const TStridedMemoryView<u32>	&states = streams.m_RandStates;
					// The page's last particle: by the "_DRandCtx" stream, else by the
					// record, which holds one entry per particle of the batch.
					const u32	particleCount = !states.Empty() && states.Count() <= n ? states.Count() : n;
					const u32	single = ctx.m_PageView != nullptr && ctx.m_PageView->m_Count == 1;
					const TStridedMemoryView<const u64>	selfView = (streams.m_SelfIDs.Stride() == 8 || single) ? streams.m_SelfIDs : TStridedMemoryView<const u64>();
					const TStridedMemoryView<const u32>	effectView = (streams.m_EffectIDs.Stride() == 4 || single) ? streams.m_EffectIDs : TStridedMemoryView<const u32>();
					const TStridedMemoryView<const u32>	randView(states.Data(), states.Count(), states.Stride());

					u32	particle = 0;
					u32	offset = 0;
					for (u32 remaining = record.Header().m_TotalEvents; remaining != 0; )
					{
						if (ctx.m_CancelFlag != nullptr && ctx.m_CancelFlag->IsSet(true))
							break;
						const u32	c = remaining < kChunk ? remaining : kChunk;
						while (particle < n && counts[particle] <= offset)
						{
							++particle;
							offset = 0;
						}
						if (particle >= n)
							break;		// the counts hold fewer events than the total
						const u32	first = particle;
						const u32	firstOffset = offset;

						// Walk the chunk's events over the particles (this also gives each
						// particle's share for the random states).
						u32	last = first;
						u32	need = c;
						u32	p = first;
						u32	off = firstOffset;
						while (need != 0 && p < n)
						{
							const u32	avail = counts[p] > off ? counts[p] - off : 0;
							const u32	take = avail < need ? avail : need;
							need -= take;
							if (need == 0)
							{
								last = p;
								off += take;
								break;
							}
							++p;
							off = 0;
						}
						if (need != 0)
							break;
						particle = last;
						offset = off;
						remaining -= c;
						const u32	taskLast = remaining != 0 ? last : (particleCount != 0 ? particleCount - 1 : 0);

						// A chunk told to the listeners only needs no parent or random
						// state: they hear neither.
						const EChunk	use = call.m_LoopKicks->Take(c);
						const bool		kicked = use == EChunk::Kick;
						CParticleTask_KickEvent::PTask	task = use != EChunk::Drop ? CParticleTask_KickEvent::Pool().Take() : nullptr;
						if (task != nullptr &&
							task->SetupWithPayloads(ctx.m_SceneContext.m_Scene, call.m_Medium, ctx.m_Job, call.m_EventIndex, ctx.m_SimArgs,
													c, first, taskLast < n ? taskLast : n - 1, firstOffset,
													record.Carries(), record.Amounts(), record.Spacings(), record.StartTimes(), record.EndTimes(),
													effectView, kicked ? selfView : TStridedMemoryView<const u64>(),
													kicked ? randView : TStridedMemoryView<const u32>(), payloads, SetupFlags(ctx, use)))
							SendTask(call, task.Get(), use, c);
						else if (kicked)
							DropChunk(call, c);

						// The particles' states move on by their events of this chunk,
						// whether or not a task took them.
						if (!states.Empty())
						{
							u32	left = c;
							for (u32 q = first; left != 0 && q < n; ++q)
							{
								const u32	from = q == first ? firstOffset : 0;
								const u32	avail = counts[q] > from ? counts[q] - from : 0;
								const u32	k = avail < left ? avail : left;
								left -= k;
								if (k != 0 && (q < states.Count() || states.Count() == 1))
									AdvanceRandom(states.Count() == 1 ? states[0] : states[q], k);
							}
						}
					}
				}
			}

			u32		_EventTargetRequestFlags(const CParticleDescriptor *descriptor, u32 eventIndex)
			{
				TRefPtr<CEventConnectionMap>	map;
				const CEventConnectionMap::SEventSlot	*slot = EventSlot(descriptor, eventIndex, map);
				if (slot == nullptr)
					return 0;
				u32	flags = 0;
				for (u32 target : slot->m_LayerTargets)
				{
					if (target >= map->m_LayerSlots.Count())
						continue;
					const CParticleDescriptor	*targetDesc = map->m_LayerSlots[target].m_Descriptor.Get();
					if (targetDesc == nullptr)
						continue;
					for (const CParticleDescriptor::SUpdateRequest &request : targetDesc->m_UpdateRequests)
						flags |= request.m_Flags;
				}
				return flags;
			}

			void	_FnKickEventMember(CGuid eventIndex, const TStridedMemoryView<const s32> &bakedHandle,
									   const CParticleRandomContext *random, CParticleEvaluationContext *context)
			{
				QW_PROFILE_SCOPE("_FnKickEventMember");
				if (context == nullptr || bakedHandle.Data() == nullptr)
					return;
				const s32	h = bakedHandle[0];
				if (h == kNoBakedPayload)
					return;
				CParticleMedium				*medium = context->m_Medium;
				CParticleMediumCollection	*collection = medium != nullptr ? medium->Collection() : nullptr;
				const CParticleDescriptor	*descriptor = medium != nullptr ? medium->Descriptor() : nullptr;
				if (collection == nullptr || descriptor == nullptr || eventIndex.Value() >= descriptor->m_Declaration.m_Events.Count() ||
					collection->Scene() == nullptr || context->m_ThreadContext == nullptr || context->m_ThreadContext->m_Pool == nullptr ||
					context->m_Job == nullptr)
					return;

				TMemoryView<u8>	baked;
				if (!context->FindBoundTempBuffer(Internal::EventBakedCacheKey(), baked, u32(h)) || baked.Count() < sizeof(SEventBakedHeader))
					return;
				const SEventBakedHeader	&bakedHeader = *reinterpret_cast<const SEventBakedHeader*>(baked.Data());
				if (bakedHeader.m_RecordCount == 0)
					return;
				u8	*recordData = Internal::FindEventRecord(context, bakedHeader.m_EventSlot);
				if (recordData == nullptr)
				{
					Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
					return;
				}
				const CEventRecord	record(recordData);
				const SKickStreams	streams = LookUpStreams(context->m_PageView);

				// Only the entries the table's buffer holds are passed on.
				const u64	fit = (baked.Count() - sizeof(SEventBakedHeader)) / sizeof(SEventBakedEntry);
				SEventKickPayloads	payloads;
				payloads.m_Event = &descriptor->m_Declaration.m_Events[eventIndex.Value()];
				payloads.m_Entries = reinterpret_cast<const SEventBakedEntry*>(baked.Data() + sizeof(SEventBakedHeader));
				payloads.m_EntryCount = u32(bakedHeader.m_SlotCount < fit ? bakedHeader.m_SlotCount : fit);
				payloads.m_FirstEvent = 0;
				payloads.m_EventCount = record.Count();

				CUpdateLauncherJobSink	submit(Threads::PAbstractPool(context->m_ThreadContext->m_Pool), 0, context->m_ThreadContext);
				CLoopKicks			loopKicks(collection, medium, descriptor, eventIndex.Value(), context->m_SimArgs.m_UpdateCount);
				const SKickCall		call = { context, medium, collection, eventIndex.Value(), _EventTargetRequestFlags(descriptor, eventIndex.Value()), &submit, &loopKicks };
				if (record.Deferred())
					KickDeferred(call, record, streams, payloads);
				else
					KickInline(call, record, streams, payloads, random);
				submit.Flush();
			}
		}
	}
}
