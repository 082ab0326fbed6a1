// The skinning drivers and their kernels: linear-blend skinning on whole
// 4x4 matrices with four-lane SSE arithmetic, specialised by stream set,
// bone index width and influence count.
//
// One kernel text serves every driver: the streams a driver handles are
// template flags (Skin_Any_* pick the flags from the views present once per
// call, so no kernel tests a stream per vertex), the index width is the
// index type. Results are written as aligned 16-byte stores; the bounds of
// the skinned positions stay in registers for a kernel's whole range.
#include "pt_skinning.h"

#include "kr_profiler_scope.h"
#include "kr_threads.h"
#include "kr_timers.h"
#include "mt_simd_sse2.h"

#include <math.h>

namespace Flarewisp
{
	namespace
	{
		using SIMD::Float4;

		// The same bits as the low three of SkinnerIndex.
		enum EStreams : u32
		{
			Stream_P = 1,
			Stream_N = 2,
			Stream_T = 4,
		};

		// Rows of a matrix for row vectors, with the translation in r3. They must stay adjacent
		// and in order, as LerpMatrix indexes them from r0.
		struct SMatrix
		{
			Float4	r0, r1, r2, r3;
		};

		// The alignment keeps the counters of two threads off a common cache line, so that
		// counting does not slow the workers down.
		struct alignas(128) SStatsSlot
		{
			CSkinnerStats	m_Stats;
		};
		SStatsSlot	g_Stats[CSkinnerStats::kSlots];

		// The cursor a driver hands to its kernels: current stream addresses,
		// advanced by the kernels, and the running bounds.
		template<typename _Index>
		struct SCursor
		{
			const u8		*m_InP, *m_InN, *m_InT;
			u8				*m_OutP, *m_OutN, *m_OutT;
			// Only outputs carry a stride; inputs are always 16 bytes apart.
			u32				m_OutPStride, m_OutNStride, m_OutTStride;
			const float		*m_Weights;
			const _Index	*m_Indices;
			const CFloat4x4	*m_Palette;
			Float4			m_Min, m_Max;
		};

		QW_FORCEINLINE void	LoadMatrix(const CFloat4x4 *palette, u32 bone, SMatrix &m)
		{
			const float	*p = reinterpret_cast<const float*>(palette + bone);
			m.r0 = SIMD::Load(p);
			m.r1 = SIMD::Load(p + 4);
			m.r2 = SIMD::Load(p + 8);
			m.r3 = SIMD::Load(p + 12);
		}

		// m = w * P_bone
		QW_FORCEINLINE void	ScaledMatrix(const CFloat4x4 *palette, u32 bone, Float4 w, SMatrix &m)
		{
			const float	*p = reinterpret_cast<const float*>(palette + bone);
			m.r0 = SIMD::Mul(SIMD::Load(p), w);
			m.r1 = SIMD::Mul(SIMD::Load(p + 4), w);
			m.r2 = SIMD::Mul(SIMD::Load(p + 8), w);
			m.r3 = SIMD::Mul(SIMD::Load(p + 12), w);
		}

		// m += w * P_bone
		QW_FORCEINLINE void	AccumulateMatrix(const CFloat4x4 *palette, u32 bone, Float4 w, SMatrix &m)
		{
			const float	*p = reinterpret_cast<const float*>(palette + bone);
			m.r0 = SIMD::Add(m.r0, SIMD::Mul(SIMD::Load(p), w));
			m.r1 = SIMD::Add(m.r1, SIMD::Mul(SIMD::Load(p + 4), w));
			m.r2 = SIMD::Add(m.r2, SIMD::Mul(SIMD::Load(p + 8), w));
			m.r3 = SIMD::Add(m.r3, SIMD::Mul(SIMD::Load(p + 12), w));
		}

		// m = P1 + w0 (P0 - P1)
		QW_FORCEINLINE void	LerpMatrix(const CFloat4x4 *palette, u32 b0, u32 b1, Float4 w0, SMatrix &m)
		{
			// Reads one weight and takes the other as 1 - w0, so the pair has to sum to one. With
			// w0 = 0.25 and elements 8 and 4 the result is 4 + 0.25 * (8 - 4) = 5, the same as
			// 0.25 * 8 + 0.75 * 4.
			const float	*p0 = reinterpret_cast<const float*>(palette + b0);
			const float	*p1 = reinterpret_cast<const float*>(palette + b1);
			for (u32 r = 0; r < 4; ++r)
			{
				const Float4	a = SIMD::Load(p0 + 4 * r);
				const Float4	b = SIMD::Load(p1 + 4 * r);
				(&m.r0)[r] = SIMD::Add(b, SIMD::Mul(w0, SIMD::Sub(a, b)));
			}
		}

		// Computes x * r0 + y * r1 + z * r2. The fourth lane of v is ignored and no translation is
		// added; positions add r3 themselves.
		QW_FORCEINLINE Float4	TransformDirection(const SMatrix &m, Float4 v)
		{
			const Float4	x = SIMD::Broadcast<0>(v), y = SIMD::Broadcast<1>(v), z = SIMD::Broadcast<2>(v);
			return SIMD::Add(SIMD::Add(SIMD::Mul(x, m.r0), SIMD::Mul(y, m.r1)), SIMD::Mul(z, m.r2));
		}

		// Transforms the vertex at the cursor by m, stores the results and moves on.
		template<u32 _Streams, typename _Index>
		QW_FORCEINLINE void	TransformVertex(SCursor<_Index> &c, const SMatrix &m)
		{
			// The stream tests are settled at compile time, so an absent stream costs nothing per
			// vertex and its null pointers are never used.
			if constexpr ((_Streams & Stream_P) != 0)
			{
				const Float4	p = SIMD::Add(TransformDirection(m, SIMD::Load(reinterpret_cast<const float*>(c.m_InP))), m.r3);
				SIMD::Store(reinterpret_cast<float*>(c.m_OutP), p);
				// All four lanes are tracked, but _SkinRange takes only x, y and z into its box.
				c.m_Min = SIMD::Min(c.m_Min, p);
				c.m_Max = SIMD::Max(c.m_Max, p);
				c.m_InP += 16;
				c.m_OutP += c.m_OutPStride;
			}
			if constexpr ((_Streams & Stream_N) != 0)
			{
				SIMD::Store(reinterpret_cast<float*>(c.m_OutN), TransformDirection(m, SIMD::Load(reinterpret_cast<const float*>(c.m_InN))));
				c.m_InN += 16;
				c.m_OutN += c.m_OutNStride;
			}
			if constexpr ((_Streams & Stream_T) != 0)
			{
				const Float4	t = SIMD::Load(reinterpret_cast<const float*>(c.m_InT));
				// _mm_set_epi32 names the highest lane first, so the mask keeps lane 3. Adding it
				// back carries the tangent's handedness through, given that the first three rows
				// of the matrix hold 0 in their fourth column.
				const Float4	w = SIMD::And(t, SIMD::AsFloat4(_mm_set_epi32(-1, 0, 0, 0)));		// (0, 0, 0, t.w)
				SIMD::Store(reinterpret_cast<float*>(c.m_OutT), SIMD::Add(TransformDirection(m, t), w));
				c.m_InT += 16;
				c.m_OutT += c.m_OutTStride;
			}
		}

		// Read as a signed integer, a positive weight is above 0, +0 is exactly 0 and anything
		// with the sign bit set is below 0. Copying the bytes avoids reading a float through an
		// integer pointer.
		QW_FORCEINLINE s32	WeightBits(const float *w)
		{
			s32	bits;
			__builtin_memcpy(&bits, w, sizeof(bits));
			return bits;
		}

		//------------------------------------------------------------------------
		// Kernels over [first, end) from entry offset o; they return the offset
		// after the last vertex.

		template<u32 _Streams, typename _Index>
		u32		SkinSpan1(SCursor<_Index> &c, u32 first, u32 end, u32 o)
		{
			SMatrix	m0, m1;
			u32		v = first;
			for (; v + 2 <= end; v += 2, o += 2)
			{
				LoadMatrix(c.m_Palette, c.m_Indices[o], m0);
				LoadMatrix(c.m_Palette, c.m_Indices[o + 1], m1);
				TransformVertex<_Streams>(c, m0);
				TransformVertex<_Streams>(c, m1);
			}
			if (v < end)
			{
				LoadMatrix(c.m_Palette, c.m_Indices[o], m0);
				TransformVertex<_Streams>(c, m0);
				++o;
			}
			return o;
		}

		template<u32 _Streams, typename _Index>
		u32		SkinSpan2(SCursor<_Index> &c, u32 first, u32 end, u32 o)
		{
			SMatrix	m0, m1;
			u32		v = first;
			for (; v + 2 <= end; v += 2, o += 4)
			{
				LerpMatrix(c.m_Palette, c.m_Indices[o], c.m_Indices[o + 1], SIMD::Splat(c.m_Weights[o]), m0);
				LerpMatrix(c.m_Palette, c.m_Indices[o + 2], c.m_Indices[o + 3], SIMD::Splat(c.m_Weights[o + 2]), m1);
				TransformVertex<_Streams>(c, m0);
				TransformVertex<_Streams>(c, m1);
			}
			if (v < end)
			{
				LerpMatrix(c.m_Palette, c.m_Indices[o], c.m_Indices[o + 1], SIMD::Splat(c.m_Weights[o]), m0);
				TransformVertex<_Streams>(c, m0);
				o += 2;
			}
			return o;
		}

		// k influences, all weighted: _K fixed (3, 4) or 0 for a run-time k.
		template<u32 _Streams, u32 _K, typename _Index>
		u32		SkinSpanK(SCursor<_Index> &c, u32 first, u32 end, u32 o, u32 k)
		{
			// With _K fixed the inner loop has a constant length the compiler can unroll; k is
			// then ignored.
			const u32	count = _K != 0 ? _K : k;
			SMatrix		m;
			for (u32 v = first; v < end; ++v, o += count)
			{
				// The first entry sets the matrix and the others add to it, so m needs no
				// clearing. Weights are used as they are, without dividing by their sum.
				ScaledMatrix(c.m_Palette, c.m_Indices[o], SIMD::Splat(c.m_Weights[o]), m);
				for (u32 j = 1; j < count; ++j)
					AccumulateMatrix(c.m_Palette, c.m_Indices[o + j], SIMD::Splat(c.m_Weights[o + j]), m);
				TransformVertex<_Streams>(c, m);
			}
			return o;
		}

		// Fixed stride m: the first entry always counts, then entries until the
		// first weight that is not positive (for a pair: until both are +0 or
		// one is negative).
		template<u32 _Streams, typename _Index>
		void	SkinUnsorted(SCursor<_Index> &c, u32 first, u32 end, u32 m)
		{
			SMatrix	ma, mb;
			u32		v = first;
			// Held in 64 bits because first * m may not fit in 32.
			u64		o = u64(first) * m;
			for (; v + 2 <= end; v += 2, o += 2 * m)
			{
				const u64	a = o, b = o + m;
				ScaledMatrix(c.m_Palette, c.m_Indices[a], SIMD::Splat(c.m_Weights[a]), ma);
				ScaledMatrix(c.m_Palette, c.m_Indices[b], SIMD::Splat(c.m_Weights[b]), mb);
				for (u32 j = 1; j < m; ++j)
				{
					// The OR tests both vertices at once. Weights 0.5 and 0 give a positive value,
					// so both matrices are accumulated and the zero adds nothing; two zeros give 0
					// and stop the loop; a negative weight sets the sign bit and stops it too.
					// Entries behind the break are not read, so positive weights have to come
					// first.
					if ((WeightBits(c.m_Weights + a + j) | WeightBits(c.m_Weights + b + j)) <= 0)
						break;
					AccumulateMatrix(c.m_Palette, c.m_Indices[a + j], SIMD::Splat(c.m_Weights[a + j]), ma);
					AccumulateMatrix(c.m_Palette, c.m_Indices[b + j], SIMD::Splat(c.m_Weights[b + j]), mb);
				}
				TransformVertex<_Streams>(c, ma);
				TransformVertex<_Streams>(c, mb);
			}
			if (v < end)
			{
				// The odd last vertex runs alone, so its own weight decides when to stop.
				ScaledMatrix(c.m_Palette, c.m_Indices[o], SIMD::Splat(c.m_Weights[o]), ma);
				for (u32 j = 1; j < m; ++j)
				{
					if (WeightBits(c.m_Weights + o + j) <= 0)
						break;
					AccumulateMatrix(c.m_Palette, c.m_Indices[o + j], SIMD::Splat(c.m_Weights[o + j]), ma);
				}
				TransformVertex<_Streams>(c, ma);
			}
		}

		// Steps over vertices without reading or writing them. The entry offset is not changed,
		// since the vertices skipped in SkinDriver own no entries.
		template<u32 _Streams, typename _Index>
		void	AdvanceCursor(SCursor<_Index> &c, u32 vertices)
		{
			if constexpr ((_Streams & Stream_P) != 0)
			{
				c.m_InP += u64(vertices) * 16;
				c.m_OutP += u64(vertices) * c.m_OutPStride;
			}
			if constexpr ((_Streams & Stream_N) != 0)
			{
				c.m_InN += u64(vertices) * 16;
				c.m_OutN += u64(vertices) * c.m_OutNStride;
			}
			if constexpr ((_Streams & Stream_T) != 0)
			{
				c.m_InT += u64(vertices) * 16;
				c.m_OutT += u64(vertices) * c.m_OutTStride;
			}
		}

		// The entry offset of vertex d under influence spans.
		u32		SpanOffset(const u32 *p, u32 count, u32 vertices, u32 d)
		{
			// Sums the entries of all the vertices before d. With p = {2, 5}, 10 vertices and d =
			// 7, span 1 gives 1 * (5 - 2) = 3 and span 2 gives 2 * (7 - 5) = 4, so vertex 7 starts
			// at entry 7.
			u64	o = 0;
			for (u32 i = 1; i <= count; ++i)
			{
				const u32	end = i < count ? p[i] : vertices;
				const u32	hi = end < d ? end : d;
				// Empty spans and spans starting at or after d add nothing; the test also keeps
				// the unsigned difference from wrapping.
				if (hi > p[i - 1])
					o += u64(i) * (hi - p[i - 1]);
			}
			// Fits in 32 bits because LayoutFits has already held the total against m_Count, a
			// 32-bit count.
			return u32(o);
		}

		//------------------------------------------------------------------------

		template<u32 _Streams, typename _Index>
		void	SkinDriver(const SSkinnerInput &in)
		{
			QW_PROFILE_SCOPE("Skin");
			// Looked up once per call, so the counters are updated without searching for the slot
			// again.
			CSkinnerStats			&stats = CSkinnerStats::ThreadSlot(CCurrentThread::ThreadID());
			const u64				t0 = Timers::ReadTicks();
			const CBaseSkinningStreams	&streams = *in.m_SkinningStreams;
			const u32				s = in.m_VertexStart;
			const u32				n = in.m_VertexCount;
			const u32				e = s + n;

			SCursor<_Index>	c;
			// The cursor starts at the job's first vertex, so each job reads and writes only its
			// own part of the shared streams.
			c.m_InP = (_Streams & Stream_P) != 0 ? reinterpret_cast<const u8*>(in.m_InPositions.Data()) + u64(s) * 16 : nullptr;
			c.m_InN = (_Streams & Stream_N) != 0 ? reinterpret_cast<const u8*>(in.m_InNormals.Data()) + u64(s) * 16 : nullptr;
			c.m_InT = (_Streams & Stream_T) != 0 ? reinterpret_cast<const u8*>(in.m_InTangents.Data()) + u64(s) * 16 : nullptr;
			c.m_OutPStride = in.m_OutPositions.Stride();
			c.m_OutNStride = in.m_OutNormals.Stride();
			c.m_OutTStride = in.m_OutTangents.Stride();
			c.m_OutP = (_Streams & Stream_P) != 0 ? reinterpret_cast<u8*>(in.m_OutPositions.Data()) + u64(s) * c.m_OutPStride : nullptr;
			c.m_OutN = (_Streams & Stream_N) != 0 ? reinterpret_cast<u8*>(in.m_OutNormals.Data()) + u64(s) * c.m_OutNStride : nullptr;
			c.m_OutT = (_Streams & Stream_T) != 0 ? reinterpret_cast<u8*>(in.m_OutTangents.Data()) + u64(s) * c.m_OutTStride : nullptr;
			c.m_Weights = streams.m_Weights;
			c.m_Indices = static_cast<const _Index*>(streams.m_Indices);
			c.m_Palette = in.m_SkinMatrices;
			// Starting at the infinities lets the first skinned position set both ends without a
			// special case.
			c.m_Min = SIMD::Splat(INFINITY);
			c.m_Max = SIMD::Splat(-INFINITY);

			const u32	m = streams.m_MaxInfluences;
			const bool	spans = streams.m_InfluenceRanges != nullptr && streams.m_InfluenceRangeCount != 0 && (in.m_Flags & SkinnerFlag_UseInfluenceSpans) != 0;
			bool		recorded = true;
			// With one entry per vertex, the entry offset is the vertex number itself.
			if (m == 1)
				SkinSpan1<_Streams>(c, s, e, s);
			else if (spans)
			{
				const u32	*p = streams.m_InfluenceRanges;
				const u32	count = streams.m_InfluenceRangeCount;
				const u32	vertices = streams.m_VertexCount;
				u32			d = s;
				// Vertices without influence are left as they are.
				if (d < p[0])
				{
					// Clamped to the range: with p[0] = 100, s = 80 and n = 50 it skips 20
					// vertices and goes on at 100; with n = 10 it skips all 10.
					const u32	skip = (p[0] - d) < n ? p[0] - d : n;
					AdvanceCursor<_Streams>(c, skip);
					d += skip;
				}
				// The whole range lies before the first span, so nothing is skinned and the
				// counters are left alone.
				if (d >= e)
					recorded = false;
				// Worked out from the spans alone, so a job can start in the middle of a span
				// without knowing what other jobs do. From here on the kernels hand the offset
				// along.
				u32	o = SpanOffset(p, count, vertices, d);
				for (u32 i = 1; i <= count && d < e; ++i)
				{
					const u32	spanEnd = i < count ? p[i] : vertices;
					const u32	lo = d > p[i - 1] ? d : p[i - 1];
					const u32	hi = spanEnd < e ? spanEnd : e;
					// Passes over empty spans and those that end before this job's range.
					if (lo >= hi)
						continue;
					// The span number is the influence count. Up to four have a kernel of their
					// own; larger counts share the run-time loop.
					switch (i)
					{
					case 1:		o = SkinSpan1<_Streams>(c, lo, hi, o); break;
					case 2:		o = SkinSpan2<_Streams>(c, lo, hi, o); break;
					case 3:		o = SkinSpanK<_Streams, 3>(c, lo, hi, o, 3); break;
					case 4:		o = SkinSpanK<_Streams, 4>(c, lo, hi, o, 4); break;
					default:	o = SkinSpanK<_Streams, 0>(c, lo, hi, o, i); break;
					}
					// Slots 11 to 14 count vertices with one to four influences and slot 15 those
					// with five or more.
					stats.m_Counters[10 + (i < 5 ? i : 5)] += hi - lo;
					d = hi;
				}
			}
			else
			{
				stats.m_Counters[10 + (m < 5 ? m : 5)] += n;
				SkinUnsorted<_Streams>(c, s, e, m);
			}

			// Stored even when nothing was skinned: the caller then gets the infinities, which
			// leave the merged box as it was.
			SIMD::Store(reinterpret_cast<float*>(in.m_BoundsMin), c.m_Min);
			SIMD::Store(reinterpret_cast<float*>(in.m_BoundsMax), c.m_Max);
			if (!recorded)
				return;
			// Slot 0 counts calls, slot 3 vertices and slot 7 elapsed ticks. The vertices are
			// those of the whole range, including any skipped before the first span.
			stats.m_Counters[0] += 1;
			stats.m_Counters[3] += n;
			stats.m_Counters[7] += u32(Timers::ElapsedTicks(t0, Timers::ReadTicks()));
		}

		// The stream set from the views present, once per call.
		template<typename _Index>
		void	SkinAny(const SSkinnerInput &in)
		{
			// The mask drops the index-width bit, which the template argument has already settled;
			// the default case is therefore 7, all three streams.
			switch (CSkinningHelper::SkinnerIndex(in) & 7)
			{
			case 0:	SkinDriver<0, _Index>(in); break;
			case 1:	SkinDriver<Stream_P, _Index>(in); break;
			case 2:	SkinDriver<Stream_N, _Index>(in); break;
			case 3:	SkinDriver<Stream_P | Stream_N, _Index>(in); break;
			case 4:	SkinDriver<Stream_T, _Index>(in); break;
			case 5:	SkinDriver<Stream_P | Stream_T, _Index>(in); break;
			case 6:	SkinDriver<Stream_N | Stream_T, _Index>(in); break;
			default: SkinDriver<Stream_P | Stream_N | Stream_T, _Index>(in); break;
			}
		}
	}

	// The fixed variants do not test which views are present, so they belong only in the table
	// slot whose streams match.
	void	CSkinningHelper::Skin_P_u8(const SSkinnerInput &input) { SkinDriver<Stream_P, u8>(input); }
	void	CSkinningHelper::Skin_PN_u8(const SSkinnerInput &input) { SkinDriver<Stream_P | Stream_N, u8>(input); }
	void	CSkinningHelper::Skin_PNT_u8(const SSkinnerInput &input) { SkinDriver<Stream_P | Stream_N | Stream_T, u8>(input); }
	void	CSkinningHelper::Skin_Any_u8(const SSkinnerInput &input) { SkinAny<u8>(input); }
	void	CSkinningHelper::Skin_Any_u16(const SSkinnerInput &input) { SkinAny<u16>(input); }

	//----------------------------------------------------------------------------

	CSkinnerStats	&CSkinnerStats::ThreadSlot(u32 threadId)
	{
		// Thread ids beyond the table share slot 0 with thread 0.
		return g_Stats[threadId < kSlots ? threadId : 0].m_Stats;
	}

	// Clears out before adding, so earlier contents do not count. Figures are complete only once
	// the jobs have finished, as a driver adds its calls and ticks at its end.
	void	CSkinnerStats::SumAll(CSkinnerStats &out)
	{
		out = CSkinnerStats();
		for (const SStatsSlot &slot : g_Stats)
			out += slot.m_Stats;
	}

	void	CSkinnerStats::ResetAll()
	{
		for (SStatsSlot &slot : g_Stats)
			slot.m_Stats = CSkinnerStats();
	}

	CSkinnerStats	&CSkinnerStats::operator+=(const CSkinnerStats &other)
	{
		for (u32 i = 0; i < kCounters; ++i)
			m_Counters[i] += other.m_Counters[i];
		return *this;
	}
}
