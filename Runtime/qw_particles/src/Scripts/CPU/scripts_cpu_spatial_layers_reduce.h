// What the aggregate and kernel queries share: the batch's resolution (the
// layer's storage, database and payload stream, once per call), the lane
// inputs, the walk over the neighbours of a query with their payloads, and
// the writing of one element per lane.
#pragma once

#include "scripts_cpu_spatial_layers_aggregate.h"

#include <cstring>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace SpatialReduce
			{
				// A layer and payload stream every lane of the batch reads.
				struct SBatch
				{
					// The payload's field in the first pages of the front storage, taken
					// once: a neighbour's read is then a table look-up and a copy.
					static constexpr u32	kCachedPages = 16;

					SSpatialLayerAccess		m_Access;
					u32						m_Stream = kInvalidIndex;
					u32						m_Lanes = 0;
					u32						m_CachedPages = 0;
					SParticleStreamField	m_Fields[kCachedPages];
				};

				// False when the layer has no main-memory storage, no database, or
				// no stream named `payloadName` (0 included), or when the inputs
				// hold fewer lanes than the result.
				inline bool	Resolve(const SParticleImplementationSpatial *layer, CStringId payloadName, u32 resultCount, u32 resultStride,
									const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius, SBatch &out)
				{
					if (!SpatialUsableLayer(layer, kInvalidIndex, out.m_Access))
						return false;
					out.m_Stream = out.m_Access.m_Storage->StreamIdFromName(payloadName);
					if (out.m_Stream == kInvalidIndex)
						return false;
					const CParticleStream_MainMemory	&side = out.m_Access.m_Storage->FrontStream();
					out.m_CachedPages = side.PageCount() < SBatch::kCachedPages ? side.PageCount() : SBatch::kCachedPages;
					for (u32 k = 0; k < out.m_CachedPages; ++k)
						out.m_Fields[k] = side.Pages()[k]->StreamField(out.m_Stream);
					out.m_Lanes = SpatialLaneCount(resultCount, resultStride);
					const auto	holds = [&out](const TStridedMemoryView<const float> &v) { return v.Data() != nullptr && (v.Stride() == 0 || v.Count() >= out.m_Lanes); };
					return out.m_Lanes == 0 || (holds(position) && holds(radius));
				}

				// The wrapping 32-bit sum.
				inline s32	AddWrap(s32 a, s32 b) { return s32(u32(a) + u32(b)); }

				// Truncation toward zero with the VM's float-to-int rule: NaN and
				// values out of the int range give -2147483648.
				inline s32	Truncate(float v)
				{
					if (!(v > -2147483904.0f && v < 2147483648.0f))
						return s32(0x80000000u);
					return s32(v);
				}

				// The payload of a database entry, as SpatialReadPayload reads it.
				template<u32 N, bool IsInt>
				inline void	ReadPayload(const SBatch &batch, s32 entry, u32 out[N])
				{
					const SProximityDatabase	&db = *batch.m_Access.m_Database;
					if (db.IsLive(entry))
					{
						const u32	id = db.Entry(u32(entry)).m_ParticleId;
						const u32	page = id >> 16, index = id & 0xFFFFu;
						if (page < batch.m_CachedPages)
						{
							const SParticleStreamField	&field = batch.m_Fields[page];
							// A stride of 0 is one value for the whole page.
							if (field.m_Data != nullptr && field.m_Count != 0 && (field.m_Stride == 0 || (field.m_Stride >= N * 4 && index < field.m_Count)))
							{
								memcpy(out, static_cast<const u8*>(field.m_Data) + u64(field.m_Stride) * index, N * 4);
								return;
							}
							for (u32 c = 0; c < N; ++c)
								out[c] = IsInt ? 0u : kSpatialInfBits;
							return;
						}
					}
					SpatialReadPayload(batch.m_Access, batch.m_Stream, entry, N, !IsInt, out);
				}

				// Calls visit(const u32 *payload, float d2) for each neighbour of
				// the query (p, r): the items of the cells the query overlaps with
				// r * r > d2, in the walk's order, with the N 32-bit words of their
				// payload.
				template<u32 N, bool IsInt, typename F>
				inline void	ForEachNeighbour(const SBatch &batch, const float p[3], float r, F &&visit)
				{
					const float	r2 = r * r;
					SpatialWalkCells(*batch.m_Access.m_Database, p, r, [&](const SProximityCell &cell)
					{
						for (u32 k = 0; k < cell.m_Count; ++k)
						{
							const SProximityItem	&item = cell.m_Items[k];
							const float	d2 = SpatialSquaredDistance(item, p);
							if (!(r2 > d2))
								continue;
							u32	value[N];
							ReadPayload<N, IsInt>(batch, item.m_EntryIndex, value);
							visit(value, d2);
						}
					});
				}

				inline void	LaneQuery(const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius, u32 lane, float p[3], float &r)
				{
					const float	*q = &position[position.Stride() == 0 ? 0 : lane];
					p[0] = q[0];
					p[1] = q[1];
					p[2] = q[2];
					r = radius[radius.Stride() == 0 ? 0 : lane];
				}

				template<u32 N, typename S>
				inline void	WriteLane(const TStridedMemoryView<S> &result, u32 lane, const S value[N])
				{
					memcpy(reinterpret_cast<u8*>(result.Data()) + u64(result.Stride()) * lane, value, N * sizeof(S));
				}

				template<u32 N, bool IsInt>
				inline void	Clear(const TStridedMemoryView<TSpatialScalar<IsInt>> &result)
				{
					if constexpr (IsInt)
						SpatialClearInts(result, N);
					else
						SpatialClearFloats(result, N);
				}

				// The empty result: +infinity for floats, 0 for ints.
				template<bool IsInt>
				inline TSpatialScalar<IsInt>	Empty()
				{
					if constexpr (IsInt)
						return 0;
					else
					{
						float	f;
						memcpy(&f, &kSpatialInfBits, 4);
						return f;
					}
				}
			}
		}
	}
}
