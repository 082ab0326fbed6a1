// Shared by the render sorter's sources: the slow-path counter and the run's
// scratch buffer.
#pragma once

#include "kr_mem.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	namespace TriangleSortInternal
	{
		// One more slow path taken on the calling thread (the record may be the
		// shared one of threads without a slot, hence the atomic add).
		inline void	CountSlowPath()
		{
			__atomic_add_fetch(&Profiler::ThreadCounters()->m_Counter0, 1u, __ATOMIC_RELAXED);
		}

		// The caller's scratch, or one of `bytes` (16-byte aligned) for this run
		// alone; Get() is null when that allocation failed.
		class CRunScratch
		{
		public:
			CRunScratch(void *given, u64 bytes) : m_Buffer(given != nullptr ? given : Mem::_RawAlloc(bytes, 16)), m_Owned(given == nullptr) {}
			~CRunScratch() { if (m_Owned) Mem::_RawFree(m_Buffer); }
			CRunScratch(const CRunScratch &) = delete;
			CRunScratch	&operator=(const CRunScratch &) = delete;

			void	*Get() const { return m_Buffer; }

		private:
			void	*m_Buffer;
			bool	m_Owned;
		};
	}
}
