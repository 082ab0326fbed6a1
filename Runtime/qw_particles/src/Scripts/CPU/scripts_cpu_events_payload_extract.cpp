// The reading side of event payloads: the values of the spawning event's
// payloads for the particles it spawned, and whether it carries a payload.
#include "ps_scripts_cpu_events_payload.h"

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
			namespace
			{
				// Selects the identity as the default value and a size of 16 bytes.
				constexpr u32	kOrientationTypeId = 36;

				// The element of the spawning event's payloads that carries payload
				// `index` of the medium's read list, or kInvalidIndex.
				u32	FindSpawnElement(const CParticleMedium *medium, const SEventPayloadView *spawn, u32 index)
				{
					// Goes from index to name id through the medium's read list, then searches the
					// spawning event's elements for that name, because the two lists may differ in
					// order. With reads {A, B} and elements {B, C, A}, index 0 gives 2. The first
					// match wins.
					const CParticleDescriptor	*descriptor = medium != nullptr ? medium->Descriptor() : nullptr;
					if (spawn == nullptr || descriptor == nullptr)
						return kInvalidIndex;
					const TArray<SParticleDeclaration::SEvent::SPayload>	&reads = descriptor->m_Declaration.m_RootEvent.m_Payloads;
					if (index >= reads.Count())
						return kInvalidIndex;
					for (u32 e = 0; e < spawn->m_Elements.Count(); ++e)
					{
						if (spawn->m_Elements[e].m_NameId == reads[index].m_NameId)
							return e;
					}
					return kInvalidIndex;
				}

				// The default of lanes [first, count) of out: zeros, or the identity
				// for orientations, which only a packed or single uniform out takes.
				void	WriteDefault(const TStridedMemoryView<u8> &out, u32 first, u32 valueSize, bool orientation)
				{
					if (out.Data() == nullptr || first >= out.Count())
						return;
					// A uniform view has storage for one value however many lanes it reports, so
					// only lane 0 is ever written. With stride 0, count 64 and first = 1 there is
					// nothing left to do.
					const u32	last = out.Stride() == 0 ? 1u : out.Count();
					if (first >= last)
						return;
					if (orientation)
					{
						// Each lane receives 16 bytes, so a strided view must be spaced by exactly
						// that; any other layout is left unwritten.
						if (!(out.Stride() == 0x10 || (out.Stride() == 0 && out.Count() == 1)))
						{
#if QW_HAS_RELEASE_ASSERTS
							static const char	kText[] = "outValues.Stride() == 0x10 || (outValues.Virtual() && outValues.Count() == 1)";
							static bool			ignored = false;
							if (!ignored && Assert::HandleSite(&ignored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__, kText, kText, kText))
								QW_DEBUG_BREAK();
#endif
							return;
						}
						// Identity quaternion with the scalar part last.
						static const float	kIdentity[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
						for (u32 i = first; i < last; ++i)
							memcpy(&out[i], kIdentity, sizeof(kIdentity));
						return;
					}
					// Packed lanes are cleared as one block. Otherwise only valueSize bytes per
					// lane are touched and the bytes between lanes keep their content.
					if (out.Stride() == valueSize)
						memset(&out[first], 0, u64(last - first) * valueSize);
					else
					{
						for (u32 i = first; i < last; ++i)
							memset(&out[i], 0, valueSize);
					}
				}
			}

			void	_FnExtractPayloadElement_Impl(const TStridedMemoryView<u8> &out, u32 index, const CParticleEvaluationContext *context,
												  u32 expectedTypeId, u32 valueSize)
			{
				// Copies the values the spawning event holds for this range of particles and fills
				// the remaining lanes with the default. When no usable element is found, all lanes
				// take the default.
				QW_PROFILE_SCOPE("_FnExtractPayloadElement_Impl");
				const bool	orientation = expectedTypeId == kOrientationTypeId;
				const bool	inLayer = context != nullptr && context->m_Medium != nullptr && context->m_Medium->Collection() != nullptr;
				const u32	e = inLayer ? FindSpawnElement(context->m_Medium, context->m_EventPayloadView, index) : kInvalidIndex;
				const SEventPayloadView	*spawn = e != kInvalidIndex ? context->m_EventPayloadView : nullptr;
				// The stored type must match the expected one exactly, as no conversion is done. A
				// stride of 0 is accepted as one value for all; a smaller non-zero stride than the
				// value size is refused because neighbouring values would overlap.
				if (spawn == nullptr || spawn->m_Elements[e].m_Type != expectedTypeId || e >= spawn->m_Streams.Count() ||
					spawn->m_ElementCount == 0 || spawn->m_Streams[e].m_Data == nullptr ||
					(spawn->m_Streams[e].m_Stride != 0 && spawn->m_Streams[e].m_Stride < valueSize))
				{
					WriteDefault(out, 0, valueSize, orientation);
					return;
				}
				if (out.Data() == nullptr)
					return;
				// Only the elements the spawning event holds for the range are read;
				// lanes past them take the default.
				const SEventPayloadView::SStream	&stream = spawn->m_Streams[e];
				// The stream covers the whole event, so reading starts at this range's first
				// element: stride 16 and first element 3 skip 48 bytes. With stride 0 the offset
				// is 0.
				const u8	*src = stream.m_Data + u64(stream.m_Stride) * spawn->m_FirstElement;
				const u32	lanes = out.Stride() == 0 ? (out.Count() != 0 ? 1u : 0u) : out.Count();
				// With 10 lanes and 6 held elements, 6 values are copied and lanes 6 to 9 get the
				// default. A uniform output counts as a single lane.
				const u32	held = lanes < spawn->m_ElementCount ? lanes : spawn->m_ElementCount;
				if (out.Stride() == valueSize && stream.m_Stride == valueSize)
					memcpy(out.Data(), src, u64(held) * valueSize);
				else
				{
					// Handles differing strides; a uniform stream repeats its one value, as the
					// source offset stays 0.
					for (u32 i = 0; i < held; ++i)
						memcpy(&out[i], src + u64(i) * stream.m_Stride, valueSize);
				}
				// Returns at once when the held elements already covered the output.
				WriteDefault(out, held, valueSize, orientation);
			}

			template<u32 _TypeId>
			void	_FnExtractPayloadElement(const TStridedMemoryView<u8> &out, u32 index, const CParticleEvaluationContext *context)
			{
				// Derives the byte size from the id, at 4 bytes per component: ids 1 to 4 are the
				// count themselves, 25 to 28 subtract 24 and 31 to 34 subtract 30. So 27 and 33
				// both give 3 components, 12 bytes.
				constexpr u32	kSize = _TypeId == kOrientationTypeId ? 16u : 4u * (_TypeId <= 4 ? _TypeId : _TypeId <= 28 ? _TypeId - 24 : _TypeId - 30);
				_FnExtractPayloadElement_Impl(out, index, context, _TypeId, kSize);
			}

			bool	_FnHasPayloadElement(u32 index, const CParticleContext *particleContext)
			{
				// Tests by name only. Type, stream and element count are not looked at, so a true
				// result here can still be followed by default values from the extraction.
				QW_PROFILE_SCOPE("_FnHasPayloadElement");
				if (particleContext == nullptr || particleContext->m_EvalContext == nullptr)
					return false;
				return FindSpawnElement(particleContext->m_Medium, particleContext->m_EvalContext->m_EventPayloadView, index) != kInvalidIndex;
			}

			// These are the ids the size formula covers. A new id needs an instance here and a
			// formula that gives its right size.
			template void	_FnExtractPayloadElement<1>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<2>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<3>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<4>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<25>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<26>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<27>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<28>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<31>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<32>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<33>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<34>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
			template void	_FnExtractPayloadElement<36>(const TStridedMemoryView<u8> &, u32, const CParticleEvaluationContext *);
		}
	}
}
