/*
 * Owns the process-wide default random generator and makes seeds from the clock, the process id
 * and a counter. Start-up builds the generator and publishes its pointer under a lock; shutdown
 * withdraws the pointer under the same lock and then destroys the object.
 * CDefaultRandomGeneratorScope holds that lock for its whole lifetime, whereas Instance reads the
 * pointer without it. Outside the span between start-up and shutdown both yield null.
 */
#include "eu_random.h"
#include "eu_random_module.h"

#include <atomic>
#include <new>
#include <sys/time.h>
#include <unistd.h>

#include "kr_locks.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		CDefaultRandomGenerator	*g_DefaultGenerator = nullptr;
		std::atomic<u32>		g_SeedCounter{ 0 };

		// Serialises the users of the default generator that may run on worker
		// threads. Taken only through CDefaultRandomGeneratorScope.
		CCriticalSection		&DefaultGeneratorLock()
		{
			// A function-local static is built on first use, so the lock is ready even for a
			// caller running during static initialisation.
			static CCriticalSection	lock;
			return lock;
		}

		CRandomInternals		g_RandomInternals;
	}

	//----------------------------------------------------------------------------

	CDefaultRandomGenerator::~CDefaultRandomGenerator()
	{
	}

	CDefaultRandomGenerator	*CDefaultRandomGenerator::Instance()
	{
		return g_DefaultGenerator;
	}

	CDefaultRandomGeneratorScope::CDefaultRandomGeneratorScope()
	{
		DefaultGeneratorLock().Lock();
		// Shutdown needs this lock to withdraw the pointer, so a generator obtained here outlives
		// the scope. It may be null.
		m_Generator = g_DefaultGenerator;
	}

	CDefaultRandomGeneratorScope::~CDefaultRandomGeneratorScope()
	{
		DefaultGeneratorLock().Unlock();
	}

	//----------------------------------------------------------------------------

	namespace Random
	{
		u32		MakeTimeSeed()
		{
			// Two calls within the same microsecond still get different counts, which move the
			// seed by 215389. Relaxed order is enough, as only the distinct count matters.
			const u32	k = g_SeedCounter.fetch_add(1, std::memory_order_relaxed) + 1;
			timeval		now = {};
			gettimeofday(&now, nullptr);
			const u32	p = u32(getpid());
			return k * 215389u + p * 49117u + u32(now.tv_usec) * 61051u + u32(now.tv_sec) * 64877u;
		}

		u64		MakeTimeSeed64()
		{
			// Each half is a separate call with its own count, so the two halves do not simply
			// repeat each other.
			const u64	low = MakeTimeSeed();
			const u64	high = MakeTimeSeed();
			return low | (high << 32);
		}
	}

	//----------------------------------------------------------------------------

	CRandomInternals::CRandomInternals()
	:	TLoggedBootableModule<CQWEngineUtilsBase>("EngineUtils|Random")
	{
	}

	bool	CRandomInternals::_Startup(const Config &config)
	{
		void	*mem = Mem::_RawAlloc(sizeof(CDefaultRandomGenerator), alignof(CDefaultRandomGenerator), Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (mem == nullptr)
			return false;
		CDefaultRandomGenerator	*generator = new (mem) CDefaultRandomGenerator();
		// A twister without state must never be drawn from: a generator that
		// could not get both states is a failed start-up, not a published one.
		if (!generator->Valid())
		{
			_Destroy(generator);
			return false;
		}
		CCriticalSectionScope	lock(DefaultGeneratorLock());
		g_DefaultGenerator = generator;
		return true;
	}

	void	CRandomInternals::_Shutdown()
	{
		CDefaultRandomGenerator	*generator = nullptr;
		{
			// Only the withdrawal happens under the lock. Once it is released no scope still holds
			// the old pointer and later ones see null, so destruction can run outside.
			CCriticalSectionScope	lock(DefaultGeneratorLock());
			generator = g_DefaultGenerator;
			g_DefaultGenerator = nullptr;
		}
		if (generator != nullptr)
			_Destroy(generator);
	}

	void	CRandomInternals::_Destroy(CDefaultRandomGenerator *generator)
	{
		// The object came from placement new, so its destructor is called by hand, and the block
		// is freed with the kind and flag it was allocated with.
		generator->~CDefaultRandomGenerator();
		Mem::_RawFree(generator, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	namespace EngineUtils
	{
		CEngineUtilsModule	&RandomModule() { return g_RandomInternals; }
	}
}
