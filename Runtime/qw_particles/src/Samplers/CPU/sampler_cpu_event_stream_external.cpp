// The recorded event-stream descriptor: events from the points each frame
// of a simulation cache adds, and the reading of the recorded fields.
#include "sampler_cpu_event_stream_internal.h"

#include "cp_value_types.h"
#include "mt_array_half_float.h"

#include <cstring>

namespace Flarewisp
{
	using EventStreamSampling::Lane;
	typedef CParticleSamplerDescriptor_EventStream_DefaultExternal	CExternal;

	u64		CExternal::MemoryFootprint() const
	{
		return sizeof(*this) + 4u * u64(m_FieldOffsets.Count());
	}

	CParticleSamplerDescriptor_EventStream::SPayloadType	CExternal::PayloadType(u32 row) const
	{
		SPayloadType	type;
		if (row < m_FieldCount && m_Fields != nullptr)
			type.m_Type = u32(Compiler::VectorTypeOf(s32(m_Fields[row].m_BaseType), m_Fields[row].m_ChannelCount).m_TypeID);
		else if (row == m_FieldCount)
			type.m_Type = BaseType_Int;
		else if (row == m_FieldCount + 1)
			type.m_Type = BaseType_Float;
		return type;
	}

	u32		CExternal::CountEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<CInt3> &result) const
	{
		u32	total = 0;
		for (u32 i = 0; i < result.Count(); ++i)
		{
			const float	s = Lane(start, i);
			const float	e = Lane(endOffset, i) + Lane(windowEnd, i);
			s32			first = -1;
			u32			count = 0;
			u32			seen = 0;		// the most points of the frames scanned
			for (u32 j = 0; j < m_FrameCount; ++j)
			{
				const float	t = m_Frames[j].m_Time;
				const u32	c = m_Frames[j].m_PointCount;
				if (t >= e)
					break;
				if (t >= s && c > seen)
				{
					if (first < 0)
						first = s32(j);
					count += c - seen;
				}
				seen = c > seen ? c : seen;
			}
			result[i].x() = first;
			result[i].y() = s32(count);
			total = EventStreamSampling::AddEventCount(total, count);
		}
		return total;
	}

	void	CExternal::ExpandEvents(const CTimeView &start, const CTimeView &endOffset, const CTimeView &windowEnd, const TStridedMemoryView<const CInt2> &previous,
									const TStridedMemoryView<const CInt3> &result, const TMemoryView<u32> &particles, const TMemoryView<u32> &events,
									const TMemoryView<float> &timeOffsets) const
	{
		const u32	capacity = particles.Count();
		u32			k = 0;
		for (u32 i = 0; i < result.Count() && k < capacity; ++i)
		{
			const CInt3	r = result[i];
			const u32	first = u32(r.x());
			if (r.y() == Lane(previous, i).y() || first >= m_FrameCount)
				continue;
			const float	s = Lane(start, i);
			const float	e = Lane(endOffset, i) + Lane(windowEnd, i);
			u32			seen = 0;
			for (u32 j = 0; j < first; ++j)
				seen = m_Frames[j].m_PointCount > seen ? m_Frames[j].m_PointCount : seen;
			for (u32 j = first; j < m_FrameCount && k < capacity; ++j)
			{
				const float	t = m_Frames[j].m_Time;
				const u32	c = m_Frames[j].m_PointCount;
				if (t >= e)
					break;
				if (t >= s && c > seen)
				{
					for (u32 a = seen; a < c && k < capacity; ++a, ++k)
					{
						particles[k] = i;
						events[k] = j;
						timeOffsets[k] = e - t;
					}
				}
				seen = c > seen ? c : seen;
			}
		}
	}

	bool	CExternal::BuildPayloadElement(u32 row, const TStridedMemoryView<const CInt3> &generated, const TMemoryView<const u32> &particles,
										   const TMemoryView<const u32> &events, void *values, bool) const
	{
		if (row == m_FieldCount)
			return EventStreamSampling::BuildEventIndexRow(generated, particles, static_cast<s32*>(values));
		if (row != m_FieldCount + 1)
			return false;
		float	*ages = static_cast<float*>(values);
		for (u32 k = 0; k < events.Count(); ++k)
			ages[k] = events[k] < m_FrameCount ? m_Duration - m_Frames[events[k]].m_Time : 0.0f;
		return true;
	}

	namespace
	{
		// The first frame at or after t; the last for a later time or NaN.
		u32		FrameAt(const CSimulationCache::SFrame *frames, u32 count, float t)
		{
			u32	lo = 0, hi = count;
			while (lo < hi)
			{
				const u32	mid = lo + (hi - lo) / 2;
				if (frames[mid].m_Time < t)
					lo = mid + 1;
				else
					hi = mid;
			}
			if (t != t || lo >= count)
				return count - 1;
			return lo;
		}
	}

	bool	CExternal::SampleField(u32 field, const TStridedMemoryView<const u32> &elements, const CTimeView &times, void *values, u32 count, u32 stride) const
	{
		if (m_Frames == nullptr || m_FrameCount == 0 || m_Fields == nullptr || field >= m_FieldCount || m_FieldOffsets.Count() != m_FieldCount || m_PointData == nullptr)
			return false;
		const CSimulationCache::SField	&desc = m_Fields[field];
		const bool	half = desc.m_Half != 0;
		const u32	channels = desc.m_ChannelCount;
		const u32	stored = desc.RecordSize();			// bytes of one stored value
		const u32	written = channels * 4u;			// bytes of one written value
		// A uniform result holds one value: only the first particle is read.
		const u32	n = stride == 0 ? (count != 0 ? 1u : 0u) : count;
		// The caller gives views covering the batch (or uniform ones): read
		// them in place, without bounds.
		const u8	*elementBase = reinterpret_cast<const u8*>(elements.Data());
		const u8	*timeBase = reinterpret_cast<const u8*>(times.Data());
		if (n == 0 || elementBase == nullptr || timeBase == nullptr || (elements.Stride() != 0 && elements.Count() < n) || (times.Stride() != 0 && times.Count() < n))
			return false;
		const u32	elementStride = elements.Stride(), timeStride = times.Stride();
		auto		elementAt = [&](u32 i) { u32 v; memcpy(&v, elementBase + u64(elementStride) * i, 4); return v; };
		auto		timeAt = [&](u32 i) { float v; memcpy(&v, timeBase + u64(timeStride) * i, 4); return v; };
		u8			*out = static_cast<u8*>(values);
		u32			c = 0;
		while (c < n)
		{
			const float	t = timeAt(c);
			u32			i = c + 1;
			if (timeStride == 0)
				i = t == t ? n : i;		// one time for the batch (a NaN still ends its run)
			else
			{
				while (i < n && timeAt(i) == t)
					++i;
			}
			const CSimulationCache::SFrame	&frame = m_Frames[FrameAt(m_Frames, m_FrameCount, t)];
			const u32	records = frame.m_RecordCount;
			const u8	*src = static_cast<const u8*>(m_PointData) + frame.m_DataOffset + u64(records) * m_FieldOffsets[field];
			while (c < i)
			{
				const u32	m = elementAt(c);
				u32			j = c + 1;
				while (j < i && u64(elementAt(j)) == u64(m) + (j - c))
					++j;
				// Elements m .. u - 1 exist; the rest of the run reads zeros.
				const u64	end = u64(m) + (j - c);
				const u32	u = records > m ? u32(end < records ? end : records) : m;
				if (u > m && stride == written)
				{
					// Dense result: the run is one copy or one conversion.
					u8			*dst = out + u64(stride) * c;
					const u8	*from = src + u64(stored) * m;
					// A block may start at any offset: the halves are read by bytes.
					if (half)
						HalfFloat::ToFloatArray(from, 2, dst, 4, channels * (u - m));
					else
						memcpy(dst, from, u64(written) * (u - m));
					c += u - m;
				}
				else
				{
					for (u32 e = m; e < u; ++e, ++c)
					{
						u8			*dst = out + u64(stride) * c;
						const u8	*from = src + u64(stored) * e;
						if (half)
							HalfFloat::ToFloatArray(from, 2, dst, 4, channels);
						else
							memcpy(dst, from, written);
					}
				}
				for (; c < j; ++c)
					memset(out + u64(stride) * c, 0, written);
			}
		}
		return true;
	}
}
