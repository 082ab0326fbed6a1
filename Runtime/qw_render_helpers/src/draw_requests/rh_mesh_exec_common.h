// What the mesh execs share: the per-request timing of their work, the bucket
// of an output position, and windows of a page's streams.
#pragma once

#include "rh_mesh_cpu.h"

#include "kr_timers.h"
#include "ps_stats.h"

namespace Flarewisp
{
	namespace Drawers
	{
		namespace MeshExec
		{
			// Seconds and ticks of one piece of work into entries 30 and
			// 31 + kind of the request's statistics record of this thread.
			class CTiming : public CNonCopyable
			{
			public:
				explicit CTiming(const SMesh_DrawRequest &request) : m_Stats(request.m_RendererStats), m_Slot(request.m_RendererKind)
				{
					if (m_Stats != nullptr)
					{
						m_Seconds = Timers::WallClockSeconds();
						m_Ticks = Timers::ReadTicks();
					}
				}
				~CTiming()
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
					const u32	slot = 31 + m_Slot;
					if (slot < SEvolveStatsReport::kEntryCount && slot != 38)
					{
						record->m_Entries[slot].m_Seconds += seconds;
						record->m_Entries[slot].m_Cycles += cycles;
					}
				}

			private:
				CMediumTimingStats	*m_Stats;
				u32					m_Slot;
				double				m_Seconds = 0.0;
				u64					m_Ticks = 0;
			};

			// The bucket of output position d: the last of the buckets whose
			// start is at most d (among buckets sharing a start, the last one);
			// 0 below the second start. Starts are read from the drawer.
			inline u32	BucketOf(const CMesh_CPU &drawer, u32 d)
			{
				const u32	*starts = drawer.m_PerMeshBufferOffset.Data();
				u32	lo = 1, hi = drawer.m_PerMeshBufferOffset.Count();
				while (lo < hi)
				{
					const u32	mid = lo + (hi - lo) / 2;
					if (starts[mid] <= d)
						lo = mid + 1;
					else
						hi = mid;
				}
				return lo - 1;
			}

			// Elements [first, first + count) of a view (the one element again
			// for a constant view); empty stays empty.
			template<typename T>
			TStridedMemoryView<T>	Window(const TStridedMemoryView<T> &v, u32 first, u32 count)
			{
				if (v.Empty())
					return v;
				const u8	*data = reinterpret_cast<const u8*>(v.Data()) + u64(first) * v.Stride();
				return TStridedMemoryView<T>(reinterpret_cast<T*>(const_cast<u8*>(data)), count, v.Stride());
			}
		}
	}
}
