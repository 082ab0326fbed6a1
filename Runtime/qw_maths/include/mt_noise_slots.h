// Animated vector noise kept per worker-thread slot.
//
// An animated noise rewrites its table on every new time, so threads must not
// share one instance. CVectorNoiseSlots keeps one instance per slot: slot
// id + 1 serves the kernel thread with id 0 to 255, each used by that thread
// only; slot 0 serves every other thread (no valid id, or a larger one) and is
// therefore locked for as long as an access to it lives.
//
// An instance is built on first access and rebuilt whenever the requested
// seed differs from the one it was built with: a generator pair seeded with
// the seed, then the octaves and the speed spread.
//
// Clear and destruction must not overlap accesses.
#pragma once

#include "mt_noise_rotatable.h"
#include "kr_locks.h"

namespace Flarewisp
{
	struct SVectorNoiseSettings
	{
		u32								m_Seed = 0;
		TMemoryView<const CFloat2>		m_Octaves;			// (frequency, amplitude); empty keeps the default octave
		float							m_SpeedRange = 0.2f;
	};

	class CVectorNoiseSlots : public CNonCopyable
	{
	public:
		typedef TVector3Noise<CRotatableFastNoise3>	CNoise;

		CVectorNoiseSlots();
		~CVectorNoiseSlots();
		void	Clear();

		// Access to the instance of one thread's slot for the access's lifetime.
		class CAccess : public CNonCopyable
		{
		public:
			CAccess(CVectorNoiseSlots &slots, u32 kernelThreadId, const SVectorNoiseSettings &settings);
			~CAccess();
			// Null when the instance could not be built.
			CNoise	*Noise() const { return m_Noise; }

		private:
			CCriticalSection	*m_Lock;
			CNoise				*m_Noise;
		};

	private:
		CNoise	*_Get(u32 slot, const SVectorNoiseSettings &settings);

		CNoise				*m_Noises[kNoiseThreadSlotCount];
		u32					m_Seeds[kNoiseThreadSlotCount];
		CCriticalSection	m_SharedSlotLock;
	};
}
