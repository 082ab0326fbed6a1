// Helpers shared by the event functions' units.
#pragma once

#include "ps_scripts_cpu_events.h"

#include "kr_memoryviews.h"
#include "kr_string_id.h"

#include <cstring>
#include <type_traits>

namespace Flarewisp
{
	class CParticleEvaluationContext;

	namespace ParticleScript
	{
		namespace CPU
		{
			// x when finite, 0 for an infinity or a NaN (all exponent bits set).
			inline float	FiniteOrZero(float x)
			{
				u32	bits;
				memcpy(&bits, &x, 4);
				return (bits & 0x7F800000u) == 0x7F800000u ? 0.0f : x;
			}

			// Lane i of an argument view: element 0 of a uniform (stride 0) view,
			// zero past a strided view's count or for a view without data.
			template<typename T>
			inline std::remove_const_t<T>	LaneOr0(const TStridedMemoryView<T> &view, u32 i)
			{
				if (view.Data() == nullptr)
					return std::remove_const_t<T>();
				if (view.Stride() == 0)
					return view[0];
				return i < view.Count() ? view[i] : std::remove_const_t<T>();
			}

			namespace Internal
			{
				// A generate call records its events per particle (deferred) when its
				// total exceeds max(min(lanes, 1024), 128).
				inline u32	DeferredEventThreshold(u32 lanes)
				{
					const u32	t = lanes < 1024u ? lanes : 1024u;
					return t > 128u ? t : 128u;
				}

				// The "_EventCache" buffer of the slot, at least `size` bytes, zeroed:
				// the one bound already when large enough, else a newly acquired one.
				// Null when none can be had: the record's `events` are then counted
				// in the collection's short-of-memory counter.
				u8		*BindEventRecord(CParticleEvaluationContext *context, u32 slot, u32 size, u32 events);

				// The "_EventCache" record bound to the slot, or null.
				u8		*FindEventRecord(const CParticleEvaluationContext *context, u32 slot);

				// The interned keys of the event buffers.
				CStringId	EventCacheKey();
				CStringId	EventBakedCacheKey();

				// Reports "Control point shouldn't be reached." to the assertion
				// handler (with the failed expression "false") and carries on.
				void	ReportUnreachable(const char *function, u32 line);
			}
		}
	}
}
