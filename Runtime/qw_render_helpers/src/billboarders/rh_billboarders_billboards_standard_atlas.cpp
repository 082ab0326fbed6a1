// The base atlas fills of the quad billboarders: each particle's four
// vertices get the corners of the atlas rectangle its id selects (and the
// next rectangle's in the two-frame forms), in float or packed 16-bit form.
//
// Every form has a fast route for contiguous, 16-byte aligned outputs and a
// slow route for the rest; both write the same corners. The fast routes over
// a streamed id convert ids in batches of up to 32 particles without the
// finite test; the routes with a shared id (stride 0) write one pattern over
// the whole output.
#include "rh_billboarders.h"
#include "rh_billboarders_internal.h"

#include <cstring>

#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	using namespace Billboarders;
	using SIMD::Int4;
	using SIMD::Float4;

	namespace
	{
		typedef TRectangleMapper<float>::SCorners	SFloatCorners;
		typedef TRectangleMapper<u16>::SCorners		SPackedCorners;

		// Sizes the index arrays on the callers' stacks, which CIdBatcher::Next fills up to this
		// length.
		constexpr u32	kIdBatch = 32;

		// Four ids to indices without the finite test (the vector min/max rule:
		// NaN and -inf give 0, +inf the last rectangle).
		QW_FORCEINLINE void	AtlasIndices4(const float *ids, Float4 last, u32 *out)
		{
			// The operand order matters: _mm_max_ps returns its second operand when either is NaN,
			// so zero has to come second. The clamp also runs before the conversion, which keeps
			// huge ids within integer range.
			const Float4	x = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(ids), _mm_setzero_ps()), last);
			// Conversion truncates. With 8 rectangles, last is 7: an id of 2.7 selects 2, 9.5
			// selects 7 and -1 selects 0.
			_mm_storeu_si128(reinterpret_cast<Int4*>(out), _mm_cvttps_epi32(x));
		}

		// The particles of an atlas fill: the ids' count, bounded by a real
		// enabled stream's.
		u32		SourceCount(const TStridedMemoryView<const float> &ids, const TStridedMemoryView<const u8> &enabled)
		{
			// With 12 ids and a stream of 10 enabled bytes the result is 10, so neither is read
			// past its end. A virtual enabled view puts no bound on the count.
			u32	count = ids.Count();
			if (!enabled.Empty() && !enabled.Virtual() && enabled.Count() < count)
				count = enabled.Count();
			return count;
		}

		// The index batches of the streamed fast routes (dense ids).
		class CIdBatcher
		{
		public:
			// Needs a rectangleCount of at least 1, since the last index is count - 1 in unsigned
			// arithmetic; the fills return early on an empty mapper. It keeps a raw pointer to the
			// ids, so they must outlive the batcher.
			CIdBatcher(const TStridedMemoryView<const float> &ids, const TStridedMemoryView<const u8> &enabled, u32 quadsToWrite, u32 rectangleCount)
			:	m_Ids(ids.Data()), m_Enabled(enabled), m_SourceCount(SourceCount(ids, enabled))
			,	m_Shrunk(IsShrunk(quadsToWrite * 4, ids.Count(), 4, enabled))
			,	m_Left(quadsToWrite), m_Last(float(rectangleCount - 1)) {}

			// The next indices, at most kIdBatch; 0 when done.
			u32		Next(u32 *indices)
			{
				// Callers loop until this returns 0. With 70 quads and 100 ids in an output that
				// isn't shrunk, the calls return 32, 32, 6 and then 0.
				u32	n = 0;
				if (!m_Shrunk)
				{
					// Can't wrap below zero, because m_Source advances by n and n is capped at
					// what is left.
					const u32	sourceLeft = m_SourceCount - m_Source;
					n = m_Left < kIdBatch ? m_Left : kIdBatch;
					n = n < sourceLeft ? n : sourceLeft;
					const Float4	last = _mm_set1_ps(m_Last);
					u32	k = 0;
					// Full groups of four use the vector conversion; the scalar loop then handles
					// up to three ids, so no load reads beyond the batch.
					for (; k + 4 <= n; k += 4)
						AtlasIndices4(m_Ids + m_Source + k, last, indices + k);
					for (; k < n; ++k)
						indices[k] = AtlasIndexUnchecked(m_Ids[m_Source + k], m_Last);
					m_Source += n;
				}
				else
				{
					// Packs the enabled particles' indices together, while m_Source also moves
					// over disabled ones. The loop stops before testing another source once the
					// batch or output is full, so the next call resumes there. A result of 0
					// therefore means that output or source is exhausted, not that a run of
					// particles was disabled.
					for (; n < kIdBatch && n < m_Left && m_Source < m_SourceCount; ++m_Source)
					{
						if (m_Enabled[m_Source])
							indices[n++] = AtlasIndexUnchecked(m_Ids[m_Source], m_Last);
					}
				}
				m_Left -= n;
				return n;
			}

		private:
			// Indexed as a plain float array, so the ids must be dense; IdsFit and the separate
			// shared-id branch ensure this.
			const float		*m_Ids;
			SEnabledCursor	m_Enabled;
			u32				m_SourceCount;
			bool			m_Shrunk;
			// Next source particle to read, counted over enabled and disabled ones alike.
			u32				m_Source = 0;
			// Quads still free in the output. It drops by the number of indices returned, not by
			// the sources passed over.
			u32				m_Left;
			float			m_Last;
		};

		// The corners of one float rectangle as two halves (V0 V1, V2 V3),
		// flipped.
		template<u32 kFlip>
		QW_FORCEINLINE void	LoadFlipped(const SFloatCorners &rect, Float4 &lo, Float4 &hi)
		{
			// Each load takes two adjacent two-float corners, so this relies on the four corners
			// lying contiguously in the rectangle.
			const Float4	c01 = _mm_loadu_ps(rect.m_Corners[0].Data());
			const Float4	c23 = _mm_loadu_ps(rect.m_Corners[2].Data());
			if constexpr (kFlip == 0)
			{
				lo = c01;
				hi = c23;
			}
			else if constexpr (kFlip == 1)		// 1 0 3 2
			{
				// Lanes 2 3 0 1 swap the two coordinate pairs and keep u before v in each: V0 V1
				// becomes V1 V0.
				lo = SIMD::Shuffle<2, 3, 0, 1>(c01, c01);
				hi = SIMD::Shuffle<2, 3, 0, 1>(c23, c23);
			}
			else if constexpr (kFlip == 2)		// 3 2 1 0
			{
				// Reversing all four corners takes both a swap of the halves and a swap inside
				// each half.
				lo = SIMD::Shuffle<2, 3, 0, 1>(c23, c23);
				hi = SIMD::Shuffle<2, 3, 0, 1>(c01, c01);
			}
			else								// 2 3 0 1
			{
				// The order 2 3 0 1 only exchanges the halves, so no shuffle is needed.
				lo = c23;
				hi = c01;
			}
		}

		template<u32 kFlip>
		QW_FORCEINLINE Int4	LoadFlipped(const SPackedCorners &rect)
		{
			// _MM_SHUFFLE takes the highest lane first, so the corner order is passed backwards.
			// For the order 1 0 3 2, output lane 0 receives corner 1.
			constexpr int	kOrder = _MM_SHUFFLE(kFlipCorners[kFlip][3], kFlipCorners[kFlip][2], kFlipCorners[kFlip][1], kFlipCorners[kFlip][0]);
			return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const Int4*>(rect.m_Corners)), kOrder);
		}

		// One rectangle's flipped corners into a quad (float form).
		template<u32 kFlip, bool kStream>
		QW_FORCEINLINE void	StoreQuad(float *dst, const SFloatCorners &rect)
		{
			// Both store kinds below need dst to be 16-byte aligned. A quad is 32 bytes, so
			// stepping by 8 floats keeps the alignment.
			Float4	lo, hi;
			LoadFlipped<kFlip>(rect, lo, hi);
			if constexpr (kStream)
			{
				// Streaming leaves the fence to the caller, who issues one after the whole fill
				// rather than one per quad.
				_mm_stream_ps(dst, lo);
				_mm_stream_ps(dst + 4, hi);
			}
			else
			{
				_mm_store_ps(dst, lo);
				_mm_store_ps(dst + 4, hi);
			}
		}

		//----------------------------------------------------------------------------
		// The slow route of every form: one source particle at a time, ids and
		// enabled bytes at their strides, the enabled view honoured whenever it
		// is present, the finite test on every id, corners written at the output
		// strides until the output is full.

		template<typename TCorners>
		void	SlowAtlasLoop(const SStridedMemoryViewRawStorage &out, const SStridedMemoryViewRawStorage *out2, const TStridedMemoryView<const float> &ids,
							  const TStridedMemoryView<const u8> &enabled, const TCorners *table, u32 rectangleCount, u32 flip)
		{
			// Bytes per corner: the table entry holds four, so this is 8 for the float form and 4
			// for the packed one. It lets one loop serve both.
			constexpr u32	kCornerSize = sizeof(TCorners) / 4;
			const u32		*order = kFlipCorners[flip];
			const SEnabledCursor	isEnabled(enabled);
			const u32		sourceCount = SourceCount(ids, enabled);
			const u32		last = rectangleCount - 1;
			// With two outputs the shorter one sets the limit, so both frames cover the same
			// particles.
			u32				vertices = out.m_Count;
			if (out2 != nullptr && out2->m_Count < vertices)
				vertices = out2->m_Count;
			u32				vertex = 0;
			// Writes whole quads only: with 10 vertices it stops at vertex 8 and leaves the last 2
			// as they were.
			for (u32 i = 0; i < sourceCount && vertex + 4 <= vertices; ++i)
			{
				if (!isEnabled[i])
					continue;
				// Clamps the id to the table's range before it is used as an index; last comes
				// from a rectangleCount that must not be 0.
				const u32	index = AtlasIndex(ids[i], float(last));
				for (u32 v = 0; v < 4; ++v)
					memcpy(static_cast<u8*>(out.m_Data) + u64(vertex + v) * out.m_Stride, &table[index].m_Corners[order[v]], kCornerSize);
				if (out2 != nullptr)
				{
					// The second frame uses the same corner order and vertex position as the
					// first, so a vertex sees matching corners in both outputs.
					const u32	next = NextAtlasIndex(index, last);
					for (u32 v = 0; v < 4; ++v)
						memcpy(static_cast<u8*>(out2->m_Data) + u64(vertex + v) * out2->m_Stride, &table[next].m_Corners[order[v]], kCornerSize);
				}
				vertex += 4;
			}
		}

		// Drops the element type so that the slow loop can work in bytes. The result only refers
		// to the view's memory and owns nothing.
		template<typename T>
		SStridedMemoryViewRawStorage	Raw(const TStridedMemoryView<T> &view) { return SStridedMemoryViewRawStorage{ view.Data(), view.Count(), view.Stride() }; }

		// The fast routes need dense or shared ids.
		bool	IdsFit(const TStridedMemoryView<const float> &ids) { return ids.Stride() == 0 || ids.Stride() == sizeof(float); }

		// The number of whole quads that fit both outputs: 10 and 17 vertices give 2.
		u32		QuadCount(u32 vertices, u32 vertices2) { return (vertices < vertices2 ? vertices : vertices2) / 4; }
	}

	//----------------------------------------------------------------------------
	// One frame, float corners

	void	CBillboarder::FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &outTexcoords, const TStridedMemoryView<const float> &atlasIds,
											   const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const
	{
		static constexpr const char	kFunction[] = "virtual void Flarewisp::CBillboarder::FillTexcoordsFromAtlas(const Flarewisp::TStridedMemoryView<Flarewisp::TVector<float, 2> >&, "
			"const Flarewisp::TStridedMemoryView<const float>&, const Flarewisp::TStridedMemoryView<const unsigned char>&, const Flarewisp::TRectangleMapper<float>&, bool, bool) const";
		// One flag per check, static so that it lasts across calls and each condition has its own
		// ignore state.
		static bool	s_EmptyIgnored = false;
		static bool	s_VirtualIgnored = false;
		if (outTexcoords.Empty())
			ReportAssert(&s_EmptyIgnored, kStandardSourceFile, kFunction, 454, "!outTexcoords.Empty()");
		if (outTexcoords.Virtual())
			ReportAssert(&s_VirtualIgnored, kStandardSourceFile, kFunction, 455, "!outTexcoords.Virtual()");
		// The reports above don't leave the function, so this test is what stops an output without
		// a full quad, an empty atlas or missing ids. It also makes the m_Count - 1 and
		// atlasIds[0] below valid.
		if (outTexcoords.Count() < 4 || mapper.Empty() || atlasIds.Empty())
			return;

		const u32	flip = FlipIndex(flipU, flipV);
		const u32	quads = outTexcoords.Count() / 4;
		float		*dst = reinterpret_cast<float*>(outTexcoords.Data());
		// The fast route's conditions: adjacent coordinates, a base aligned for the 16-byte
		// stores, and ids that are either dense or shared.
		if (outTexcoords.Stride() == sizeof(CFloat2) && IsAligned16(dst) && IdsFit(atlasIds))
		{
			if (atlasIds.Virtual())
			{
				// One id serves all particles, so it is looked up once and the rectangle is
				// repeated over every whole quad. The enabled bytes aren't read here.
				const SFloatCorners	&rect = mapper.m_Corners[AtlasIndex(atlasIds[0], float(mapper.m_Count - 1))];
				// WithFlip hands the lambda the flip as a compile-time constant, so StoreQuad is
				// instantiated per flip and the loop holds no flip branch.
				WithFlip(flip, [&](auto kFlip)
				{
					for (u32 q = 0; q < quads; ++q)
						StoreQuad<kFlip, false>(dst + 8 * q, rect);
				});
				return;
			}
			// The batcher takes care of both limits and of skipping disabled particles, so the
			// loop below only turns indices into corners.
			CIdBatcher	batcher(atlasIds, enabled, quads, mapper.m_Count);
			WithFlip(flip, [&](auto kFlip)
			{
				u32	indices[kIdBatch];
				for (u32 n = batcher.Next(indices); n != 0; n = batcher.Next(indices))
				{
					// dst is captured by reference and carries on from batch to batch.
					for (u32 k = 0; k < n; ++k, dst += 8)
						StoreQuad<kFlip, false>(dst, mapper.m_Corners[indices[k]]);
				}
			});
			return;
		}
		// Taken for a different stride, an unaligned base or spaced ids. The result is still
		// written, one particle at a time.
		ReportSlowPath(Keys::kAtlas32, "Quad:FillTexcoordsFromAtlas<32>: suboptimal path");
		CountSlowPath();
		SlowAtlasLoop(Raw(outTexcoords), nullptr, atlasIds, enabled, mapper.m_Corners, mapper.m_Count, flip);
	}

	//----------------------------------------------------------------------------
	// Two frames, float corners

	void	CBillboarder::FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out, const TStridedMemoryView<CFloat2> &out2, const TStridedMemoryView<const float> &atlasIds,
												 const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const
	{
		// Both outputs need room for a full quad; if either is too short, neither is written.
		if (out.Count() < 4 || out2.Count() < 4 || mapper.Empty() || atlasIds.Empty())
			return;
		const u32	flip = FlipIndex(flipU, flipV);
		const u32	last = mapper.m_Count - 1;
		float		*dst = reinterpret_cast<float*>(out.Data());
		float		*dst2 = reinterpret_cast<float*>(out2.Data());
		// Every condition has to hold for both outputs, since one loop writes them side by side.
		if (out.Stride() == sizeof(CFloat2) && out2.Stride() == sizeof(CFloat2) && IsAligned16(dst) && IsAligned16(dst2) && IdsFit(atlasIds))
		{
			if (atlasIds.Virtual())
			{
				// This route skips the finite test.
				const u32	index = AtlasIndexUnchecked(atlasIds[0], float(last));
				const SFloatCorners	&rect = mapper.m_Corners[index];
				const SFloatCorners	&next = mapper.m_Corners[NextAtlasIndex(index, last)];
				WithFlip(flip, [&](auto kFlip)
				{
					// Each output is filled to its own length here, whereas the streamed route
					// below stops at the shorter of the two.
					for (u32 q = 0; q < out.Count() / 4; ++q)
						StoreQuad<kFlip, false>(dst + 8 * q, rect);
					for (u32 q = 0; q < out2.Count() / 4; ++q)
						StoreQuad<kFlip, false>(dst2 + 8 * q, next);
				});
				return;
			}
			// Limited to the quads both outputs can hold, so dst and dst2 can advance in lockstep
			// without separate checks.
			CIdBatcher	batcher(atlasIds, enabled, QuadCount(out.Count(), out2.Count()), mapper.m_Count);
			WithFlip(flip, [&](auto kFlip)
			{
				u32	indices[kIdBatch];
				for (u32 n = batcher.Next(indices); n != 0; n = batcher.Next(indices))
				{
					for (u32 k = 0; k < n; ++k, dst += 8, dst2 += 8)
					{
						// Uses non-temporal stores, unlike the one-frame fill, which is why this
						// route ends with a fence.
						StoreQuad<kFlip, true>(dst, mapper.m_Corners[indices[k]]);
						StoreQuad<kFlip, true>(dst2, mapper.m_Corners[NextAtlasIndex(indices[k], last)]);
					}
				}
			});
			// One fence covers both outputs and comes after the last batch.
			_mm_sfence();
			return;
		}
		ReportSlowPath(Keys::kAtlasX2_32, "Quad:FillTexcoordsFromAtlasX2<32>: suboptimal path");
		CountSlowPath();
		// A named local, because the slow loop takes the second output by pointer.
		const SStridedMemoryViewRawStorage	second = Raw(out2);
		SlowAtlasLoop(Raw(out), &second, atlasIds, enabled, mapper.m_Corners, mapper.m_Count, flip);
	}

	//----------------------------------------------------------------------------
	// One frame, packed corners

	void	CBillboarder::FillTexcoordsFromAtlasUnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
													  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const
	{
		if (out.Count() < 4 || mapper.Empty() || atlasIds.Empty())
			return;
		const u32	flip = FlipIndex(flipU, flipV);
		const u32	quads = out.Count() / 4;
		Int4		*dst = reinterpret_cast<Int4*>(out.Data());
		// A packed quad is 16 bytes, so on this route each quad is a single aligned store.
		if (out.Stride() == sizeof(u32) && IsAligned16(dst) && IdsFit(atlasIds))
		{
			if (atlasIds.Virtual())
			{
				const SPackedCorners	&rect = mapper.m_Corners[AtlasIndex(atlasIds[0], float(mapper.m_Count - 1))];
				alignas(16) u32	pattern[4];
				// The flip is applied once to a local pattern, and the fill then repeats it for
				// each quad; its count is in 16-byte units.
				for (u32 v = 0; v < 4; ++v)
					pattern[v] = rect.m_Corners[kFlipCorners[flip][v]];
				Mem::Fill128FromPtr(dst, pattern, quads);
				return;
			}
			CIdBatcher	batcher(atlasIds, enabled, quads, mapper.m_Count);
			WithFlip(flip, [&](auto kFlip)
			{
				u32	indices[kIdBatch];
				for (u32 n = batcher.Next(indices); n != 0; n = batcher.Next(indices))
				{
					// The rectangle's corners are shuffled in a register and stored whole,
					// advancing dst by one quad per index.
					for (u32 k = 0; k < n; ++k, ++dst)
						_mm_store_si128(dst, LoadFlipped<kFlip>(mapper.m_Corners[indices[k]]));
				}
			});
			return;
		}
		ReportSlowPath(Keys::kAtlas16, "Quad:FillTexcoordsFromAtlas<16>: suboptimal path");
		CountSlowPath();
		SlowAtlasLoop(Raw(out), nullptr, atlasIds, enabled, mapper.m_Corners, mapper.m_Count, flip);
	}

	void	CBillboarder::FillTexcoordsFromAtlasSnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
													  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const
	{
		// Corners are copied as 32-bit patterns and never interpreted, so the same code serves
		// signed values. The caller must pass a mapper whose corners are already in the signed
		// format.
		FillTexcoordsFromAtlasUnorm16(out, atlasIds, enabled, mapper, flipU, flipV);
	}

	//----------------------------------------------------------------------------
	// Two frames, packed corners

	void	CBillboarder::FillTexcoordsFromAtlasX2Unorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
														const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const
	{
		QW_PROFILE_SCOPE("FillTexcoordsFromAtlas");
		if (out.Count() < 4 || out2.Count() < 4 || mapper.Empty() || atlasIds.Empty())
			return;
		const u32	last = mapper.m_Count - 1;
		Int4		*dst = reinterpret_cast<Int4*>(out.Data());
		Int4		*dst2 = reinterpret_cast<Int4*>(out2.Data());
		const float	*ids = atlasIds.Data();
		// This route copies rectangles without reordering them, so any flip goes to the slow loop,
		// which applies the corner order. It also asks for 16-byte aligned ids, which the other
		// fills don't.
		if (!flipU && !flipV && out.Stride() == sizeof(u32) && out2.Stride() == sizeof(u32) && IdsFit(atlasIds) &&
			IsAligned16(dst) && IsAligned16(dst2) && IsAligned16(ids))
		{
			if (atlasIds.Virtual())
			{
				const u32	index = AtlasIndex(ids[0], float(last));
				// Each output is filled to its own count. The stored corners serve directly as the
				// 16-byte pattern, as no flip is active here.
				Mem::Fill128FromPtr(dst, mapper.m_Corners[index].m_Corners, out.Count() / 4);
				Mem::Fill128FromPtr(dst2, mapper.m_Corners[NextAtlasIndex(index, last)].m_Corners, out2.Count() / 4);
				return;
			}
			// From here on both outputs advance together, so the shorter one limits them.
			const u32	quads = QuadCount(out.Count(), out2.Count());
			const u32	sourceCount = SourceCount(atlasIds, enabled);
			u32			written = 0;
			u32			i = 0;
			if (!IsShrunk(quads * 4, atlasIds.Count(), 4, enabled))
			{
				// Four particles a step, without the finite test.
				const Float4	lastLanes = _mm_set1_ps(float(last));
				// The strict comparison leaves at least one quad to the loop below. With 8 quads
				// and enough ids, one step writes 4, then 8 - 4 is no longer above 4 and the rest
				// go one at a time. Since written stays below quads, the unsigned difference can't
				// wrap.
				for (; quads - written > 4 && i + 4 <= sourceCount; i += 4, written += 4, dst += 4, dst2 += 4)
				{
					alignas(16) u32	indices[4];
					AtlasIndices4(ids + i, lastLanes, indices);
					for (u32 k = 0; k < 4; ++k)
					{
						// Both frames are streamed for the same k, each as a whole 16-byte
						// rectangle.
						_mm_stream_si128(dst + k, _mm_loadu_si128(reinterpret_cast<const Int4*>(mapper.m_Corners[indices[k]].m_Corners)));
						_mm_stream_si128(dst2 + k, _mm_loadu_si128(reinterpret_cast<const Int4*>(mapper.m_Corners[NextAtlasIndex(indices[k], last)].m_Corners)));
					}
				}
			}
			// One at a time, with the finite test: what the steps left, and a
			// shrunk output from the start.
			const SEnabledCursor	isEnabled(enabled);
			// Carries on at the i and written the steps reached; after a shrunk output skips them,
			// both are still 0.
			for (; i < sourceCount && written < quads; ++i)
			{
				if (!isEnabled[i])
					continue;
				const u32	index = AtlasIndex(ids[i], float(last));
				_mm_stream_si128(dst++, _mm_loadu_si128(reinterpret_cast<const Int4*>(mapper.m_Corners[index].m_Corners)));
				_mm_stream_si128(dst2++, _mm_loadu_si128(reinterpret_cast<const Int4*>(mapper.m_Corners[NextAtlasIndex(index, last)].m_Corners)));
				++written;
			}
			// Covers the streamed stores of both loops, to both outputs.
			_mm_sfence();
			return;
		}
		CountSlowPath();
		const SStridedMemoryViewRawStorage	second = Raw(out2);
		// The slow loop handles flips, strides and unaligned bases. Its first output is passed by
		// reference and the second by pointer, as only that one is optional.
		SlowAtlasLoop(Raw(out), &second, atlasIds, enabled, mapper.m_Corners, mapper.m_Count, FlipIndex(flipU, flipV));
	}

	void	CBillboarder::FillTexcoordsFromAtlasX2Snorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
														const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const
	{
		FillTexcoordsFromAtlasX2Unorm16(out, out2, atlasIds, enabled, mapper, flipU, flipV);
	}
}
