// Sum, average, minimum and maximum of a payload over each lane's
// neighbourhood. Sum and average share one accumulation (in visiting order,
// single precision for floats, wrapping for ints); minimum and maximum
// share the other, where a float NaN replaces the running extremum and the
// next value replaces the NaN.
#include "scripts_cpu_spatial_layers_reduce.h"

#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <limits>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Passed to Aggregate as a template argument, so the lane function is chosen at
				// compile time. Within each pair the remaining choice travels as a plain bool.
				enum EAggregate { Aggregate_Sum, Aggregate_Average, Aggregate_Min, Aggregate_Max };

				// Items 1 to 3 of the layer test: the record and the payload index.
				bool	ValidArgument(const SParticleImplementationSpatial *layer, u32 payloadIndex)
				{
					// The record test must come first, since the payload names are read through
					// the layer pointer.
					return SpatialLayerRecord(layer) != nullptr && payloadIndex < layer->m_PayloadNames.Count();
				}

				// Reduces one lane by adding up each component over the neighbours and counting
				// them, then writes either the sum or the sum times the reciprocal of the count.
				// All N components of `out` are written on both paths, so the caller may pass an
				// uninitialised array.
				template<u32 N, bool IsInt>
				void	SumLane(const SpatialReduce::SBatch &batch, const float p[3], float r, bool average, TSpatialScalar<IsInt> out[N])
				{
					using S = TSpatialScalar<IsInt>;
					S		sum[N] = {};
					float	count = 0.0f;
					// The callback receives the payload as raw 32-bit words; its second argument
					// is not needed here.
					SpatialReduce::ForEachNeighbour<N, IsInt>(batch, p, r, [&](const u32 *value, float)
					{
						for (u32 c = 0; c < N; ++c)
						{
							S	v;
							// Copying the bits reads the word as a float or an s32 without
							// breaking the aliasing rules.
							memcpy(&v, &value[c], 4);
							if constexpr (IsInt)
								sum[c] = SpatialReduce::AddWrap(sum[c], v);
							else
								sum[c] = sum[c] + v;
						}
						count = count + 1.0f;
					});
					// Tested before the reciprocal: with no neighbours, 1 / 0 is infinity and 0
					// times infinity would make a float average NaN, while a plain sum would give
					// 0 where floats must give +infinity.
					if (count == 0.0f)
					{
						for (u32 c = 0; c < N; ++c)
							out[c] = SpatialReduce::Empty<IsInt>();
						return;
					}
					// One division serves all the components: values 1, 2 and 6 sum to 9, and 9
					// times 1/3 gives an average of 3.
					const float	rcp = 1.0f / count;
					for (u32 c = 0; c < N; ++c)
					{
						// An int average is taken from the sum after it has wrapped: two
						// neighbours of 2000000000 sum to -294967296, so the average is
						// -147483648.
						if (!average)
							out[c] = sum[c];
						else if constexpr (IsInt)
							out[c] = SpatialReduce::Truncate(float(sum[c]) * rcp);
						else
							out[c] = sum[c] * rcp;
					}
				}

				// Tracks the minimum and the maximum of each component together, and `maximum`
				// only picks which one is written at the end. Components are independent, so the
				// result can mix values from different neighbours: (1, 5) and (3, 2) have the
				// minimum (1, 2).
				template<u32 N, bool IsInt>
				void	ExtremumLane(const SpatialReduce::SBatch &batch, const float p[3], float r, bool maximum, TSpatialScalar<IsInt> out[N])
				{
					using S = TSpatialScalar<IsInt>;
					S	lo[N], hi[N];
					for (u32 c = 0; c < N; ++c)
					{
						// Each seed is the value that any ordinary payload replaces or equals, so
						// the first neighbour needs no special case.
						if constexpr (IsInt)
						{
							lo[c] = std::numeric_limits<s32>::max();
							hi[c] = std::numeric_limits<s32>::min();
						}
						else
						{
							lo[c] = std::numeric_limits<float>::infinity();
							hi[c] = -std::numeric_limits<float>::infinity();
						}
					}
					// The seeds cannot tell an empty neighbourhood from one whose payloads equal
					// them, hence the separate count.
					s32	count = 0;
					SpatialReduce::ForEachNeighbour<N, IsInt>(batch, p, r, [&](const u32 *value, float)
					{
						for (u32 c = 0; c < N; ++c)
						{
							S	v;
							memcpy(&v, &value[c], 4);
							if constexpr (IsInt)
							{
								// Ints have no NaN, so the visiting order does not affect this
								// result.
								lo[c] = v < lo[c] ? v : lo[c];
								hi[c] = v > hi[c] ? v : hi[c];
							}
							else
							{
								// Written so that a NaN on either side takes the new value.
								lo[c] = lo[c] < v ? lo[c] : v;
								// The operand order is part of the behaviour, for the minimum as
								// for the maximum. Visiting 7, NaN, 5 gives a maximum of 5: the
								// NaN discards the 7, then the 5 replaces the NaN. Swapping the
								// comparison or using a library maximum could change that.
								hi[c] = hi[c] > v ? hi[c] : v;
							}
						}
						++count;
					});
					// Without the count test an empty neighbourhood would return a seed, such as
					// -infinity for a float maximum, instead of the documented empty value.
					for (u32 c = 0; c < N; ++c)
						out[c] = count == 0 ? SpatialReduce::Empty<IsInt>() : (maximum ? hi[c] : lo[c]);
				}

				// Resolves the query once for the whole call, then reduces and writes the lanes
				// one at a time.
				template<u32 N, bool IsInt, EAggregate Op>
				void	Aggregate(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
								  const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius, u32 payloadIndex)
				{
					SpatialReduce::SBatch	batch;
					// The payload name is looked up before Resolve can test anything, so the layer
					// and the index must already have passed ValidArgument, as the entry functions
					// ensure.
					if (!SpatialReduce::Resolve(layer, layer->m_PayloadNames[payloadIndex], result.Count(), result.Stride(), position, radius, batch))
					{
						// A failed resolve clears the whole result, so the caller never sees stale
						// lanes.
						SpatialReduce::Clear<N, IsInt>(result);
						return;
					}
					for (u32 lane = 0; lane < batch.m_Lanes; ++lane)
					{
						float	p[3], r;
						SpatialReduce::LaneQuery(position, radius, lane, p, r);
						// Left uninitialised because both lane functions fill every component.
						TSpatialScalar<IsInt>	value[N];
						if constexpr (Op == Aggregate_Sum || Op == Aggregate_Average)
							SumLane<N, IsInt>(batch, p, r, Op == Aggregate_Average, value);
						else
							ExtremumLane<N, IsInt>(batch, p, r, Op == Aggregate_Max, value);
						SpatialReduce::WriteLane<N>(result, lane, value);
					}
				}
			}

			// The argument test comes before the profiler scope: a call that
			// cannot name its payload costs nothing more than the clearing.
#define QW_SPATIAL_AGGREGATE_ENTRY(fn, op)																								\
			template<u32 N, bool IsInt>																									\
			void	fn(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,			\
					   const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,					\
					   u32 payloadIndex, CParticleContextScene *)																		\
			{																															\
				if (!ValidArgument(layer, payloadIndex))																				\
				{																														\
					SpatialReduce::Clear<N, IsInt>(result);																				\
					return;																												\
				}																														\
				QW_PROFILE_SCOPE(#fn);																									\
				Aggregate<N, IsInt, op>(result, layer, position, radius, payloadIndex);													\
			}

			// Each line defines one function template, and the four differ only in the operation.
			// The scene parameter is unnamed because the reductions do not use it. The header
			// declares the instances `extern template`, so an element type added there also needs
			// its explicit instance below, or callers fail to link.
			QW_SPATIAL_AGGREGATE_ENTRY(_FnSpatialLayer_Sum_Impl, Aggregate_Sum)
			QW_SPATIAL_AGGREGATE_ENTRY(_FnSpatialLayer_Average_Impl, Aggregate_Average)
			QW_SPATIAL_AGGREGATE_ENTRY(_FnSpatialLayer_Min_Impl, Aggregate_Min)
			QW_SPATIAL_AGGREGATE_ENTRY(_FnSpatialLayer_Max_Impl, Aggregate_Max)
#undef QW_SPATIAL_AGGREGATE_ENTRY

#define QW_SPATIAL_AGGREGATE_INSTANCES(n, isInt)	\
			template void	_FnSpatialLayer_Sum_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);		\
			template void	_FnSpatialLayer_Average_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);	\
			template void	_FnSpatialLayer_Min_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);		\
			template void	_FnSpatialLayer_Max_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);

			QW_SPATIAL_AGGREGATE_INSTANCES(1, false) QW_SPATIAL_AGGREGATE_INSTANCES(2, false) QW_SPATIAL_AGGREGATE_INSTANCES(3, false) QW_SPATIAL_AGGREGATE_INSTANCES(4, false)
			QW_SPATIAL_AGGREGATE_INSTANCES(1, true) QW_SPATIAL_AGGREGATE_INSTANCES(2, true) QW_SPATIAL_AGGREGATE_INSTANCES(3, true) QW_SPATIAL_AGGREGATE_INSTANCES(4, true)
#undef QW_SPATIAL_AGGREGATE_INSTANCES
		}
	}
}
