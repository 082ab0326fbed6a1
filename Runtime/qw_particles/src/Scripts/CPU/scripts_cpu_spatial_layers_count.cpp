// The spatial-layer queries that count neighbours or read one item of a
// cell: countInCell, getFromCell, neighborCount, neighborCount2 and the
// directional sum.
#include "scripts_cpu_spatial_layers_neighbors.h"

#include "ps_samplers_curve.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cmath>
#include <emmintrin.h>
#include <limits>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// The cell that contains p, or null when the database holds none there; both
				// callers test for null.
				const SProximityCell	*CellAt(const SProximityDatabase &db, const float p[3])
				{
					s32	c[3];
					SpatialCellOf(db, p, c);
					return db.FindCell(c[0], c[1], c[2]);
				}

				// The items of a cell with lo <= d² < hi, four at a time: the items
				// are loaded as four rows and transposed into x, y, z lanes.
				u32		CountInRange(const SProximityCell &cell, const float q[3], float lo, float hi)
				{
					const u32	count = cell.m_Count;
					const SProximityItem	*items = cell.m_Items;
					u32			found = 0;
					u32			i = 0;
					const __m128	qx = _mm_set1_ps(q[0]), qy = _mm_set1_ps(q[1]), qz = _mm_set1_ps(q[2]);
					const __m128	vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
					// With 10 items this loop takes 0 to 7 and the scalar loop takes 8 and 9.
					for (; i + 4 <= count; i += 4)
					{
						// Each load takes four floats from m_X on, so m_X, m_Y and m_Z must lie
						// next to each other in the item. The fourth float ends up in w, which is
						// not used.
						__m128	x = _mm_loadu_ps(&items[i].m_X);
						__m128	y = _mm_loadu_ps(&items[i + 1].m_X);
						__m128	z = _mm_loadu_ps(&items[i + 2].m_X);
						__m128	w = _mm_loadu_ps(&items[i + 3].m_X);
						_MM_TRANSPOSE4_PS(x, y, z, w);
						const __m128	dx = _mm_sub_ps(x, qx), dy = _mm_sub_ps(y, qy), dz = _mm_sub_ps(z, qz);
						const __m128	d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
						// Both comparisons are false for NaN, so an item with a NaN position is
						// left out here just as in the scalar loop.
						const __m128	in = _mm_and_ps(_mm_cmple_ps(vlo, d2), _mm_cmplt_ps(d2, vhi));
						// One bit per lane: a mask of 1011 adds 3.
						found += u32(__builtin_popcount(u32(_mm_movemask_ps(in))));
					}
					for (; i < count; ++i)
					{
						const float	d2 = SpatialSquaredDistance(items[i], q);
						// The bounds must match the mask above; a change to one loop has to go
						// into the other.
						found += (lo <= d2 && d2 < hi) ? 1u : 0u;
					}
					return found;
				}

				// Counts with inner² <= d² < outer² over the cells of the outer
				// radius; the radii must not be NaN.
				void	CountLanes(const TStridedMemoryView<s32> &result, const SProximityDatabase &db, const TStridedMemoryView<const float> &pos,
								   const TStridedMemoryView<const float> *radius, const TStridedMemoryView<const float> *radius2, u32 lanes)
				{
					for (u32 i = 0; i < lanes; ++i)
					{
						const float	*q = SpatialLane(pos, i);
						float	outer = radius != nullptr ? *SpatialLane(*radius, i) : 0.0f;
						float	inner = 0.0f;
						if (radius2 != nullptr)
						{
							const float	b = *SpatialLane(*radius2, i);
							// Comparisons with NaN are false, so the clamp below would turn a NaN
							// radius into 0 and count with the other one. Such a lane gets 0
							// instead.
							if (std::isnan(outer) || std::isnan(b))
							{
								*SpatialLaneOut(result, i) = 0;
								continue;
							}
							// A negative radius counts as 0.
							const float	a = outer > 0.0f ? outer : 0.0f, bb = b > 0.0f ? b : 0.0f;
							// The larger radius becomes the outer one, so the two may come in
							// either order. Radii 2 and 5 give 4 <= d² < 25: an item at distance 2
							// counts, one at distance 5 does not. Equal radii give an empty range
							// and a count of 0.
							outer = a > bb ? a : bb;
							inner = a > bb ? bb : a;
						}
						// With an inner radius of 0, lo is 0 and an item exactly at the position
						// still counts.
						const float	hi = outer * outer, lo = inner * inner;
						u32	count = 0;
						// The walk picks whole cells by the outer radius; the exact test is made
						// per item in CountInRange.
						SpatialWalkCells(db, q, outer, [&](const SProximityCell &cell) { count += CountInRange(cell, q, lo, hi); });
						*SpatialLaneOut(result, i) = s32(count);
					}
				}
			}

			// Gives each lane the full item count of the cell its position falls in. No distance
			// is tested: a far item in the same cell counts, a near one across the cell border
			// does not. A position without a cell gives 0.
			void	_FnSpatialLayer_CountInCell_Impl(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer, const TStridedMemoryView<const float> &pos)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_CountInCell_Impl");
				SSpatialLayerAccess	access;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				// kInvalidIndex is passed as the payload index because counting reads no payload.
				if (!SpatialUsableLayer(layer, kInvalidIndex, access) || !SpatialInputHolds(pos, lanes))
				{
					SpatialClearInts(result, 1);
					return;
				}
				for (u32 i = 0; i < lanes; ++i)
				{
					const SProximityCell	*cell = CellAt(*access.m_Database, SpatialLane(pos, i));
					*SpatialLaneOut(result, i) = cell != nullptr ? s32(cell->m_Count) : 0;
				}
			}

			// Reads one payload value of the item with the given index in the cell at each
			// position. IsFloat and N select the element type and the number of components.
			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_GetFromCell_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
													 const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const s32> &item, u32 payloadIndex,
													 const CParticleContextScene *scene)
			{
				(void)scene;
				// The order matters: m_PayloadNames is read only after SpatialLayerRecord has
				// accepted the layer.
				if (SpatialLayerRecord(layer) == nullptr || payloadIndex >= layer->m_PayloadNames.Count())
				{
					SpatialClear<IsFloat>(result, N);
					return;
				}
				QW_PROFILE_SCOPE("_FnSpatialLayer_GetFromCell_Impl");
				SSpatialLayerAccess	access;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				// The stream is resolved once for all lanes, and only when the layer is usable.
				const u32	stream = SpatialUsableLayer(layer, payloadIndex, access) ? SpatialPayloadStream(access, payloadIndex) : kInvalidIndex;
				if (stream == kInvalidIndex || !SpatialInputHolds(pos, lanes) || !SpatialInputHolds(item, lanes))
				{
					SpatialClear<IsFloat>(result, N);
					return;
				}
				for (u32 i = 0; i < lanes; ++i)
				{
					const SProximityCell	*cell = CellAt(*access.m_Database, SpatialLane(pos, i));
					// The cast lets one comparison cover both ends of the range: an index of -1
					// becomes 4294967295 and fails k < m_Count.
					const u32	k = u32(*SpatialLane(item, i));
					// An entry of -1 means the lane has no item, because the cell is missing or
					// the index is past its end.
					const s32	entry = (cell != nullptr && k < cell->m_Count) ? cell->m_Items[k].m_EntryIndex : -1;
					SpatialWritePayload<IsFloat, N>(result, i, access, stream, entry);
				}
			}

			// Counts the items strictly closer than each lane's radius. It returns false before
			// writing anything when the layer or an input cannot be used, which leaves the
			// clearing to the caller.
			bool	_FnSpatialLayer_NeighborCount_Impl(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer,
													   const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_NeighborCount_Impl");
				SSpatialLayerAccess	access;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				if (!SpatialUsableLayer(layer, kInvalidIndex, access) || !SpatialInputHolds(pos, lanes) || !SpatialInputHolds(radius, lanes))
					return false;
				for (u32 i = 0; i < lanes; ++i)
				{
					const float	*q = SpatialLane(pos, i);
					const float	r = *SpatialLane(radius, i);
					// The lower bound of -1 holds for every d² that is a number, so only r² limits
					// the count. With r = 3 an item at d² = 8 counts and one at d² = 9 does not.
					// An item at the position itself counts too.
					u32	count = 0;
					// The walk refuses NaN, 0 and negative radii: nothing is counted.
					SpatialWalkCells(*access.m_Database, q, r, [&](const SProximityCell &cell) { count += CountInRange(cell, q, -1.0f, r * r); });
					*SpatialLaneOut(result, i) = s32(count);
				}
				return true;
			}

			// Clears the result when the count reports failure, so its callers have no return
			// value to check. NeighborCount2 uses it for its shortcuts.
			void	_FnSpatialLayer_NeighborCount(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer,
												  const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius)
			{
				if (!_FnSpatialLayer_NeighborCount_Impl(result, layer, pos, radius))
					SpatialClearInts(result, 1);
			}

			void	_FnSpatialLayer_NeighborCount2_Impl(const TStridedMemoryView<s32> &result, const SParticleImplementationSpatial *layer,
														const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
														const TStridedMemoryView<const float> &radius2)
			{
				// A uniform radius of 0 on one side is the plain count of the other.
				const bool	radiusZero = radius.Stride() == 0 && radius.Data() != nullptr && radius.Count() != 0 && radius.Data()[0] == 0.0f;
				// A stride of 0 means one value shared by all lanes. Data and Count are tested
				// before element 0 is read. Zeros in a per-lane radius are not looked for here;
				// CountLanes deals with them lane by lane.
				const bool	radius2Zero = radius2.Stride() == 0 && radius2.Data() != nullptr && radius2.Count() != 0 && radius2.Data()[0] == 0.0f;
				if (radiusZero)
				{
					_FnSpatialLayer_NeighborCount(result, layer, pos, radius2);
					return;
				}
				// Two uniform radii with only the second at 0 do not take this branch. CountLanes
				// then uses the 0 as inner radius, so a radius of 4 gives 0 <= d² < 16, the same
				// items as the plain count.
				if (radius.Stride() != 0 && radius2Zero)
				{
					_FnSpatialLayer_NeighborCount(result, layer, pos, radius);
					return;
				}
				QW_PROFILE_SCOPE("_FnSpatialLayer_NeighborCount2_Impl");
				SSpatialLayerAccess	access;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				if (!SpatialUsableLayer(layer, kInvalidIndex, access) || !SpatialInputHolds(pos, lanes) || !SpatialInputHolds(radius, lanes) ||
					!SpatialInputHolds(radius2, lanes))
				{
					SpatialClearInts(result, 1);
					return;
				}
				CountLanes(result, *access.m_Database, pos, &radius, &radius2, lanes);
			}

			// Sums, for each lane, the unit vectors pointing from the neighbours to the position,
			// each scaled by the neighbour's payload value. For a position at the origin and a
			// neighbour at (2, 0, 0) with weight 3, d² is 4 and inv is 0.5, so x changes by -2 *
			// 0.5 * 3 = -3. A lane without neighbours gives +infinity in all three components.
			void	_FnSpatialLayer_SumDirectional_Impl(const TStridedMemoryView<float> &result, const SParticleImplementationSpatial *layer,
														const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, u32 payloadIndex,
														const CParticleContextScene *scene)
			{
				(void)scene;
				QW_PROFILE_SCOPE("_FnSpatialLayer_SumDirectional_Impl");
				SSpatialLayerAccess	access;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				// An out-of-range payload index gives +infinity like every other
				// failure, rather than leaving whatever the result held.
				const u32	stream = SpatialUsableLayer(layer, payloadIndex, access) ? SpatialPayloadStream(access, payloadIndex) : kInvalidIndex;
				if (stream == kInvalidIndex || !SpatialInputHolds(pos, lanes) || !SpatialInputHolds(radius, lanes))
				{
					SpatialClearFloats(result, 3);
					return;
				}
				for (u32 i = 0; i < lanes; ++i)
				{
					const float	*q = SpatialLane(pos, i);
					const float	r = *SpatialLane(radius, i);
					const float	r2 = r * r;
					float	s[3] = { 0.0f, 0.0f, 0.0f };
					u32		contributors = 0;
					SpatialWalkCells(*access.m_Database, q, r, [&](const SProximityCell &cell)
					{
						for (u32 k = 0; k < cell.m_Count; ++k)
						{
							const SProximityItem	&it = cell.m_Items[k];
							const float	d2 = SpatialSquaredDistance(it, q);
							// Written as a negation so that a NaN d² is skipped as well.
							if (!(d2 < r2))
								continue;
							float	w;
							SpatialReadPayload(access, stream, it.m_EntryIndex, 1, true, reinterpret_cast<u32*>(&w));
							// 1e-16 corresponds to a distance of 1e-8. Any nearer, the
							// normalisation would divide by zero or by almost nothing.
							if (d2 > 1e-16f)
							{
								const float	inv = 1.0f / std::sqrt(d2);
								s[0] += ((q[0] - it.m_X) * inv) * w;
								s[1] += ((q[1] - it.m_Y) * inv) * w;
								s[2] += ((q[2] - it.m_Z) * inv) * w;
							}
							else
							{
								// A neighbour at the position itself has no direction: the
								// zero vector, still scaled by its weight.
								s[0] += 0.0f * w;
								// 0 times an infinite or NaN weight is NaN, so such a weight still
								// shows up in the sum.
								s[1] += 0.0f * w;
								s[2] += 0.0f * w;
							}
							// Coincident neighbours count as well, so a lane that has only those,
							// with finite weights, yields zeros and not infinity.
							++contributors;
						}
					});
					float	*out = SpatialLaneOut(result, i);
					// The counter decides, not the sum: opposite neighbours can cancel out to a
					// real zero, which must stay distinct from having no neighbour.
					for (u32 c = 0; c < 3; ++c)
						out[c] = contributors != 0 ? s[c] : std::numeric_limits<float>::infinity();
				}
			}

			// Works like the plain directional sum, but scales each term by the curve sampled at
			// distance over radius as well. It returns false before the result is touched, so the
			// caller has to clear it.
			bool	_FnSpatialLayer_SumDirectionalKernel_Impl(const TStridedMemoryView<float> &result, const SParticleImplementationSpatial *layer,
															  const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
															  const CParticleSamplerCPU_Curve *curve, CStringId payloadNameId, const CParticleContextScene *scene,
															  const CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_SumDirectionalKernel_Impl");
				SSpatialLayerAccess	access;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				// The evaluator always binds both contexts; without them the lanes'
				// effect instances are unknown.
				if (scene == nullptr || context == nullptr || payloadNameId.Empty() || !SpatialUsableLayer(layer, kInvalidIndex, access) ||
					!SpatialInputHolds(pos, lanes) || !SpatialInputHolds(radius, lanes))
					return false;
				// The payload is found by name here, which is why the layer check above was given
				// kInvalidIndex.
				const u32	stream = access.m_Storage->StreamIdFromName(payloadNameId);
				if (stream == kInvalidIndex)
					return false;
				CParticleMediumCollection		*collection = context->m_SceneContext != nullptr ? context->m_SceneContext->m_MediumCollection : nullptr;
				const TStridedMemoryView<const u32>	&effectIDs = scene->m_EffectIDs;
				// Terms collect in these stack arrays so that one Sample call covers up to 64
				// neighbours. A lane with 130 neighbours makes three calls, for 64, 64 and 2.
				constexpr u32	kBatch = 64;
				float	vectors[kBatch][3];
				float	ratios[kBatch];
				float	samples[kBatch];
				for (u32 i = 0; i < lanes; ++i)
				{
					const float	*q = SpatialLane(pos, i);
					const float	r = *SpatialLane(radius, i);
					// For a radius of 0 invR is infinite, but it is then never used because the
					// walk visits no cell.
					const float	r2 = r * r, invR = 1.0f / r;
					// A stride of 0 means one ID shared by all lanes, otherwise each lane has its
					// own. A missing view, or a lane past its end, gives kInvalidIndex.
					const u32	effectID = effectIDs.Data() == nullptr ? kInvalidIndex : effectIDs.Stride() == 0 ? effectIDs[0] : i < effectIDs.Count() ? effectIDs[i] : kInvalidIndex;
					float	s[3] = { 0.0f, 0.0f, 0.0f };
					u32		contributors = 0, pending = 0;
					// Weighs the pending vectors, adds them to s and empties the batch. It works
					// by reference on the current lane's s, contributors and pending, so nothing
					// may stay pending when the lane ends.
					auto	flush = [&]()
					{
						if (pending == 0)
							return;
						// A curve that cannot be sampled weighs its contributions 0.
						if (curve != nullptr)
							curve->Sample(collection, effectID, SParticleEvaluationBuffer(TStridedMemoryView<float>(samples, pending, 4), BaseType_Float), TStridedMemoryView<const float>(ratios, pending, 4));
						else
							memset(samples, 0, sizeof(float) * pending);
						for (u32 k = 0; k < pending; ++k)
							for (u32 c = 0; c < 3; ++c)
								s[c] += vectors[k][c] * samples[k];
						// contributors grows only here, so it is complete only after the lane's
						// last flush.
						contributors += pending;
						pending = 0;
					};
					SpatialWalkCells(*access.m_Database, q, r, [&](const SProximityCell &cell)
					{
						for (u32 k = 0; k < cell.m_Count; ++k)
						{
							const SProximityItem	&it = cell.m_Items[k];
							const float	d2 = SpatialSquaredDistance(it, q);
							if (!(d2 < r2))
								continue;
							float	w;
							SpatialReadPayload(access, stream, it.m_EntryIndex, 1, true, reinterpret_cast<u32*>(&w));
							const float	d = std::sqrt(d2);
							// pending is below kBatch at this point, because a batch is flushed as
							// soon as it fills.
							float	*v = vectors[pending];
							// Same cut-off as in the plain sum. A coincident neighbour still takes
							// a slot and so still counts as a contributor.
							if (d2 > 1e-16f)
							{
								v[0] = ((q[0] - it.m_X) / d) * w;
								v[1] = ((q[1] - it.m_Y) / d) * w;
								v[2] = ((q[2] - it.m_Z) / d) * w;
							}
							else
								v[0] = v[1] = v[2] = 0.0f * w;
							// The curve's input runs from 0 at the position towards 1 at the
							// radius: d = 1.5 with r = 3 gives 0.5.
							ratios[pending] = d * invR;
							if (++pending == kBatch)
								flush();
						}
					});
					// Sends the last partial batch. Without it up to 63 neighbours would be lost,
					// and a lane with fewer than 64 would report infinity.
					flush();
					float	*out = SpatialLaneOut(result, i);
					for (u32 c = 0; c < 3; ++c)
						out[c] = contributors != 0 ? s[c] : std::numeric_limits<float>::infinity();
				}
				return true;
			}

			// Turns the payload index into the name the kernel sum expects. The name is read only
			// after the layer and index checks have passed, so the order of the conditions must
			// stay.
			void	_FnSpatialLayer_SumDirectionalKernel(const TStridedMemoryView<float> &result, const SParticleImplementationSpatial *layer,
														 const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
														 const CParticleSamplerCPU_Curve *curve, u32 payloadIndex, CParticleContextScene *scene, CParticleContext *context)
			{
				// An out-of-range payload index gives +infinity like every other failure.
				if (SpatialLayerRecord(layer) == nullptr || payloadIndex >= layer->m_PayloadNames.Count() ||
					!_FnSpatialLayer_SumDirectionalKernel_Impl(result, layer, pos, radius, curve, layer->m_PayloadNames[payloadIndex], scene, context))
					SpatialClearFloats(result, 3);
			}

// The template body lives in this source file, so each combination used from another one has to be
// instantiated here. A new component count needs its own entry, or the link fails.
#define QW_SPATIAL_GETFROMCELL(isFloat, n)																									\
			template void	_FnSpatialLayer_GetFromCell_Impl<isFloat, n>(const TStridedMemoryView<TSpatialElement<isFloat>> &, const SParticleImplementationSpatial *,	\
																		 const TStridedMemoryView<const float> &, const TStridedMemoryView<const s32> &, u32,			\
																		 const CParticleContextScene *);
			QW_SPATIAL_GETFROMCELL(true, 1) QW_SPATIAL_GETFROMCELL(true, 2) QW_SPATIAL_GETFROMCELL(true, 3) QW_SPATIAL_GETFROMCELL(true, 4)
			QW_SPATIAL_GETFROMCELL(false, 1) QW_SPATIAL_GETFROMCELL(false, 2) QW_SPATIAL_GETFROMCELL(false, 3) QW_SPATIAL_GETFROMCELL(false, 4)
#undef QW_SPATIAL_GETFROMCELL
		}
	}
}
