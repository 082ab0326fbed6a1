// The CPU transform functions: conversions of positions, directions and
// orientations between world and local space with each particle's effect
// instance frames, their derivative with respect to the value, and their rate
// of change over time. The graph compiler emits the calls for transform
// nodes; RegisterXFormFunctions (ps_scripts_cpu.h) registers their 28 names.
//
// Every function is called once per batch and reads (result view, value
// view, mask, evaluation context). The mask carries the whole behaviour:
//   bit 0 translation, bit 1 rotation, bit 2 scale;
//   bits 3-4 the input space, bits 5-6 the output space (World 0, WorldPrev 1,
//   Local_Emitter 2, LocalPrev_Emitter 3: bit 0 of a code a Prev space, bit 1
//   a local one);
//   bit 7 ignores the frame carried by the spawning event's payload.
//
// Frames. Local space does not depend on time. World is world space at the
// end of the particle's time window in this update, WorldPrev at its start;
// when a batch's time windows are not the whole update for every particle,
// the frames are blended per particle (translation and scale linearly, the
// orientation along the shorter arc, renormalised). An effect id the
// instance table does not hold reads the default instance (identity
// matrices and orientations, unit scales, zero velocity); an id without an
// instance record reads identity matrices, with its orientation and scale
// still from the update's effect data. Particles spawned by an event whose
// payload carries positions or orientations are converted from local to
// world space with those instead.
//
// Results that cannot be computed are neutral: a conversion gives the value
// unchanged (and writes nothing when result and value are one buffer), a
// time derivative gives zeros. A null context counts as one without effect
// ids. No function reports anything but dxformdx's one-time performance note.
#pragma once

#include "ps_scripts_cpu.h"

#include "kr_memoryviews.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CParticleEvaluationContext;

	namespace ParticleScript
	{
		namespace CPU
		{
			// xform_*_float3: the value converted with the parts the mask selects
			// (S ⊙ v, then the rotation, then the translation).
			void	_FnXForm_Float3_Masked(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
										   s32 mask, CParticleEvaluationContext *context);
			// xform_*_orientation: R ⊗ value, R the rotation between the spaces
			// (bits 0-2 play no part; Prev bits pick the previous or current
			// orientation for the whole update, without blending).
			void	_FnXForm_Orientation_Masked(const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value,
												s32 mask, CParticleEvaluationContext *context);
			// dxformdx_*: the conversion without its translation. Notes
			// "Un-optimized xform call" to the performance monitor once.
			void	_FndXFormdx_Float3_Masked(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
											  s32 mask, CParticleEvaluationContext *context);
			// dxformdt_*: d/dt of a local-to-world or world-to-local conversion of
			// the value over the update (finite differences of the frames, plus
			// the instance's velocity for the translation). Zeros for any other
			// pair of spaces, and for particles spawned by an event unless bit 7
			// is set.
			void	_FndXFormdt_Float3_Masked(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
											  s32 mask, CParticleEvaluationContext *context);

			// The transforms table's 28 entries, in registration order.
			TMemoryView<const SFunctionEntry>	XFormFunctionEntries();

			// Applies a view of matrices (stride 64, or 0 for one shared by all) to
			// the value: mode 1 value + row3, mode 6 value.x·row0 + value.y·row1 +
			// value.z·row2, mode 7 that sum + row3. Any other mode writes nothing
			// and returns false.
			bool	_FnXform_X(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
							   const TStridedMemoryView<const CFloat4x4> &matrices, u32 mode);
			// One rotation per particle from the update's orientations, computed
			// once per run of equal effect ids: q_O for a local input, q_I⁻¹ for a
			// world input and a local output, q_O ⊗ q_I⁻¹ otherwise (Prev bits
			// pick the previous quaternions). Returns the filled view: the
			// buffer's first element with stride 0 when the batch is one run.
			TStridedMemoryView<CQuaternion>	_FnXForm_BuildRotations(const TStridedMemoryView<CQuaternion> &buffer, const TStridedMemoryView<const u32> &effectIDs,
																	const CParticleEvaluationContext *context, u32 mask);
		}
	}
}
