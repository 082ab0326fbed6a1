// The scene's ray casts and sphere sweeps, and its scene-wide values.
//
// A query hands the host's scene packets of at most 128 rays built in stack
// buffers, then turns each lane's answer into its result: (normal, distance)
// on a hit and (1, 0, 0, +inf) otherwise, or for the packed "Ext" forms the
// bits of the normal's x and y, the distance with the sign of the normal's z
// in z, and the contact's surface type in w. The Ext forms' hit data and
// contact records come from the evaluation context's scratch memory (a
// smaller stack chunk without it), which keeps a call within 8 KiB of stack.
#include "ps_scripts_cpu_scene.h"

#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_assert.h"
#include "kr_profiler_scope.h"

#include <cmath>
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
				// Sizes the five stack arrays of Intersect: two of 16 bytes a lane and three of 4,
				// so 44 x 128 = 5632 bytes. Raising it raises the stack use of each query and the
				// scratch request of the Ext forms.
				constexpr u32	kPacketSize = 128;
				// Packet size when the Ext data has to live on the stack as well. It must stay at
				// or below kPacketSize, because the ray buffers are sized by that.
				constexpr u32	kStackExtPacketSize = 32;

				// Gives the float's bit pattern. For values without a sign bit, unsigned order of
				// the patterns equals numeric order, which the hit tests at the end of Intersect
				// rely on.
				inline u32	Bits(float f) { u32 u; memcpy(&u, &f, 4); return u; }

				// A stride of 0 means one value shared by all lanes, so the lane index is dropped.
				template<typename T>
				inline const T	&At(const TStridedMemoryView<const T> &v, u32 lane) { return v[v.Stride() == 0 ? 0 : lane]; }

				// The Ext forms' per-lane host data.
				struct SExtBuffers
				{
					// Points either into scratch memory or into an SStackExt, and owns neither.
					// The host fills both tag arrays during the trace, and they are then resolved
					// into m_Contacts.
					u64					*m_TagsA = nullptr;
					u64					*m_TagsB = nullptr;
					SContactMaterial	*m_Contacts = nullptr;
				};
				// Has to match the way Intersect carves up the scratch block: two tags, then one
				// contact record, for each lane.
				constexpr u32	kExtBytesPerLane = 2 * sizeof(u64) + sizeof(SContactMaterial);

				struct SStackExt
				{
					u64					m_TagsA[kStackExtPacketSize];
					u64					m_TagsB[kStackExtPacketSize];
					SContactMaterial	m_Contacts[kStackExtPacketSize];
				};

				// Shared body of the four query functions. kExt selects the packed result with
				// surface types, and a null radii pointer makes the query a ray cast instead of a
				// sphere sweep. The host writes its normals straight into the result memory, and a
				// last pass over each packet rewrites them in the final layout.
				template<bool kExt>
				void	Intersect(void *resultData, u32 resultCount, u32 resultStride, const TStridedMemoryView<const float> &origins,
								  const TStridedMemoryView<const float> &directions, const TStridedMemoryView<const float> &lengths,
								  const TStridedMemoryView<const float> *radii, const TStridedMemoryView<const s32> &mask, s32 collisionFilter, PSceneCtx ctx)
				{
					QW_PROFILE_SCOPE("_FnParticleSceneIntersect_Impl");
					// Lengths are either one shared value or tightly packed floats.
					QW_RELEASE_ASSERT(lengths.Stride() == 0 || lengths.Stride() == sizeof(float));
					if (ctx == nullptr || resultCount == 0)
						return;
					// The result is handed to the host as an array of CFloat4, so no other stride
					// can be served. The test after the assert keeps memory from being written at
					// a wrong stride if execution goes on.
					QW_RELEASE_ASSERT(resultStride == 16);
					if (resultStride != 16)
						return;
					u8				*result = static_cast<u8*>(resultData);
					IParticleScene	*scene = ctx->m_Scene;
					// The count is tested before mask[0] is read, so an empty mask view is not
					// dereferenced. An empty mask means that all lanes are enabled, while a single
					// shared 0 disables them all.
					if (scene == nullptr || (mask.Stride() == 0 && mask.Count() != 0 && mask[0] == 0) || scene->IsNullFilter(mask))
					{
						// The 64-bit product matters for huge counts: from 2^28 lanes on, a 32-bit
						// count x 16 would wrap.
						memset(result, 0, u64(resultCount) * 16);
						return;
					}

					// Host data of the Ext forms.
					SExtBuffers	ext;
					u32			packetSize = kPacketSize;
					CScratchAllocator::SHandle	handle;
					CScratchAllocator			*scratch = nullptr;
					SStackExt					stackExt;
					if constexpr (kExt)
					{
						if (ctx->m_EvalContext != nullptr)
						{
							scratch = &ctx->m_EvalContext->m_Scratch;
							handle = scratch->Alloc(kPacketSize * kExtBytesPerLane);
						}
						u8	*mem = static_cast<u8*>(handle.m_Data);
						// Without an evaluation context the handle is still in its default state,
						// so this one test covers that case and a failed allocation.
						if (!handle.Valid() || mem == nullptr)
						{
							packetSize = kStackExtPacketSize;
							ext = SExtBuffers{ stackExt.m_TagsA, stackExt.m_TagsB, stackExt.m_Contacts };
						}
						else
						{
							// For 128 lanes the first tags start at byte 0, the second at 1024 and
							// the contacts at 2048.
							ext = SExtBuffers{ reinterpret_cast<u64*>(mem), reinterpret_cast<u64*>(mem) + kPacketSize,
											   reinterpret_cast<SContactMaterial*>(mem + 2 * kPacketSize * sizeof(u64)) };
						}
						// Gives the contact records defined values before the host first sees
						// them.
						for (u32 k = 0; k < packetSize; ++k)
							ext.m_Contacts[k] = SContactMaterial();
					}
					else
						(void)stackExt;

					alignas(16) CFloat4	packetOrigins[kPacketSize];
					alignas(16) CFloat4	packetDirections[kPacketSize];
					alignas(16) float	distances[kPacketSize];
					alignas(16) float	radiusBuffer[kPacketSize];
					alignas(16) u32		maskBuffer[kPacketSize];

					const bool	hasRadii = radii != nullptr && radii->Data() != nullptr && radii->Count() != 0;
					// A shared radius is spread over the whole buffer once, before the packet
					// loop. The packets then reuse it without filling it again.
					if (hasRadii && radii->Stride() == 0)
					{
						for (u32 k = 0; k < kPacketSize; ++k)
							radiusBuffer[k] = (*radii)[0];
					}
					// A shared mask needs no per-lane test here: a 0 has already returned above,
					// and another value enables all lanes.
					const bool	hasMask = mask.Stride() != 0 && mask.Data() != nullptr && mask.Count() != 0;

					// 300 lanes go out as packets of 128, 128 and 44, or as nine of 32 and one of
					// 12 when the Ext data is on the stack.
					for (u32 start = 0; start < resultCount; start += packetSize)
					{
						const u32	n = resultCount - start < packetSize ? resultCount - start : packetSize;
						TMemoryView<const u32>	packetMask;
						if (hasMask)
						{
							// A packed mask is passed in place. Other strides are first compacted
							// into maskBuffer, because the packet takes a contiguous view.
							if (mask.Stride() == 4)
								packetMask = TMemoryView<const u32>(reinterpret_cast<const u32*>(&mask[start]), n);
							else
							{
								for (u32 k = 0; k < n; ++k)
									maskBuffer[k] = u32(mask[start + k]);
								packetMask = TMemoryView<const u32>(maskBuffer, n);
							}
						}
						// The packet's bounds as SSweptPointsBounds::Build makes them,
						// in the same pass: every enabled origin and end point, a zero
						// direction component adding nothing.
						const __m128	zero = _mm_setzero_ps();
						// Inverted infinities let the first enabled lane set both limits. If no
						// lane is enabled they would remain inverted, which is why the flag below
						// selects EmptyBounds instead.
						__m128	lo = _mm_set1_ps(INFINITY);
						__m128	hi = _mm_set1_ps(-INFINITY);
						bool	any = false;
						// Each stream steps by its stride (0: element 0 for every lane).
						const u8	*o = reinterpret_cast<const u8*>(&At(origins, start));
						const u8	*d = reinterpret_cast<const u8*>(&At(directions, start));
						const u8	*l = reinterpret_cast<const u8*>(&At(lengths, start));
						// The pointers advance in the loop header, so the continue for a disabled
						// lane still steps all three streams.
						for (u32 k = 0; k < n; ++k, o += origins.Stride(), d += directions.Stride(), l += lengths.Stride())
						{
							// Origins are float3 streams: x, y and z at their stride, w 0.
							const float	*of = reinterpret_cast<const float*>(o);
							const float	*df = reinterpret_cast<const float*>(d);
							const float	len = *reinterpret_cast<const float*>(l);
							// Loads 8 and then 4 bytes. A plain 16-byte load would read past the
							// last element of a packed float3 stream, and would leave a stray
							// value in w.
							const __m128	ov = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(of))), _mm_load_ss(of + 2));
							const __m128	dxyz = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(df))), _mm_load_ss(df + 2));
							// Hosts trace origin + direction x length and measure hits
							// along it: the direction goes to them unit length, whatever
							// the script passed (scene.intersect(p, v, length(v) * dt)
							// hands a velocity). Shorter than 1e-6, it traces nothing.
							const float		lengthSq = (df[0] * df[0] + df[1] * df[1]) + df[2] * df[2];
							__m128			dv = zero;
							// The threshold is 1e-6 squared. The shuffle builds (0, 0, 0, len) and
							// the OR drops it into the empty w, so direction (3, 0, 4) with length
							// 10 becomes (0.6, 0, 0.8, 10). A shorter or NaN direction stays all
							// zero, w included, and no distance can then pass the strict hit test
							// against 0.
							if (lengthSq > 1e-12f)
								dv = _mm_or_ps(_mm_mul_ps(dxyz, _mm_set1_ps(1.0f / std::sqrt(lengthSq))), _mm_shuffle_ps(zero, _mm_set_ss(len), _MM_SHUFFLE(0, 1, 0, 0)));
							// Seeds the distance with the ray's own length. For a non-negative
							// length, a lane whose distance the host leaves alone fails the strict
							// comparison below and reads as a miss.
							distances[k] = len;
							_mm_store_ps(packetOrigins[k].Data(), ov);
							_mm_store_ps(packetDirections[k].Data(), dv);
							// The test comes after the stores, so the packet holds defined values
							// for disabled lanes too, though they do not widen the bounds.
							if (hasMask && packetMask[k] == 0)
								continue;
							const __m128	w = _mm_shuffle_ps(dv, dv, _MM_SHUFFLE(3, 3, 3, 3));
							// Masking out zero components avoids 0 x infinity, which is NaN. A ray
							// along (1, 0, 0) with infinite length ends at infinity in x and keeps
							// its origin's y and z.
							const __m128	e = _mm_add_ps(ov, _mm_andnot_ps(_mm_cmpeq_ps(dv, zero), _mm_mul_ps(dv, w)));
							lo = _mm_min_ps(_mm_min_ps(lo, ov), e);
							hi = _mm_max_ps(_mm_max_ps(hi, ov), e);
							any = true;
						}
						CAABB	bounds = SSweptPointsBounds::EmptyBounds();
						if (any)
						{
							alignas(16) float	l[4], h[4];
							_mm_store_ps(l, lo);
							_mm_store_ps(h, hi);
							// The w lanes of lo and hi hold no position and are dropped here. The
							// box covers the swept centres alone; radii travel separately in
							// m_Radii.
							bounds = CAABB(CFloat3(l[0], l[1], l[2]), CFloat3(h[0], h[1], h[2]));
						}
						SSweptPointsBounds	packet;
						packet.Setup(bounds, TMemoryView<const CFloat4>(packetOrigins, n), TMemoryView<const CFloat4>(packetDirections, n), packetMask);
						if (hasRadii)
						{
							// Same choice as for the mask: packed radii are viewed in place, a
							// shared one is already in the buffer, and other strides are copied.
							if (radii->Stride() == 4)
								packet.m_Radii = TMemoryView<const float>(&(*radii)[start], n);
							else
							{
								if (radii->Stride() != 0)
								{
									for (u32 k = 0; k < n; ++k)
										radiusBuffer[k] = (*radii)[start + k];
								}
								packet.m_Radii = TMemoryView<const float>(radiusBuffer, n);
							}
						}

						u8	*chunkResult = result + u64(start) * 16;
						SRayTraceResults	hits;
						hits.m_Count = n;
						hits.m_Distances = distances;
						// The normals land directly in the caller's memory, 16 bytes a lane, so no
						// copy is needed before the final pass.
						hits.m_Normals = reinterpret_cast<CFloat4*>(chunkResult);
						if constexpr (kExt)
						{
							// The tag arrays are reused from packet to packet. Clearing them keeps
							// a lane the host does not tag from carrying the tags of an earlier
							// ray.
							memset(ext.m_TagsA, 0, packetSize * sizeof(u64));
							memset(ext.m_TagsB, 0, packetSize * sizeof(u64));
							hits.m_FirstTags = ext.m_TagsA;
							hits.m_SecondTags = ext.m_TagsB;
						}
						const u32	filter = u32(collisionFilter);
						scene->RayTracePacket(&filter, packet, hits);
						if constexpr (kExt)
						{
							// Has to follow the trace, which writes the tags, and precede the loop
							// below, which reads the surface types.
							scene->ResolveContactMaterials(TStridedMemoryView<const u64>(ext.m_TagsB, n), TStridedMemoryView<const u64>(ext.m_TagsA, n),
														   TStridedMemoryView<SContactMaterial>(ext.m_Contacts, n));
						}

						for (u32 k = 0; k < n; ++k)
						{
							u32			r[4];
							u8			*dst = chunkResult + u64(k) * 16;
							const u32	dist = Bits(distances[k]);
							// Reads the length back from the packed direction, not from the
							// lengths stream, so a direction too short to trace has a limit of 0.
							const u32	maxDist = Bits(packetDirections[k].w());
							memcpy(r, dst, 16);
							if constexpr (kExt)
							{
								// The sign bit is cleared first, so the distance's magnitude is
								// compared. Equality is a miss, which is what an untouched seed
								// gives.
								if ((dist & 0x7FFFFFFFu) < maxDist)
								{
									// The distance is a magnitude, which leaves its sign bit free
									// for the side of the normal. A hit at 2.5 with a negative
									// normal z is stored as -2.5, or 0xC0200000.
									r[2] = (dist & 0x7FFFFFFFu) | (r[2] & 0x80000000u);
									r[3] = ext.m_Contacts[k].m_SurfaceType;
								}
								else
								{
									// The miss pattern: 0x3F800000 is 1.0f and 0x7F800000 is
									// +infinity.
									r[0] = 0x3F800000u;
									r[1] = 0;
									r[2] = 0x7F800000u;
									r[3] = 0;
								}
							}
							else
							{
								// Here the sign bit stays in the comparison. Against a
								// non-negative length, a negative distance has a larger pattern
								// and so counts as a miss.
								if (dist < maxDist)
									r[3] = dist;
								else
								{
									r[0] = 0x3F800000u;
									r[1] = 0;
									r[2] = 0;
									r[3] = 0x7F800000u;
								}
							}
							memcpy(dst, r, 16);
						}
					}
					// No path returns between the allocation and this point, so scratch memory is
					// handed back before the function ends.
					if (scratch != nullptr)
						scratch->Release(handle);
				}
			}

			// Falls back to 1, the neutral factor, when there is no context to ask.
			float	_FnParticleSceneTimeScale(PSceneCtx ctx)
			{
				return ctx != nullptr && ctx->m_EvalContext != nullptr ? ctx->m_EvalContext->m_SimArgs.TimeScale() : 1.0f;
			}

			// This and the two distance getters below read the medium collection and give 0
			// without one.
			float	_FnParticleSceneLODBias(PSceneCtx ctx)
			{
				return ctx != nullptr && ctx->m_MediumCollection != nullptr ? ctx->m_MediumCollection->m_LODBias : 0.0f;
			}

			float	_FnParticleSceneLODDistanceMin(PSceneCtx ctx)
			{
				return ctx != nullptr && ctx->m_MediumCollection != nullptr ? ctx->m_MediumCollection->LODSettings().m_MinDistance : 0.0f;
			}

			float	_FnParticleSceneLODDistanceMax(PSceneCtx ctx)
			{
				return ctx != nullptr && ctx->m_MediumCollection != nullptr ? ctx->m_MediumCollection->LODSettings().m_MaxDistance : 0.0f;
			}

			void	_FnParticleSceneIntersect(const TStridedMemoryView<float> &result, const TFloatStream &origins, const TFloatStream &directions,
											  const TFloatStream &lengths, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx)
			{
				Intersect<false>(result.Data(), result.Count(), result.Stride(), origins, directions, lengths, nullptr, mask, collisionFilter, ctx);
			}

			// The result is typed as integers because it mixes float bit patterns with a surface
			// type. The memory layout is still 16 bytes a lane.
			void	_FnParticleSceneIntersectExt(const TStridedMemoryView<s32> &result, const TFloatStream &origins, const TFloatStream &directions,
												 const TFloatStream &lengths, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx)
			{
				Intersect<true>(result.Data(), result.Count(), result.Stride(), origins, directions, lengths, nullptr, mask, collisionFilter, ctx);
			}

			void	_FnParticleSceneSweepSphere(const TStridedMemoryView<float> &result, const TFloatStream &origins, const TFloatStream &directions,
												const TFloatStream &lengths, const TFloatStream &radii, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx)
			{
				Intersect<false>(result.Data(), result.Count(), result.Stride(), origins, directions, lengths, &radii, mask, collisionFilter, ctx);
			}

			void	_FnParticleSceneSweepSphereExt(const TStridedMemoryView<s32> &result, const TFloatStream &origins, const TFloatStream &directions,
												   const TFloatStream &lengths, const TFloatStream &radii, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx)
			{
				Intersect<true>(result.Data(), result.Count(), result.Stride(), origins, directions, lengths, &radii, mask, collisionFilter, ctx);
			}
		}
	}
}
