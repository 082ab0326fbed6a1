// Per-thread-slot animated vector noise.
#include "mt_noise_slots.h"

#include "kr_mem.h"
#include "kr_random_generators.h"

namespace Flarewisp
{
	CVectorNoiseSlots::CVectorNoiseSlots()
	{
		for (u32 i = 0; i < kNoiseThreadSlotCount; ++i)
		{
			m_Noises[i] = nullptr;
			m_Seeds[i] = 0;
		}
	}

	CVectorNoiseSlots::~CVectorNoiseSlots()
	{
		Clear();
	}

	void	CVectorNoiseSlots::Clear()
	{
		// No lock is taken, so no CAccess may be alive while this runs.
		for (u32 i = 0; i < kNoiseThreadSlotCount; ++i)
		{
			Mem::Delete(m_Noises[i]);
			m_Noises[i] = nullptr;
		}
	}

	CVectorNoiseSlots::CNoise	*CVectorNoiseSlots::_Get(u32 slot, const SVectorNoiseSettings &settings)
	{
		CNoise	*&noise = m_Noises[slot];
		// Only the seed decides reuse; new octaves or a new speed range apply at the next rebuild.
		if (noise != nullptr && m_Seeds[slot] == settings.m_Seed)
			return noise;
		Mem::Delete(noise);
		noise = nullptr;
		CMersenneTwisterRandomGenerators	generator(settings.m_Seed, settings.m_Seed);
		if (!generator.Valid())
			return nullptr;
		CNoise	*built = Mem::New<CNoise>(&generator);
		if (built == nullptr)
			return nullptr;
		if (!built->Valid())
		{
			Mem::Delete(built);
			return nullptr;
		}
		if (settings.m_Octaves.Count() != 0)
			built->SetOctaves(settings.m_Octaves);
		built->SetSpeedRange(settings.m_SpeedRange);
		// Stored last: after a failure the slot stays null and the next call tries again.
		noise = built;
		m_Seeds[slot] = settings.m_Seed;
		return noise;
	}

	CVectorNoiseSlots::CAccess::CAccess(CVectorNoiseSlots &slots, u32 kernelThreadId, const SVectorNoiseSettings &settings)
	:	m_Lock(nullptr)
	{
		const u32	slot = NoiseThreadSlot(kernelThreadId);
		// Slot 0 is shared and stays locked for the whole life of the CAccess. Other slots take no
		// lock, so each must serve one thread at a time. m_Noise is null if the build failed.
		if (slot == 0)
		{
			m_Lock = &slots.m_SharedSlotLock;
			m_Lock->Lock();
		}
		m_Noise = slots._Get(slot, settings);
	}

	CVectorNoiseSlots::CAccess::~CAccess()
	{
		if (m_Lock != nullptr)
			m_Lock->Unlock();
	}
}
