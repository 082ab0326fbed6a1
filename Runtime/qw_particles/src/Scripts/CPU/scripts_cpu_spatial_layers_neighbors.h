// The spatial-layer queries that count or pick neighbours of a position:
// countInCell, getFromCell, neighborCount, neighborCount2, the directional
// sum, and the closest, shell-closest and n-th closest queries.
//
// Every query reads the proximity database and the front storage of the layer's
// storage, without a lock, and writes one element per lane of its result (one
// lane for a stride of 0). A layer that cannot be served gives the neutral
// result: 0 for int results, +infinity for float ones. A position with a
// non-finite component, or a radius that is 0, negative or not finite, finds
// nothing.
//
// The typed queries exist for float and int elements of 1 to 4 components
// (IsFloat, N); a missing particle reads +infinity (float) or 0 (int).
#pragma once

#include "scripts_cpu_spatial_layers.h"

#include <cstring>
#include <type_traits>

namespace Flarewisp
{
	class CParticleContextScene;
	class CParticleContext;
	class CParticleSamplerCPU_Curve;

	namespace ParticleScript
	{
		namespace CPU
		{
			template<bool IsFloat>
			using TSpatialElement = std::conditional_t<IsFloat, float, s32>;

			// The number of items in the cell of each position (exact lookup).
			void	_FnSpatialLayer_CountInCell_Impl(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer, const TStridedMemoryView<const float> &pos);

			// The payload of item k (the lane's item index, in stored order) of
			// the cell of each position; a missing particle past the cell's count.
			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_GetFromCell_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
													 const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const s32> &item, u32 payloadIndex,
													 const CParticleContextScene *scene);

			// The items strictly within the radius; false (nothing written) when
			// the layer is not usable.
			bool	_FnSpatialLayer_NeighborCount_Impl(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer,
													   const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius);
			// The table's entry: clears the result to 0 when the query fails.
			void	_FnSpatialLayer_NeighborCount(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer,
												  const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius);
			// The items with inner² <= d² < outer², the radii taken in either order.
			void	_FnSpatialLayer_NeighborCount2_Impl(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer,
														const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
														const TStridedMemoryView<const float> &radius2);

			// The sum of the unit directions from the neighbours strictly within
			// the radius towards the position, each scaled by the first float of
			// the neighbour's payload; +infinity where nothing contributes.
			void	_FnSpatialLayer_SumDirectional_Impl(const TStridedMemoryView<float> &result, const SParticleImplementationSpatial *layer,
														const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, u32 payloadIndex,
														const CParticleContextScene *scene);

			// The same with each contribution also weighted by the curve at the
			// neighbour's distance over the radius, sampled 64 contributions at a
			// time for the lane's effect instance. False (nothing written) when the
			// layer is not usable, the payload has no stream or a context is null.
			bool	_FnSpatialLayer_SumDirectionalKernel_Impl(const TStridedMemoryView<float> &result, const SParticleImplementationSpatial *layer,
															  const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
															  const CParticleSamplerCPU_Curve *curve, CStringId payloadNameId, const CParticleContextScene *scene,
															  const CParticleContext *context);
			// The table's entry: +infinity for every failure.
			void	_FnSpatialLayer_SumDirectionalKernel(const TStridedMemoryView<float> &result, const SParticleImplementationSpatial *layer,
														 const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
														 const CParticleSamplerCPU_Curve *curve, u32 payloadIndex, CParticleContextScene *scene, CParticleContext *context);

			// The payload of the nearest neighbour within the radius (items up to
			// 1.05 r² qualify when nothing is nearer; ties go to the first visited).
			// With `cache`, the lanes' answers are kept in the evaluation context's
			// rank cache ("SpatialLayerCache", slot = the layer index) and a call
			// with the same positions and radii reads them back. False (nothing
			// written) when the layer is not usable or the payload has no stream.
			template<bool IsFloat, u32 N>
			bool	_FnSpatialLayer_Closest_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
												 const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, bool cache,
												 CStringId payloadNameId, const CParticleContextScene *scene);
			// The table's entry of `closest`: the cache off.
			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_Closest(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
											const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, u32 payloadIndex,
											const CParticleContextScene *scene);
			// The nearest neighbour not nearer than the inner radius.
			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_Closest2_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
												  const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
												  const TStridedMemoryView<const float> &radius2, u32 payloadIndex, const CParticleContextScene *scene);
			// The n-th nearest neighbour within the radius (inclusive), rank 0 the
			// nearest. The ranks of the window [max(min(b, c), 0), max(b, c, 0)]
			// are cached together, so that a walk over them searches once.
			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_ClosestNth_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
													const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, u32 rank, s32 windowB,
													s32 windowC, u32 payloadIndex, const CParticleContextScene *scene);

			CStringId	SpatialRankCacheKey();		// "SpatialLayerCache"

			//----------------------------------------------------------------------
			// Lane access shared by the queries

			// Element i of a stream (element 0 for every lane at a stride of 0).
			template<typename T>
			inline const T	*SpatialLane(const TStridedMemoryView<const T> &v, u32 i)
			{
				return reinterpret_cast<const T*>(reinterpret_cast<const u8*>(v.Data()) + u64(v.Stride()) * i);
			}
			template<typename T>
			inline T	*SpatialLaneOut(const TStridedMemoryView<T> &v, u32 i)
			{
				return reinterpret_cast<T*>(reinterpret_cast<u8*>(v.Data()) + u64(v.Stride()) * i);
			}
			// True when the stream holds an element for each of `lanes` lanes.
			template<typename T>
			inline bool	SpatialInputHolds(const TStridedMemoryView<const T> &v, u32 lanes)
			{
				return lanes == 0 || (v.Data() != nullptr && (v.Stride() == 0 ? v.Count() != 0 : v.Count() >= lanes));
			}
			template<bool IsFloat>
			inline void	SpatialClear(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, u32 components)
			{
				if constexpr (IsFloat)
					SpatialClearFloats(result, components);
				else
					SpatialClearInts(result, components);
			}
			// Writes the payload of `entry` (-1: the missing particle) into lane i.
			template<bool IsFloat, u32 N>
			inline void	SpatialWritePayload(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, u32 i, const SSpatialLayerAccess &access, u32 stream, s32 entry)
			{
				u32	v[N];
				SpatialReadPayload(access, stream, entry, N, IsFloat, v);
				memcpy(SpatialLaneOut(result, i), v, sizeof(v));
			}
		}
	}
}
