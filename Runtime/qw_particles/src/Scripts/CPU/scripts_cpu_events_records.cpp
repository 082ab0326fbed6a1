// Binding and finding the event records in an evaluation context's
// temporary buffers.
#include "scripts_cpu_events_internal.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_assert.h"
#include "kr_string_id.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace Internal
			{
				CStringId	EventCacheKey()
				{
					static const CStringId	key(kEventCacheKey);
					return key;
				}

				CStringId	EventBakedCacheKey()
				{
					static const CStringId	key(kEventBakedCacheKey);
					return key;
				}

				void	ReportUnreachable(const char *function, u32 line)
				{
					// Every failure is reported: these are allocation failures or
					// records missing where the program promised them.
					bool	ignored = false;
					if (Assert::HandleSite(&ignored, QW_SOURCE_FILE, function, line, "false", "false", "Control point shouldn't be reached."))
						QW_DEBUG_BREAK();
				}

				u8	*BindEventRecord(CParticleEvaluationContext *context, u32 slot, u32 size, u32 events)
				{
					TMemoryView<u8>	view;
					const CStringId	key = EventCacheKey();
					if (!context->FindTempBuffer(key, size, view, slot) && !context->AcquireTempBuffer(key, size, view, slot))
					{
						// No room for the record: the events of these particles are
						// lost for lack of memory, which the update counts.
						CParticleMediumCollection	*collection = context->m_Medium != nullptr ? context->m_Medium->Collection() : nullptr;
						if (collection != nullptr)
							collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_ShortOfMemory, s32(events != 0 ? events : 1));
						return nullptr;
					}
					memset(view.Data(), 0, size);
					return view.Data();
				}

				u8	*FindEventRecord(const CParticleEvaluationContext *context, u32 slot)
				{
					TMemoryView<u8>	view;
					if (!context->FindBoundTempBuffer(EventCacheKey(), view, slot) || view.Count() < sizeof(SEventRecordHeader))
						return nullptr;
					// A record whose arrays would not fit its buffer is not one.
					CEventRecord	record(view.Data());
					const u64		pad = (u64(record.Count()) + 3u) & ~u64(3);
					if (16u + u64(record.Deferred() ? 24u : 12u) * pad > view.Count())
						return nullptr;
					return view.Data();
				}
			}
		}
	}
}
