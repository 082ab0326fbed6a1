// The curve runtime descriptor's bake and its sampling operations.
#include "ps_samplers_curve.h"

#include "kr_profiler.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#	include <emmintrin.h>
#	define QW_CURVE_BAKED_SSE2	1
#else
#	define QW_CURVE_BAKED_SSE2	0
#endif

namespace Flarewisp
{
	namespace
	{
		// Elements handled per pass through the stack buffers; a larger value grows the stack use
		// of each function that has one.
		constexpr u32	kChunk = 128;

		// The largest count, 512, is also the size of the stack arrays in Rebuild, so the two must
		// change together. Each count is above 1, which keeps the division by n - 1 there valid.
		u32		BakedSampleCount(u32 quality)
		{
			switch (quality)
			{
			case CResourceDescriptor_Curve::Quality_Auto:	return 128;
			case CResourceDescriptor_Curve::Quality_High:	return 512;
			case CResourceDescriptor_Curve::Quality_Medium:	return 128;
			default:										return 8;
			}
		}

		// Rebuild holds 1024 points on its stack and picks its step by comparing against 32 and
		// 512, so a new size here needs a matching step and enough room there.
		u32		DistributionTableSize(u32 quality)
		{
			switch (quality)
			{
			case CResourceDescriptor_Curve::Quality_High:	return 1024;
			case CResourceDescriptor_Curve::Quality_Medium:	return 512;
			default:										return 32;
			}
		}

		// Bytes for one section of the bake. One dimension stores n floats plus a trailing copy,
		// rounded up to 64 bytes: n = 128 gives 516, rounded to 576. Other dimensions take four
		// floats per sample, whether these hold a sample and its neighbour (two), a padded sample
		// (three) or a full one (four).
		u32		BakedBlockSize(u32 n, u32 dimension)
		{
			if (dimension == 1)
				return ((n + 1) * 4 + 63) & ~63u;
			return n * 16;
		}

		// Relies on the float types being numbered consecutively from one to four components. A
		// dimension outside 1 to 4 gives 0, which the sampling methods compare with the result's
		// type to refuse the call.
		u32		FloatVectorType(u32 dimension)
		{
			return dimension >= 1 && dimension <= 4 ? u32(BaseType_Float) + dimension - 1 : 0;
		}

		// Counts, per thread, the calls where a table existed but could not serve the request, so
		// the exact evaluator ran instead.
		void	CountFallback() { Profiler::ThreadCounters()->m_Counter0 += 1; }

		// N points from lo to hi, the first exactly lo and the last exactly hi.
		void	EvenPoints(float *out, u32 n, float lo, float hi, float step)
		{
			// Fills from both ends towards the middle, so the rounding error of the repeated
			// addition builds up over about half the points and neither end drifts. With n = 8 the
			// loop runs i = 0 to 4 and writes the two middle points twice, the later write
			// staying. The i < n test covers n = 0 and n = 1.
			float	s = 0.0f;
			for (u32 i = 0; i <= n / 2 && i < n; ++i)
			{
				out[i] = lo + s;
				out[n - 1 - i] = hi - s;
				s += step;
			}
		}

		// The cursor as the exact evaluators take it: itself when packed or of
		// one element, its first value for a constant, empty otherwise.
		TMemoryView<const float>	TimeView(const TStridedMemoryView<const float> &c, bool &constant)
		{
			// A stride of 0 with a single element is not flagged: it is an ordinary one-element
			// view and needs no broadcast afterwards.
			constant = c.Stride() == 0 && c.Count() > 1;
			if (c.Data() == nullptr || c.Count() == 0)
				return TMemoryView<const float>();
			if (constant)
				return TMemoryView<const float>(c.Data(), 1);
			if (c.Stride() == 4 || c.Count() == 1)
				return TMemoryView<const float>(c.Data(), c.Count());
			return TMemoryView<const float>();
		}

		void	BroadcastFirst(const SParticleEvaluationBuffer &r)
		{
			// A result stride of 0 means that all elements share one slot, which already holds the
			// value.
			const u32	size = EvaluationTypeSize(r.m_Type);
			if (r.m_Stride == 0)
				return;
			for (u32 i = 1; i < r.m_Count; ++i)
				memcpy(r.At(i), r.m_Data, size);
		}

		// Runs `fn`(first, count, packed output) so that its packed results land
		// at `stride` from `dst`: directly when packed already (or one element),
		// else through a packed chunk on the stack (2 KiB at most). The curve
		// kernels take packed outputs only.
		template<typename _Out, typename _Fn>
		bool	WriteThroughPacked(u8 *dst, u32 stride, u32 count, _Fn &&fn)
		{
			// With at most one element the stride has no effect on where the result lands, so the
			// direct path serves it too.
			if (stride == sizeof(_Out) || count <= 1)
				return fn(0u, count, reinterpret_cast<_Out*>(dst));
			_Out	tmp[kChunk];
			for (u32 base = 0; base < count; base += kChunk)
			{
				// A count of 300 runs as chunks of 128, 128 and 44. If one chunk fails, those
				// before it have already been written to the destination.
				const u32	m = count - base < kChunk ? count - base : kChunk;
				if (!fn(base, m, tmp))
					return false;
				for (u32 k = 0; k < m; ++k)
					memcpy(dst + u64(base + k) * stride, &tmp[k], sizeof(_Out));
			}
			return true;
		}

		// One evaluator over `count` results of `r` at r's own stride.
		template<typename _Out, typename _Eval>
		bool	EvalStrided(const SParticleEvaluationBuffer &r, const TMemoryView<const float> &t, u32 count, _Eval &&e)
		{
			// Mismatched counts are refused by the evaluator itself.
			if (t.Count() != count)
				return e(t, TStridedMemoryView<_Out>(static_cast<_Out*>(r.m_Data), count, r.m_Stride));
			// Cursor and output advance together: each call gets the slice of t that begins at
			// first and a packed output of the same length.
			return WriteThroughPacked<_Out>(static_cast<u8*>(r.m_Data), r.m_Stride, count, [&](u32 first, u32 m, _Out *out)
			{
				return e(TMemoryView<const float>(t.Data() + first, m), TStridedMemoryView<_Out>(out, m, sizeof(_Out)));
			});
		}

		// Picks the evaluator from the result's type, not from the curve, so the caller has to
		// make sure that the two agree. An empty result or a type other than the four float ones
		// returns false.
		template<typename _Eval1, typename _Eval2, typename _Eval3, typename _Eval4>
		bool	EvalByType(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c, _Eval1 &&e1, _Eval2 &&e2, _Eval3 &&e3, _Eval4 &&e4)
		{
			if (r.Empty())
				return false;
			bool	constant = false;
			const TMemoryView<const float>	t = TimeView(c, constant);
			// A constant cursor is evaluated once into element 0 and copied to the others below,
			// but only if that evaluation succeeded.
			const u32	count = constant ? 1 : r.m_Count;
			bool		ok = false;
			switch (r.m_Type)
			{
			case BaseType_Float:	ok = EvalStrided<float>(r, t, count, e1); break;
			case BaseType_Float2:	ok = EvalStrided<CFloat2>(r, t, count, e2); break;
			case BaseType_Float3:	ok = EvalStrided<CFloat3>(r, t, count, e3); break;
			case BaseType_Float4:	ok = EvalStrided<CFloat4>(r, t, count, e4); break;
			default:				return false;
			}
			if (ok && constant)
				BroadcastFirst(r);
			return ok;
		}

#if QW_CURVE_BAKED_SSE2
		// Four packed cursors to sample indices and weights, the scalar
		// operations lane by lane: the clamp as compares and selects (NaN and
		// negatives to 0), indices below 2^31 truncated alike by the signed
		// conversion.
		template<bool _Linear>
		inline void	Indices4(const float *c, float scale, float offset, float last, __m128i &index, __m128 &weight)
		{
			// Maps time to a fractional sample position. Without interpolation 0.5 is added before
			// truncation, which rounds to the nearest sample: 2.6 becomes 3.1 and then index 3.
			__m128	f = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(c), _mm_set1_ps(scale)), _mm_set1_ps(offset));
			if constexpr (!_Linear)
				f = _mm_add_ps(f, _mm_set1_ps(0.5f));
			const __m128	vLast = _mm_set1_ps(last);
			const __m128	below = _mm_cmple_ps(f, vLast);
			// A NaN fails the first compare and so selects last, but it also fails the test
			// against zero, whose mask then clears the lane to 0.
			const __m128	g = _mm_and_ps(_mm_cmpge_ps(f, _mm_setzero_ps()), _mm_or_ps(_mm_and_ps(below, f), _mm_andnot_ps(below, vLast)));
			index = _mm_cvttps_epi32(g);
			weight = _mm_sub_ps(g, _mm_cvtepi32_ps(index));
		}

		// One-component lookups of packed cursors into packed results, four at
		// a time; the rest is left to the chunked path. Answers how many it did.
		template<bool _Linear>
		u32		Lookup1Packed(const float *block, const float *c, float *out, u32 count, float scale, float offset, float last)
		{
			// Each group of four cursors is loaded before its results are stored. A count of 10
			// handles 8 here and returns 8, from which the caller's chunk loop goes on.
			u32	k = 0;
			for (; k + 4 <= count; k += 4)
			{
				__m128i	i;
				__m128	w;
				Indices4<_Linear>(c + k, scale, offset, last, i, w);
				// Moves the four 32-bit indices out in two 64-bit halves: lo carries lane 0 in its
				// low and lane 1 in its high 32 bits, hi likewise lanes 2 and 3.
				const u64	lo = u64(_mm_cvtsi128_si64(i)), hi = u64(_mm_cvtsi128_si64(_mm_unpackhi_epi64(i, i)));
				const float	*e0 = block + u32(lo), *e1 = block + u32(lo >> 32), *e2 = block + u32(hi), *e3 = block + u32(hi >> 32);
				if constexpr (_Linear)
				{
					// Each sample with the next in one 8-byte load, then
					// transposed: a = the samples, b = the next ones.
					const __m128	p01 = _mm_unpacklo_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(e0))), _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(e1))));
					// The 8-byte load at the last sample also reads the float after it, so the
					// block must carry the trailing copy that Rebuild appends.
					const __m128	p23 = _mm_unpacklo_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(e2))), _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(e3))));
					// p01 holds samples 0 and 1 followed by their two neighbours, and p23 the same
					// for 2 and 3. The low halves joined give a, the high halves give b; the
					// swapped operands of movehl keep the lanes in cursor order.
					const __m128	a = _mm_movelh_ps(p01, p23);
					const __m128	b = _mm_movehl_ps(p23, p01);
					_mm_storeu_ps(out + k, _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), w)));
				}
				else
					_mm_storeu_ps(out + k, _mm_setr_ps(*e0, *e1, *e2, *e3));
			}
			return k;
		}
#endif

		// One chunk of cursors to sample indices and weights (packed input).
		template<bool _Linear>
		void	ToIndices(const float *c, u32 cStride, u32 m, float scale, float offset, float last, u32 *index, float *weight)
		{
			// Walks the cursors as bytes so that any stride works; the vector loop below is
			// limited to packed ones.
			const u8	*p = reinterpret_cast<const u8*>(c);
			u32			k = 0;
#if QW_CURVE_BAKED_SSE2
			if (cStride == 4)
			{
				// Four at a time, the same operations lane by lane: the clamp
				// as compares and selects (NaN and negatives to 0), indices
				// below 2^31 truncated alike by the signed conversion.
				for (; k + 4 <= m; k += 4)
				{
					__m128i	i;
					__m128	w;
					Indices4<_Linear>(c + k, scale, offset, last, i, w);
					_mm_storeu_si128(reinterpret_cast<__m128i*>(index + k), i);
					_mm_storeu_ps(weight + k, w);
				}
			}
#endif
			// Takes the cursors left over from the groups of four, or all of them when the vector
			// loop did not run.
			for (; k < m; ++k)
			{
				const float	t = *reinterpret_cast<const float*>(p + u64(k) * cStride);
				float		f = t * scale + offset;
				if constexpr (!_Linear)
					f += 0.5f;
				// NaN fails both tests and becomes 0.
				f = f >= 0.0f ? (f <= last ? f : last) : 0.0f;
				// The clamp has put f between 0 and last, so the conversion to unsigned is
				// defined. With 8 samples over 0 to 1, time 0.5 gives f = 3.5: index 3 and weight
				// 0.5 when linear, index 4 after the added half when not.
				const u32	i = u32(f);
				index[k] = i;
				weight[k] = f - float(i);
			}
		}

		// Reads the layouts Rebuild leaves behind: consecutive floats for one dimension, four
		// floats per sample for the others. The output moves by the result's own stride, so
		// results need not be packed.
		template<bool _Linear, u32 _D>
		void	WriteChunk(const float *block, u32 n, u8 *out, u32 stride, u32 m, const u32 *index, const float *weight)
		{
			for (u32 k = 0; k < m; ++k, out += stride)
			{
				float		*o = reinterpret_cast<float*>(out);
				const u32	i = index[k];
				if constexpr (_D == 1)
				{
					// At the last sample, i + 1 lands on the trailing copy, so the interpolation
					// stays inside the block and yields the last value.
					const float	a = block[i];
					o[0] = _Linear ? a + (block[i + 1] - a) * weight[k] : a;
				}
				else if constexpr (_D == 2)
				{
					// Each entry holds its own sample in floats 0 and 1 and the next sample in 2
					// and 3, so one entry is enough for the interpolation.
					const float	*e = block + i * 4;
					if constexpr (_Linear)
					{
						const float	w = weight[k];
						o[0] = e[0] + (e[2] - e[0]) * w;
						o[1] = e[1] + (e[3] - e[1]) * w;
					}
					else
					{
						o[0] = e[0];
						o[1] = e[1];
					}
				}
#if QW_CURVE_BAKED_SSE2
				else if constexpr (_D == 4 && _Linear)
				{
					// A whole float4 per sample: the same lerp, lane by lane.
					const __m128	e = _mm_loadu_ps(block + i * 4);
					// The last sample is its own neighbour, as four-component blocks have no
					// trailing copy. Three components do not come this way: a 16-byte store would
					// run past a 12-byte result.
					const __m128	e1 = _mm_loadu_ps(block + (i + 1 < n ? i + 1 : i) * 4);
					_mm_storeu_ps(o, _mm_add_ps(e, _mm_mul_ps(_mm_sub_ps(e1, e), _mm_set1_ps(weight[k]))));
				}
#endif
				else
				{
					const float	*e = block + i * 4;
					if constexpr (_Linear)
					{
						// At the last sample the neighbour index stays at i, which avoids a read
						// beyond the block.
						const float	*e1 = block + (i + 1 < n ? i + 1 : i) * 4;
						const float	w = weight[k];
						for (u32 j = 0; j < _D; ++j)
							o[j] = e[j] + (e1[j] - e[j]) * w;
					}
					else
					{
						for (u32 j = 0; j < _D; ++j)
							o[j] = e[j];
					}
				}
			}
		}

		// Common body of the linear and nearest lookups. False means that the table cannot serve
		// this call and the caller should evaluate exactly; having no cursors to process counts as
		// success.
		template<bool _Linear>
		bool	BakedLookup(const float *block, u32 n, u32 d, const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c, const CFloat2 &range)
		{
			// The chunks below step through packed floats, so a cursor is accepted if it is packed
			// or a single repeated value.
			if (c.Stride() != 0 && c.Stride() != 4)
				return false;
			if (block == nullptr || n < 2 || r.m_Data == nullptr || c.Data() == nullptr)
				return false;
			// A repeated cursor needs one lookup. Otherwise the shorter of the two counts decides,
			// and results beyond it are left as they were.
			const u32	count = c.Stride() == 0 ? (c.Count() != 0 ? 1u : 0u) : (c.Count() < r.m_Count ? c.Count() : r.m_Count);
			if (count == 0)
				return true;
			if (d < 1 || d > 4)
			{
				QW_ASSERT_MESSAGE(false, "Control point shouldn't be reached.");
				return false;
			}
			const float	last = float(n - 1);
			const float	span = range.y() - range.x();
			// Turns time into a sample position as t * scale + offset. With 128 samples over 2 to
			// 4, last is 127, scale 63.5 and offset -127, so time 3 gives 63.5, halfway between
			// samples 63 and 64. An empty time range sets both factors to 0, which sends each
			// cursor to sample 0 instead of dividing by zero.
			const float	scale = span != 0.0f ? last / span : 0.0f;
			const float	offset = span != 0.0f ? -range.x() / span * last : 0.0f;
			u32			index[kChunk];
			float		weight[kChunk];
			u32			first = 0;
#if QW_CURVE_BAKED_SSE2
			// Fast path for one component with cursors and results both packed; first then marks
			// where the general loop takes over.
			if (d == 1 && c.Stride() == 4 && r.m_Stride == 4)
				first = Lookup1Packed<_Linear>(block, c.Data(), static_cast<float*>(r.m_Data), count, scale, offset, last);
#endif
			for (u32 base = first; base < count; base += kChunk)
			{
				const u32	m = count - base < kChunk ? count - base : kChunk;
				// The stride of 4 also holds for a repeated cursor, because count is 1 then and no
				// second element is read. Indices and weights of the whole chunk are ready before
				// its first result is written.
				ToIndices<_Linear>(c.Data() + base, 4, m, scale, offset, last, index, weight);
				u8	*out = r.At(base);
				switch (d)
				{
				case 1:		WriteChunk<_Linear, 1>(block, n, out, r.m_Stride, m, index, weight); break;
				case 2:		WriteChunk<_Linear, 2>(block, n, out, r.m_Stride, m, index, weight); break;
				case 3:		WriteChunk<_Linear, 3>(block, n, out, r.m_Stride, m, index, weight); break;
				default:	WriteChunk<_Linear, 4>(block, n, out, r.m_Stride, m, index, weight); break;
				}
			}
			// Only element 0 was computed for a repeated cursor, so the others are copied from it.
			if (c.Stride() == 0 && c.Count() > 1)
				BroadcastFirst(r);
			return true;
		}
	}

	// The block has to follow the bake's layout: one extra float at the end for one dimension,
	// each sample paired with its successor for two, four floats per sample for three and four.
	// Times outside timeRange read the nearest end sample.
	bool	SBakedArraySampler::SampleLinear(const float *block, u32 sampleCount, u32 dimension, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor, const CFloat2 &timeRange)
	{
		return BakedLookup<true>(block, sampleCount, dimension, result, cursor, timeRange);
	}

	// Same block layout and same refusals as SampleLinear, but it returns the nearest stored
	// sample without blending.
	bool	SBakedArraySampler::SamplePoint(const float *block, u32 sampleCount, u32 dimension, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor, const CFloat2 &timeRange)
	{
		return BakedLookup<false>(block, sampleCount, dimension, result, cursor, timeRange);
	}

	void	CopyFloatsStrided(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &source)
	{
		if (result.Data() == nullptr || result.Count() == 0 || source.Data() == nullptr || source.Count() == 0)
			return;
		// A source stride of 0 repeats one value over the whole result; otherwise the shorter
		// count limits the copy.
		const u32	n = source.Stride() == 0 ? result.Count() : (source.Count() < result.Count() ? source.Count() : result.Count());
		if (result.Stride() == 4 && source.Stride() == 4)
		{
			// memmove, because source and result may overlap.
			memmove(result.Data(), source.Data(), u64(n) * 4);
			return;
		}
		for (u32 i = 0; i < n; ++i)
			result[i] = source[i];
	}

	// Evaluates from the curve's keys, without tables. The descriptor's methods compare the result
	// type with the curve's dimension before they call it, since the type alone selects the
	// evaluator here.
	bool	SampleCurveExact(const CCurveDescriptor &curve, const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c)
	{
		return EvalByType(r, c,
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<float> &o) { return curve.EvalClamped1(t, o); },
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<CFloat2> &o) { return curve.EvalClamped2(t, o); },
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<CFloat3> &o) { return curve.EvalClamped3(t, o); },
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<CFloat4> &o) { return curve.EvalClamped4(t, o); });
	}

	// Sections lie in the order values, derivatives, integrals, flagged by bits 1, 2 and 4 of
	// m_SampleContent, and an absent section takes no room. The derivatives therefore start one
	// section in if values are present, else at the beginning.
	const float	*CParticleSamplerDescriptor_Curve_Default::DerivativeBlock() const
	{
		if (m_Samples == nullptr || (m_SampleContent & 2) == 0)
			return nullptr;
		return reinterpret_cast<const float*>(reinterpret_cast<const u8*>(m_Samples) + ((m_SampleContent & 1) != 0 ? m_SampleSectionSize : 0));
	}

	const float	*CParticleSamplerDescriptor_Curve_Default::IntegralBlock() const
	{
		if (m_Samples == nullptr || (m_SampleContent & 4) == 0)
			return nullptr;
		// Counts the sections stored ahead of the integrals: content 7 skips two, content 6 skips
		// one.
		const u32	skip = ((m_SampleContent & 1) != 0 ? 1 : 0) + ((m_SampleContent & 2) != 0 ? 1 : 0);
		return reinterpret_cast<const float*>(reinterpret_cast<const u8*>(m_Samples) + u64(skip) * m_SampleSectionSize);
	}

	// Bakes values, derivatives and integrals into one allocation, and the distribution curve into
	// a table of its own. The tables are copies, so a change to the curve, its keys or the quality
	// reaches the baked lookups only after another call. A failed allocation is not reported: that
	// table is not stored and the method still returns true.
	bool	CParticleSamplerDescriptor_Curve_Default::Rebuild()
	{
		// The old tables go first, so the early return below for a missing curve or exact quality
		// does not leave stale samples behind.
		_FreeTables();
		if (m_Curve == nullptr || m_Quality == CResourceDescriptor_Curve::Quality_Exact)
			return true;
		const u32	d = m_Curve->Dimension();
		// A geodesic curve alone brings no table; GeodesicCursor evaluates its curve exactly.
		const bool	wantTable = d == 1 && (m_DistributionCurve != nullptr || m_GeodesicCurve != nullptr) &&
								m_Quality > CResourceDescriptor_Curve::Quality_Exact && m_DistributionCurve != nullptr;
		const u32	n = BakedSampleCount(m_Quality);
		m_SampleCount = n;
		if (d >= 1 && d <= 4)
		{
			const u32	blockSize = BakedBlockSize(n, d);
			u8			*data = static_cast<u8*>(Mem::_RawAlloc(u64(blockSize) * 3, 64));
			if (data != nullptr)
			{
				// Zeroing matters because the evaluators' results are not checked below: entries
				// that an evaluator does not write stay 0.
				memset(data, 0, u64(blockSize) * 3);
				m_Samples = reinterpret_cast<float*>(data);
				m_SampleDimension = d;
				m_SampleSectionSize = blockSize;
				// Bits 1, 2 and 4 together: all three sections are present.
				m_SampleContent = 7;
				float	times[512];
				float	zeros[512];
				const CFloat2	tr = m_Curve->m_TimeRange;
				const float		lo = tr.x() < tr.y() ? tr.x() : tr.y();
				const float		hi = tr.x() < tr.y() ? tr.y() : tr.x();
				// n points include both ends, so there are n - 1 gaps: 128 samples over 0 to 1 are
				// 1/127 apart.
				EvenPoints(times, n, lo, hi, (hi - lo) / float(n - 1));
				memset(zeros, 0, sizeof(float) * n);
				const TMemoryView<const float>	t(times, n);
				// Lower bounds for the integral section. Each entry holds the integral from time 0
				// to its own time, so the integral between two times is the difference of two
				// entries, as Integrate uses it.
				const TMemoryView<const float>	z(zeros, n);
				for (u32 b = 0; b < 3; ++b)
				{
					// Section 0 takes values, 1 derivatives and 2 integrals, the order that
					// DerivativeBlock and IntegralBlock rely on.
					float	*blk = reinterpret_cast<float*>(data + u64(b) * blockSize);
					// The evaluators write packed results, e.g. 12 bytes apart for three
					// components; the loops after the switch spread them to 16 bytes in place.
					const u32	stride = 4 * d;
					switch (d)
					{
					case 1:
						if (b == 0) m_Curve->EvalClamped1(t, TStridedMemoryView<float>(blk, n, stride));
						else if (b == 1) m_Curve->Derive1(t, TStridedMemoryView<float>(blk, n, stride));
						else m_Curve->Integrate1(z, t, TMemoryView<float>(blk, n));
						break;
					case 2:
						if (b == 0) m_Curve->EvalClamped2(t, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(blk), n, stride));
						else if (b == 1) m_Curve->Derive2(t, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(blk), n, stride));
						else m_Curve->Integrate2(z, t, TMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(blk), n));
						break;
					case 3:
						if (b == 0) m_Curve->EvalClamped3(t, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(blk), n, stride));
						else if (b == 1) m_Curve->Derive3(t, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(blk), n, stride));
						else m_Curve->Integrate3(z, t, TMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(blk), n));
						break;
					default:
						if (b == 0) m_Curve->EvalClamped4(t, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(blk), n, stride));
						else if (b == 1) m_Curve->Derive4(t, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(blk), n, stride));
						else m_Curve->Integrate4(z, t, TMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(blk), n));
						break;
					}
					// Pad each entry so one read fetches both neighbours.
					if (d == 1)
						blk[n] = blk[n - 1];
					else if (d == 2)
					{
						// Runs from the last entry down because the wide entries overwrite the
						// packed ones in the same memory. With n = 128, entry 127 is read from
						// floats 254 and 255 and written to 508 to 511; going upwards, entry 1
						// would destroy the packed samples 2 and 3 before they were read. The last
						// entry is paired with itself.
						for (u32 i = n; i-- > 0; )
						{
							const float	x0 = blk[2 * i], y0 = blk[2 * i + 1];
							const float	x1 = i + 1 < n ? blk[2 * i + 2] : x0;
							const float	y1 = i + 1 < n ? blk[2 * i + 3] : y0;
							blk[4 * i] = x0; blk[4 * i + 1] = y0; blk[4 * i + 2] = x1; blk[4 * i + 3] = y1;
						}
					}
					else if (d == 3)
					{
						// Backwards for the same reason: entry 1 is written to floats 4 to 7, and
						// floats 6 and 7 still hold the start of packed entry 2 on an upward pass.
						for (u32 i = n; i-- > 0; )
						{
							const float	x = blk[3 * i], y = blk[3 * i + 1], zz = blk[3 * i + 2];
							blk[4 * i] = x; blk[4 * i + 1] = y; blk[4 * i + 2] = zz; blk[4 * i + 3] = 0.0f;
						}
					}
				}
			}
		}
		if (wantTable)
		{
			const u32	m = DistributionTableSize(m_Quality);
			// One over the number of gaps, m - 1, for each of the three sizes that
			// DistributionTableSize returns.
			const float	step = m == 32 ? 1.0f / 31.0f : (m == 512 ? 1.0f / 511.0f : 1.0f / 1023.0f);
			// The extra 64 bytes make room for the copy stored at index m.
			float		*table = static_cast<float*>(Mem::_RawAlloc(u64(m) * 4 + 64, 64));
			if (table != nullptr)
			{
				float	x[1024];
				EvenPoints(x, m, 0.0f, 1.0f, step);
				memset(table, 0, u64(m) * 4 + 64);
				m_DistributionCurve->EvalClamped1(TMemoryView<const float>(x, m), TStridedMemoryView<float>(table, m, 4));
				// Linear lookup reads the sample after the one it lands on, so the last value is
				// repeated for a cursor at the very end.
				table[m] = table[m - 1];
				m_DistributionSamples = table;
				m_DistributionSampleCount = m;
			}
		}
		return true;
	}

	// Tries the baked values first and goes to the curve's keys if there is no table or the table
	// lookup refuses the call, for instance because of the cursor's stride. A result type that
	// does not fit the curve's dimension returns false.
	bool	CParticleSamplerDescriptor_Curve_Default::Sample(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c) const
	{
		if (m_Curve == nullptr || r.m_Type != FloatVectorType(m_Curve->Dimension()) || c.Data() == nullptr || c.Count() == 0)
			return false;
		// A Step curve samples its keys exactly, baked or not: a table of
		// evenly spaced samples read at the nearest sample moves every step to
		// the midpoint of the samples around its key (up to half a sample
		// early or late, a step shorter than a sample lost), while the keys'
		// rule, which the build's inlining of the keys follows too, switches
		// just after each key time. Read from the table, the same effect would
		// sample other values wherever the build did not inline the call.
		const float	*block = m_Curve->IsContinuous() ? ValueBlock() : nullptr;
		if (block != nullptr)
		{
			if (SBakedArraySampler::SampleLinear(block, m_SampleCount, m_SampleDimension, r, c, m_Curve->m_TimeRange))
				return true;
			CountFallback();
		}
		return SampleCurveExact(*m_Curve, r, c);
	}

	// Uses the baked slopes where it can, otherwise the curve's own derivative. The baked path
	// reads the cursors again after writing the results, so the two buffers must not overlap.
	bool	CParticleSamplerDescriptor_Curve_Default::Derive(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c) const
	{
		if (m_Curve == nullptr || r.m_Type != FloatVectorType(m_Curve->Dimension()) || c.Data() == nullptr || c.Count() == 0)
			return false;
		const float	*block = DerivativeBlock();
		if (block != nullptr)
		{
			const CFloat2	tr = m_Curve->m_TimeRange;
			// Slopes are blended between samples for a continuous curve; for a stepped one the
			// nearest sample is taken as it is.
			const bool		ok = m_Curve->IsContinuous()
				? SBakedArraySampler::SampleLinear(block, m_SampleCount, m_SampleDimension, r, c, tr)
				: SBakedArraySampler::SamplePoint(block, m_SampleCount, m_SampleDimension, r, c, tr);
			if (ok)
			{
				const u32	size = EvaluationTypeSize(r.m_Type);
				// With a repeated cursor the lookup has filled every result, so all of them are
				// checked, or just the one shared slot if the result stride is 0.
				const u32	count = c.Stride() == 0 ? (r.m_Stride == 0 ? 1 : r.m_Count) : (c.Count() < r.m_Count ? c.Count() : r.m_Count);
				for (u32 i = 0; i < count; ++i)
				{
					// The lookup clamps to the end samples, whose slope may not be 0, while the
					// curve is held flat outside its range. Over 0 to 1, a cursor of 1.5 first
					// gets the slope at 1 and is then cleared; a cursor exactly at 0 or 1 keeps
					// its slope.
					const float	t = c[i];
					if (t < tr.x() || t > tr.y())
						memset(r.At(i), 0, size);
				}
				return true;
			}
			CountFallback();
		}
		const CCurveDescriptor	&curve = *m_Curve;
		return EvalByType(r, c,
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<float> &o) { return curve.Derive1(t, o); },
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<CFloat2> &o) { return curve.Derive2(t, o); },
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<CFloat3> &o) { return curve.Derive3(t, o); },
			[&](const TMemoryView<const float> &t, const TStridedMemoryView<CFloat4> &o) { return curve.Derive4(t, o); });
	}

	namespace
	{
		// F(x): the baked integral from time 0 to x clamped into the range,
		// extended by the first value before it and the last value after it.
		void	BakedPrimitive(const float *block, u32 n, u32 d, bool linear, const CFloat2 &tr, const CFloat4 &v0, const CFloat4 &v1, float x, float out[4])
		{
			// Cleared first, so that a refused lookup would leave just the extension terms added
			// below.
			out[0] = out[1] = out[2] = out[3] = 0.0f;
			const SParticleEvaluationBuffer	one(out, 1, 16, u32(BaseType_Float) + d - 1);
			const TStridedMemoryView<const float>	c(&x, 1, 4);
			if (linear)
				SBakedArraySampler::SampleLinear(block, n, d, one, c, tr);
			else
				SBakedArraySampler::SamplePoint(block, n, d, one, c, tr);
			// The lookup clamps x, so the part outside the range is added here as a rectangle.
			// Over 0 to 1 with a last value of 3, x = 1.5 adds 0.5 * 3 = 1.5. With a first value
			// of 2, x = -0.5 adds -0.5 * 2 = -1, negative so that differences between two times
			// come out right.
			const float	before = x - tr.x() < 0.0f ? x - tr.x() : 0.0f;
			const float	after = x - tr.y() > 0.0f ? x - tr.y() : 0.0f;
			for (u32 j = 0; j < d; ++j)
				out[j] += before * v0[j] + after * v1[j];
		}

		// Runs an exact integrator that wants packed bounds of equal count. Two repeated bounds
		// are integrated once and broadcast, two arrays go through together, and a mix expands the
		// repeated bound into a chunk-sized array.
		template<typename _Out, typename _Fn>
		bool	IntegrateExactTyped(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &a, const TStridedMemoryView<const float> &b, _Fn &&fn)
		{
			bool	ca = false, cb = false;
			const TMemoryView<const float>	ta = TimeView(a, ca);
			const TMemoryView<const float>	tb = TimeView(b, cb);
			// x and y are already cut to the chunk by the caller; first offsets the result alone,
			// while base moves through all three.
			auto	writeChunk = [&](TMemoryView<const float> x, TMemoryView<const float> y, u32 first, u32 count) -> bool
			{
				return WriteThroughPacked<_Out>(static_cast<u8*>(r.At(first)), r.m_Stride, count, [&](u32 base, u32 m, _Out *out)
				{
					return fn(TMemoryView<const float>(x.Data() + base, m), TMemoryView<const float>(y.Data() + base, m), TMemoryView<_Out>(out, m));
				});
			};
			if (ca == cb)
			{
				if (ca)
				{
					if (!writeChunk(ta, tb, 0, 1))
						return false;
					BroadcastFirst(r);
					return true;
				}
				// Arrays of different length are refused. So is an unsupported stride, for which
				// TimeView returns an empty view.
				if (ta.Count() != tb.Count() || ta.Count() == 0)
					return false;
				return writeChunk(ta, tb, 0, r.m_Count < ta.Count() ? r.m_Count : ta.Count());
			}
			const TMemoryView<const float>	arr = ca ? tb : ta;
			if (arr.Count() == 0 || (ca ? ta : tb).Count() == 0)
				return false;
			const float	constant = ca ? ta[0] : tb[0];
			// One filled chunk is enough for any count, as each pass pairs its first m entries
			// with the next m of the varying bound.
			float		repeat[kChunk];
			for (u32 k = 0; k < kChunk; ++k)
				repeat[k] = constant;
			const u32	count = r.m_Count < arr.Count() ? r.m_Count : arr.Count();
			for (u32 base = 0; base < count; base += kChunk)
			{
				const u32	m = count - base < kChunk ? count - base : kChunk;
				const TMemoryView<const float>	x(arr.Data() + base, m);
				const TMemoryView<const float>	rep(repeat, m);
				// The lower bound stays the first argument whichever side is repeated; swapping
				// them would flip the sign.
				if (!(ca ? writeChunk(rep, x, base, m) : writeChunk(x, rep, base, m)))
					return false;
			}
			return true;
		}
	}

	// Integrates the curve from a to b for each element, as F(b) - F(a) from the baked integrals
	// or exactly from the keys. Both bounds need the same count, and an empty result returns
	// false.
	bool	CParticleSamplerDescriptor_Curve_Default::Integrate(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &a, const TStridedMemoryView<const float> &b) const
	{
		if (m_Curve == nullptr || r.m_Type != FloatVectorType(m_Curve->Dimension()) || a.Data() == nullptr || a.Count() == 0 ||
			b.Data() == nullptr || b.Count() != a.Count() || r.Empty())
			return false;
		const float	*block = IntegralBlock();
		const bool	stridesOk = (a.Stride() == 0 || a.Stride() == 4) && (b.Stride() == 0 || b.Stride() == 4);
		if (block != nullptr && stridesOk && m_SampleCount >= 2 && m_SampleDimension >= 1 && m_SampleDimension <= 4)
		{
			const u32		d = m_SampleDimension;
			const bool		linear = m_Curve->IsContinuous();
			const CFloat2	tr = m_Curve->m_TimeRange;
			const CFloat4	v0 = m_Curve->FirstValue();
			const CFloat4	v1 = m_Curve->LastValue();
			const bool		bothConstant = a.Stride() == 0 && b.Stride() == 0;
			// One pass is enough when both bounds repeat or when all results share one slot;
			// otherwise the shorter count limits the loop.
			const u32		count = bothConstant ? 1 : (r.m_Stride == 0 ? 1 : (r.m_Count < a.Count() ? r.m_Count : a.Count()));
			float			fa[4], fb[4];
			// The primitive of a repeated bound is computed once, ahead of the loop, and reused
			// for each element.
			if (a.Stride() == 0)
				BakedPrimitive(block, m_SampleCount, d, linear, tr, v0, v1, a[0], fa);
			if (b.Stride() == 0)
				BakedPrimitive(block, m_SampleCount, d, linear, tr, v0, v1, b[0], fb);
			for (u32 i = 0; i < count; ++i)
			{
				if (a.Stride() != 0)
					BakedPrimitive(block, m_SampleCount, d, linear, tr, v0, v1, a[i], fa);
				if (b.Stride() != 0)
					BakedPrimitive(block, m_SampleCount, d, linear, tr, v0, v1, b[i], fb);
				// For a linear curve with constant value 2 over 0 to 1, a = 0.25 and b = 1.5 give
				// F(a) = 0.5 and F(b) = 2 + 0.5 * 2 = 3, so the result is 2.5. Swapped bounds give
				// -2.5.
				float	*out = reinterpret_cast<float*>(r.At(i));
				for (u32 j = 0; j < d; ++j)
					out[j] = fb[j] - fa[j];
			}
			if (bothConstant)
				BroadcastFirst(r);
			return true;
		}
		// Counted only if a table existed; a curve that was never baked comes here as its normal
		// route.
		if (block != nullptr)
			CountFallback();
		const CCurveDescriptor	&curve = *m_Curve;
		switch (r.m_Type)
		{
		case BaseType_Float:	return IntegrateExactTyped<float>(r, a, b, [&](TMemoryView<const float> x, TMemoryView<const float> y, TMemoryView<float> o) { return curve.Integrate1(x, y, o); });
		case BaseType_Float2:	return IntegrateExactTyped<CFloat2>(r, a, b, [&](TMemoryView<const float> x, TMemoryView<const float> y, TMemoryView<CFloat2> o) { return curve.Integrate2(x, y, o); });
		case BaseType_Float3:	return IntegrateExactTyped<CFloat3>(r, a, b, [&](TMemoryView<const float> x, TMemoryView<const float> y, TMemoryView<CFloat3> o) { return curve.Integrate3(x, y, o); });
		case BaseType_Float4:	return IntegrateExactTyped<CFloat4>(r, a, b, [&](TMemoryView<const float> x, TMemoryView<const float> y, TMemoryView<CFloat4> o) { return curve.Integrate4(x, y, o); });
		default:				return false;
		}
	}

	namespace
	{
		// Stands in for a missing or mismatched remapping curve by passing the cursor through. It
		// returns true in each case: a result that is not a single float is left untouched, and a
		// result already sharing the cursor's storage needs no copy.
		bool	IdentityCopy(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c)
		{
			if (r.m_Type == BaseType_Float && r.m_Data != c.Data())
				CopyFloatsStrided(r.View<float>(), c);
			return true;
		}
	}

	// Remaps cursors through the distribution curve: from its table if there is one, from the keys
	// if there is none or it refuses the cursor's stride. Without a usable curve the cursor comes
	// back unchanged.
	bool	CParticleSamplerDescriptor_Curve_Default::SampleCDF(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c) const
	{
		const CCurveDescriptor	*curve = m_DistributionCurve;
		if (curve == nullptr || r.m_Type != FloatVectorType(curve->Dimension()))
			return IdentityCopy(r, c);
		if (m_DistributionSamples != nullptr)
		{
			if (SBakedArraySampler::SampleLinear(m_DistributionSamples, m_DistributionSampleCount, 1, r, c, curve->m_TimeRange))
				return true;
			CountFallback();
		}
		return SampleCurveExact(*curve, r, c);
	}

	// Works like SampleCDF but has no table to consult, so its curve is evaluated from the keys on
	// each call.
	bool	CParticleSamplerDescriptor_Curve_Default::GeodesicCursor(const SParticleEvaluationBuffer &r, const TStridedMemoryView<const float> &c) const
	{
		const CCurveDescriptor	*curve = m_GeodesicCurve;
		if (curve == nullptr || r.m_Type != FloatVectorType(curve->Dimension()))
			return IdentityCopy(r, c);
		return SampleCurveExact(*curve, r, c);
	}

	// Writes the same length to each element, 0 if there is no one-dimensional geodesic curve. A
	// wrong type or an empty buffer is left alone and still returns true.
	bool	CParticleSamplerDescriptor_Curve_Default::GeodesicLength(const SParticleEvaluationBuffer &r) const
	{
		if (r.m_Type != BaseType_Float || r.Empty())
			return true;
		const float	length = m_GeodesicCurve != nullptr && m_GeodesicCurve->Dimension() == 1 ? m_GeodesicCurve->m_Length : 0.0f;
		// With a stride of 0 all elements share one slot, so a single write covers them.
		const u32	count = r.m_Stride == 0 ? 1 : r.m_Count;
		for (u32 i = 0; i < count; ++i)
			memcpy(r.At(i), &length, 4);
		return true;
	}
}
