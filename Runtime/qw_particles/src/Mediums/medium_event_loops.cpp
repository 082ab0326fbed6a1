// Event loops: the layers of an installed effect that their own particles'
// events lead back to, and the bounds an update keeps on what the events
// spawn into them and on the generations of newborns it evolves.
#include "ps_mediums.h"
#include "mediums_internal.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_particles.h"

#include "hbo_file.h"
#include "kr_log.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		const char	*EffectPath(const CParticleDescriptor *descriptor)
		{
			const CParticleEffect	*effect = descriptor != nullptr ? descriptor->m_Effect : nullptr;
			const CBaseObjectFile	*file = effect != nullptr ? effect->File() : nullptr;
			return file != nullptr && file->Path().Data() != nullptr ? file->Path().Data() : "<n/a>";
		}

		// "layer "name"", or "a layer" for one its node does not name.
		CString	LayerLabel(const CParticleDescriptor *descriptor)
		{
			if (descriptor == nullptr || descriptor->LayerName.Empty())
				return CString("a layer");
			return CString::Format("layer \"%s\"", descriptor->LayerName.Str());
		}
	}

	namespace MediumsInternal
	{
		void	MarkEventLoops(const CEventConnectionMap &map, CParticleMedium *const *mediums, u32 count)
		{
			// From each layer, a walk over the layers its events reach (each
			// once): the layer is on a loop when the walk comes back to it.
			const u32	n = map.m_LayerSlots.Count();
			TArray<u8>	seen;
			TArray<u32>	queue;
			if (n == 0)
				return;
			if (!seen.Resize(n) || !queue.Reserve(n))
			{
				// Out of memory: every layer is taken as on a loop, so that
				// whatever the wiring every update stays bounded.
				for (u32 i = 0; i < count; ++i)
					if (mediums[i] != nullptr)
						mediums[i]->_SetOnEventLoop();
				return;
			}
			const u32	events = map.m_EventSlots.Count();
			for (u32 start = 0; start < n && start < count; ++start)
			{
				memset(seen.Data(), 0, n);
				queue.Clear();
				queue.PushBack(start);
				bool	loops = false;
				for (u32 q = 0; q < queue.Count() && !loops; ++q)
				{
					for (const u32 e : map.m_LayerSlots[queue[q]].m_EventSlots)
					{
						if (e >= events)
							continue;
						for (const u32 target : map.m_EventSlots[e].m_LayerTargets)
						{
							if (target == start)
								loops = true;
							else if (target < n && seen[target] == 0)
							{
								seen[target] = 1;
								queue.PushBack(target);
							}
						}
					}
				}
				if (loops && mediums[start] != nullptr)
					mediums[start]->_SetOnEventLoop();
			}
		}
	}

	namespace
	{
		// Takes up to `count` of what is left of an update's budget held in
		// `word` (the update count in the high half, what it took in the low
		// one; another update's count starts it afresh): what it took.
		u32		TakeFromUpdateBudget(u64 &word, u32 updateCount, u32 count, u32 budget)
		{
			u64	current = __atomic_load_n(&word, __ATOMIC_ACQUIRE);
			for (;;)
			{
				const u32	taken = u32(current >> 32) == updateCount ? u32(current) : 0u;
				const u32	room = taken < budget ? budget - taken : 0u;
				const u32	granted = count < room ? count : room;
				const u64	next = (u64(updateCount) << 32) | u64(taken + granted);
				if (granted == 0 || __atomic_compare_exchange_n(&word, &current, next, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
					return granted;
			}
		}
	}

	u32		CParticleMedium::TakeEventSpawns(u32 updateCount, u32 count)
	{
		if (count == 0 || !OnEventLoop())
			return count;
		return TakeFromUpdateBudget(m_LoopSpawns, updateCount, count, kLoopSpawnsPerUpdate);
	}

	bool	CParticleMedium::TakeLoopKicks(u32 updateCount, u32 count)
	{
		if (count == 0 || !OnEventLoop())
			return true;
		// A chunk is kicked whole while any room is left (its first event
		// takes it), the rest counted as far as the budget goes: the spawn
		// still takes the exact count.
		if (TakeFromUpdateBudget(m_LoopKicks, updateCount, 1, kLoopSpawnsPerUpdate) == 0)
			return false;
		TakeFromUpdateBudget(m_LoopKicks, updateCount, count - 1, kLoopSpawnsPerUpdate);
		return true;
	}

	void	CParticleMedium::WarnLoopSpawnsDropped()
	{
		if ((__atomic_fetch_or(&m_Warned, 1u, __ATOMIC_ACQ_REL) & 1u) != 0)
			return;
		CLog::Log(LogLevel_Warning, Particles::LogClass(),
				  "Effect \"%s\": the events of %s lead back to it, and spawned %u of its particles in one update: they spawn no more of them until the next update",
				  EffectPath(m_Descriptor), LayerLabel(m_Descriptor).Str(), kLoopSpawnsPerUpdate);
	}

	void	CParticleMedium::WarnNewbornsWait(u32 generations)
	{
		if ((__atomic_fetch_or(&m_Warned, 2u, __ATOMIC_ACQ_REL) & 2u) != 0)
			return;
		CLog::Log(LogLevel_Warning, Particles::LogClass(),
				  "Effect \"%s\": its events spawned particles of %s %u generations deep in one update: the later ones wait for the next update",
				  EffectPath(m_Descriptor), LayerLabel(m_Descriptor).Str(), generations);
	}
}
