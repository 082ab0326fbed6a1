// The sim functions: level of detail, the simulation unit, the wave's
// identity and sizes, the back end and the layer's particle count.
#include "ps_scripts_cpu_sim.h"
#include "ps_updater_cpu.h"
#include "ps_scripts_cpu_debug_effect.h"

#include "ps_mediums.h"
#include "ps_updater.h"
#include "ps_updater_cpu_eval_contexts.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// The range's smallest instance LOD bias, as "effect.lodBiasMin"
				// gives it: one value per evaluation, cached in the particle context.
				float	RangeLODBiasMin(CParticleContext *context) { return _FnEffectLodBiasMin(context); }

				// A missing medium or collection counts as a scene bias of 0, so callers can add
				// the result without testing for either one.
				float	SceneLODBias(const CParticleContext *context)
				{
					const CParticleMediumCollection	*collection = context->m_Medium != nullptr ? context->m_Medium->Collection() : nullptr;
					return collection != nullptr ? collection->m_LODBias : 0.0f;
				}

				// The same rule lane by lane and four at a time: a NaN becomes 0.
				inline float	Clamp01(float x)
				{
					// A NaN fails this comparison and takes the 0 branch. Written the other way
					// round, as x < 0, the test would let the NaN reach the next line and come out
					// as 1.
					x = x > 0.0f ? x : 0.0f;
					return x < 1.0f ? x : 1.0f;
				}

				// Tests the low four address bits. The query functions use it to call a callback
				// only with pointers on a 16-byte boundary.
				inline bool		Aligned16(const void *p) { return (reinterpret_cast<ureg>(p) & 15u) == 0; }

				void	Zero(const TStridedMemoryView<float> &result)
				{
					// A non-empty view of stride 0 has one element in memory however large its
					// count, so one write covers it; an empty view gets no write.
					const u32	count = result.Stride() == 0 && !result.Empty() ? 1u : result.Count();
					for (u32 i = 0; i < count; ++i)
						result[i] = 0.0f;
				}

				// The bias added to the callback's levels. Elements are taken at the
				// result's stride (a result of stride 0 is one element).
				void	ApplyBias(const TStridedMemoryView<float> &result, CParticleContext *context)
				{
					const float	b = RangeLODBiasMin(context) + SceneLODBias(context);
					// With no bias the levels stay exactly as they were written, so the clamp to
					// 0..1 below applies only when there is something to add.
					if (b == 0.0f)
						return;
					u32	i = 0;
					if (result.Stride() == 4)
					{
						float			*p = result.Data();
						const __m128	vb = _mm_set1_ps(b), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
						// The operand order matters: maxps gives its second operand when either
						// one is a NaN, so zero must come second to match Clamp01. A level of 0.75
						// with a bias of 0.5 sums to 1.25 and is stored as 1.
						for (; i + 4 <= result.Count(); i += 4)
							_mm_storeu_ps(p + i, _mm_min_ps(_mm_max_ps(_mm_add_ps(_mm_loadu_ps(p + i), vb), zero), one));
					}
					// Picks up where the SIMD loop stopped: at most three lanes for packed floats,
					// or the whole result for another stride.
					const u32	count = result.Stride() == 0 && !result.Empty() ? 1u : result.Count();
					for (; i < count; ++i)
						result[i] = Clamp01(result[i] + b);
				}

				const CParticleMediumCollection	*Collection(const CParticleContext *context)
				{
					return context->m_Medium != nullptr ? context->m_Medium->Collection() : nullptr;
				}

				// The results part of a query record: the result's pointer and count
				// when its floats are consecutive (or there is one), else nothing.
				void	QueryResults(const TStridedMemoryView<float> &result, float *&outResults, u32 &outCount)
				{
					// The record carries a bare pointer and a count but no stride, so floats with
					// gaps between them cannot be described. A single float has no neighbour, so
					// its stride does not matter.
					const bool	usable = result.Stride() == 4 || result.Count() == 1;
					outResults = usable ? result.Data() : nullptr;
					outCount = usable ? result.Count() : 0u;
				}

				template<typename T>
				TStridedMemoryView<const CFloat3>	AsFloat3(const TStridedMemoryView<const T> &v)
				{
					// Count and stride carry over unchanged and only the element type differs, so
					// an element is read as three consecutive floats starting at the old element's
					// address.
					return TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(v.Data()), v.Count(), v.Stride());
				}
			}

			// Frequencies 1, 2 and 3 map to rates 3, 2 and 1; the other table entries, and values
			// past the table, give 0. The bound test must come before the lookup.
			s32		UpdateRateOfExecFreq(u32 execFreq)
			{
				static const s32	kRates[6] = { 0, 3, 2, 1, 0, 0 };
				return execFreq < 6 ? kRates[execFreq] : 0;
			}

			// Adds the range, scene and page values first and clamps once at the end, so a
			// negative bias can offset the page's level: -0.25 + 0 + 0.75 gives 0.5. Without a
			// page the third term is 0.
			float	_FnSimLOD(CParticleEvaluationContext *context)
			{
				CParticleContext	*particle = &context->m_ParticleContext;
				float	b = RangeLODBiasMin(particle) + SceneLODBias(particle);
				const CParticlePageView	*view = context->m_PageView;
				b = b + (view != nullptr && view->m_Page != nullptr ? view->m_Page->m_LODValue : 0.0f);
				return Clamp01(b);
			}

			// The bias alone, without the page's level. It is limited to -1..1 rather than 0..1,
			// so a negative bias keeps its sign.
			float	_FnSimLODBias(CParticleContext *context)
			{
				const float	x = SceneLODBias(context) + RangeLODBiasMin(context);
				return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
			}

			float	_FnSimLODDistanceMin(const CParticleContext *context)
			{
				return context->m_Medium != nullptr ? context->m_Medium->LODSettings().m_MinDistance : 0.0f;
			}

			float	_FnSimLODDistanceMax(const CParticleContext *context)
			{
				return context->m_Medium != nullptr ? context->m_Medium->LODSettings().m_MaxDistance : 0.0f;
			}

			void	_FnSimLODQueryPoint(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &positions, CParticleContext *context)
			{
				SLODQueryPoints	q;
				QueryResults(result, q.m_Results, q.m_ResultCount);
				// Twelve bytes is three floats with no gap, the one spacing a bare CFloat3 pointer
				// can express; a single position qualifies with whatever stride it has.
				const bool	packed = positions.Stride() == 12 || positions.Count() == 1;
				q.m_Positions = packed ? reinterpret_cast<const CFloat3*>(positions.Data()) : nullptr;
				q.m_PositionCount = packed ? positions.Count() : 0u;
				q.m_Medium = context->m_Medium;
				const CParticleMediumCollection	*collection = Collection(context);
				if (collection != nullptr && collection->m_LODQueryPoint.IsSet() && q.m_PositionCount == q.m_ResultCount &&
					Aligned16(q.m_Results) && Aligned16(q.m_Positions))
					collection->m_LODQueryPoint.Call(&q);
				else
					Zero(result);
				// Runs after either branch, so zeroed levels are biased too: without a callback, a
				// total bias of 0.25 makes the levels read 0.25.
				ApplyBias(result, context);
			}

			// Centers and radii travel as views with their strides, so unlike the points they need
			// not be packed. Their counts must both equal the result's: one radius for eight
			// packed results fails the test and gives zeroed levels plus the bias.
			void	_FnSimLODQuerySphere(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &centers,
										 const TStridedMemoryView<const float> &radii, CParticleContext *context)
			{
				SLODQuerySpheres	q;
				QueryResults(result, q.m_Results, q.m_ResultCount);
				q.m_Centers = AsFloat3(centers);
				q.m_Radii = radii;
				q.m_Medium = context->m_Medium;
				const CParticleMediumCollection	*collection = Collection(context);
				if (collection != nullptr && collection->m_LODQuerySphere.IsSet() && q.m_Centers.Count() == q.m_ResultCount &&
					q.m_Radii.Count() == q.m_ResultCount && Aligned16(q.m_Results) && Aligned16(q.m_Centers.Data()) && Aligned16(q.m_Radii.Data()))
					collection->m_LODQuerySphere.Call(&q);
				else
					Zero(result);
				ApplyBias(result, context);
			}

			// Follows the sphere query with two corner views in place of center and radius; both
			// corners must match the result's count and start on a 16-byte boundary.
			void	_FnSimLODQueryBox(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &boxMin,
									  const TStridedMemoryView<const float> &boxMax, CParticleContext *context)
			{
				SLODQueryBoxes	q;
				QueryResults(result, q.m_Results, q.m_ResultCount);
				q.m_Min = AsFloat3(boxMin);
				q.m_Max = AsFloat3(boxMax);
				q.m_Medium = context->m_Medium;
				const CParticleMediumCollection	*collection = Collection(context);
				if (collection != nullptr && collection->m_LODQueryBox.IsSet() && q.m_Min.Count() == q.m_ResultCount &&
					q.m_Max.Count() == q.m_ResultCount && Aligned16(q.m_Results) && Aligned16(q.m_Min.Data()) && Aligned16(q.m_Max.Data()))
					collection->m_LODQueryBox.Call(&q);
				else
					Zero(result);
				ApplyBias(result, context);
			}

			s32		_FnSimUpdateRate(const CParticleEvaluationContext *context) { return UpdateRateOfExecFreq(context->m_ExecFreq); }
			s32		_FnSimStageId(const CParticleEvaluationContext *context) { return s32(context->m_StageId); }
			s32		_FnSimFrameStep(const CParticleEvaluationContext *context) { return s32(context->m_FrameStep); }

			// Ids are the lane indices of the result view, counted from 0, and do not depend on
			// the context. A result of stride 0 receives the single id 0.
			void	_FnSimWaveId(const TStridedMemoryView<s32> &result, const CParticleEvaluationContext *)
			{
				const u32	count = result.Stride() == 0 && !result.Empty() ? 1u : result.Count();
				u32			i = 0;
				if (result.Stride() == 4)
				{
					s32				*p = result.Data();
					__m128i			lanes = _mm_setr_epi32(0, 1, 2, 3);
					const __m128i	four = _mm_set1_epi32(4);
					for (; i + 4 <= count; i += 4)
					{
						_mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), lanes);
						// Steps the four ids together: 0, 1, 2, 3 becomes 4, 5, 6, 7. The scalar
						// loop then finishes from i, so six lanes end with 4 and 5.
						lanes = _mm_add_epi32(lanes, four);
					}
				}
				for (; i < count; ++i)
					result[i] = s32(i);
			}

			// Counts the whole page, while _FnSimWaveSizeLive takes the count held by the view.
			// Both give 0 when there is no view.
			s32		_FnSimWaveSize(const CParticleEvaluationContext *context)
			{
				const CParticlePageView	*view = context->m_PageView;
				return view != nullptr && view->m_Page != nullptr ? s32(view->m_Page->Count()) : 0;
			}

			s32		_FnSimWaveSizeLive(const CParticleEvaluationContext *context)
			{
				return context->m_PageView != nullptr ? s32(context->m_PageView->m_Count) : 0;
			}

			// These are the CPU implementations, so the answers are constants and the context is
			// not read.
			bool	_FnSimIsRunningOnGPU(const CParticleEvaluationContext *) { return false; }
			s32		_FnSimBackendType(const CParticleEvaluationContext *) { return 0; }

			s32		_FnSimParticleCount(const CParticleEvaluationContext *context)
			{
				const CParticleMedium	*medium = context->m_Medium;
				CParticleStorage		*storage = medium != nullptr ? medium->Storage() : nullptr;
				// The class comparison is what makes the static_cast below valid; a medium without
				// storage, or with storage of another class, reports 0 particles.
				if (storage == nullptr || storage->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
					return 0;
				CParticleStorage_MainMemory	*main = static_cast<CParticleStorage_MainMemory*>(storage);
				const CParticleUpdater		*updater = medium->Updater();
				// Under the CPU updater the count is the one stored for the start of the frame;
				// with another updater, or none, the storage is asked for its current count.
				if (updater != nullptr && updater->UpdaterClass() == CParticleUpdater_CPU::StaticUpdaterClass())
					return s32(main->m_FrameStartParticleCount);
				return s32(main->ParticleCount());
			}
		}
	}
}
