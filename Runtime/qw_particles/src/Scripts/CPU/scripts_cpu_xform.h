// The transform functions' working parts, apart from the evaluation context
// they are called with: the inputs of one batch (SXFormBatch), the frames of
// one effect instance (SXFormFrames), and the four-lane kernels that apply
// translations, rotations, scales and matrices to whole views.
//
// The entry points (ps_scripts_cpu_xform.h) build a batch from their
// context and hand it to the batch forms below, so that everything but the
// reading of the context is shared, and can be driven without one.
#pragma once

#include "ps_scripts_cpu_xform.h"

#include "kr_memoryviews.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_vector.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace XForm
			{
				enum EMaskBits : u32
				{
					Mask_T = 1u << 0,
					Mask_R = 1u << 1,
					Mask_S = 1u << 2,
					Mask_Parts = Mask_T | Mask_R | Mask_S,
					Mask_NoPayload = 1u << 7,
				};

				// The two-bit space codes of bits 3-4 (input) and 5-6 (output):
				// bit 0 a Prev space, bit 1 a local one.
				inline u32	InputSpace(u32 mask) { return (mask >> 3) & 3u; }
				inline u32	OutputSpace(u32 mask) { return (mask >> 5) & 3u; }
				inline bool	IsPrevSpace(u32 space) { return (space & 1u) != 0; }
				inline bool	IsLocalSpace(u32 space) { return (space & 2u) != 0; }
				// Nothing to convert: one space, or the (timeless) local frame on both sides.
				inline bool	IsIdentityConversion(u32 mask)
				{
					const u32	in = InputSpace(mask), out = OutputSpace(mask);
					return in == out || (IsLocalSpace(in) && IsLocalSpace(out));
				}

				// An effect instance's frames at the start ([0], previous) and the
				// end ([1], current) of the update, as pointers into the instance's
				// records (or to identities). Matrices act on row vectors,
				// translation in row 3; quaternions are (x, y, z, w).
				struct SXFormFrames
				{
					const CFloat4x4	*m_Matrix[2] = { &kIdentityMatrix, &kIdentityMatrix };
					const CFloat4	*m_Orientation[2] = { &kIdentityQuat, &kIdentityQuat };
					const CFloat3	*m_Scale[2] = { &kUnitScale, &kUnitScale };
					const CFloat3	*m_Velocity = &kZero3;

					const CFloat4x4	&Matrix(u32 k) const { return *m_Matrix[k]; }
					const CFloat4	&Orientation(u32 k) const { return *m_Orientation[k]; }
					const CFloat3	&Scale(u32 k) const { return *m_Scale[k]; }
					const CFloat3	&Velocity() const { return *m_Velocity; }

					static const CFloat4x4	kIdentityMatrix;
					static const CFloat4	kIdentityQuat;
					static const CFloat3	kUnitScale;
					static const CFloat3	kZero3;
				};

				// Where the frames of an effect id come from.
				class IXFormFrameSource
				{
				public:
					virtual void	Fetch(u32 effectID, SXFormFrames &out) const = 0;
				protected:
					~IXFormFrameSource() = default;
				};

				// Scratch memory for one call: Alloc gives a 64-byte aligned block
				// of at least `size` bytes and its handle, or null; every block is
				// handed back to Release before the call returns.
				class IXFormScratch
				{
				public:
					virtual void	*Alloc(u32 size, u32 &outHandle) = 0;
					virtual void	Release(u32 handle) = 0;
				protected:
					~IXFormScratch() = default;
				};

				// A strided stream of an event payload, starting at the batch's first
				// particle; null data when the payload has no usable element.
				struct SXFormPayloadStream
				{
					const u8	*m_Data = nullptr;
					u32			m_Stride = 0;
				};

				struct SXFormBatch
				{
					// One id per particle; empty when it cannot serve the call.
					TStridedMemoryView<const u32>	m_EffectIDs;
					// The id every particle of m_EffectIDs holds, or -1 when they
					// differ or it is not known (the ids are then scanned).
					s32								m_SharedEffectID = -1;
					TStridedMemoryView<const float>	m_TimeWindowStart;
					TStridedMemoryView<const float>	m_TimeWindowEnd;
					float							m_Dt = 0.0f;
					// The particles were spawned by an event (whatever its payload).
					bool							m_HasPayloadView = false;
					SXFormPayloadStream				m_PayloadPositions;
					SXFormPayloadStream				m_PayloadOrientations;
					const IXFormFrameSource			*m_Frames = nullptr;
					IXFormScratch					*m_Scratch = nullptr;
				};

				// One block of scratch, handed back when it goes out of scope.
				class CScratchBlock
				{
				public:
					CScratchBlock() = default;
					CScratchBlock(IXFormScratch *scratch, u32 size) { Alloc(scratch, size); }
					~CScratchBlock();
					// The block of an empty holder; false when none could be had.
					bool	Alloc(IXFormScratch *scratch, u32 size);
					CScratchBlock(const CScratchBlock &) = delete;
					CScratchBlock	&operator=(const CScratchBlock &) = delete;

					template<typename T>
					T		*As() const { return static_cast<T*>(m_Data); }
					bool	Valid() const { return m_Data != nullptr; }

				private:
					IXFormScratch	*m_Scratch = nullptr;
					void			*m_Data = nullptr;
					u32				m_Handle = 0;
				};

				// The batch forms of the entry points.
				void	XFormFloat3(const SXFormBatch &batch, const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value, u32 mask);
				void	XFormOrientation(const SXFormBatch &batch, const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value, u32 mask);
				void	XFormDerivativeT(const SXFormBatch &batch, const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value, u32 mask);
				TStridedMemoryView<CQuaternion>	BuildRotations(const SXFormBatch &batch, const TStridedMemoryView<CQuaternion> &buffer,
															   const TStridedMemoryView<const u32> &effectIDs, u32 mask);

				// ---- scalar helpers ----

				// The conjugate divided by the squared length.
				CFloat4	QuatInverse(const CFloat4 &q);
				// The inverse of the 3x3 part: adjugate over determinant, the
				// determinant's reciprocal estimated and refined once.
				CFloat3x3	Inverse3x3(const CFloat4x4 &m);
				// The inverse of an affine matrix: Inverse3x3 and -t · it, w 1.
				CFloat4x4	InverseAffine(const CFloat4x4 &m);
				// a · b in the row-vector convention (a applied first).
				CFloat4x4	MatMul(const CFloat4x4 &a, const CFloat4x4 &b);

				// ---- kernels over views ----

				// For every result element: v = value; S ⊙ v, then R(v), then v + T,
				// for the parts set in `parts`. Component views have stride 0 (one
				// value for all) or their element size. `value` may be `result`.
				void	ApplyTQS(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
								 const TStridedMemoryView<const CFloat3> &T, const TStridedMemoryView<const CFloat4> &R,
								 const TStridedMemoryView<const CFloat3> &S, u32 parts);
				// result = R ⊗ value for every element.
				void	ApplyRotationToQuats(const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value,
											 const TStridedMemoryView<const CFloat4> &R);
				// The matrix modes of _FnXform_X (1, 6 and 7) without the profiler scope.
				bool	ApplyMatrices(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
									  const TStridedMemoryView<const CFloat4x4> &matrices, u32 mode);
				// The result's count of elements copied from value (nothing when both
				// are one buffer); elemSize 12 or 16.
				void	CopyThrough(void *result, u32 resultCount, u32 resultStride, const void *value, u32 valueCount, u32 valueStride, u32 elemSize);
				// Every element (0, 0, 0).
				void	ClearFloat3(const TStridedMemoryView<CFloat3> &result);
				// The end of the run of ids equal to ids[first], at most n.
				u32		RunEnd(const TStridedMemoryView<const u32> &ids, u32 first, u32 n);
				// The end of the first run, n at once when the batch says all its
				// ids are one.
				inline u32	FirstRunEnd(const SXFormBatch &batch, const TStridedMemoryView<const u32> &ids, u32 n)
				{
					if (batch.m_SharedEffectID >= 0 && ids.Data() == batch.m_EffectIDs.Data() && ids.Stride() == batch.m_EffectIDs.Stride() &&
						n <= ids.Count() && ids[0] == u32(batch.m_SharedEffectID))
						return n;
					return RunEnd(ids, 0, n);
				}
				// The element count a call processes: the result's, or 1 for a
				// stride-0 result; 0 when the value cannot feed that many.
				u32		ProcessedCount(u32 resultCount, u32 resultStride, u32 valueCount, u32 valueStride);
			}
		}
	}
}
