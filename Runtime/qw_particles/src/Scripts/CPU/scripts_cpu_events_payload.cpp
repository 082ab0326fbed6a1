// The emitting side of event payloads: payload elements built from the
// values of a call (interpolated per event for inline event records, kept
// per particle for deferred ones), the call's payload table and its entries.
#include "ps_scripts_cpu_events_payload.h"
#include "scripts_cpu_events_payload_values.h"
#include "scripts_cpu_events_internal.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_assert.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			// Function-local static, so the string id is made on the first call and shared after
			// that. The build functions store elements under this key and
			// _FnAppendPayloadEventMember looks them up under it, so both must go through here.
			CStringId	EventPayloadCacheKey()
			{
				static const CStringId	kId(kEventPayloadCacheKey);
				return kId;
			}

			bool	Payload::FindEventRecord(const CParticleEvaluationContext &context, u32 eventSlot, SEventRecord &out)
			{
				// Fills `out` with pointers into the stored record instead of a copy.
				// m_ElementCounter points at the record's own header, so an increment through it
				// is seen by the next build call on the same record. When no record is found,
				// `out` is left as it was.
				u8	*data = Internal::FindEventRecord(&context, eventSlot);
				if (data == nullptr)
					return false;
				const CEventRecord	record(data);
				out.m_Count = record.Count();
				out.m_Deferred = record.Deferred();
				out.m_ElementCounter = &record.Header().m_PayloadElementCount;
				// A deferred record gives null arrays here, so m_Deferred has to be tested before
				// indexing either of them.
				out.m_ParticleIndices = record.Deferred() ? nullptr : record.ParticleIndices();
				out.m_Fractions = record.Deferred() ? nullptr : record.Fractions();
				return true;
			}

			namespace
			{
				// Value of bits 8 to 15 of the mode that asks for event numbers in place of the
				// values of a and b. It takes effect only for one-component int and bool elements.
				constexpr u32	kSubModeEventNumbers = 3;

				inline void	WriteFirst(const TStridedMemoryView<s32> &out, s32 value)
				{
					// Handles are the same for the whole call, so only lane 0 is written, and the
					// functions that take a handle read only lane 0 too. A view without data is
					// skipped.
					if (out.Data() != nullptr)
						out[0] = value;
				}

				// Element i of a view: element 0 for a uniform view; null past a
				// strided view's end or without data.
				template<typename T>
				inline const T	*At(const TStridedMemoryView<const T> &v, u32 i)
				{
					if (v.Data() == nullptr || (v.Stride() != 0 && i >= v.Count()))
						return nullptr;
					return &v[i];
				}

				template<typename T>
				inline bool	IsUniformValue(const TStridedMemoryView<const T> &v, const T &value)
				{
					// A strided view is refused even if its values are all equal, since the test
					// reads a single element and never scans.
					if (v.Stride() != 0 || v.Data() == nullptr)
						return false;
					for (u32 k = 0; k < T::kWidth; ++k)
					{
						if (!(v[0][k] == value[k]))		// floats by ==: NaN is never equal
							return false;
					}
					return true;
				}

				// n values of a view into `dst`: one block when packed, the single
				// value repeated when uniform; what the view lacks stays zero.
				template<typename T>
				void	CopyValues(T *dst, const TStridedMemoryView<const T> &v, u32 n)
				{
					// Nothing is cleared here: the zeros for missing values come from the caller,
					// which must have zeroed `dst` first.
					if (v.Data() == nullptr)
						return;
					if (v.Stride() == 0)
					{
						for (u32 i = 0; i < n; ++i)
							dst[i] = v[0];
						return;
					}
					// Clamped so that a view shorter than n is not read past its end. With n = 8
					// and 5 values in the view, 5 are copied and the last 3 keep their zeros.
					const u32	count = v.Count() < n ? v.Count() : n;
					if (v.Stride() == sizeof(T))
						memcpy(static_cast<void*>(dst), v.Data(), u64(count) * sizeof(T));
					else
					{
						for (u32 i = 0; i < count; ++i)
							dst[i] = v[i];
					}
				}

				// Event numbers of an inline record: the k-th of the m consecutive
				// events of particle i gets y[i] - m + k.
				void	InlineEventNumbers(s32 *dst, const Payload::SEventRecord &record, const TStridedMemoryView<const SEventHandle> &events)
				{
					// Takes y as the particle's count with these m events included, so its last
					// event gets y - 1. For indices {4, 4, 7} with y[4] = 10 and y[7] = 1, the
					// numbers are 8, 9, 0.
					u32	k = 0;
					while (k < record.m_Count)
					{
						const u32	particle = record.m_ParticleIndices[k];
						u32			m = 1;
						// m is the length of the run of equal indices. Events of one particle must
						// be adjacent: split into two runs, each run would count from y minus its
						// own length and numbers could repeat.
						while (k + m < record.m_Count && record.m_ParticleIndices[k + m] == particle)
							++m;
						const SEventHandle	*h = At(events, particle);
						// A particle without a handle counts from 0, so a run of two gets -2 and
						// -1. The unsigned subtraction wraps and the cast back to s32 gives the
						// negative value.
						const u32	y = h != nullptr ? u32(h->m_Count) : 0u;
						for (u32 j = 0; j < m; ++j)
							dst[k + j] = s32(y - m + j);
						k += m;
					}
				}
			}

			//----------------------------------------------------------------
			// Build

			template<typename T, u32 _Kind>
			void	_FnBuildPayloadElementD_Impl(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const SEventHandle> &events,
												 const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b,
												 const TStridedMemoryView<const T> &c, const TStridedMemoryView<const T> &d,
												 s32 mode, CParticleEvaluationContext *context)
			{
				// Takes the next element number of the event's record, publishes it as a handle,
				// reduces the mode to the cheapest one that fits the inputs, then fills a temp
				// buffer stored under that handle. Inline records store one finished value per
				// event; deferred ones store the raw sources, to be interpolated later.
				QW_PROFILE_SCOPE("_FnBuildPayloadElementD_Impl");
				typedef typename T::ElementType	C;
				constexpr u32	kValueSize = sizeof(T);
				// Value arrays are copied as blocks and, for event numbers, written through an s32
				// pointer, so T must have no padding.
				static_assert(kValueSize == sizeof(C) * T::kWidth, "payload values are packed components");

				// The slot of the first handle stands for the whole call; -1 means there is no
				// event record to attach to. _FnInitPayload makes the same test and writes
				// kNoBakedPayload, which stops the append step before it looks for this element.
				const s32	eventSlot = events.Data() != nullptr ? events[0].m_Slot : -1;
				if (eventSlot == -1)
				{
					WriteFirst(out, kNoPayloadElement);
					return;
				}
				Payload::SEventRecord	record;
				if (context == nullptr || !Payload::FindEventRecord(*context, u32(eventSlot), record))
				{
					Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
					return;
				}
				// Counted before the exits below, so even an empty record uses up a number. The
				// slot goes in the high 16 bits and the element in the low 16: slot 2, element 5
				// gives 0x00020005. The element number must stay below 65536 to keep clear of the
				// slot bits.
				const u32	element = (*record.m_ElementCounter)++;
				const u32	handle = (u32(eventSlot) << 16) | element;
				WriteFirst(out, s32(handle));
				// An empty record gets a handle but no buffer. That is enough, because
				// _FnAppendPayloadEventMember returns on a zero record count before it looks the
				// element up.
				const u32	n = record.m_Count;
				if (n == 0)
					return;

				// The effective mode.
				const u32	m0 = u32(mode) & 0xFFu;
				// The low byte of the mode selects the interpolation and the next byte the sub
				// mode: 0x0302 is interpolation 2 with sub mode 3, which for a one-component int
				// means event numbers and drops the 2.
				const u32	subMode = (u32(mode) >> 8) & 0xFFu;
				const bool	eventNumbers = (_Kind == PayloadKind_Int || _Kind == PayloadKind_Bool) && T::kWidth == 1 && subMode == kSubModeEventNumbers;
				u32		effective = m0;
				bool	uniform = false;
				if (eventNumbers)
					effective = 0;
				else
				{
					u32	m = m0;
					if (m == 3)
					{
						// Cubic with both tangents uniformly zero is handled as mode 1, which
						// saves storing c and d. The reduced mode then goes through the a and b
						// test below, so it can drop further to 0.
						const T	zero = Payload::TValueOps<T, _Kind>::TangentZero();
						if (IsUniformValue(c, zero) && IsUniformValue(d, zero))
							m = 1;
					}
					if (m == 3)
						effective = 3;
					else if (m <= 2 && a.Data() == b.Data())
					{
						// The same data at both ends means there is nothing to interpolate. If
						// both views are also uniform, one value serves all events. Two null views
						// land here as well, but not as uniform, and their element stays zero.
						effective = 0;
						uniform = a.Data() != nullptr && a.Stride() == 0 && b.Stride() == 0;
					}
					else if (m > 3)
						return;
					else
						effective = m;
				}

				// Size and find or acquire the record.
				static constexpr u32	kValuesOfMode[4] = { 1, 2, 2, 4 };
				// Deferred elements hold one padded block per source, inline ones a single block.
				// For 16-byte values, mode 1 and a padded count of 8, that is 16 * 2 * 8 = 256
				// bytes deferred and 128 inline; a uniform element takes 64 whatever the count.
				const u32	padded = EventRecordPad(n);
				const u64	dataBytes = uniform ? 4ull * kValueSize
											: (record.m_Deferred ? u64(kValueSize) * kValuesOfMode[effective] * padded : u64(kValueSize) * padded);
				const u64	size64 = kPayloadElementDataOffset + dataBytes;
				TMemoryView<u8>	buffer;
				// The size is computed in 64 bits and tested first, so the narrowing casts after
				// it cannot truncate. An existing buffer for this handle is tried before a new one
				// is acquired.
				if (size64 > 0xFFFFFFFFull ||
					(!context->FindTempBuffer(EventPayloadCacheKey(), u32(size64), buffer, handle) &&
					 !context->AcquireTempBuffer(EventPayloadCacheKey(), u32(size64), buffer, handle)))
				{
					Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
					return;
				}
				const u32	size = u32(size64);
				// Later steps rely on this clear: missing lanes, skipped particles, bool event
				// numbers and the padding are never written and must read as zero.
				memset(buffer.Data(), 0, size);
				// A value size of 0 marks a uniform element, so stepping by it stays on the one
				// value. The mode keeps its sub mode byte but carries the effective interpolation:
				// 0x0103 reduced to linear is stored as 0x0101.
				SEventPayloadElementHeader	header = { n, uniform ? 0u : kValueSize, (u32(mode) & 0xFF00u) | effective, 0 };
				memcpy(buffer.Data(), &header, sizeof(header));
				T	*values = reinterpret_cast<T*>(buffer.Data() + kPayloadElementDataOffset);

				if (uniform)
				{
					values[0] = a[0];
					return;
				}
				if (eventNumbers)
				{
					// A bool element keeps its zeros.
					if constexpr (_Kind == PayloadKind_Int && T::kWidth == 1)
					{
						// A deferred record has no particle indices to number events by, so the
						// counts themselves are kept per particle.
						if (record.m_Deferred)
						{
							// The y of each handle, read as the one-component values.
							const CInt1	*y = events.Data() != nullptr ? reinterpret_cast<const CInt1*>(&events[0].m_Count) : nullptr;
							// The view starts at the first handle's m_Count and steps by the
							// stride of the handles, so it lands on m_Count in each one.
							CopyValues(values, TStridedMemoryView<const CInt1>(y, events.Count(), events.Stride()), n);
						}
						else
							InlineEventNumbers(reinterpret_cast<s32*>(values), record, events);
					}
					return;
				}
				if (record.m_Deferred)
				{
					// Source v starts at v * padded, not v * n: with a padded count of 8, b begins
					// at values[8]. Readers must apply the same padding to find it.
					const TStridedMemoryView<const T>	*sources[4] = { &a, &b, &c, &d };
					for (u32 v = 0; v < kValuesOfMode[effective]; ++v)
						CopyValues(values + u64(v) * padded, *sources[v], n);
					return;
				}
				// Inline: each event's value at its fraction. Particles past the end
				// of a view they need keep zeros.
				const TStridedMemoryView<const T>	*sources[4] = { &a, &b, &c, &d };
				const u32	used = kValuesOfMode[effective];
				// The shortest strided source sets the limit, as an event needs a value from each
				// used source. Uniform sources do not lower it: a with 10 values and a uniform b
				// give 10.
				u32			limit = 0xFFFFFFFFu;
				for (u32 v = 0; v < used; ++v)
				{
					// One missing source leaves the whole element at zero.
					if (sources[v]->Data() == nullptr)
						return;
					if (sources[v]->Stride() != 0 && sources[v]->Count() < limit)
						limit = sources[v]->Count();
				}
				typedef Payload::TValueOps<T, _Kind>	Ops;
				const u32	*indices = record.m_ParticleIndices;
				const float	*fractions = record.m_Fractions;
				switch (effective)
				{
				// The fraction plays no part here; each event takes the value of its particle.
				case 0:
					for (u32 k = 0; k < n; ++k)
					{
						if (indices[k] < limit)
							values[k] = a[indices[k]];
					}
					break;
				case 1:
					for (u32 k = 0; k < n; ++k)
					{
						if (indices[k] < limit)
							Ops::Linear(a[indices[k]], b[indices[k]], fractions[k], values[k]);
					}
					break;
				case 2:
					for (u32 k = 0; k < n; ++k)
					{
						if (indices[k] < limit)
							Ops::Spherical(a[indices[k]], b[indices[k]], fractions[k], values[k]);
					}
					break;
				// Only mode 3 gets here, since larger modes returned earlier.
				default:
					for (u32 k = 0; k < n; ++k)
					{
						if (indices[k] < limit)
							Ops::Cubic(a[indices[k]], b[indices[k]], c[indices[k]], d[indices[k]], fractions[k], values[k]);
					}
					break;
				}
			}

			template<typename T, u32 _Kind>
			void	_FnBuildPayloadElementD(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const SEventHandle> &events,
											const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b,
											const TStridedMemoryView<const T> &c, const TStridedMemoryView<const T> &d,
											s32 mode, CParticleEvaluationContext *context)
			{
				// Variant for callers that have tangents; c and d are passed on as they are.
				_FnBuildPayloadElementD_Impl<T, _Kind>(out, events, a, b, c, d, mode, context);
			}

			template<typename T, u32 _Kind>
			void	_FnBuildPayloadElement(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const SEventHandle> &events,
										   const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b,
										   s32 mode, CParticleEvaluationContext *context)
			{
				// Stands in for the tangents the caller doesn't have. It is static because the
				// views only point at it. Where the kind's TangentZero is also all zeros, a cubic
				// request is thereby reduced to mode 1.
				static const T	kZero = T();
				const TStridedMemoryView<const T>	zero(&kZero, events.Count() != 0 ? events.Count() : 1u, 0);
				_FnBuildPayloadElementD_Impl<T, _Kind>(out, events, a, b, zero, zero, mode, context);
			}

			//----------------------------------------------------------------
			// Payload table

			namespace
			{
				// The event at `eventIndex` of the evaluated layer, or null without a
				// medium, a collection or such an event.
				const SParticleDeclaration::SEvent	*LayerEvent(const CParticleEvaluationContext *context, CGuid eventIndex)
				{
					if (context == nullptr || context->m_Medium == nullptr || context->m_Medium->Collection() == nullptr)
						return nullptr;
					const CParticleDescriptor	*descriptor = context->m_Medium->Descriptor();
					if (descriptor == nullptr || eventIndex >= descriptor->m_Declaration.m_Events.Count())
						return nullptr;
					return &descriptor->m_Declaration.m_Events[eventIndex];
				}
			}

			void	_FnInitPayload(const TStridedMemoryView<s32> &out, CGuid eventIndex, s32 slot, const TStridedMemoryView<const SEventHandle> &events,
								   CParticleEvaluationContext *context)
			{
				// Creates the zeroed table that _FnAppendPayloadEventMember fills, with one entry
				// per payload the event declares. It has to run before the appends, which find the
				// table through the handle written here.
				QW_PROFILE_SCOPE("_FnInitPayload");
				const s32	eventSlot = events.Data() != nullptr ? events[0].m_Slot : -1;
				if (eventSlot == -1)
				{
					WriteFirst(out, kNoBakedPayload);
					return;
				}
				const SParticleDeclaration::SEvent	*event = LayerEvent(context, eventIndex);
				if (event == nullptr)
					return;
				const u32	slotCount = event->m_Payloads.Count();
				Payload::SEventRecord	record;
				if (!Payload::FindEventRecord(*context, u32(eventSlot), record))
				{
					Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
					return;
				}
				const u32		size = u32(sizeof(SEventBakedHeader) + u64(slotCount) * sizeof(SEventBakedEntry));
				TMemoryView<u8>	buffer;
				if (!context->FindTempBuffer(Internal::EventBakedCacheKey(), size, buffer, u32(slot)) &&
					!context->AcquireTempBuffer(Internal::EventBakedCacheKey(), size, buffer, u32(slot)))
				{
					// No room for the payload table: the record's events are not
					// kicked, lost for lack of memory.
					if (CParticleMediumCollection *collection = context->m_Medium != nullptr ? context->m_Medium->Collection() : nullptr)
						collection->_AddStatsCounter(CParticleMediumCollection::kStatsCounter_ShortOfMemory, s32(record.m_Count != 0 ? record.m_Count : 1));
					WriteFirst(out, kNoBakedPayload);
					return;
				}
				// A reused buffer may hold old entries. After the clear, an entry that is never
				// appended has null data and a zero count.
				memset(buffer.Data(), 0, size);
				const SEventBakedHeader	header = { slotCount, record.m_Count, u32(eventSlot), 0 };
				memcpy(buffer.Data(), &header, sizeof(header));
				WriteFirst(out, slot);
			}

			void	_FnAppendPayloadEventMember(const TStridedMemoryView<s32> &out, CGuid eventIndex, const TStridedMemoryView<const s32> &bakedHandle,
												u32 slotIndex, const TStridedMemoryView<const s32> &elementHandle, CParticleEvaluationContext *context)
			{
				// Links one built element into the table. The table handle is passed on through
				// `out`, so the next append can take it as its input.
				QW_PROFILE_SCOPE("_FnAppendPayloadEventMember");
				if (LayerEvent(context, eventIndex) == nullptr || bakedHandle.Data() == nullptr)
					return;
				const s32	handle = bakedHandle[0];
				// The write is skipped when `out` and `bakedHandle` share memory, as the value is
				// already there. It comes before the test below so that kNoBakedPayload also
				// travels down the chain.
				if (out.Data() != reinterpret_cast<const s32*>(bakedHandle.Data()))
					WriteFirst(out, handle);
				if (handle == kNoBakedPayload)
					return;

				TMemoryView<u8>	table;
				{
					QW_PROFILE_SCOPE("Step #2");
					if (!context->FindBoundTempBuffer(Internal::EventBakedCacheKey(), table, u32(handle)) || table.Count() < sizeof(SEventBakedHeader))
					{
						Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
						return;
					}
				}
				SEventBakedHeader	header;
				memcpy(&header, table.Data(), sizeof(header));
				// No element buffers were made for an empty record, so the lookup below would
				// fail.
				if (header.m_RecordCount == 0)
					return;

				TMemoryView<u8>	element;
				{
					QW_PROFILE_SCOPE("Step #2");
					const u32	elementSlot = elementHandle.Data() != nullptr ? u32(elementHandle[0]) : u32(kNoPayloadElement);
					if (!context->FindBoundTempBuffer(EventPayloadCacheKey(), element, elementSlot) || element.Count() < kPayloadElementDataOffset)
					{
						Internal::ReportUnreachable(__PRETTY_FUNCTION__, __LINE__);
						return;
					}
				}
				{
					QW_PROFILE_SCOPE("Step #4");
					// Checked against both the declared slot count and the real buffer size before
					// the entry is written.
					if (slotIndex >= header.m_SlotCount || table.Count() < sizeof(header) + u64(header.m_SlotCount) * sizeof(SEventBakedEntry))
						return;
					SEventPayloadElementHeader	e;
					memcpy(&e, element.Data(), sizeof(e));
					// The entry points into the element's buffer and copies no values, so that
					// buffer must stay alive as long as the table is read.
					const SEventBakedEntry	entry = { element.Data() + kPayloadElementDataOffset, e.m_Count, e.m_ValueSize, e.m_Mode, 0 };
					memcpy(table.Data() + sizeof(header) + u64(slotIndex) * sizeof(SEventBakedEntry), &entry, sizeof(entry));
				}
			}

			//----------------------------------------------------------------
			// The instances of the table's rows

#define QW_PAYLOAD_BUILD_INSTANCES(T, K)																						\
			template void	_FnBuildPayloadElementD_Impl<T, K>(const TStridedMemoryView<s32> &, const TStridedMemoryView<const SEventHandle> &,	\
															   const TStridedMemoryView<const T> &, const TStridedMemoryView<const T> &,		\
															   const TStridedMemoryView<const T> &, const TStridedMemoryView<const T> &,		\
															   s32, CParticleEvaluationContext *);												\
			template void	_FnBuildPayloadElementD<T, K>(const TStridedMemoryView<s32> &, const TStridedMemoryView<const SEventHandle> &,		\
														  const TStridedMemoryView<const T> &, const TStridedMemoryView<const T> &,			\
														  const TStridedMemoryView<const T> &, const TStridedMemoryView<const T> &,			\
														  s32, CParticleEvaluationContext *);												\
			template void	_FnBuildPayloadElement<T, K>(const TStridedMemoryView<s32> &, const TStridedMemoryView<const SEventHandle> &,		\
														 const TStridedMemoryView<const T> &, const TStridedMemoryView<const T> &,			\
														 s32, CParticleEvaluationContext *);

			// The templates are defined in this source file, so a type and kind pair used
			// elsewhere needs a row here to link. CFloat4 has two rows because the kind selects
			// different interpolation operations.
			QW_PAYLOAD_BUILD_INSTANCES(CInt1, PayloadKind_Bool)
			QW_PAYLOAD_BUILD_INSTANCES(CInt1, PayloadKind_Int)
			QW_PAYLOAD_BUILD_INSTANCES(CInt2, PayloadKind_Int)
			QW_PAYLOAD_BUILD_INSTANCES(CInt3, PayloadKind_Int)
			QW_PAYLOAD_BUILD_INSTANCES(CInt4, PayloadKind_Int)
			QW_PAYLOAD_BUILD_INSTANCES(CFloat1, PayloadKind_Float)
			QW_PAYLOAD_BUILD_INSTANCES(CFloat2, PayloadKind_Float)
			QW_PAYLOAD_BUILD_INSTANCES(CFloat3, PayloadKind_Float)
			QW_PAYLOAD_BUILD_INSTANCES(CFloat4, PayloadKind_Float)
			QW_PAYLOAD_BUILD_INSTANCES(CFloat4, PayloadKind_Orientation)
#undef QW_PAYLOAD_BUILD_INSTANCES
		}
	}
}
