// The inline event-stream descriptor: its windows over the event times, its
// payload rows and its footprint.
#include "sampler_cpu_event_stream_internal.h"

#include "cp_value_types.h"
#include "ge_coordinate_frame.h"

#include <cstring>

namespace Flarewisp
{
	namespace EventStreamSampling
	{
		// Fills one counter per particle with the number of its events already met from the end of
		// the list, then derives each index from that. Without memory for the counters it returns
		// false before any value is written.
		bool	BuildEventIndexRow(const TStridedMemoryView<const CInt3> &generated, const TMemoryView<const u32> &particles, s32 *values)
		{
			// Per-particle counters: 8 KiB on the worker's stack, else the heap.
			constexpr u32	kStackCounters = 2048;
			u32				stackCounters[kStackCounters];
			TArray<u32>		heapCounters;
			const u32		n = generated.Count();
			u32				*counters = stackCounters;
			if (n > kStackCounters)
			{
				if (!heapCounters.Resize(n))
					return false;
				counters = heapCounters.Data();
			}
			memset(counters, 0, sizeof(u32) * u64(n));
			// Going backwards gives a particle's last listed event its highest index: with
			// generated[p].y = 5 and three events listed for p, they receive 4, 3 and 2, last to
			// first, which leaves 0 and 1 to earlier generators.
			for (u32 k = particles.Count(); k-- > 0; )
			{
				const u32	p = particles[k];
				if (p >= n)
					continue;
				// Computed wide: counts from a file are never trusted to leave room.
				values[k] = s32(s64(Lane(generated, p).y()) - s64(counters[p]) - 1);
				++counters[p];
			}
			return true;
		}
	}

	using EventStreamSampling::Lane;

	void	CParticleSamplerDescriptor_EventStream_Default::SetTimes(const float *times, u32 count)
	{
		m_Times = times;
		m_TimeCount = times != nullptr ? count : 0;
		bool	ascending = true;
		// Equal neighbours pass and a NaN fails: 0, 1, 1, 2 is ascending, 0, 2, 1 is not. The
		// order is examined only here, and _FirstCandidate relies on the flag for its binary
		// search.
		for (u32 i = 0; i < m_TimeCount && ascending; ++i)
			ascending = times[i] == times[i] && (i == 0 || times[i - 1] <= times[i]);
		m_TimesAscending = ascending;
	}

	u32		CParticleSamplerDescriptor_EventStream_Default::_FirstCandidate(float start) const
	{
		// Over ascending times the times before the window's start are
		// skipped at once; the scan below then meets the same times.
		if (!m_TimesAscending)
			return 0;
		// Finds the first time not below start: for times 0, 1, 1, 2 and start 1, hi falls to 2,
		// then 1, lo rises to 1, and the result is 1. If every time is earlier, the result is
		// m_TimeCount and the caller's scan is empty.
		u32	lo = 0, hi = m_TimeCount;
		while (lo < hi)
		{
			const u32	mid = lo + (hi - lo) / 2;
			if (m_Times[mid] < start)
				lo = mid + 1;
			else
				hi = mid;
		}
		return lo;
	}

	CFloat2	CParticleSamplerDescriptor_EventStream_Default::TimeRange() const
	{
		if (m_Times == nullptr || m_TimeCount == 0)
			return CFloat2(0.0f);
		return CFloat2(m_Times[0], m_Times[m_TimeCount - 1]);
	}

	u64		CParticleSamplerDescriptor_EventStream_Default::MemoryFootprint() const
	{
		u64	size = sizeof(*this) + sizeof(SPayload) * u64(m_Payloads.Capacity()) + 4u * u64(m_TimeCount);
		for (const SPayload &row : m_Payloads)
		{
			const u32	s = Compiler::BaseTypeDesc(s32(row.m_Type)).m_Size;
			size += u64(m_TimeCount) * (s > row.m_Stride ? s : row.m_Stride);
		}
		return size;
	}

	CParticleSamplerDescriptor_EventStream::SPayloadType	CParticleSamplerDescriptor_EventStream_Default::PayloadType(u32 row) const
	{
		// The authored rows come first, followed by one int row for the event index; a row past
		// that keeps the default type. BuildPayloadElement must number its rows the same way.
		SPayloadType	type;
		if (row < m_Payloads.Count())
		{
			type.m_Type = m_Payloads[row].m_Type;
			type.m_Constant = m_Payloads[row].m_Stride == 0;
		}
		else if (row == m_Payloads.Count())
			type.m_Type = BaseType_Int;
		return type;
	}

	u32		CParticleSamplerDescriptor_EventStream_Default::CountEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<CInt3> &result) const
	{
		u32	total = 0;
		for (u32 i = 0; i < result.Count(); ++i)
		{
			const float	s = Lane(start, i);
			const float	e = Lane(endOffset, i) + Lane(windowEnd, i);
			s32			first = -1;
			u32			count = 0;
			// The window includes s and excludes e: times 0, 0.5, 1 with s = 0.5 and e = 1 give
			// first = 1 and count = 1. The scan ends at the first time at or past e, whatever the
			// order, and ExpandEvents has to apply the same tests to list the events counted here.
			for (u32 j = _FirstCandidate(s); j < m_TimeCount; ++j)
			{
				const float	t = m_Times[j];
				if (t >= e)
					break;
				if (t >= s)
				{
					if (count == 0)
						first = s32(j);
					++count;
				}
			}
			result[i].x() = first;
			result[i].y() = s32(count);
			total = EventStreamSampling::AddEventCount(total, count);
		}
		return total;
	}

	void	CParticleSamplerDescriptor_EventStream_Default::ExpandEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<const CInt2> &previous,
																		 const TStridedMemoryView<const CInt3> &result, const TMemoryView<u32> &particles, const TMemoryView<u32> &events,
																		 const TMemoryView<float> &timeOffsets) const
	{
		const u32	capacity = particles.Count();
		u32			k = 0;
		for (u32 i = 0; i < result.Count() && k < capacity; ++i)
		{
			const CInt3	r = result[i];
			// An unchanged count means this stream added nothing for the particle, so the first
			// index in r.x() is not used.
			if (r.y() == Lane(previous, i).y())
				continue;
			const float	s = Lane(start, i);
			const float	e = Lane(endOffset, i) + Lane(windowEnd, i);
			for (u32 j = u32(r.x()); j < m_TimeCount && k < capacity; ++j)
			{
				const float	t = m_Times[j];
				if (t >= e)
					break;
				if (t < s)
					continue;
				particles[k] = i;
				events[k] = j;
				// The time from the event to the window's end: e = 1 and t = 0.75 give 0.25.
				timeOffsets[k] = e - t;
				++k;
			}
		}
	}

	bool	CParticleSamplerDescriptor_EventStream_Default::BuildPayloadElement(u32 row, const TStridedMemoryView<const CInt3> &generated, const TMemoryView<const u32> &particles,
																				const TMemoryView<const u32> &events, void *values, bool) const
	{
		if (row == m_Payloads.Count())
			return EventStreamSampling::BuildEventIndexRow(generated, particles, static_cast<s32*>(values));
		if (row > m_Payloads.Count())
			return false;
		const SPayload	&payload = m_Payloads[row];
		if (payload.m_Values == nullptr)
			return false;
		const u8	*data = static_cast<const u8*>(payload.m_Values);
		u8			*out = static_cast<u8*>(values);
		const u32	n = events.Count();
		if (payload.m_Type == u32(BaseType_Quaternion))
		{
			// Authored as Euler degrees in the Y-up right-handed frame.
			const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
			const float				kDegToRad = 0.017453294f;
			for (u32 k = 0; k < n; ++k)
			{
				const u32	e = events[k];
				float		q[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
				// An event without an authored value keeps four zeros, not an identity rotation.
				if (e < payload.m_ValueCount)
				{
					CFloat3	angles;
					memcpy(&angles, data + u64(payload.m_Stride) * e, sizeof(angles));
					angles = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, global, angles);
					angles = CFloat3(angles.x() * kDegToRad, angles.y() * kDegToRad, angles.z() * kDegToRad);
					const CQuaternion	quat = CCoordinateFrame::QuaternionFromEulerAngles(angles, global);
					static_assert(sizeof(quat) == sizeof(q));
					memcpy(q, &quat, sizeof(q));
				}
				memcpy(out + 16u * u64(k), q, sizeof(q));
			}
			return true;
		}
		// Source rows step by the payload's stride, output rows are packed by the type's size. A
		// stride of 0 thus repeats the first value.
		const u32	size = Compiler::BaseTypeDesc(s32(payload.m_Type)).m_Size;
		switch (size)
		{
		case 1: case 2: case 3: case 4: case 8: case 12: case 16:
			break;
		default:
			return false;
		}
		for (u32 k = 0; k < n; ++k)
		{
			const u32	e = events[k];
			if (e < payload.m_ValueCount)
				memcpy(out + u64(size) * k, data + u64(payload.m_Stride) * e, size);
			else
				memset(out + u64(size) * k, 0, size);
		}
		return true;
	}
}
