// What the CPU drawers share on both sides of a launch: the wait for a
// launch's finish event, and the timing of an exec's work per request.
#pragma once

#include "rh_draw_requests.h"

#include "kr_locks.h"
#include "kr_timers.h"
#include "ps_stats.h"

namespace Flarewisp
{
	namespace Drawers
	{
		// Waits (through the default pool, which runs queued jobs meanwhile)
		// for the finish event of the launch in flight, if any, then marks the
		// drawer idle; false when nothing was in flight.
		bool	WaitFinishEvent(CEvent &finish, u32 &tasksDone, const char *waitName);
		// Never blocks: true while the launch still runs; false when idle or
		// when the launch has just been found finished (then marked idle).
		bool	TryWaitFinishEvent(CEvent &finish, u32 &tasksDone);

		// Seconds and ticks of one piece of work into entries 30 and
		// 31 + kind of the request's statistics record of this thread.
		class CExecTiming : public CNonCopyable
		{
		public:
			explicit CExecTiming(const SBase_BillboardingRequest &request) : m_Stats(request.m_RendererStats), m_Slot(request.m_RendererKind)
			{
				if (m_Stats != nullptr)
				{
					m_Seconds = Timers::WallClockSeconds();
					m_Ticks = Timers::ReadTicks();
				}
			}
			~CExecTiming()
			{
				if (m_Stats == nullptr)
					return;
				const float	cycles = float(Timers::ElapsedTicks(m_Ticks, Timers::ReadTicks()));
				const float	seconds = float(Timers::WallClockSeconds() - m_Seconds);
				SEvolveStatsReport	*record = m_Stats->ThreadLocalStatsForWriting();
				if (record == nullptr)
					return;
				record->m_Entries[30].m_Seconds += seconds;
				record->m_Entries[30].m_Cycles += cycles;
				if (31 + m_Slot < SEvolveStatsReport::kEntryCount)
				{
					record->m_Entries[31 + m_Slot].m_Seconds += seconds;
					record->m_Entries[31 + m_Slot].m_Cycles += cycles;
				}
			}

		private:
			CMediumTimingStats	*m_Stats;
			u32					m_Slot;
			double				m_Seconds = 0.0;
			u64					m_Ticks = 0;
		};
	}
}
