// The transform functions' entry points: the batch of a call read from its
// evaluation context.
//
// Frames come from two places: the matrices and the velocity from the
// instance's transform record in the medium collection (identity and zero
// without one), the orientations and scales from the update's effect data
// at the id (the default instance's for an id outside the table).
#include "scripts_cpu_xform.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Turns a call's evaluation context into the batch that the XForm kernels work on.
				// Each entry point builds an SContextBatch on its stack, which ties together a
				// frame source, a scratch adapter, the effect ids, the time window and the event
				// payload streams, and hands the batch to one XForm function. Frames are looked up
				// late, when a kernel calls Fetch for an id, while payload streams are resolved up
				// front for the number of elements to serve. Without a context the batch keeps its
				// default members.
				class CContextFrames final : public XForm::IXFormFrameSource
				{
				public:
					CContextFrames(const CParticleMediumCollection *collection, const CEffectInstanceData *effectData)
					:	m_Collection(collection), m_EffectData(effectData) {}

					// Fills `out` with pointers into the collection's record and the effect data,
					// not with copies, so a fetched set must not outlive either. Index 0 is the
					// previous frame and index 1 the current one.
					void	Fetch(u32 effectID, XForm::SXFormFrames &out) const override
					{
						// Whatever the checks below leave unset must hold its default, not a frame
						// of an earlier id.
						out = XForm::SXFormFrames();
						const SEffectInstanceTransforms	*record = m_Collection != nullptr ? m_Collection->EffectInstanceData(effectID) : nullptr;
						if (record != nullptr)
						{
							// Each pointer is tested by itself: a record with only current
							// transforms replaces m_Matrix[1] and leaves m_Matrix[0] at its
							// default.
							if (record->m_PrevTransforms != nullptr)
								out.m_Matrix[0] = record->m_PrevTransforms;
							if (record->m_Transforms != nullptr)
								out.m_Matrix[1] = record->m_Transforms;
							if (record->m_Velocity != nullptr)
								out.m_Velocity = record->m_Velocity;
						}
						if (m_EffectData == nullptr)
							return;
						// The row's records, or the default instance's outside the table.
						const bool	inTable = m_EffectData->Contains(effectID);
						const SEffectInstanceOrientations	&q = inTable ? m_EffectData->Orientations()[effectID] : CEffectInstanceData::DefaultOrientations();
						const SEffectInstanceScales			&s = inTable ? m_EffectData->Scales()[effectID] : CEffectInstanceData::DefaultScales();
						static_assert(sizeof(CQuaternion) == sizeof(CFloat4), "quaternions read as four floats");
						out.m_Orientation[0] = reinterpret_cast<const CFloat4*>(&q.m_Previous);
						out.m_Orientation[1] = reinterpret_cast<const CFloat4*>(&q.m_Current);
						out.m_Scale[0] = &s.m_Previous;
						out.m_Scale[1] = &s.m_Current;
					}

				private:
					const CParticleMediumCollection	*m_Collection;
					const CEffectInstanceData		*m_EffectData;
				};

				// Adapts the context's allocator to the kernels' scratch interface, with only the
				// numeric handle passed across. The allocator is null without a context, but
				// SContextBatch then does not put this object in the batch.
				class CContextScratch final : public XForm::IXFormScratch
				{
				public:
					explicit CContextScratch(CScratchAllocator *allocator) : m_Allocator(allocator) {}

					void	*Alloc(u32 size, u32 &outHandle) override
					{
						const CScratchAllocator::SHandle	h = m_Allocator->Alloc(size);
						outHandle = h.m_Handle;
						// A failed allocation comes back as null although outHandle has been
						// written, so callers must test the pointer and not the handle.
						return h.Valid() ? h.m_Data : nullptr;
					}

					void	Release(u32 handle) override
					{
						CScratchAllocator::SHandle	h;
						h.m_Handle = handle;
						m_Allocator->Release(h);
					}

				private:
					CScratchAllocator	*m_Allocator;
				};

				// A payload element of `kind` that serves `count` particles from the
				// view's first element: a stride of 0 (one value for all) or at
				// least the element's size.
				XForm::SXFormPayloadStream	PayloadStream(const SEventPayloadView &payload, u32 kind, u32 elemSize, u32 count)
				{
					XForm::SXFormPayloadStream	out;
					const u32	element = payload.FindKind(kind);
					if (element == kInvalidIndex || element >= payload.m_Streams.Count() || payload.m_ElementCount == 0)
						return out;
					const SEventPayloadView::SStream	&stream = payload.m_Streams[element];
					// With a count of 100, a packed stream needs an m_ElementCount of at least
					// 100, while stride 0 passes with one element. A nonzero stride below elemSize
					// would make neighbouring elements overlap.
					if (stream.m_Data == nullptr || (stream.m_Stride != 0 && (stream.m_Stride < elemSize || payload.m_ElementCount < count)))
						return out;
					// Stride 16 and first element 2 start 32 bytes in; stride 0 gives no offset.
					// The product is taken in 64 bits so that it cannot wrap.
					out.m_Data = stream.m_Data + u64(stream.m_Stride) * payload.m_FirstElement;
					out.m_Stride = stream.m_Stride;
					return out;
				}

				// Everything a call reads from its context, for `count` elements.
				struct SContextBatch
				{
					// m_Batch points at this member and the next, so the object must stay where it
					// was built: a copy's batch would still refer to the original's members.
					CContextFrames		m_Frames;
					CContextScratch		m_Scratch;
					XForm::SXFormBatch	m_Batch;

					SContextBatch(CParticleEvaluationContext *context, u32 count)
					:	m_Frames(context != nullptr ? context->m_SceneContext.m_MediumCollection : nullptr, context != nullptr ? context->m_SceneContext.m_EffectData : nullptr)
					,	m_Scratch(context != nullptr ? &context->m_Scratch : nullptr)
					{
						if (context == nullptr)
							return;
						m_Batch.m_EffectIDs = context->m_SceneContext.m_EffectIDs;
						m_Batch.m_SharedEffectID = context->m_SceneContext.m_EffectID;
						m_Batch.m_TimeWindowStart = context->m_TimeWindowStart;
						m_Batch.m_TimeWindowEnd = context->m_TimeWindowEnd;
						m_Batch.m_Dt = context->m_Dt;
						m_Batch.m_Frames = &m_Frames;
						m_Batch.m_Scratch = &m_Scratch;
						if (const SEventPayloadView *payload = context->m_EventPayloadView)
						{
							// Set even if neither stream below can be served, which keeps that
							// case apart from having no payload. XFormDerivativeT clears its
							// result on this flag unless the mask has Mask_NoPayload.
							m_Batch.m_HasPayloadView = true;
							m_Batch.m_PayloadPositions = PayloadStream(*payload, SEventPayloadView::Kind_XFormsPositions, 12, count);
							m_Batch.m_PayloadOrientations = PayloadStream(*payload, SEventPayloadView::Kind_XFormsOrientations, 16, count);
						}
					}
				};

				// A stride-0 result is one element whatever its count says: 500 gives 1, so a
				// single payload element is enough for it. An empty view stays 0.
				inline u32	CountOf(u32 count, u32 stride) { return stride == 0 && count != 0 ? 1u : count; }
			}

			void	_FnXForm_Float3_Masked(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
										   s32 mask, CParticleEvaluationContext *context)
			{
				const SContextBatch	b(context, CountOf(result.Count(), result.Stride()));
				XForm::XFormFloat3(b.m_Batch, result, value, u32(mask));
			}

			void	_FnXForm_Orientation_Masked(const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value,
												s32 mask, CParticleEvaluationContext *context)
			{
				const SContextBatch	b(context, CountOf(result.Count(), result.Stride()));
				XForm::XFormOrientation(b.m_Batch, result, value, u32(mask));
			}

			void	_FndXFormdt_Float3_Masked(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
											  s32 mask, CParticleEvaluationContext *context)
			{
				const SContextBatch	b(context, CountOf(result.Count(), result.Stride()));
				XForm::XFormDerivativeT(b.m_Batch, result, value, u32(mask));
			}

			TStridedMemoryView<CQuaternion>	_FnXForm_BuildRotations(const TStridedMemoryView<CQuaternion> &buffer, const TStridedMemoryView<const u32> &effectIDs,
																	const CParticleEvaluationContext *context, u32 mask)
			{
				// The const_cast is needed because the batch exposes the context's scratch
				// allocator for writing. The buffer's count is used as it stands, without CountOf.
				const SContextBatch	b(const_cast<CParticleEvaluationContext*>(context), buffer.Count());
				return XForm::BuildRotations(b.m_Batch, buffer, effectIDs, mask);
			}
		}
	}
}
