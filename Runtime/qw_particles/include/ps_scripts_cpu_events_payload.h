// The CPU implementations of the event payload functions: the values an
// emitting layer attaches to the events of a call, and their reading back in
// the layers those events spawn.
//
// Emitting side, one event node of a compiled program:
//   trigger / generate  record the batch's events ("_EventCache", by slot);
//   buildPayloadElement one payload element per call: its handle is
//                       (event slot << 16) | the record's element counter,
//                       and its values go into an "_EventPayloadCache"
//                       buffer bound to that handle;
//   initPayload         the call's payload table ("_EventBakedCache", bound to
//                       the slot the program chooses), one zero entry per
//                       payload of the event's declaration;
//   appendPayload       points one entry of the table at an element;
//   kick                hands the table's entries to the event tasks.
// Every record lives in a temporary buffer of the worker's evaluation
// context, until the context is reset between evaluations; their layouts
// are in ps_scripts_cpu_events.h.
//
// Interpolation: bits 0-7 of the mode argument hold the mode m, bits 8-15 a
// sub-mode kept for the event tasks. Per particle, m = 0 stores A, 1 and 2
// store A and B (linear; 2 is spherical for orientations), 3 stores A, B and
// the tangent offsets C and D (cubic; normalised linear for orientations).
// Inline event records (one entry per event) get each event's value at its
// fraction u of the step right away; deferred records (one entry per
// particle) keep the 1, 2 or 4 value arrays and the tasks interpolate. Mode
// 3 whose C and D are uniform zeros (the identity for orientations) is mode
// 1; up to mode 2, one view as A and B is mode 0, and an element whose A and
// B are one uniform view is stored once ("uniform", value size 0). A mode
// above 3 builds nothing. Integer values take their differences and sums in
// integer arithmetic, the weighted products in float, and store the sum
// truncated toward zero (NaN as 0, out of range clamped). An int element with
// sub-mode 3 holds event numbers instead of values: inline, the event's
// ordinal over its particle's life (the event handle's running count y less
// the events still to come); deferred, the count y of each particle. A bool
// element with sub-mode 3 stores zeros.
//
// Reading side: the evaluation context of a layer spawned by an event carries
// that event's payloads (SEventPayloadView); the index argument addresses the
// payloads the layer reads (its declaration's root event). A payload the
// spawning event lacks, holds with another type or holds for fewer particles
// gives the default for the lanes it does not cover: zero, or the identity
// quaternion for orientations.
//
// Failures are never reported to the caller: a missing record or a buffer
// that cannot be had raises "Control point shouldn't be reached." and stores
// nothing. No function takes a lock; each touches its own thread's
// evaluation context.
#pragma once

#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"

#include "kr_string_id.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CParticleEvaluationContext;
	class CParticleContext;

	namespace ParticleScript
	{
		namespace CPU
		{
			// The payload element handle of a call without events.
			static constexpr s32	kNoPayloadElement = 1073741823;		// 2^30 - 1

			// The interned key of the payload elements' temporary buffers.
			CStringId	EventPayloadCacheKey();		// "_EventPayloadCache"
			static constexpr u32	kPayloadElementDataOffset = 16;

			// The payload table's entry list, in registration order: the 13
			// build names (bool to bool4, int to int4, float to float4,
			// orientation), the 13 build names with tangents, hasPayloadElement,
			// the 13 extract names, then particleEvent:initPayload and
			// particleEvent:appendPayload.
			// RegisterEventPayloadFunctions registers them.
			TMemoryView<const SFunctionEntry>	EventPayloadFunctionEntries();

			// Element kinds of the implementations: bool2-4 share the int
			// instances; the one-component bool differs only for event numbers.
			enum EPayloadKind : u32 { PayloadKind_Bool, PayloadKind_Int, PayloadKind_Float, PayloadKind_Orientation };

			// Builds one payload element of the call whose event handles are
			// given (z of element 0 names its "_EventCache" record, -1 for no
			// events), and writes its handle to out[0]: kNoPayloadElement without
			// events. A mode above 3 with distinct A and B builds nothing (the
			// handle is still written and counted).
			template<typename T, u32 _Kind>
			void	_FnBuildPayloadElementD_Impl(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const SEventHandle> &events,
												 const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b,
												 const TStridedMemoryView<const T> &c, const TStridedMemoryView<const T> &d,
												 s32 mode, CParticleEvaluationContext *context);
			// The tangent form, unchanged.
			template<typename T, u32 _Kind>
			void	_FnBuildPayloadElementD(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const SEventHandle> &events,
											const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b,
											const TStridedMemoryView<const T> &c, const TStridedMemoryView<const T> &d,
											s32 mode, CParticleEvaluationContext *context);
			// The two-value form: C and D uniform zero (all four components zero
			// for orientations too).
			template<typename T, u32 _Kind>
			void	_FnBuildPayloadElement(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const SEventHandle> &events,
										   const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b,
										   s32 mode, CParticleEvaluationContext *context);

			// Payload `index` of the layer's read list, for every particle of the
			// range (see the header). An orientation default is written only to
			// an out view of stride 16 or a single uniform value; any other out
			// view raises "outValues.Stride() == 0x10 || (outValues.Virtual() &&
			// outValues.Count() == 1)".
			void	_FnExtractPayloadElement_Impl(const TStridedMemoryView<u8> &out, u32 index, const CParticleEvaluationContext *context,
												  u32 expectedTypeId, u32 valueSize);
			template<u32 _TypeId>
			void	_FnExtractPayloadElement(const TStridedMemoryView<u8> &out, u32 index, const CParticleEvaluationContext *context);
			// Whether the spawning event carries payload `index` of the read list
			// (by name only, whatever its type).
			bool	_FnHasPayloadElement(u32 index, const CParticleContext *particleContext);

			// The call's payload table for the event at `eventIndex` of the
			// layer, bound to `slot`, whose handle (the slot) goes to out[0];
			// kNoBakedPayload without events. Nothing without a medium, a
			// collection or a declared event of that index.
			void	_FnInitPayload(const TStridedMemoryView<s32> &out, CGuid eventIndex, s32 slot, const TStridedMemoryView<const SEventHandle> &events,
								   CParticleEvaluationContext *context);
			// Copies the table handle to out (when out is another view) and
			// points entry `slotIndex` of the table at the element of
			// `elementHandle`. A slot index past the table's count is ignored.
			void	_FnAppendPayloadEventMember(const TStridedMemoryView<s32> &out, CGuid eventIndex, const TStridedMemoryView<const s32> &bakedHandle,
												u32 slotIndex, const TStridedMemoryView<const s32> &elementHandle, CParticleEvaluationContext *context);
		}
	}
}
