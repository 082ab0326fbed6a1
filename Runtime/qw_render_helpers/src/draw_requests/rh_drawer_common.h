// What the CPU drawers share on both sides of a launch: the wait for a
// launch's finish event, the timing of an exec's work per request, the
// agreement of field-copy outputs and the index fill of a run of particles
// under a vertex limit.
#pragma once

#include "rh_draw_requests.h"

#include "kr_locks.h"
#include "kr_timers.h"
#include "ps_stats.h"

#include <cstring>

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

		// Field copies: present, and every non-empty output of the same count.
		template<typename _Field>
		bool	FieldOutputsAgree(const TStridedMemoryView<const _Field> &fields)
		{
			if (fields.Data() == nullptr || fields.Count() == 0)
				return false;
			u32	count = 0;
			for (u32 i = 0; i < fields.Count(); ++i)
			{
				const u32	c = fields[i].m_Output.m_Count;
				if (c == 0)
					continue;
				if (count != 0 && c != count)
					return false;
				count = c;
			}
			return true;
		}

		// A first and second set of one output (texcoords, rectangles): at least
		// one present, and a second beside a first of the same count.
		template<typename _Output>
		bool	OutputPairAgrees(const _Output &first, const _Output &second)
		{
			if (!first.Empty())
				return second.Empty() || second.m_Count == first.m_Count;
			return !second.Empty();
		}

		// The highest vertex count indices may address: 16-bit indices stop at 65536.
		inline u32	EffectiveVertexLimit(u32 vertexLimit, bool indices32) { return indices32 || vertexLimit < 65536u ? vertexLimit : 65536u; }

		// The indices of n consecutive particles from index I and vertex V, as
		// many as the buffer holds; the particles past the vertex limit get
		// degenerate zeros.
		template<typename _Billboarder>
		void	FillIndexRun(void *indices, u32 indexCount, bool indices32, u32 vertexLimit, const _Billboarder &bb, u32 I, u32 V, u32 n)
		{
			const u32	v = bb.VerticesPerParticle();
			const u32	i = bb.IndicesPerParticle();
			if (indices == nullptr || I >= indexCount || i == 0 || v == 0)
				return;
			const u32	fit = (indexCount - I) / i;
			n = n < fit ? n : fit;
			const u32	limit = EffectiveVertexLimit(vertexLimit, indices32);
			u32	k = n;
			if (limit != 0xFFFFFFFFu)
			{
				const u32	under = V >= limit ? 0 : (limit - V) / v;
				k = n < under ? n : under;
			}
			if (indices32)
			{
				u32	*out = static_cast<u32*>(indices) + I;
				if (k != 0)
					bb.FillIndices32(out, k, V);
				memset(out + u64(k) * i, 0, u64(n - k) * i * sizeof(u32));
			}
			else
			{
				u16	*out = static_cast<u16*>(indices) + I;
				if (k != 0)
					bb.FillIndices16(out, k, u16(V));
				memset(out + u64(k) * i, 0, u64(n - k) * i * sizeof(u16));
			}
		}
	}
}
