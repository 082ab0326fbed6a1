// The kick task's launch: inline chunks lose the events of killed instances,
// deferred chunks are expanded into single events with their payloads, and
// the events become particles in every layer the event feeds.
#include "ps_updater_cpu_kick_event.h"
#include "updater_cpu_internal.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_effect_instance_data.h"
#include "ps_stats.h"
#include "ps_storage.h"

#include "eu_particle_random.h"
#include "kr_log.h"
#include "kr_perf_monitor.h"
#include "kr_profiler_scope.h"

#include <cmath>
#include <cstring>
#include <new>

namespace Flarewisp
{
	using namespace UpdaterCPU;

	namespace
	{
		constexpr u64	kAlign = 64;
		constexpr u32	kCounterMode = 3;
		constexpr u32	kQuaternionType = 36;

		inline u64	AlignUp(u64 x) { return (x + kAlign - 1) & ~(kAlign - 1); }

		template<typename T>
		T	*Carve(u8 *&cursor, u64 count)
		{
			T	*p = reinterpret_cast<T*>(cursor);
			cursor += AlignUp(count * sizeof(T));
			return p;
		}

		bool	Killed(const u8 *states, u32 capacity, CEffectID id)
		{
			return states != nullptr && IsValidEffectID(id) && id < capacity && (states[id] & StateDataBit_KillSwitch) != 0;
		}

		// The connection of event `eventIndex` of `medium`'s layer in its
		// effect's map (held by `map`), or null.
		const CEventConnectionMap::SEventSlot	*EventSlot(const CParticleMedium &medium, u32 eventIndex, TRefPtr<CEventConnectionMap> &map)
		{
			const CParticleDescriptor	*desc = medium.Descriptor();
			if (desc == nullptr || eventIndex >= desc->m_Declaration.m_Events.Count() || desc->m_Effect == nullptr)
				return nullptr;
			map = desc->m_Effect->ConnectionMap();
			return map != nullptr ? map->EventSlotOfLayer(desc, eventIndex) : nullptr;
		}

		bool	IsBool(u32 type) { return type >= 1 && type <= 4; }
		bool	IsInt(u32 type) { return type >= 25 && type <= 28; }
		bool	IsFloat(u32 type) { return type >= 31 && type <= 34; }

		// One payload value of event fraction t from rows a..d of a particle.
		void	Interpolate(u32 type, u32 keys, u32 valueSize, const u8 *a, const u8 *b, const u8 *c, const u8 *d, float t, u8 *out)
		{
			const u32	n = valueSize / 4;
			if (keys == 0 || IsBool(type) || n == 0 || (!IsFloat(type) && !IsInt(type) && type != kQuaternionType))
			{
				memcpy(out, a, valueSize);
				return;
			}
			float	s[4], e[4], r[4];
			for (u32 k = 0; k < n && k < 4; ++k)
			{
				if (IsInt(type))
				{
					s32	si, ei;
					memcpy(&si, a + 4 * k, 4);
					memcpy(&ei, b + 4 * k, 4);
					s[k] = float(si);
					e[k] = float(ei);
				}
				else
				{
					memcpy(&s[k], a + 4 * k, 4);
					memcpy(&e[k], b + 4 * k, 4);
				}
			}
			const u32	m = n < 4 ? n : 4;
			if (type == kQuaternionType)
			{
				// The shorter arc: a start on the other hemisphere is flipped.
				float	dot = 0.0f;
				for (u32 k = 0; k < m; ++k)
					dot += s[k] * e[k];
				if (dot < 0.0f)
					for (u32 k = 0; k < m; ++k)
						s[k] = -s[k];
			}
			for (u32 k = 0; k < m; ++k)
				r[k] = s[k] + t * (e[k] - s[k]);
			if (keys == 3 && IsFloat(type) && c != nullptr && d != nullptr)
			{
				const float	t2 = t * t;
				const float	t3 = t2 * t;
				for (u32 k = 0; k < m; ++k)
				{
					float	ta, tb;
					memcpy(&ta, c + 4 * k, 4);
					memcpy(&tb, d + 4 * k, 4);
					r[k] = r[k] + (t3 - 2.0f * t2 + t) * ta + (t3 - t2) * tb;
				}
			}
			if (type == kQuaternionType)
			{
				float	len2 = 0.0f;
				for (u32 k = 0; k < m; ++k)
					len2 += r[k] * r[k];
				if (len2 > 0.0f)
				{
					const float	inv = 1.0f / std::sqrt(len2);
					for (u32 k = 0; k < m; ++k)
						r[k] *= inv;
				}
			}
			for (u32 k = 0; k < m; ++k)
			{
				if (IsInt(type))
				{
					const s32	v = s32(r[k]);
					memcpy(out + 4 * k, &v, 4);
				}
				else
					memcpy(out + 4 * k, &r[k], 4);
			}
		}
	}

	// The events of one launch, ready for the generator.
	struct CParticleTask_KickEvent::SBatch
	{
		u32			m_Count = 0;
		const float	*m_TimeLeft = nullptr;
		const u32	*m_EffectIDs = nullptr;
		const u64	*m_ParentIDs = nullptr;		// optional
		const u32	*m_Seeds = nullptr;			// optional
		TMemoryView<const SEventPayloadView::SElement>	m_Elements;
		TMemoryView<const SEventPayloadView::SStream>	m_Streams;
	};

	u8	*CParticleTask_KickEvent::_LaunchBlock(u64 size)
	{
		return _Grow(m_LaunchData, m_LaunchDataSize, size, size + size / 2) ? m_LaunchData : nullptr;
	}

	// Removes, from every copied array, the runs of events whose instance has
	// its kill switch set; the events left.
	u32	CParticleTask_KickEvent::_DropKilledRuns()
	{
		CParticleMediumCollection	*collection = m_Medium->Collection();
		const u32	n = m_EventCount;
		if (m_EffectIDCount != n || collection == nullptr || !collection->HasKillRequests())
			return n;
		const CEffectInstanceData	&data = collection->EffectData();
		const u32	capacity = data.Capacity();
		const u8	*states = capacity != 0 ? data.States() : nullptr;
		float	*times = reinterpret_cast<float*>(m_Block + m_TimesOffset);
		u32		*ids = reinterpret_cast<u32*>(m_Block + m_EffectIDsOffset);
		u64		*selfs = reinterpret_cast<u64*>(m_Block + m_SelfIDsOffset);
		u32		*seeds = reinterpret_cast<u32*>(m_Block + m_RandomsOffset);
		SPayloadCopy	*payloads = reinterpret_cast<SPayloadCopy*>(m_Block + m_PayloadsOffset);
		u32	kept = 0;
		for (u32 i = 0; i < n; )
		{
			u32	end = i + 1;
			while (end < n && ids[end] == ids[i])
				++end;
			if (!Killed(states, capacity, ids[i]))
			{
				const u32	c = end - i;
				if (kept != i)
				{
					memmove(times + kept, times + i, c * 4u);
					memmove(ids + kept, ids + i, c * 4u);
					if (m_SelfIDCount == n)
						memmove(selfs + kept, selfs + i, c * 8u);
					if (m_RandomCount == n)
						memmove(seeds + kept, seeds + i, c * 4u);
					for (u32 f = 0; f < m_PayloadCount; ++f)
					{
						const SPayloadCopy	&p = payloads[f];
						if (p.m_Data != nullptr && p.m_ValueSize != 0)
						{
							u8	*d = const_cast<u8*>(p.m_Data);
							memmove(d + u64(kept) * p.m_ValueSize, d + u64(i) * p.m_ValueSize, u64(c) * p.m_ValueSize);
						}
					}
				}
				kept += c;
			}
			i = end;
		}
		return kept;
	}

	// Turns the chunk's particles into single events in the launch block.
	bool	CParticleTask_KickEvent::_Expand(SBatch &batch, u8 *&cursor)
	{
		QW_PROFILE_SCOPE("Expansion");
		const u32	budget = m_EventCount;
		const u32	particles = m_LastParticle - m_FirstParticle + 1;
		u32		*source = Carve<u32>(cursor, budget);
		float	*fraction = Carve<float>(cursor, budget);
		float	*value = Carve<float>(cursor, budget);
		u32		*ids = Carve<u32>(cursor, budget);
		u64		*parents = Carve<u64>(cursor, budget);
		u32		*seeds = Carve<u32>(cursor, budget);
		const float	*phase = Carries().Data();
		const float	*elapsed = Amounts().Data();
		const float	*period = Spacings().Data();
		const float	*start = StartTimes().Data();
		const float	*end = EndTimes().Data();
		const u32	*effectIDs = m_EffectIDCount != 0 ? reinterpret_cast<const u32*>(m_Block + m_EffectIDsOffset) : nullptr;
		const u64	*selfIDs = m_SelfIDCount != 0 ? reinterpret_cast<const u64*>(m_Block + m_SelfIDsOffset) : nullptr;
		const u32	*states = m_RandomCount != 0 ? reinterpret_cast<const u32*>(m_Block + m_RandomsOffset) : nullptr;
		CParticleMediumCollection	*collection = m_Medium->Collection();
		const bool	kills = collection != nullptr && collection->HasKillRequests();
		const u32	capacity = kills ? collection->EffectData().Capacity() : 0;
		const u8	*killStates = capacity != 0 ? collection->EffectData().States() : nullptr;
		const float	maxEvents = CParticlesInternals::MaxEventsPerParticle();
		bool		logged = false;

		u32	limit = budget;
		u32	produced = 0;
		u32	w = m_OffsetInFirst;
		u32	lastLeft = 0;		// the last producing particle's events left to later chunks
		for (u32 i = 0; i < particles && produced < limit; ++i, w = 0)
		{
			const float	p = period[i];
			if (!(p > 1e-12f))
				continue;
			const float	e = elapsed[i] / p;
			const float	o = phase[i] + e;
			if (!(o > 1e-10f))
				continue;
			if (!(o < maxEvents))
			{
				if (!logged)
					CLog::Log(LogLevel_Error, Particles::LogClass(), "Number of events for a specific particle overflowed max SDK limit, configured to %.3e", double(maxEvents));
				logged = true;
				continue;
			}
			const u32	due = u32(std::floor(o > 0.0f ? o : 0.0f));
			const float	m = e > 1e-8f ? 1.0f / e : 0.0f;
			const u32	avail = due > w ? due - w : 0;
			const u32	b = avail < limit - produced ? avail : limit - produced;
			const u32	id = effectIDs != nullptr ? effectIDs[i < m_EffectIDCount ? i : 0] : 0xFFFFFFFFu;
			if (Killed(killStates, capacity, id))
			{
				// A killed instance's events are not produced, and not waited for.
				limit -= b;
				continue;
			}
			u32	state = states != nullptr ? states[i < m_RandomCount ? i : 0] : 0;
			for (u32 k = 1; k <= b; ++k)
			{
				const u32	j = produced + k - 1;
				float		s = (float(w + k) - phase[i]) * m;
				s = s < 1.0f ? s : 1.0f;
				fraction[j] = s;
				value[j] = start[i] + s * (end[i] - start[i]);
				source[j] = i;
				ids[j] = id;
				parents[j] = selfIDs != nullptr ? selfIDs[i < m_SelfIDCount ? i : 0] : 0;
				if (states != nullptr)
				{
					state = state * 855957u + 13737667u;
					seeds[j] = state;
				}
			}
			produced += b;
			lastLeft = avail - b;
		}
		if (produced == 0)
			return false;
		if (states == nullptr && m_RandomCount == 0)
		{
			for (u32 j = 0; j < produced; ++j)
				seeds[j] = 0;
		}
		batch.m_Count = produced;
		batch.m_TimeLeft = value;
		batch.m_EffectIDs = ids;
		batch.m_ParentIDs = selfIDs != nullptr ? parents : nullptr;
		batch.m_Seeds = seeds;

		// Payloads, gathered per event from its source particle.
		QW_PROFILE_SCOPE("Payload Generation");
		const CParticleDescriptor	*desc = m_Medium->Descriptor();
		const TArray<SParticleDeclaration::SEvent>	&events = desc->m_Declaration.m_Events;
		const SParticleDeclaration::SEvent	*event = m_EventIndex < events.Count() ? &events[m_EventIndex] : nullptr;
		if (event == nullptr || event->m_Payloads.Count() != m_PayloadCount || m_PayloadCount == 0)
			return true;
		const SPayloadCopy	*copies = reinterpret_cast<const SPayloadCopy*>(m_Block + m_PayloadsOffset);
		SEventPayloadView::SStream	*streams = const_cast<SEventPayloadView::SStream*>(batch.m_Streams.Data());
		for (u32 f = 0; f < m_PayloadCount; ++f)
		{
			const SPayloadCopy	&c = copies[f];
			const u32	type = event->m_Payloads[f].m_Type;
			streams[f] = SEventPayloadView::SStream();
			if (c.m_Data == nullptr)
				continue;
			if (c.m_ValueSize == 0)
			{
				u8	*dst = Carve<u8>(cursor, 16);
				memcpy(dst, c.m_Data, 16);
				streams[f].m_Data = dst;
				continue;
			}
			const u32	vs = c.m_ValueSize;
			const u32	keys = c.m_Mode & 0xFFu;
			const bool	counter = IsInt(type) && ((c.m_Mode >> 8) & 0xFFu) == kCounterMode;
			u8	*dst = Carve<u8>(cursor, u64(produced) * vs);
			auto	row = [&](u32 r, u32 p) -> const u8* { return r < c.m_ArrayCount ? c.m_Data + u64(r) * c.m_ArrayStride + u64(p) * vs : nullptr; };
			for (u32 j = 0; j < produced; ++j)
			{
				const u32	p = source[j];
				const u8	*a = row(0, p);
				const u8	*b = row(1, p);
				Interpolate(type, b != nullptr ? keys : 0, vs, a, b, row(2, p), row(3, p), fraction[j], dst + u64(j) * vs);
			}
			if (counter)
			{
				// Within a particle's run, event j counts down to the run's end;
				// the batch's last run also counts the events left to later chunks.
				for (u32 j = 0; j < produced; )
				{
					u32	r = j + 1;
					while (r < produced && source[r] == source[j])
						++r;
					const u32	extra = r == produced ? lastLeft : 0;
					for (u32 q = j; q < r; ++q)
					{
						s32	v;
						memcpy(&v, row(0, source[q]), 4);
						v -= s32(r - q + extra);
						memcpy(dst + u64(q) * vs, &v, 4);
					}
					j = r;
				}
			}
			streams[f].m_Data = dst;
			streams[f].m_Stride = vs;
		}
		return true;
	}

	void	CParticleTask_KickEvent::_VirtualLaunch(Threads::SThreadContext &context)
	{
		QW_PROFILE_SCOPE("_VirtualLaunch");
		CMediumStatsTimer	task;
		_Kick(context);
		// The whole task in its medium's task entry, as every update task's.
		if (CMediumTimingStats *stats = m_Medium != nullptr ? m_Medium->Stats() : nullptr)
			task.Stop(stats->ThreadLocalStatsForWriting(), Timing_Task, 0.0f);
		// The medium goes before the jobs waiting for this task are released:
		// the update can end as soon as they have run, and its host may then
		// tear the scene down while the worker still holds this task. Held
		// until the task's last release, the medium's last reference could go
		// on that worker, destroying it alongside the host's teardown.
		m_Medium = nullptr;
	}

	void	CParticleTask_KickEvent::TellListeners(Threads::SThreadContext &context)
	{
		QW_PROFILE_SCOPE("TellListeners");
		if ((m_Flag & Flag_ListenersOnly) != 0)
			_Kick(context);
	}

	void	CParticleTask_KickEvent::_Kick(Threads::SThreadContext &context)
	{
		CParticleMediumCollection	*collection = m_Medium != nullptr ? m_Medium->Collection() : nullptr;
		const CParticleDescriptor	*desc = m_Medium != nullptr ? m_Medium->Descriptor() : nullptr;
		if (m_EventCount == 0 || collection == nullptr || desc == nullptr)
			return;
		if (collection->DebugCancelFlag().IsSet(true))
			return;
		const CParticleRandomContext	random(context.GeneratorsValid() ? &context.Generators() : nullptr, nullptr, 0);
		const bool	listenersOnly = (m_Flag & Flag_ListenersOnly) != 0;

		// The launch block: the payload view's records, then (deferred) the
		// per-event arrays and gathered payloads, or (inline) the effect IDs
		// of a chunk that had none.
		const u32	fields = m_PayloadCount;
		u64	size = AlignUp(u64(fields) * sizeof(SEventPayloadView::SElement)) + AlignUp(u64(fields) * sizeof(SEventPayloadView::SStream)) + AlignUp(u64(kMaxEvents) * 4);
		if (m_Deferred)
		{
			size += 5 * AlignUp(u64(kMaxEvents) * 4) + AlignUp(u64(kMaxEvents) * 8);
			const SPayloadCopy	*copies = reinterpret_cast<const SPayloadCopy*>(m_Block + m_PayloadsOffset);
			for (u32 f = 0; f < fields; ++f)
				size += AlignUp(copies[f].m_ValueSize == 0 ? 16 : u64(kMaxEvents) * copies[f].m_ValueSize);
		}
		u8	*cursor = _LaunchBlock(size);
		if (cursor == nullptr)
		{
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Event generator : failed allocating particles");
			// A chunk the listeners alone hear spawns nothing, and loses none
			// of the effect's particles: it counts nothing, as at its kick.
			if (!listenersOnly)
				collection->_AddStatsCounter(Counter_ShortOfMemory, s32(m_EventCount));
			return;
		}
		SBatch	batch;
		const TArray<SParticleDeclaration::SEvent>	&events = desc->m_Declaration.m_Events;
		const SParticleDeclaration::SEvent	*event = m_EventIndex < events.Count() ? &events[m_EventIndex] : nullptr;
		SEventPayloadView::SElement	*elements = Carve<SEventPayloadView::SElement>(cursor, fields);
		SEventPayloadView::SStream	*streams = Carve<SEventPayloadView::SStream>(cursor, fields);
		const u32	namedFields = event != nullptr && event->m_Payloads.Count() == fields ? fields : 0;
		for (u32 f = 0; f < fields; ++f)
		{
			new (&elements[f]) SEventPayloadView::SElement();
			if (f < namedFields)
			{
				elements[f].m_NameId = event->m_Payloads[f].m_NameId;
				elements[f].m_Type = event->m_Payloads[f].m_Type;
				elements[f].m_Kind = event->m_Payloads[f].m_Kind;
			}
		}
		batch.m_Elements = TMemoryView<const SEventPayloadView::SElement>(elements, namedFields);
		batch.m_Streams = TMemoryView<const SEventPayloadView::SStream>(streams, namedFields);
		u32	*noIDs = Carve<u32>(cursor, kMaxEvents);

		if (!m_Deferred)
		{
			const u32	n = _DropKilledRuns();
			if (n == 0)
				return;
			batch.m_Count = n;
			batch.m_TimeLeft = reinterpret_cast<const float*>(m_Block + m_TimesOffset);
			if (m_EffectIDCount != 0)
				batch.m_EffectIDs = reinterpret_cast<const u32*>(m_Block + m_EffectIDsOffset);
			else
			{
				for (u32 i = 0; i < n; ++i)
					noIDs[i] = 0xFFFFFFFFu;
				batch.m_EffectIDs = noIDs;
			}
			batch.m_ParentIDs = m_SelfIDCount != 0 ? reinterpret_cast<const u64*>(m_Block + m_SelfIDsOffset) : nullptr;
			batch.m_Seeds = m_RandomCount != 0 ? reinterpret_cast<const u32*>(m_Block + m_RandomsOffset) : nullptr;
			const SPayloadCopy	*copies = reinterpret_cast<const SPayloadCopy*>(m_Block + m_PayloadsOffset);
			for (u32 f = 0; f < namedFields; ++f)
			{
				streams[f].m_Data = copies[f].m_Data;
				streams[f].m_Stride = copies[f].m_ValueSize;
			}
		}
		else
		{
			if (!_Expand(batch, cursor))
				return;
			// Seeds of generated events take the layer's seed offset here; inline
			// ones took it when they were kicked. The listeners get none: their
			// chunks draw nothing from the thread's generator.
			u32	*seeds = const_cast<u32*>(batch.m_Seeds);
			if (m_RandomCount == 0 && !listenersOnly)
				random.FillRandomU32(1, TMemoryView<u32>(seeds, batch.m_Count), 0, batch.m_Count);
			const u32	offset = desc->m_Declaration.m_RandomSeedModifier + 111u;
			for (u32 j = 0; j < batch.m_Count; ++j)
				seeds[j] += offset;
		}

		_Generate(context, random, batch);

		if (listenersOnly)
			return;
		if (CMediumTimingStats *stats = m_Medium->Stats())
		{
			if (SEvolveStatsReport *report = stats->ThreadLocalStatsForWriting())
			{
				const u32	index = m_EventIndex;
				if (index >= report->m_EventCount)
					report->ResizeEvents(index + 1 + index / 2 + 8);
				if (index < report->m_EventCount)
					report->m_EventCounts[index] += batch.m_Count;
			}
		}
	}

	void	CParticleTask_KickEvent::_ReserveSelfIDs()
	{
		// Every target's particles get self IDs of their own, the events the
		// launch may drop included; a chunk that spawns nothing takes none, so
		// that the particles kicked after it are numbered as without listeners.
		m_FirstSpawnIndex = 0;
		if ((m_Flag & Flag_ListenersOnly) != 0)
			return;
		TRefPtr<CEventConnectionMap>	map;
		const CEventConnectionMap::SEventSlot	*slot = m_Medium != nullptr ? EventSlot(*m_Medium, m_EventIndex, map) : nullptr;
		const u32	targets = slot != nullptr && slot->m_LayerTargets.Count() != 0 ? slot->m_LayerTargets.Count() : 1;
		m_FirstSpawnIndex = m_Medium != nullptr ? m_Medium->ReserveSpawnCounter(targets * m_EventCount) : 0;
	}

	void	CParticleTask_KickEvent::_Generate(Threads::SThreadContext &context, const CParticleRandomContext &random, const SBatch &batch)
	{
		CParticleMediumCollection	*collection = m_Medium->Collection();
		TRefPtr<CEventConnectionMap>	map;
		const CEventConnectionMap::SEventSlot	*found = EventSlot(*m_Medium, m_EventIndex, map);
		if (found == nullptr)
			return;
		const CEventConnectionMap::SEventSlot	&slot = *found;
		const CParticleDescriptor	*desc = m_Medium->Descriptor();
		const CParticleEffect	*effect = desc->m_Effect;
		const u32	n = batch.m_Count;

		// The target medium of a layer slot, held for the spawn; null when the
		// effect's installation does not match the map.
		auto	targetMedium = [&](u32 target) -> TRefPtr<CParticleMedium>
		{
			TRefPtr<CParticleMedium>	medium;
			collection->LockEffectRegistryRead();
			const SEffectRegistryEntry	*entry = collection->_FindEffectRegistryEntryLocked(effect);
			if (entry != nullptr && entry->m_MediumCount == map->m_LayerSlots.Count())
				medium = entry->Medium(target);
			collection->UnlockEffectRegistryRead();
			return medium;
		};
		{
			collection->LockEffectRegistryRead();
			const SEffectRegistryEntry	*entry = collection->_FindEffectRegistryEntryLocked(effect);
			const bool	matches = entry != nullptr && entry->m_MediumCount == map->m_LayerSlots.Count();
			collection->UnlockEffectRegistryRead();
			if (!matches)
				return;
		}

		float	uniform = 1.0f;
		float	scaleArray[kMaxEvents];
		const TStridedMemoryView<const CEffectID>	ids(batch.m_EffectIDs, n);
		const TStridedMemoryView<const float>	scales = m_Medium->Updater() != nullptr ?
			TimeScales(m_Medium->Updater(), ids, scaleArray, n, uniform) : TStridedMemoryView<const float>(&uniform, n, 0);
		const SFlagRef	cancel = collection->DebugCancelFlag();
		CParticleEvaluationContext	*ctx = ThreadEvalContext();
		const u32	high = m_Medium->IndexInCollection() != kInvalidIndex ? m_Medium->IndexInCollection() : 0;

		// A chunk told to the listeners only spawns nothing.
		const u32	spawned = (m_Flag & Flag_ListenersOnly) == 0 ? slot.m_LayerTargets.Count() : 0u;
		u32	served = 0;
		for (u32 t = 0; t < spawned && ctx != nullptr; ++t)
		{
			const TRefPtr<CParticleMedium>	target = targetMedium(slot.m_LayerTargets[t]);
			CParticleStorage	*storage = target != nullptr ? target->Storage() : nullptr;
			CParticleUpdater	*updater = target != nullptr ? target->Updater() : nullptr;
			if (storage == nullptr || updater == nullptr || target->Descriptor() == nullptr)
				continue;
			// A layer that its own events lead back to takes a bounded number
			// of particles from them in one update; the others take them all.
			const u32	wanted = target->TakeEventSpawns(m_SimArgs.m_UpdateCount, n);
			if (wanted < n)
				target->WarnLoopSpawnsDropped();
			collection->_AddStatsCounter(Counter_Spawned, s32(wanted));
			// The target's spawning entry gets the time and the particles of
			// this spawn, as its own spawn step's does; its stage programs',
			// the time of the spawn scripts run over them.
			CMediumTimingStats	*targetStats = target->Stats();
			SEvolveStatsReport	*report = targetStats != nullptr ? targetStats->ThreadLocalStatsForWriting() : nullptr;
			CMediumStatsTimer	timer;
			u32	placed = 0;
			while (placed < wanted)
			{
				const u32	selfIDBase = m_FirstSpawnIndex + served + placed;
				const SParticleRange	range = storage->AllocateNewParticles(wanted - placed, 64, CParticleStorage::SpawnOrder(high, selfIDBase));
				if (range.m_Count == 0)
				{
					storage->ReleaseNewParticles();
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Event generator : failed allocating particles");
					collection->_AddStatsCounter(Counter_ShortOfMemory, s32(wanted - placed));
					break;
				}
				target->Activate();
				const u32	m = range.m_Count < wanted - placed ? range.m_Count : wanted - placed;
				const CParticlePageView	view = range.View();
				const TStridedMemoryView<const float>	times(batch.m_TimeLeft + placed, m);
				const TStridedMemoryView<const float>	rangeScales = scales.Stride() == 0 ? TStridedMemoryView<const float>(scales.Data(), m, 0) :
																	   TStridedMemoryView<const float>(scales.Data() + placed, m);
				ctx->SetupEvCtx(&context, target.Get(), m_ParentJob, TStridedMemoryView<const u32>(batch.m_EffectIDs + placed, m), &view,
								CParticleUpdater_CPU::Location_Spawn, times, times, rangeScales, m_SimArgs, false);
				ctx->m_CancelFlag = &cancel;
				SSpawnerFields	fields;
				fields.m_EffectIDs = batch.m_EffectIDs + placed;
				fields.m_Count = m;
				fields.m_SelfIDBase = selfIDBase;
				fields.m_SelfIDHigh = high;
				if (batch.m_ParentIDs != nullptr)
					fields.m_ParentIDs = TStridedMemoryView<const CUint2>(reinterpret_cast<const CUint2*>(batch.m_ParentIDs + placed), m, 8);
				if (batch.m_Seeds != nullptr)
					fields.m_Seeds = TStridedMemoryView<const u32>(batch.m_Seeds + placed, m);
				fields.m_TimeWindows = times;
				fields.m_SecondCount = m;
				SEventPayloadView	payload;
				payload.m_Elements = batch.m_Elements;
				payload.m_Streams = batch.m_Streams;
				payload.m_FirstElement = placed;
				payload.m_ElementCount = m;
				ctx->m_SpawnerFields = &fields;
				ctx->m_EventPayloadView = &payload;
				// The spawn scripts it runs are the target's stage programs.
				CMediumStatsTimer	programs;
				updater->SetupStream(*ctx, random);
				programs.Stop(report, Timing_StageProgram, float(m));
				storage->ReleaseNewParticles();
				ctx->m_EventPayloadView = nullptr;
				ctx->ResetAndClear();
				placed += m;
			}
			timer.Stop(report, Timing_Spawn, float(placed));
			served += n;
		}

		for (u32 b = 0; b < slot.m_BroadTargets.Count(); ++b)
		{
			SEventPayloadView	payload;
			payload.m_Elements = batch.m_Elements;
			payload.m_Streams = batch.m_Streams;
			payload.m_ElementCount = n;
			effect->BroadcastEvent(m_Medium.Get(), desc, m_EventIndex, slot.m_BroadTargets[b], n, batch.m_TimeLeft, batch.m_EffectIDs, &m_SimArgs, &payload);
		}
	}
}
