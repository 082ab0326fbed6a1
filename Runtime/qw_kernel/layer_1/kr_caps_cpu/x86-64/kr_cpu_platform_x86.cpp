// The detection platform of the running machine: cpuid and xgetbv on the
// current processor, the thread's affinity, the time-stamp counter.
#include "../kr_caps_cpu_internal.h"
#include "kr_timers.h"

#include <cpuid.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace Flarewisp
{
	namespace CPU
	{
		namespace
		{
			// Affinity calls belong in the order save, pin as often as needed, restore; the saved
			// mask lives in this object, so there is room for one save at a time.
			class CSystemPlatform : public IDetectionPlatform
			{
			public:
				SCpuidRegs	Cpuid(u32 leaf, u32 subleaf) override
				{
					SCpuidRegs	r;
					__cpuid_count(leaf, subleaf, r.m_EAX, r.m_EBX, r.m_ECX, r.m_EDX);
					return r;
				}

				u64		Xgetbv0() override
				{
					// Reads extended control register 0, which arrives split over EDX (high) and
					// EAX (low). The instruction faults unless the system has enabled XSAVE, so
					// the caller must have checked the OSXSAVE bit of cpuid.
					u32	lo, hi;
					__asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
					return (u64(hi) << 32) | lo;
				}

				u32		ConfiguredProcessorCount() override
				{
					const long	n = sysconf(_SC_NPROCESSORS_CONF);
					// sysconf reports failure as -1; the fallback keeps the count at one or more.
					return n > 0 ? u32(n) : 1;
				}

				bool	AllowedProcessors(u32 count, CGenericAffinityMask &outMask) override
				{
					return FillGenericAffinityMasks(count, outMask);
				}

				bool	SaveThreadAffinity() override
				{
					m_Saved = pthread_getaffinity_np(pthread_self(), sizeof(m_SavedSet), &m_SavedSet) == 0;
					return m_Saved;
				}

				void	RestoreThreadAffinity() override
				{
					// Does nothing if the save failed, and clearing the flag makes a second
					// restore harmless.
					if (m_Saved)
						pthread_setaffinity_np(pthread_self(), sizeof(m_SavedSet), &m_SavedSet);
					m_Saved = false;
				}

				bool	PinThreadToProcessor(u32 processor) override
				{
					// cpu_set_t is a fixed-size bitmap with no bit for higher numbers.
					if (processor >= CPU_SETSIZE)
						return false;
					cpu_set_t	set;
					CPU_ZERO(&set);
					CPU_SET(processor, &set);
					if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0)
						return false;
					sched_yield();		// make sure we now run there
					return true;
				}

				float	MeasureTSCFrequency() override
				{
					// The raised priority makes it less likely that another thread gets between a
					// clock read and its tick read; the old one is put back before returning.
					const CThreadManager::EPriority	saved = CCurrentThread::GetPriority();
					CCurrentThread::SetPriority(CThreadManager::Priority_Critical);
					const double	t0 = Timers::WallClockSeconds();
					const u64		c0 = Timers::ReadTicks();
					CCurrentThread::SleepMs(2);
					const u64		c1 = Timers::ReadTicks();
					const double	t1 = Timers::WallClockSeconds();
					CCurrentThread::SetPriority(saved);
					// Divides by the measured time, not the requested 2 ms, since a sleep can
					// overrun: 7,500,000 ticks in 0.0025 s give 3e9 per second. A clock that did
					// not advance yields 0.
					return t1 > t0 ? float(double(c1 - c0) / (t1 - t0)) : 0.0f;
				}

				bool	BenchFpALU(u64 features) override { return SCPUDetectionToolkit::BenchFpALU(features); }
				bool	BenchIntALU(u64 features) override { return SCPUDetectionToolkit::BenchIntALU(features); }
				bool	BenchGather(u64 features) override { return SCPUDetectionToolkit::BenchGather(features); }

			private:
				// Holds a meaningful mask only while m_Saved is true.
				cpu_set_t	m_SavedSet;
				bool		m_Saved = false;
			};
		}

		IDetectionPlatform	&SystemPlatform()
		{
			// Detection runs once, on the booting thread; one object serves it.
			static CSystemPlatform	s_Platform;
			return s_Platform;
		}

		// Reads the thread's allowed set; it never widens the affinity to find out
		// what the process could be given.
		bool	FillGenericAffinityMasks(u32 count, CGenericAffinityMask &mask)
		{
			mask.Clear();
			cpu_set_t	set;
			// Process id 0 means the calling thread. On failure the mask has already been emptied.
			if (sched_getaffinity(0, sizeof(set), &set) != 0)
				return false;
			bool	ok = true;
			// Processors beyond any of the three limits are left out without turning the result
			// false: with count 8 and an allowed set of 0, 2 and 9, only 0 and 2 are added.
			for (u32 i = 0; i < count && i < CPU_SETSIZE && i < CGenericAffinityMask::SystemSetSize; ++i)
			{
				// Keeps going after a refused processor, so the mask still receives the remaining
				// ones while the result reports false.
				if (CPU_ISSET(i, &set))
					ok &= mask.AddProcessor(i);
			}
			return ok;
		}
	}
}
