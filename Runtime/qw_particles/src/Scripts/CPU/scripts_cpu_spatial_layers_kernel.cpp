// Curve-weighted sums and averages of a payload over each lane's
// neighbourhood. A neighbour's weight is the curve at its distance over the
// radius; the curve is sampled through its batch interface for up to 64
// neighbours at a time (values and parameters wait in buffers on the stack),
// and the weighted values are added in neighbour order so that the sums do
// not depend on the batching.
#include "scripts_cpu_spatial_layers_reduce.h"

#include "ps_samplers_curve.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Capacity of the three buffers in SKernelLane, which live on the stack of the
				// query. With N = 4 they take 64 * (16 + 4 + 4) = 1536 bytes, so a larger batch
				// costs stack and a smaller one costs more curve calls, while the sums stay the
				// same.
				constexpr u32	kKernelBatch = 64;

				// Accumulator of one lane: neighbours are buffered as raw payload words with their
				// curve parameter, Flush turns them into weighted sums, and Finish gives the
				// lane's element. Finish reads only the sums, so whatever is still buffered must
				// be flushed before it.
				template<u32 N, bool IsInt>
				struct SKernelLane
				{
					using S = TSpatialScalar<IsInt>;

					S		m_Sum[N] = {};
					float	m_WeightSum = 0.0f;
					// Neighbours flushed so far, whatever their weight. It lets Finish tell a lane
					// without neighbours from one whose weights add up to zero.
					u32		m_Count = 0;
					u32		m_Buffered = 0;
					// The buffers have no initial value: only the first m_Buffered rows hold data,
					// and m_Weights holds data only after the sampling in Flush.
					u32		m_Values[kKernelBatch][N];
					float	m_Params[kKernelBatch];
					float	m_Weights[kKernelBatch];

					void	Flush(const CParticleSamplerCPU_Curve *curve, CParticleMediumCollection *collection, u32 effectID)
					{
						// The early return covers a lane without neighbours, and one whose count
						// is a multiple of 64, where the last full batch has already emptied the
						// buffer. 130 neighbours are flushed as 64, 64 and 2.
						const u32	n = m_Buffered;
						if (n == 0)
							return;
						// Without a curve each weight is 0: finite values then give a sum of 0,
						// and the average finds no weight and is the empty one.
						if (curve != nullptr)
							curve->Sample(collection, effectID, SParticleEvaluationBuffer(TStridedMemoryView<float>(m_Weights, n, 4), BaseType_Float), TStridedMemoryView<const float>(m_Params, n, 4));
						else
							memset(m_Weights, 0, n * sizeof(float));
						for (u32 i = 0; i < n; ++i)
						{
							const float	w = m_Weights[i];
							for (u32 c = 0; c < N; ++c)
							{
								// The payload is kept as 32-bit words for both element kinds.
								// Copying the bits gives back the float or the int without a
								// numeric conversion.
								S	v;
								memcpy(&v, &m_Values[i][c], 4);
								// An int contribution is truncated before it is added, not the
								// total at the end: two neighbours of value 3 at weight 0.5 add 1
								// + 1 = 2, not 3. The int sum wraps on overflow.
								if constexpr (IsInt)
									m_Sum[c] = SpatialReduce::AddWrap(m_Sum[c], SpatialReduce::Truncate(float(v) * w));
								else
									m_Sum[c] = m_Sum[c] + v * w;
							}
							m_WeightSum = m_WeightSum + w;
						}
						m_Count += n;
						m_Buffered = 0;
					}

					void	Finish(bool average, S out[N]) const
					{
						// The test keeps the reciprocal from dividing by zero. Weights of opposite
						// sign can cancel to 0 as well: with 1 and -1 the average is the empty
						// one, while the sum is still the one accumulated.
						if (m_WeightSum != 0.0f)
						{
							const float	rcp = 1.0f / m_WeightSum;
							for (u32 c = 0; c < N; ++c)
							{
								if (!average)
									out[c] = m_Sum[c];
								else if constexpr (IsInt)
									out[c] = SpatialReduce::Truncate(float(m_Sum[c]) * rcp);
								else
									out[c] = m_Sum[c] * rcp;
							}
							return;
						}
						// No weight: the average is the empty one, and so is the sum
						// when no neighbour was found at all.
						for (u32 c = 0; c < N; ++c)
							out[c] = average || m_Count == 0 ? SpatialReduce::Empty<IsInt>() : m_Sum[c];
					}
				};

				// The effect instance whose curve a lane samples. A stride of 0 shares the first
				// id between the lanes; an absent stream, or a lane past its end, gives
				// kInvalidIndex.
				inline u32	LaneEffectID(const TStridedMemoryView<const u32> &ids, u32 lane)
				{
					if (ids.Data() == nullptr)
						return kInvalidIndex;
					if (ids.Stride() == 0)
						return ids[0];
					return lane < ids.Count() ? ids[lane] : kInvalidIndex;
				}

				// Shared body of the two table entries. The implementation returns false before it
				// writes a lane, so the result is either computed in full or cleared in full.
				template<u32 N, bool IsInt, bool Average>
				void	KernelEntry(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
									const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
									const CParticleSamplerCPU_Curve *curve, u32 payloadIndex, const CParticleContextScene *scene, const CParticleContext *context)
				{
					// The order of the tests matters: the payload index is checked against the
					// name count before it is used to look up the name.
					if (SpatialLayerRecord(layer) == nullptr || payloadIndex >= layer->m_PayloadNames.Count() ||
						!_FnSpatialLayer_Kernel_Impl<N, IsInt>(result, layer, position, radius, curve, layer->m_PayloadNames[payloadIndex], scene, context, Average))
						SpatialReduce::Clear<N, IsInt>(result);
				}
			}

			template<u32 N, bool IsInt>
			bool	_FnSpatialLayer_Kernel_Impl(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
												const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
												const CParticleSamplerCPU_Curve *curve, CStringId payloadName, const CParticleContextScene *scene,
												const CParticleContext *context, bool average)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_Kernel_Impl");
				SpatialReduce::SBatch	batch;
				// The evaluator always binds both contexts; without them the lanes'
				// effect instances are unknown, and the query is not served.
				if (scene == nullptr || context == nullptr ||
					!SpatialReduce::Resolve(layer, payloadName, result.Count(), result.Stride(), position, radius, batch))
					return false;
				CParticleMediumCollection		*collection = context->m_SceneContext != nullptr ? context->m_SceneContext->m_MediumCollection : nullptr;
				// One accumulator serves all the lanes, which is why its sums and counters are
				// reset for each. The buffers need no reset, since m_Buffered = 0 already makes
				// their contents stale.
				SKernelLane<N, IsInt>	lane;
				for (u32 l = 0; l < batch.m_Lanes; ++l)
				{
					float	p[3], r;
					SpatialReduce::LaneQuery(position, radius, l, p, r);
					const u32	effectID = LaneEffectID(scene->m_EffectIDs, l);
					// A radius of 0 gives an infinite reciprocal that is never used, because no
					// squared distance is below 0 and the visitor does not run.
					const float	invR = 1.0f / r;
					lane.m_WeightSum = 0.0f;
					lane.m_Count = 0;
					lane.m_Buffered = 0;
					for (u32 c = 0; c < N; ++c)
						lane.m_Sum[c] = 0;
					SpatialReduce::ForEachNeighbour<N, IsInt>(batch, p, r, [&](const u32 *value, float d2)
					{
						memcpy(lane.m_Values[lane.m_Buffered], value, N * 4);
						// The curve parameter is the distance over the radius, from 0 at the
						// centre to about 1 at the edge: with r = 2 and d2 = 1 it is 1 * 0.5 =
						// 0.5.
						lane.m_Params[lane.m_Buffered] = std::sqrt(d2) * invR;
						// Flushing as soon as the buffer is full keeps the next write index below
						// kKernelBatch.
						if (++lane.m_Buffered == kKernelBatch)
							lane.Flush(curve, collection, effectID);
					});
					// Takes in the last partial batch. A batch cannot run on into the next lane,
					// which has its own effect instance and its own sums.
					lane.Flush(curve, collection, effectID);
					TSpatialScalar<IsInt>	out[N];
					lane.Finish(average, out);
					SpatialReduce::WriteLane<N>(result, l, out);
				}
				return true;
			}

			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_SumKernel(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
											  const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
											  const CParticleSamplerCPU_Curve *curve, u32 payloadIndex, CParticleContextScene *scene, CParticleContext *context)
			{
				KernelEntry<N, IsInt, false>(result, layer, position, radius, curve, payloadIndex, scene, context);
			}

			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_AverageKernel(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
												  const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
												  const CParticleSamplerCPU_Curve *curve, u32 payloadIndex, CParticleContextScene *scene, CParticleContext *context)
			{
				KernelEntry<N, IsInt, true>(result, layer, position, radius, curve, payloadIndex, scene, context);
			}

// The templates are defined in this source file, so each combination that other sources bind has
// to be instantiated here: 1 to 4 components, float and int.
#define QW_SPATIAL_KERNEL_INSTANCES(n, isInt)	\
			template bool	_FnSpatialLayer_Kernel_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, const CParticleSamplerCPU_Curve *, CStringId, const CParticleContextScene *, const CParticleContext *, bool);	\
			template void	_FnSpatialLayer_SumKernel<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, const CParticleSamplerCPU_Curve *, u32, CParticleContextScene *, CParticleContext *);	\
			template void	_FnSpatialLayer_AverageKernel<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, const CParticleSamplerCPU_Curve *, u32, CParticleContextScene *, CParticleContext *);

			QW_SPATIAL_KERNEL_INSTANCES(1, false) QW_SPATIAL_KERNEL_INSTANCES(2, false) QW_SPATIAL_KERNEL_INSTANCES(3, false) QW_SPATIAL_KERNEL_INSTANCES(4, false)
			QW_SPATIAL_KERNEL_INSTANCES(1, true) QW_SPATIAL_KERNEL_INSTANCES(2, true) QW_SPATIAL_KERNEL_INSTANCES(3, true) QW_SPATIAL_KERNEL_INSTANCES(4, true)
#undef QW_SPATIAL_KERNEL_INSTANCES
		}
	}
}
