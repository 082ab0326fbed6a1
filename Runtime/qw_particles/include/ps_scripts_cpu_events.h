// The CPU event functions and the records they share.
//
// An event node of a compiled layer program runs three steps per batch of
// particles:
//   1. `trigger` (at most one event per particle whose condition holds) or
//      `generate` (a rate-driven number of events per particle, with the
//      fractional remainder carried to the next update) writes one event
//      handle per particle and records the batch's events in the context's
//      "_EventCache" buffer bound to the call's slot;
//   2. the payload functions attach values to those events ("_EventPayloadCache"
//      elements, gathered in an "_EventBakedCache" table);
//   3. `kick` cuts the events into chunks of at most 256 and hands each chunk
//      to a pooled kick task, on which the evaluating job then depends.
// Every record lives until the evaluation context releases its temporary
// buffers (between evaluations), so one record may be kicked more than once.
//
// The call's slot is the evaluation context's event-call counter, taken and
// incremented by each trigger/generate call before anything else.
//
// Event record ("_EventCache"), all fields 32-bit, arrays of pad(n) entries
// (n rounded up to a multiple of 4, entries past n zero):
//   header: record count n, payload element counter, total events, deferred;
//   inline form (one entry per event, events of a particle consecutive and
//   in particle order): particle index, fraction u in the step, time;
//   deferred form (one entry per particle of the batch): carry before the
//   call, amount, spacing, time at the start fraction, time at the end
//   fraction, number of events emitted by the call. The kick task expands
//   these into single events.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	class CParticleEvaluationContext;
	class CParticleRandomContext;
	class CParticleDescriptor;

	namespace ParticleScript
	{
		namespace CPU
		{
			struct SFunctionEntry;

			// Temporary-buffer keys of the event records.
			inline constexpr const char	kEventCacheKey[] = "_EventCache";
			inline constexpr const char	kEventPayloadCacheKey[] = "_EventPayloadCache";
			inline constexpr const char	kEventBakedCacheKey[] = "_EventBakedCache";

			// A baked payload handle meaning "no events".
			static constexpr s32	kNoBakedPayload = 0x7FFFFFFF;
			// A handle's slot (z of element 0) when the call emitted no event.
			static constexpr s32	kNoEventsSlot = -1;
			// The most events one kick task carries.
			static constexpr u32	kMaxEventsPerKickTask = 256;

			// The event handle written per particle (int3).
			//   trigger:  (0, 1 when the particle emits else 0, slot)
			//   generate: (new carry as float bits, running event count, slot)
			// The slot is the same for every particle; element 0 holds -1
			// instead when the call emitted nothing. Consumers read the slot
			// from element 0 only.
			struct SEventHandle
			{
				s32		m_Carry = 0;
				s32		m_Count = 0;
				s32		m_Slot = 0;
			};
			static_assert(sizeof(SEventHandle) == 12, "an int3 lane");

			// The generator state argument of generate (int2): the layout of a
			// handle's first two components, so a handle serves as the next
			// call's state.
			struct SEventGeneratorState
			{
				s32		m_Carry = 0;	// float bits
				s32		m_Count = 0;
			};
			static_assert(sizeof(SEventGeneratorState) == 8, "an int2 lane");

			inline constexpr u32	EventRecordPad(u32 n) { return (n + 3u) & ~3u; }

			struct SEventRecordHeader
			{
				u32		m_Count;				// events (inline) or particles (deferred)
				u32		m_PayloadElementCount;	// incremented once per payload element built
				u32		m_TotalEvents;
				u32		m_Deferred;				// 1 deferred, 0 inline
			};
			static_assert(sizeof(SEventRecordHeader) == 16, "the record header is four words");

			// Typed access to an "_EventCache" record in place. The record's
			// memory is 16-byte aligned at least (temporary buffers are 64).
			class CEventRecord
			{
			public:
				static constexpr u32	InlineSize(u32 n) { return 16u + 12u * EventRecordPad(n); }
				static constexpr u32	DeferredSize(u32 n) { return 16u + 24u * EventRecordPad(n); }

				explicit CEventRecord(u8 *data) : m_Data(data) {}

				SEventRecordHeader	&Header() const { return *reinterpret_cast<SEventRecordHeader*>(m_Data); }
				u32		Count() const { return Header().m_Count; }
				u32		Pad() const { return EventRecordPad(Count()); }
				bool	Deferred() const { return Header().m_Deferred != 0; }
				u32		ByteSize() const { return Deferred() ? DeferredSize(Count()) : InlineSize(Count()); }

				// Inline form.
				u32		*ParticleIndices() const { return _Array<u32>(0); }
				float	*Fractions() const { return _Array<float>(1); }
				float	*Times() const { return _Array<float>(2); }

				// Deferred form.
				float	*Carries() const { return _Array<float>(0); }
				float	*Amounts() const { return _Array<float>(1); }
				float	*Spacings() const { return _Array<float>(2); }
				float	*StartTimes() const { return _Array<float>(3); }
				float	*EndTimes() const { return _Array<float>(4); }
				u32		*EmittedCounts() const { return _Array<u32>(5); }

			private:
				template<typename T>
				T		*_Array(u32 index) const { return reinterpret_cast<T*>(m_Data + 16 + index * 4 * Pad()); }

				u8		*m_Data;
			};

			// An "_EventPayloadCache" element's header; its data follows at byte
			// 16 (one uniform value, one interpolated value per inline event, or
			// the mode's value arrays of pad(n) per particle when deferred).
			struct SEventPayloadElementHeader
			{
				u32		m_Count;		// the event record's count n
				u32		m_ValueSize;	// bytes per value, 0 for a uniform element
				u32		m_Mode;			// (mode argument & 0xFF00) | effective mode
				u32		m_Zero;
			};
			static_assert(sizeof(SEventPayloadElementHeader) == 16, "the element header is four words");

			// The "_EventBakedCache" table: this header, then one entry per
			// payload slot of the event's declaration (all zero until filled).
			struct SEventBakedHeader
			{
				u32		m_SlotCount;	// payloads of the event's declaration
				u32		m_RecordCount;	// the event record's count n
				u32		m_EventSlot;	// the event-call slot of the record
				u32		m_Zero;
			};
			static_assert(sizeof(SEventBakedHeader) == 16, "the table header is four words");

			struct SEventBakedEntry
			{
				const u8	*m_Data;		// the element's data (its record + 16)
				u32			m_Count;		// n
				u32			m_ValueSize;	// 0 for a uniform element
				u32			m_Mode;			// word 2 of the element
				u32			m_Zero;
			};
			static_assert(sizeof(SEventBakedEntry) == 24, "baked entries are 24 bytes");

			// trigger_bool_float_pCtxS: condition (bool lanes), fraction of the
			// step at which the event occurs.
			void	_FnTriggerEvent(const TStridedMemoryView<SEventHandle> &handles, const TStridedMemoryView<const s32> &condition,
									const TStridedMemoryView<const float> &fraction, CParticleEvaluationContext *context);
			// generate_int2_float_float_float_float_pCtxS: state, amount
			// accumulated during the step, spacing (amount per event), start
			// and end fractions of the step.
			void	_FnGenerateEvent(const TStridedMemoryView<SEventHandle> &handles, const TStridedMemoryView<const SEventGeneratorState> &state,
									 const TStridedMemoryView<const float> &amount, const TStridedMemoryView<const float> &spacing,
									 const TStridedMemoryView<const float> &startFraction, const TStridedMemoryView<const float> &endFraction,
									 CParticleEvaluationContext *context);
			// particleEvent.kick_int_RandCtx_pCtxS: the bound event index, the
			// baked payload handle (element 0), the random context.
			void	_FnKickEventMember(CGuid eventIndex, const TStridedMemoryView<const s32> &bakedHandle,
									   const CParticleRandomContext *random, CParticleEvaluationContext *context);

			// The OR of the update-request flags of every layer that the event
			// feeds in the descriptor's effect's connection map (0 when there
			// is no map or the layer or event is not in it).
			u32		_EventTargetRequestFlags(const CParticleDescriptor *descriptor, u32 eventIndex);

			// The entry lists of the source and kick tables (ps_scripts_cpu.h).
			TMemoryView<const SFunctionEntry>	EventSourceFunctionEntries();
			TMemoryView<const SFunctionEntry>	EventKickFunctionEntries();

			// The three event tables, called in this order by
			// RegisterEventFunctions, which stops at the first that fails.
			bool	RegisterEventSourceFunctions();
			bool	RegisterEventPayloadFunctions();
			bool	RegisterEventKickFunctions();
		}
	}
}
