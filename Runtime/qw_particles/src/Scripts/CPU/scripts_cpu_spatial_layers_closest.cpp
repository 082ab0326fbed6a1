// The spatial-layer queries that pick one neighbour: the nearest within a
// radius, the nearest outside an inner radius, and the n-th nearest, with
// the rank cache that lets a script walk the ranks of a window for the price
// of one search per lane.
//
// Rank cache layout (a temporary buffer of the evaluation context, key
// "SpatialLayerCache", slot = the layer index):
//   - header, four u32: first cached rank (-1 while empty), ranks per lane m,
//     lane count, 0;
//   - one record per lane: position x, y, z and radius (floats);
//   - the entries, m per lane: rank (first + j) of lane k at k × m + j, -1
//     where the lane has no neighbour of that rank.
#include "scripts_cpu_spatial_layers_neighbors.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "kr_mem.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <algorithm>
#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				constexpr u32	kEmptyRank = 0xFFFFFFFFu;

				// The entry of the nearest item with d² < best (best starting at
				// 1.05 outer²) and, when `Shell`, d² >= inner²; ties go to the
				// first visited. -1 when none.
				template<bool Shell>
				s32		NearestEntry(const SProximityDatabase &db, const float q[3], float outer, float inner2)
				{
					float	best = (outer * outer) * 1.05f;
					s32		found = -1;
					SpatialWalkCells(db, q, outer, [&](const SProximityCell &cell)
					{
						for (u32 k = 0; k < cell.m_Count; ++k)
						{
							const float	d2 = SpatialSquaredDistance(cell.m_Items[k], q);
							if (best > d2 && (!Shell || d2 >= inner2))
							{
								best = d2;
								found = cell.m_Items[k].m_EntryIndex;
							}
						}
					});
					return found;
				}

				struct SCandidate
				{
					float	m_D2;
					s32		m_Entry;
				};

				// Ascending distance; equal distances by entry, so that any amount
				// of ordering gives the same rank to the same candidate.
				inline bool	CandidateBefore(const SCandidate &a, const SCandidate &b)
				{
					return a.m_D2 < b.m_D2 || (a.m_D2 == b.m_D2 && a.m_Entry < b.m_Entry);
				}

				// The call's candidate list, reused for every lane.
				class CCandidates : public CNonCopyable
				{
				public:
					CCandidates() { _Reserve(128); }
					~CCandidates() { Mem::_RawFree(m_Data); }

					// The candidates of the items within r (inclusive), ordered at
					// least up to position `limit`.
					void	Collect(const SProximityDatabase &db, const float q[3], float r, u32 limit)
					{
						m_Count = 0;
						const float	r2 = r * r;
						SpatialWalkCells(db, q, r, [&](const SProximityCell &cell)
						{
							// A cell whose items the list cannot take is left out.
							if (m_Count + u64(cell.m_Count) > m_Capacity && !_Reserve(m_Count + cell.m_Count))
								return;
							for (u32 k = 0; k < cell.m_Count; ++k)
							{
								const float	d2 = SpatialSquaredDistance(cell.m_Items[k], q);
								if (d2 <= r2)
									m_Data[m_Count++] = SCandidate{ d2, cell.m_Items[k].m_EntryIndex };
							}
						});
						if (u64(limit) + 1 >= m_Count)
							std::sort(m_Data, m_Data + m_Count, &CandidateBefore);
						else
						{
							std::nth_element(m_Data, m_Data + limit, m_Data + m_Count, &CandidateBefore);
							std::sort(m_Data, m_Data + limit, &CandidateBefore);
						}
					}

					s32		EntryAt(u64 position) const { return position < m_Count ? m_Data[position].m_Entry : -1; }

				private:
					bool	_Reserve(u64 wanted)
					{
						const u64	capacity = wanted + wanted / 2 + 8;
						if (capacity > 0x7FFFFFFFu)
							return false;
						void	*p = Mem::_RawRealloc(m_Data, capacity * sizeof(SCandidate));
						if (p == nullptr)
							return false;
						m_Data = static_cast<SCandidate*>(p);
						m_Capacity = u32(capacity);
						return true;
					}

					SCandidate	*m_Data = nullptr;
					u32			m_Count = 0;
					u32			m_Capacity = 0;
				};

				struct SRankCache
				{
					u8		*m_Data = nullptr;

					u32		*Header() const { return reinterpret_cast<u32*>(m_Data); }
					float	*Record(u32 lane) const { return reinterpret_cast<float*>(m_Data + 16 + u64(lane) * 16); }
					s32		*Entries(u32 lanes) const { return reinterpret_cast<s32*>(m_Data + 16 + u64(lanes) * 16); }

					// The rank cache of the layer, sized for `ranks` ranks per lane;
					// false when no buffer can be had (no evaluation context, a size
					// out of range, memory exhausted).
					bool	Acquire(const CParticleContextScene &scene, u32 slot, u32 lanes, u32 ranks)
					{
						CParticleEvaluationContext	*context = scene.m_EvalContext;
						const u64	size = 16 + u64(lanes) * 16 + u64(ranks) * lanes * 4;
						if (context == nullptr || size > 0x7FFFFFFFu)
							return false;
						TMemoryView<u8>	view;
						if (!context->FindTempBuffer(SpatialRankCacheKey(), u32(size), view, slot))
						{
							if (!context->AcquireTempBuffer(SpatialRankCacheKey(), u32(size), view, slot))
								return false;
							const u32	empty[4] = { kEmptyRank, 0, 0, 0 };
							memcpy(view.Data(), empty, sizeof(empty));
						}
						m_Data = view.Data();
						return true;
					}

					// True when the cache holds `rank` for the same lanes, positions
					// and radii.
					bool	Holds(u32 rank, u32 lanes, const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius) const
					{
						const u32	*h = Header();
						if (h[0] == kEmptyRank || h[1] == 0 || u64(rank) < h[0] || u64(rank) >= u64(h[0]) + h[1] || h[2] != lanes)
							return false;
						for (u32 i = 0; i < lanes; ++i)
						{
							const float	*q = SpatialLane(pos, i);
							const float	*c = Record(i);
							if (!(c[0] == q[0] && c[1] == q[1] && c[2] == q[2] && c[3] == *SpatialLane(radius, i)))
								return false;
						}
						return true;
					}

					void	Start(u32 first, u32 ranks, u32 lanes) const
					{
						const u32	h[4] = { first, ranks, lanes, 0 };
						memcpy(m_Data, h, sizeof(h));
					}

					void	StoreLane(u32 lane, const float q[3], float r) const
					{
						float	*c = Record(lane);
						c[0] = q[0];
						c[1] = q[1];
						c[2] = q[2];
						c[3] = r;
					}
				};

				template<bool IsFloat, u32 N>
				bool	InputsHold(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const TStridedMemoryView<const float> &pos,
								   const TStridedMemoryView<const float> &radius)
				{
					const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
					return SpatialInputHolds(pos, lanes) && SpatialInputHolds(radius, lanes);
				}
			}

			CStringId	SpatialRankCacheKey()
			{
				static const CStringId	key("SpatialLayerCache");
				return key;
			}

			template<bool IsFloat, u32 N>
			bool	_FnSpatialLayer_Closest_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
												 const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, bool cache,
												 CStringId payloadNameId, const CParticleContextScene *scene)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_Closest_Impl");
				SSpatialLayerAccess	access;
				if (!SpatialUsableLayer(layer, kInvalidIndex, access) || payloadNameId.Empty())
					return false;
				const u32	stream = access.m_Storage->StreamIdFromName(payloadNameId);
				// A null scene context leaves the cached form nothing to cache in:
				// it fails like an unusable layer.
				if (stream == kInvalidIndex || !InputsHold<IsFloat, N>(result, pos, radius) || (cache && scene == nullptr))
					return false;
				const SProximityDatabase	&db = *access.m_Database;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				SRankCache	rc;
				if (!cache || !rc.Acquire(*scene, layer->m_LayerIndex, lanes, 1))
				{
					for (u32 i = 0; i < lanes; ++i)
						SpatialWritePayload<IsFloat, N>(result, i, access, stream, NearestEntry<false>(db, SpatialLane(pos, i), *SpatialLane(radius, i), 0.0f));
					return true;
				}
				if (rc.Holds(0, lanes, pos, radius) && rc.Header()[0] == 0)
				{
					const u32	m = rc.Header()[1];
					const s32	*entries = rc.Entries(lanes);
					for (u32 i = 0; i < lanes; ++i)
						SpatialWritePayload<IsFloat, N>(result, i, access, stream, entries[u64(i) * m]);
					return true;
				}
				rc.Start(0, 1, lanes);
				s32	*entries = rc.Entries(lanes);
				for (u32 i = 0; i < lanes; ++i)
				{
					const float	*q = SpatialLane(pos, i);
					const float	r = *SpatialLane(radius, i);
					const s32	e = NearestEntry<false>(db, q, r, 0.0f);
					SpatialWritePayload<IsFloat, N>(result, i, access, stream, e);
					rc.StoreLane(i, q, r);
					entries[i] = e;
				}
				return true;
			}

			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_Closest(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
											const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, u32 payloadIndex,
											const CParticleContextScene *scene)
			{
				if (SpatialLayerRecord(layer) == nullptr || payloadIndex >= layer->m_PayloadNames.Count() ||
					!_FnSpatialLayer_Closest_Impl<IsFloat, N>(result, layer, pos, radius, false, layer->m_PayloadNames[payloadIndex], scene))
					SpatialClear<IsFloat>(result, N);
			}

			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_Closest2_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
												  const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius,
												  const TStridedMemoryView<const float> &radius2, u32 payloadIndex, const CParticleContextScene *scene)
			{
				(void)scene;
				QW_PROFILE_SCOPE("_FnSpatialLayer_Closest2_Impl");
				SSpatialLayerAccess	access;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				const u32	stream = SpatialUsableLayer(layer, payloadIndex, access) ? SpatialPayloadStream(access, payloadIndex) : kInvalidIndex;
				if (stream == kInvalidIndex || !InputsHold<IsFloat, N>(result, pos, radius) || !SpatialInputHolds(radius2, lanes))
				{
					SpatialClear<IsFloat>(result, N);
					return;
				}
				for (u32 i = 0; i < lanes; ++i)
				{
					const float	a = *SpatialLane(radius, i), b = *SpatialLane(radius2, i);
					s32	e = -1;
					if (!std::isnan(a) && !std::isnan(b))
					{
						// A negative radius counts as 0.
						const float	pa = a > 0.0f ? a : 0.0f, pb = b > 0.0f ? b : 0.0f;
						const float	outer = pa > pb ? pa : pb, inner = pa > pb ? pb : pa;
						e = NearestEntry<true>(*access.m_Database, SpatialLane(pos, i), outer, inner * inner);
					}
					SpatialWritePayload<IsFloat, N>(result, i, access, stream, e);
				}
			}

			template<bool IsFloat, u32 N>
			void	_FnSpatialLayer_ClosestNth_Impl(const TStridedMemoryView<TSpatialElement<IsFloat>> &result, const SParticleImplementationSpatial *layer,
													const TStridedMemoryView<const float> &pos, const TStridedMemoryView<const float> &radius, u32 rank, s32 windowB,
													s32 windowC, u32 payloadIndex, const CParticleContextScene *scene)
			{
				QW_PROFILE_SCOPE("_FnSpatialLayer_ClosestNth_Impl");
				if (SpatialLayerRecord(layer) == nullptr || payloadIndex >= layer->m_PayloadNames.Count())
				{
					SpatialClear<IsFloat>(result, N);
					return;
				}
				const s64	lo = std::max<s64>(std::min(windowB, windowC), 0);
				const s64	hi = std::max<s64>(std::max(windowB, windowC), 0);
				const u32	ranks = u32(hi - lo + 1);
				if (rank == 0 && lo == hi)
				{
					if (!_FnSpatialLayer_Closest_Impl<IsFloat, N>(result, layer, pos, radius, true, layer->m_PayloadNames[payloadIndex], scene))
						SpatialClear<IsFloat>(result, N);
					return;
				}
				SSpatialLayerAccess	access;
				const u32	stream = SpatialUsableLayer(layer, payloadIndex, access) ? SpatialPayloadStream(access, payloadIndex) : kInvalidIndex;
				const bool	inWindow = u64(lo) <= rank && rank <= u64(hi);
				// The window's cache lives in the scene context's evaluation context:
				// without a scene context the query fails.
				if (stream == kInvalidIndex || !InputsHold<IsFloat, N>(result, pos, radius) || (inWindow && scene == nullptr))
				{
					SpatialClear<IsFloat>(result, N);
					return;
				}
				const SProximityDatabase	&db = *access.m_Database;
				const u32	lanes = SpatialLaneCount(result.Count(), result.Stride());
				SRankCache	rc;
				if (inWindow && rc.Acquire(*scene, layer->m_LayerIndex, lanes, ranks))
				{
					if (rc.Holds(rank, lanes, pos, radius))
					{
						const u32	first = rc.Header()[0], m = rc.Header()[1];
						const s32	*entries = rc.Entries(lanes);
						for (u32 i = 0; i < lanes; ++i)
							SpatialWritePayload<IsFloat, N>(result, i, access, stream, entries[u64(i) * m + (rank - first)]);
						return;
					}
					rc.Start(u32(lo), ranks, lanes);
					s32			*entries = rc.Entries(lanes);
					CCandidates	candidates;
					for (u32 i = 0; i < lanes; ++i)
					{
						const float	*q = SpatialLane(pos, i);
						const float	r = *SpatialLane(radius, i);
						candidates.Collect(db, q, r, u32(hi));
						SpatialWritePayload<IsFloat, N>(result, i, access, stream, candidates.EntryAt(rank));
						rc.StoreLane(i, q, r);
						for (u32 j = 0; j < ranks; ++j)
							entries[u64(i) * ranks + j] = candidates.EntryAt(u64(lo) + j);
					}
					return;
				}
				CCandidates	candidates;
				for (u32 i = 0; i < lanes; ++i)
				{
					candidates.Collect(db, SpatialLane(pos, i), *SpatialLane(radius, i), rank);
					SpatialWritePayload<IsFloat, N>(result, i, access, stream, candidates.EntryAt(rank));
				}
			}

#define QW_SPATIAL_CLOSEST(isFloat, n)																												\
			template bool	_FnSpatialLayer_Closest_Impl<isFloat, n>(const TStridedMemoryView<TSpatialElement<isFloat>> &, const SParticleImplementationSpatial *,	\
																	 const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, bool,			\
																	 CStringId, const CParticleContextScene *);															\
			template void	_FnSpatialLayer_Closest<isFloat, n>(const TStridedMemoryView<TSpatialElement<isFloat>> &, const SParticleImplementationSpatial *,		\
																const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32,					\
																const CParticleContextScene *);																			\
			template void	_FnSpatialLayer_Closest2_Impl<isFloat, n>(const TStridedMemoryView<TSpatialElement<isFloat>> &, const SParticleImplementationSpatial *,	\
																	  const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &,					\
																	  const TStridedMemoryView<const float> &, u32, const CParticleContextScene *);						\
			template void	_FnSpatialLayer_ClosestNth_Impl<isFloat, n>(const TStridedMemoryView<TSpatialElement<isFloat>> &, const SParticleImplementationSpatial *,	\
																		const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, s32, s32,	\
																		u32, const CParticleContextScene *);
			QW_SPATIAL_CLOSEST(true, 1) QW_SPATIAL_CLOSEST(true, 2) QW_SPATIAL_CLOSEST(true, 3) QW_SPATIAL_CLOSEST(true, 4)
			QW_SPATIAL_CLOSEST(false, 1) QW_SPATIAL_CLOSEST(false, 2) QW_SPATIAL_CLOSEST(false, 3) QW_SPATIAL_CLOSEST(false, 4)
#undef QW_SPATIAL_CLOSEST
		}
	}
}
