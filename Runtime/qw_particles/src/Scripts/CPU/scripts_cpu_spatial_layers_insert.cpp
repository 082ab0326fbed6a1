// Spatial-layer insertion: allocatePayload takes one slot per lane in the
// layer's back storage and returns a key, appendPayloadSL copies payload
// values into the slots, insert writes the positions, clears the payloads
// nobody appended and closes the insertion.
//
// The key names a record in the evaluation context's temporary buffers. The
// record holds page references and maybe heap lists: a record that insert
// never closed is closed when its buffer is released (the context's release
// hook) or taken again, so nothing leaks. Slots keep a NaN position until
// insert writes theirs, so the proximity build skips insertions never closed.
#include "scripts_cpu_spatial_layers.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cstring>
#include <limits>
#include <new>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Empties the record but leaves it constructed, so closing it twice does no harm
				// and the release hook can still destroy it later.
				void	CloseRecord(SSpatialInsertion &record)
				{
					record.m_Payloads.Clean();
					record.m_Ranges.Clean();		// drops the page references
				}

				// Release hook of the record's buffer. The record is built with placement new, so
				// its destructor has to be called by hand; the memory itself stays with the
				// context.
				void	ReleaseRecord(u8 *data)
				{
					SSpatialInsertion	*record = reinterpret_cast<SSpatialInsertion*>(data);
					CloseRecord(*record);
					record->~SSpatialInsertion();
				}

				// The precondition shared by allocate, append and insert. FindRecord uses the
				// context without testing it, so this check has to come first.
				bool	InsertionContext(const SParticleImplementationSpatial *layer, const CParticleEvaluationContext *context)
				{
					return SpatialLayerRecord(layer) != nullptr && context != nullptr && context->m_ThreadContext != nullptr;
				}

				void	FillInts(const TStridedMemoryView<s32> &result, s32 value)
				{
					const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
					if (result.Data() == nullptr)
						return;
					u8	*data = reinterpret_cast<u8*>(result.Data());
					// Packed lanes are filled as one block; any other stride is written lane by
					// lane so that the bytes between lanes stay untouched.
					if (result.Stride() == sizeof(s32))
					{
						Mem::Fill32(data, u32(value), lanes);
						return;
					}
					for (u32 i = 0; i < lanes; ++i)
						memcpy(data + u64(result.Stride()) * i, &value, sizeof(value));
				}

				// The open record of a key, or null.
				SSpatialInsertion	*FindRecord(const CParticleEvaluationContext *context, s32 key)
				{
					TMemoryView<u8>	view;
					if (!context->FindTempBuffer(SpatialCacheKey(), sizeof(SSpatialInsertion), view, u32(key)))
						return nullptr;
					// A buffer of the key without a release hook holds no live record.
					for (const CParticleEvaluationContext::STempBuffer &b : context->TempBuffers())
					{
						// The hook doubles as the sign that a constructed record lies in the
						// buffer: AllocatePayload sets it right after building a record and clears
						// it before destroying one.
						if (b.m_Bound && b.m_Data == view.Data())
							return b.m_OnRelease != nullptr ? reinterpret_cast<SSpatialInsertion*>(view.Data()) : nullptr;
					}
					return nullptr;
				}

				// AllocatePayload gives all lanes the same key, so lane 0 speaks for the rest. An
				// empty view reads as 0.
				s32		LaneZero(const TStridedMemoryView<const s32> &key)
				{
					return key.Data() != nullptr && key.Count() != 0 ? key.Data()[0] : 0;
				}
			}

			CStringId	SpatialCacheKey()
			{
				static const CStringId	kId("_SpatialCache");
				return kId;
			}

			// Opens an insertion: draws a key, builds the record behind it and reserves the slots,
			// which later calls reach only through the key.
			void	_FnSpatialLayer_AllocatePayload(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer, CParticleEvaluationContext *context)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_AllocatePayload");
				CParticleSpatialStorage_MainMemory	*storage = InsertionContext(layer, context) ? SpatialMainMemoryStorage(layer) : nullptr;
				if (storage == nullptr)
				{
					FillInts(result, 0);
					return;
				}
				// Each call takes the next counter value, so insertions open at the same time in
				// one context have separate records.
				const s32	key = s32(context->m_EventCallCounter++);
				// One slot per particle of the page. Without a page view the count is 0, yet a
				// record is still made so that the later calls find it.
				const u32	wanted = context->m_PageView != nullptr ? context->m_PageView->m_Count : 0;
				{
					QW_PROFILE_SCOPE("Step #1");
					FillInts(result, key);
				}
				SSpatialInsertion	*record = nullptr;
				{
					QW_PROFILE_SCOPE("Step #2");
					const CStringId	cacheKey = SpatialCacheKey();
					TMemoryView<u8>	view;
					SSpatialInsertion	*open = FindRecord(context, key);
					if (open != nullptr)
					{
						// Zeroing the record must not lose what it holds.
						context->SetTempBufferReleaseHook(cacheKey, u32(key), nullptr);
						// With the hook cleared, the context cannot destroy this record a second
						// time. Its memory is reused for the new one below.
						ReleaseRecord(reinterpret_cast<u8*>(open));
						view = TMemoryView<u8>(reinterpret_cast<u8*>(open), sizeof(SSpatialInsertion));
					}
					else if (!context->FindTempBuffer(cacheKey, sizeof(SSpatialInsertion), view, u32(key)) &&
							 !context->AcquireTempBuffer(cacheKey, sizeof(SSpatialInsertion), view, u32(key)))
					{
						QW_RELEASE_ASSERT_NOT_REACHED();
						return;
					}
					// Construct first, set the hook second: a hook may only stand on a live
					// record.
					record = new (view.Data()) SSpatialInsertion();
					context->SetTempBufferReleaseHook(cacheKey, u32(key), &ReleaseRecord);
				}
				record->m_Wanted = wanted;

				CParticleStream_MainMemory	&side = storage->BackStream();
				const CStringId	keyName = CParticleSpatialStorage_MainMemory::SpatialKeyStreamName();
				u32			remaining = wanted;
				// A request can be spread over several pages: 100 wanted slots may come as ranges
				// of 60 and 40. An empty range ends the loop, so the record may hold fewer slots
				// than m_Wanted.
				while (remaining > 0)
				{
					SParticleRange	range;
					side.AllocateParticlesIFP(range, remaining, 1);
					if (range.m_Count == 0)
						break;
					// Until insert writes them, the slots' positions are NaN.
					const SParticleStreamField	field = range.m_Page->StreamField(CParticleStorage_MainMemory::StreamIdFromName(range.m_Page.Get(), keyName));
					// Only the first float of each position is set to NaN. The stride test keeps
					// that write inside its own element.
					if (field.m_Data != nullptr && field.m_Stride >= 4)
					{
						const float	nan = std::numeric_limits<float>::quiet_NaN();
						u8	*dst = static_cast<u8*>(field.m_Data) + u64(field.m_Stride) * range.m_FirstIndex;
						for (u32 i = 0; i < range.m_Count; ++i)
							memcpy(dst + u64(field.m_Stride) * i, &nan, sizeof(nan));
					}
					remaining -= range.m_Count;
					record->m_Ranges.PushBack(range);		// on failure the slots stay, unnamed
				}
			}

			// Copies one payload into the slots of an open insertion and hands the key on through
			// the result, so that appends can be chained between allocation and insert.
			void	_FnSpatialLayer_AppendPayload(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer, const TStridedMemoryView<const s32> &key,
												  const TStridedMemoryView<const u8> &value, u32 payloadIndex, CParticleEvaluationContext *context, u32 elementSize)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_AppendPayload");
				if (!InsertionContext(layer, context))
				{
					FillInts(result, 0);
					return;
				}
				const s32	k = LaneZero(key);
				{
					QW_PROFILE_SCOPE("Step #1");
					if (static_cast<const void*>(result.Data()) != static_cast<const void*>(key.Data()))
						FillInts(result, k);
				}
				SSpatialInsertion	*record = FindRecord(context, k);
				// The result already holds the key here, so an append that is dropped does not
				// break the chain.
				if (record == nullptr || payloadIndex >= layer->m_PayloadNames.Count())
					return;
				record->m_Payloads.PushBack(payloadIndex);		// on failure: not recorded, the copy still runs
				// There are no ranges when no slot was allocated or when the insertion is already
				// closed.
				if (record->m_Ranges.Empty())
					return;
				// The ID found in the first page is used for all ranges, which relies on the pages
				// sharing one stream layout.
				const u32	stream = CParticleStorage_MainMemory::StreamIdFromName(record->m_Ranges[0].m_Page.Get(), layer->m_PayloadNames[payloadIndex]);
				if (stream == kInvalidIndex)
					return;
				SpatialCopyIntoRanges(value.Data(), value.Count(), value.Stride(), elementSize, record->m_Ranges.View(), stream);
			}

			// Completes the insertion of a key. Appends must come before it, since it zeroes the
			// payloads not yet recorded and then drops the ranges.
			void	_FnSpatialLayer_Insert(const SParticleImplementationSpatial *layer, const TStridedMemoryView<const s32> &key, const TStridedMemoryView<const float> &position,
										   CParticleEvaluationContext *context)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_Insert");
				if (!InsertionContext(layer, context) || SpatialMainMemoryStorage(layer) == nullptr)
					return;
				const s32	k = LaneZero(key);
				SSpatialInsertion	*record = FindRecord(context, k);
				if (record == nullptr)
				{
					QW_RELEASE_ASSERT_NOT_REACHED();
					return;
				}
				if (!record->m_Ranges.Empty())
				{
					const CParticlePage	*first = record->m_Ranges[0].m_Page.Get();
					const CStringId	keyName = CParticleSpatialStorage_MainMemory::SpatialKeyStreamName();
					const u32	keyStream = CParticleStorage_MainMemory::StreamIdFromName(first, keyName);
					if (keyStream == kInvalidIndex)
						CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Spatial insertion : 'spatialKey' not found in the dst storage");
					else
					{
						// 12 bytes are the three floats of a position. This copy replaces the NaN
						// markers, so it is what makes the slots visible to the proximity build.
						SpatialCopyIntoRanges(reinterpret_cast<const u8*>(position.Data()), position.Count(), position.Stride(), 12, record->m_Ranges.View(), keyStream);
						for (const SParticleRange &range : record->m_Ranges)
						{
							const CParticlePage	*page = range.m_Page.Get();
							for (u32 s = 0; s < page->StreamCount(); ++s)
							{
								const SParticleStreamField	field = page->StreamField(s);
								// Skips streams without data, the positions just written, and
								// ranges that would overrun the stream. The sum is taken in 64
								// bits so that it cannot wrap.
								if (field.m_Data == nullptr || field.m_NameId == keyName || u64(range.m_FirstIndex) + range.m_Count > field.m_Count)
									continue;
								bool	appended = false;
								for (u32 p = 0; p < record->m_Payloads.Count() && !appended; ++p)
								{
									const u32	index = record->m_Payloads[p];
									// The record keeps payload indices while the page knows
									// streams by name, so the two are matched through the layer's
									// names.
									appended = index < layer->m_PayloadNames.Count() && layer->m_PayloadNames[index] == field.m_NameId;
								}
								// Allocation sets nothing but the position marker, so an
								// unappended payload could still show old slot contents. With
								// payloads A and B and only A appended, B becomes 0 in this
								// range's slots and keeps its values elsewhere.
								if (!appended)
									memset(static_cast<u8*>(field.m_Data) + u64(field.m_Stride) * range.m_FirstIndex, 0, u64(field.m_Stride) * range.m_Count);
							}
						}
					}
				}
				// Also reached when the position stream was not found, so the page references are
				// dropped either way. A second insert with the same key finds no ranges and writes
				// nothing.
				CloseRecord(*record);
			}
		}
	}
}
