// What the event-stream descriptors' operations share.
#pragma once

#include "ps_samplers_event_stream.h"

namespace Flarewisp
{
	namespace EventStreamSampling
	{
		// Element i of an input view: element 0 of a uniform view, 0 past a
		// strided view's count or without data.
		template<typename T>
		inline std::remove_const_t<T>	Lane(const TStridedMemoryView<T> &view, u32 i)
		{
			if (view.Data() == nullptr)
				return std::remove_const_t<T>();
			if (view.Stride() == 0)
				return view[0];
			return i < view.Count() ? view[i] : std::remove_const_t<T>();
		}

		// The events of a batch, summed without wrapping: a total that does not
		// fit (counts from a file) stays at the top, where no record can be
		// sized for it.
		inline u32	AddEventCount(u32 total, u32 count) { return count > 0xFFFFFFFFu - total ? 0xFFFFFFFFu : total + count; }

		// The per-event index row: for each listed event, its index among
		// every event of its particle (generated[p].y counts them, those of
		// earlier generators included), walking the list backwards. Entries
		// whose particle is outside the generated view are skipped. False
		// when the counters cannot be had.
		bool	BuildEventIndexRow(const TStridedMemoryView<const CInt3> &generated, const TMemoryView<const u32> &particles, s32 *values);
	}
}
