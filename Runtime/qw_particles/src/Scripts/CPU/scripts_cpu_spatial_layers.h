// What the spatial-layer functions share: the layer argument and the test
// that decides whether a layer can be served, payload streams and reads,
// clearing results, cells of positions, the walk over the cells a query
// sphere overlaps, and the copy of per-lane inputs into inserted slots.
//
// The layer argument is the SParticleImplementationSpatial record the
// evaluator bound (its self reference); its medium holds the storage whose
// front storage and proximity database the queries read without a lock (they
// change only between updates), and whose back storage takes the slots of
// the current update's insertions.
//
// Element types of the typed functions, in registration order: float,
// float2, float3, float4 (F1..F4: a missing particle reads +infinity in
// every component) and int, int2, int3, int4 (I1..I4: 0).
#pragma once

#include "ps_implementation_cpu.h"
#include "ps_mediums_spatial.h"
#include "ps_storage_spatial.h"
#include "ps_scripts_cpu.h"

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_small_array.h"

#include <cmath>

namespace Flarewisp
{
	class CParticleEvaluationContext;

	namespace ParticleScript
	{
		namespace CPU
		{
			static constexpr u32	kSpatialInfBits = 0x7F800000u;

			// A layer that passed the usable-layer test.
			struct SSpatialLayerAccess
			{
				const SParticleImplementationSpatial		*m_Layer = nullptr;
				const CParticleSpatialStorage_MainMemory	*m_Storage = nullptr;
				const SProximityDatabase					*m_Database = nullptr;
			};

			// The layer's record when it, its medium and its self reference are
			// non-null; null otherwise.
			const SParticleImplementationSpatial		*SpatialLayerRecord(const SParticleImplementationSpatial *layer);
			// The layer's main-memory storage (storage present, its manager of
			// the class "MainMemory"); null otherwise.
			CParticleSpatialStorage_MainMemory	*SpatialMainMemoryStorage(const SParticleImplementationSpatial *layer);

			// The usable-layer test, in order: record, payload index below the
			// payload count (skipped for kInvalidIndex), main-memory storage,
			// proximity database. False when one fails.
			bool	SpatialUsableLayer(const SParticleImplementationSpatial *layer, u32 payloadIndex, SSpatialLayerAccess &out);
			// The front storage's stream of a payload (the first of the stream
			// definition with the payload's name), or kInvalidIndex for an index
			// out of range, a payload named 0 or an absent stream.
			u32		SpatialPayloadStream(const SSpatialLayerAccess &access, u32 payloadIndex);

			// Copies `components` 32-bit words of the payload of entry `entry`
			// from stream `stream` of the front storage into `out`; entry -1, and a
			// particle the stream field cannot hold (no data, index past its
			// count, stride below the element) read the missing-particle value.
			void	SpatialReadPayload(const SSpatialLayerAccess &access, u32 stream, s32 entry, u32 components, bool isFloat, u32 *out);

			// Clears a result of `components` 32-bit words an element: floats to
			// +infinity over the view's span (stride x count bytes, one element
			// for a stride of 0), ints to 0 element by element at the stride (in
			// one block when packed).
			void	SpatialClearFloats(const TStridedMemoryView<float> &result, u32 components);
			void	SpatialClearInts(const TStridedMemoryView<s32> &result, u32 components);
			// The lanes a query writes: the count, or 1 for a stride of 0.
			inline u32	SpatialLaneCount(u32 count, u32 stride) { return stride == 0 ? (count != 0 ? 1u : 0u) : count; }

			// The cell of a position: floor(p x (1/c)) per axis.
			inline void	SpatialCellOf(const SProximityDatabase &db, const float p[3], s32 out[3])
			{
				out[0] = SProximityDatabase::CellCoord(p[0] * db.m_InvCellSize);
				out[1] = SProximityDatabase::CellCoord(p[1] * db.m_InvCellSize);
				out[2] = SProximityDatabase::CellCoord(p[2] * db.m_InvCellSize);
			}

			inline float	SpatialSquaredDistance(const SProximityItem &item, const float q[3])
			{
				const float	dx = item.m_X - q[0], dy = item.m_Y - q[1], dz = item.m_Z - q[2];
				return (dx * dx + dy * dy) + dz * dz;
			}

			// The cells of the cubic box around `q` of half-size `r`, bounded by
			// the database's bounds, z outermost, then y, then x, ascending; calls
			// visit(const SProximityCell &) for each occupied one. Nothing is
			// visited for an empty database, a position with a non-finite
			// component, or a radius that is not finite or not positive.
			template<typename F>
			void	SpatialWalkCells(const SProximityDatabase &db, const float q[3], float r, F &&visit)
			{
				if (db.m_UsedBuckets == 0 || db.m_BucketCount == 0 || !std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) ||
					!std::isfinite(r) || !(r > 0.0f))
					return;
				s64	lo[3], hi[3];
				const float	rc = r * db.m_InvCellSize;
				for (u32 a = 0; a < 3; ++a)
				{
					const float	c = q[a] * db.m_InvCellSize;
					float		l = c - rc, h = c + rc;
					l = l < db.m_BoundsMin[a] ? db.m_BoundsMin[a] : l;
					l = l > db.m_BoundsMax[a] ? db.m_BoundsMax[a] : l;
					h = h < db.m_BoundsMin[a] ? db.m_BoundsMin[a] : h;
					h = h > db.m_BoundsMax[a] ? db.m_BoundsMax[a] : h;
					lo[a] = SProximityDatabase::CellCoord(l);
					hi[a] = SProximityDatabase::CellCoord(h);
				}
				// The database's own probe, which knows its deleted slots.
				for (s64 z = lo[2]; z <= hi[2]; ++z)
				{
					for (s64 y = lo[1]; y <= hi[1]; ++y)
					{
						for (s64 x = lo[0]; x <= hi[0]; ++x)
						{
							if (const SProximityCell *cell = db.FindCell(s32(x), s32(y), s32(z)))
								visit(*cell);
						}
					}
				}
			}

			// Copies a per-lane input into stream `stream` of the ranges' pages,
			// lane after lane across the ranges in order: an input stride of 0
			// fills every slot with element 0 (`elementSize` bytes, which must be
			// the destination's stride, else the slots are cleared); the
			// destination's stride copies the lanes in one block per range; any
			// other stride clears the slots, as it does the slots past the input's
			// `inputCount` lanes. Fields without data are skipped (the lanes still
			// advance).
			void	SpatialCopyIntoRanges(const u8 *input, u32 inputCount, u32 inputStride, u32 elementSize, TMemoryView<const SParticleRange> ranges, u32 stream);

			//----------------------------------------------------------------------
			// Insertion (allocatePayload, appendPayloadSL, insert)

			// The record of one insertion key, kept in the evaluation context's
			// temporary buffer ("_SpatialCache", slot = the key) until the buffer
			// is released, which closes it when `insert` did not.
			struct SSpatialInsertion
			{
				u32									m_Wanted = 0;
				TSmallArray<SParticleRange, 4>		m_Ranges;
				TSmallArray<u32, 8>					m_Payloads;
			};

			CStringId	SpatialCacheKey();		// "_SpatialCache"

			void	_FnSpatialLayer_AllocatePayload(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer, CParticleEvaluationContext *context);
			// One implementation for every payload type, whose element size the
			// table's entry gives.
			void	_FnSpatialLayer_AppendPayload(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer, const TStridedMemoryView<const s32> &key,
												  const TStridedMemoryView<const u8> &value, u32 payloadIndex, CParticleEvaluationContext *context, u32 elementSize);
			void	_FnSpatialLayer_Insert(const SParticleImplementationSpatial *layer, const TStridedMemoryView<const s32> &key, const TStridedMemoryView<const float> &position,
										   CParticleEvaluationContext *context);

			template<u32 ElementSize>
			void	_FnSpatialLayer_AppendPayloadOf(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer, const TStridedMemoryView<const s32> &key,
													const TStridedMemoryView<const u8> &value, u32 payloadIndex, CParticleEvaluationContext *context)
			{
				_FnSpatialLayer_AppendPayload(result, layer, key, value, payloadIndex, context, ElementSize);
			}
		}
	}
}
