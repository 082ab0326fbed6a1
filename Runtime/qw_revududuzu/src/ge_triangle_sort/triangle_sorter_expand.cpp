// Index expansion of sorted elements: each element of the window repeats the
// index pattern from its first vertex. The common pattern sizes write whole
// 16-byte blocks with streaming stores (SSE2, so every x86-64 runs them); the
// others, and outputs that are not aligned for them, take the element loop
// and leave a slow-path note.
#include "ge_triangle_sorter.h"
#include "triangle_sorter_internal.h"

#include "kr_perf_monitor.h"
#include "kr_profiler_scope.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		// Entry k owns the c slots from k x c on, so entries are independent of each other and a
		// block path can hand over at any entry. With the pattern 0 1 2, the value 8 gives 8 9 10.
		template<typename _Index>
		void	_ExpandScalar(const u32 *pattern, u32 c, const SSortEntry *entries, _Index *output, u32 n)
		{
			for (u32 k = 0; k < n; ++k)
			{
				const u32	v = entries[k].m_Value;
				// The product is taken in 64 bits, as k x c can pass 2^32 for a large window.
				_Index		*out = output + u64(k) * c;
				for (u32 j = 0; j < c; ++j)
					out[j] = _Index(v + pattern[j]);
			}
		}

		// One index per element: the value itself is the index and the pattern is not read, so its
		// one entry counts as 0.
		template<typename _Index>
		void	_ExpandValuesScalar(const SSortEntry *entries, _Index *output, u32 n)
		{
			for (u32 k = 0; k < n; ++k)
				output[k] = _Index(entries[k].m_Value);
		}

		// Streaming stores fault on an address that is not a multiple of 16, so the callers test
		// this before they take a block path.
		QW_FORCEINLINE bool	_Aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

		// (v0, v1, v2, v3) of four entries, and (k0, v0, k1, v1) of two.
		QW_FORCEINLINE __m128i	_Values4(const SSortEntry *e)
		{
			// An entry is a key followed by its value, so two entries load as k0 v0 k1 v1. The
			// float casts only relabel the bits for the shuffle, which keeps lanes 1 and 3 of both
			// loads.
			const __m128	a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e)));
			const __m128	b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 2)));
			return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
		}
		QW_FORCEINLINE __m128i	_Pair(const SSortEntry *e) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(e)); }

		QW_FORCEINLINE void	_Stream(void *out, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(out), v); }

		// The low 16 bits of eight 32-bit lanes, exactly (as the element loop keeps them).
		QW_FORCEINLINE __m128i	_Narrow(__m128i a, __m128i b)
		{
			// The pack saturates to signed 16 bits, so each lane is first sign-extended from its
			// low half to be in range. 40000 becomes -25536, which packs to the same bits 0x9C40;
			// without the shifts it would be clamped to 32767.
			return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
		}

		// Three-index elements: the 12 indices of four elements as three vectors.
		struct SPattern3
		{
			__m128i	m_P0, m_P1, m_P2;

			// The pattern repeated four times and cut every four lanes: p0 p1 p2 p0, p1 p2 p0 p1,
			// p2 p0 p1 p2.
			explicit SPattern3(const u32 *p)
			:	m_P0(_mm_setr_epi32(s32(p[0]), s32(p[1]), s32(p[2]), s32(p[0])))
			,	m_P1(_mm_setr_epi32(s32(p[1]), s32(p[2]), s32(p[0]), s32(p[1])))
			,	m_P2(_mm_setr_epi32(s32(p[2]), s32(p[0]), s32(p[1]), s32(p[2]))) {}

			QW_FORCEINLINE void	Four(const SSortEntry *e, __m128i &o0, __m128i &o1, __m128i &o2) const
			{
				const __m128i	v = _Values4(e);
				// _MM_SHUFFLE names the highest lane first, so this gives v0 v0 v0 v1: all of
				// element 0 and the first index of element 1. The next two give v1 v1 v2 v2 and v2
				// v3 v3 v3, matching the lanes of the pattern vectors.
				o0 = _mm_add_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)), m_P0);
				o1 = _mm_add_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)), m_P1);
				o2 = _mm_add_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)), m_P2);
			}
		};

		// Six-index elements: the 12 indices of two elements as three vectors.
		struct SPattern6
		{
			__m128i	m_P0, m_P1, m_P2;

			// The pattern twice, cut every four lanes; the middle vector holds the end of one
			// element and the start of the next.
			explicit SPattern6(const u32 *p)
			:	m_P0(_mm_setr_epi32(s32(p[0]), s32(p[1]), s32(p[2]), s32(p[3])))
			,	m_P1(_mm_setr_epi32(s32(p[4]), s32(p[5]), s32(p[0]), s32(p[1])))
			,	m_P2(_mm_setr_epi32(s32(p[2]), s32(p[3]), s32(p[4]), s32(p[5]))) {}

			QW_FORCEINLINE void	Two(const SSortEntry *e, __m128i &o0, __m128i &o1, __m128i &o2) const
			{
				// The values already sit in lanes 1 and 3 of the loaded pair, so they are spread
				// from there: v0 four times, then v0 v0 v1 v1, then v1 four times.
				const __m128i	pair = _Pair(e);
				o0 = _mm_add_epi32(_mm_shuffle_epi32(pair, _MM_SHUFFLE(1, 1, 1, 1)), m_P0);
				o1 = _mm_add_epi32(_mm_shuffle_epi32(pair, _MM_SHUFFLE(3, 3, 1, 1)), m_P1);
				o2 = _mm_add_epi32(_mm_shuffle_epi32(pair, _MM_SHUFFLE(3, 3, 3, 3)), m_P2);
			}
		};

		//------------------------------------------------------------------------
		// 32-bit paths; each returns the elements it wrote.

		u32	_Expand1_U32(const SSortEntry *e, u32 *out, u32 n)
		{
			u32	k = 0;
			// Stops before a group that would read past entry n. The return value is a multiple of
			// 4, and the caller writes the rest.
			for (; k + 4 <= n; k += 4)
				_Stream(out + k, _Values4(e + k));
			return k;
		}

		u32	_Expand3_U32(const u32 *pattern, const SSortEntry *e, u32 *out, u32 n)
		{
			const SPattern3	p(pattern);
			u32	k = 0;
			// Four elements make 12 indices, or 48 bytes: three whole blocks, so the output stays
			// aligned from one group to the next.
			for (; k + 4 <= n; k += 4)
			{
				__m128i	o0, o1, o2;
				p.Four(e + k, o0, o1, o2);
				u32	*dst = out + u64(k) * 3;
				_Stream(dst, o0);
				_Stream(dst + 4, o1);
				_Stream(dst + 8, o2);
			}
			return k;
		}

		u32	_Expand6_U32(const u32 *pattern, const SSortEntry *e, u32 *out, u32 n)
		{
			const SPattern6	p(pattern);
			u32	k = 0;
			// Two elements already fill 48 bytes, so at most one element is left over for the
			// caller.
			for (; k + 2 <= n; k += 2)
			{
				__m128i	o0, o1, o2;
				p.Two(e + k, o0, o1, o2);
				u32	*dst = out + u64(k) * 6;
				_Stream(dst, o0);
				_Stream(dst + 4, o1);
				_Stream(dst + 8, o2);
			}
			return k;
		}

		// Output 16-byte aligned: three blocks per element.
		void	_Expand12_U32_Aligned(const u32 *pattern, const SSortEntry *e, u32 *out, u32 n)
		{
			const __m128i	p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
			const __m128i	p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 4));
			const __m128i	p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 8));
			// One element is 48 bytes, so each starts on a boundary again and no tail remains for
			// the element loop.
			for (u32 k = 0; k < n; ++k)
			{
				const __m128i	v = _mm_set1_epi32(s32(e[k].m_Value));
				u32	*dst = out + u64(k) * 12;
				_Stream(dst, _mm_add_epi32(v, p0));
				_Stream(dst + 4, _mm_add_epi32(v, p1));
				_Stream(dst + 8, _mm_add_epi32(v, p2));
			}
		}

		// Output 8 bytes off a 16-byte boundary: two indices alone, then blocks that
		// straddle elements, then a last 8-byte store.
		void	_Expand12_U32_Half(const u32 *p, const SSortEntry *e, u32 *out, u32 n)
		{
			// Blocks a and b lie inside one element. Block c holds its last two indices and the
			// first two of the element after it, and so needs two different values added.
			const __m128i	a = _mm_setr_epi32(s32(p[2]), s32(p[3]), s32(p[4]), s32(p[5]));
			const __m128i	b = _mm_setr_epi32(s32(p[6]), s32(p[7]), s32(p[8]), s32(p[9]));
			const __m128i	c = _mm_setr_epi32(s32(p[10]), s32(p[11]), s32(p[0]), s32(p[1]));
			// Entry 0 is read before the loop, so n must be at least 1.
			out[0] = e[0].m_Value + p[0];
			out[1] = e[0].m_Value + p[1];
			for (u32 k = 0; k < n; ++k)
			{
				const u32	v = e[k].m_Value;
				const __m128i	vv = _mm_set1_epi32(s32(v));
				// Two indices are 8 bytes, which moves dst from the half offset onto a 16-byte
				// boundary; the 48 bytes per element then keep it there.
				u32	*dst = out + u64(k) * 12 + 2;
				_Stream(dst, _mm_add_epi32(vv, a));
				_Stream(dst + 4, _mm_add_epi32(vv, b));
				// The last element has no successor, so only the low half of its c block is
				// stored; a full store would run 8 bytes past the output. For n = 1 that is 2 + 4
				// + 4 + 2 = 12 indices.
				if (k + 1 < n)
				{
					const u32	next = e[k + 1].m_Value;
					_Stream(dst + 8, _mm_add_epi32(_mm_setr_epi32(s32(v), s32(v), s32(next), s32(next)), c));
				}
				else
					_mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8), _mm_add_epi32(vv, c));
			}
		}

		//------------------------------------------------------------------------
		// 16-bit paths.

		u32	_Expand1_U16(const SSortEntry *e, u16 *out, u32 n)
		{
			u32	k = 0;
			// A 16-byte block holds eight 16-bit indices, so it takes eight entries where the
			// 32-bit path takes four.
			for (; k + 8 <= n; k += 8)
				_Stream(out + k, _Narrow(_Values4(e + k), _Values4(e + k + 4)));
			return k;
		}

		u32	_Expand3_U16(const u32 *pattern, const SSortEntry *e, u16 *out, u32 n)
		{
			const SPattern3	p(pattern);
			u32	k = 0;
			// Eight elements give 24 indices of 2 bytes, again 48 bytes. _Narrow puts its first
			// argument in the low half, so pairing a0 a1, a2 b0, b1 b2 keeps the output in element
			// order.
			for (; k + 8 <= n; k += 8)
			{
				__m128i	a0, a1, a2, b0, b1, b2;
				p.Four(e + k, a0, a1, a2);
				p.Four(e + k + 4, b0, b1, b2);
				u16	*dst = out + u64(k) * 3;
				_Stream(dst, _Narrow(a0, a1));
				_Stream(dst + 8, _Narrow(a2, b0));
				_Stream(dst + 16, _Narrow(b1, b2));
			}
			return k;
		}

		u32	_Expand6_U16(const u32 *pattern, const SSortEntry *e, u16 *out, u32 n)
		{
			const SPattern6	p(pattern);
			u32	k = 0;
			// Four elements of six 16-bit indices are 48 bytes; up to three elements are left to
			// the caller.
			for (; k + 4 <= n; k += 4)
			{
				__m128i	a0, a1, a2, b0, b1, b2;
				p.Two(e + k, a0, a1, a2);
				p.Two(e + k + 2, b0, b1, b2);
				u16	*dst = out + u64(k) * 6;
				_Stream(dst, _Narrow(a0, a1));
				_Stream(dst + 8, _Narrow(a2, b0));
				_Stream(dst + 16, _Narrow(b1, b2));
			}
			return k;
		}
	}

	//----------------------------------------------------------------------------

	template<>
	void	ExpandIndices<u32>(TMemoryView<const u32> pattern, const SSortEntry *entries, u32 *output, u32 n)
	{
		QW_PROFILE_SCOPE("ExpandIndices<u32>");
		const u32	c = pattern.Count();
		const u32	*p = pattern.Data();
		// An n of 0 is not caught here: the loops below then run zero times, and the half-offset
		// path of case 12 has its own test.
		if (c == 0)
			return;
		u32	done = 0;
		switch (c)
		{
		case 1:
			if (_Aligned16(output))
			{
				done = _Expand1_U32(entries, output, n);
				_ExpandValuesScalar(entries + done, output + done, n - done);
				// Streaming stores are weakly ordered. The fence orders them before later stores,
				// so a thread told afterwards that the indices are ready cannot see stale ones.
				_mm_sfence();
				return;
			}
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Index stream expansion (U32): sub-optimal path [1]: Unaligned dst memory");
			_ExpandValuesScalar(entries, output, n);
			return;
		case 3:
			if (_Aligned16(output))
			{
				done = _Expand3_U32(p, entries, output, n);
				// Finishes the elements that did not fill a group. For n = 10 the block path did
				// 8, and the last 2 start at output + 24.
				_ExpandScalar(p, c, entries + done, output + u64(done) * c, n - done);
				_mm_sfence();
				return;
			}
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Index stream expansion (U32): sub-optimal path [3]: Unaligned dst memory");
			break;
		case 6:
			if (_Aligned16(output))
			{
				done = _Expand6_U32(p, entries, output, n);
				_ExpandScalar(p, c, entries + done, output + u64(done) * c, n - done);
				_mm_sfence();
				return;
			}
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Index stream expansion (U32): sub-optimal path [6]: Unaligned dst memory");
			break;
		case 12:
			if (_Aligned16(output))
			{
				_Expand12_U32_Aligned(p, entries, output, n);
				_mm_sfence();
				return;
			}
			// The test for 16 has failed, so a multiple of 8 means exactly 8 bytes past a
			// boundary, which is what the half path needs. Offsets of 4 or 12 bytes cannot be
			// brought onto a boundary by it and take the element loop.
			if ((reinterpret_cast<uintptr_t>(output) & 7) == 0)
			{
				if (n != 0)
				{
					_Expand12_U32_Half(p, entries, output, n);
					_mm_sfence();
				}
				return;
			}
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Index stream expansion (U32): sub-optimal path [12]: Unaligned dst memory");
			break;
		default:
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Render sort: Index stream expansion (U32): sub-optimal path [%d]", int(c));
			break;
		}
		// Reached by the cases that break: an output unfit for the block path, or a pattern size
		// without one.
		_ExpandScalar(p, c, entries, output, n);
	}

	template<>
	void	ExpandIndices<u16>(TMemoryView<const u32> pattern, const SSortEntry *entries, u16 *output, u32 n)
	{
		QW_PROFILE_SCOPE("ExpandIndices<u16>");
		const u32	c = pattern.Count();
		const u32	*p = pattern.Data();
		// The product is taken in 64 bits because a 32-bit one can wrap to 0: n = 2^30 with c = 4
		// would look empty.
		if (u64(n) * c == 0)
			return;
		u32	done = 0;
		switch (c)
		{
		case 1:
			if (_Aligned16(output))
			{
				done = _Expand1_U16(entries, output, n);
				_ExpandValuesScalar(entries + done, output + done, n - done);
				_mm_sfence();
				return;
			}
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Index stream expansion (U16): sub-optimal path [1]: Unaligned dst memory");
			_ExpandValuesScalar(entries, output, n);
			return;
		case 3:
			if (_Aligned16(output))
			{
				done = _Expand3_U16(p, entries, output, n);
				_ExpandScalar(p, c, entries + done, output + u64(done) * c, n - done);
				_mm_sfence();
				return;
			}
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Index stream expansion (U16): sub-optimal path [3]: Unaligned dst memory");
			break;
		case 6:
			if (_Aligned16(output))
			{
				done = _Expand6_U16(p, entries, output, n);
				_ExpandScalar(p, c, entries + done, output + u64(done) * c, n - done);
				_mm_sfence();
				return;
			}
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Index stream expansion (U16): sub-optimal path [6]: Unaligned dst memory");
			break;
		case 12:
			TriangleSortInternal::CountSlowPath();		// no 16-bit block path for twelve
			break;
		default:
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPathFormat({ Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY }, "Render sort: Index stream expansion (U16): sub-optimal path [%d]", int(c));
			break;
		}
		_ExpandScalar(p, c, entries, output, n);
	}

	//----------------------------------------------------------------------------
	// Tube ribbons.

	namespace
	{
		// The quad number is kept in the low four bits of a sort key, so 16 is the most that fits.
		constexpr u32	kMaxTubeQuads = 16;

		// Orders the quads inside each element: every quad gets a key from its centre and the view
		// position, the keys are sorted in ascending order, and the six-index rows of the pattern
		// are written in that order. The order of the elements themselves is that of the entries.
		template<typename _Index>
		void	_ExpandTubes(TMemoryView<const u32> pattern, TMemoryView<const CFloat4> centers, const CFloat3 &view, const SSortEntry *entries, _Index *output, u32 n, u32 verticesPerElement)
		{
			const u32	c = pattern.Count();
			const u32	*p = pattern.Data();
			if (u64(n) * c == 0)
				return;
			TriangleSortInternal::CountSlowPath();
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: Very slow tube quad sorter");
			// Whole quads only: c = 14 gives two quads, and the two slots after them are not
			// written.
			const u32	quads = c / 6 < kMaxTubeQuads ? c / 6 : kMaxTubeQuads;
			u32			keys[kMaxTubeQuads];
			for (u32 k = 0; k < n; ++k)
			{
				_Index	*out = output + u64(k) * c;
				// Less than one quad, or no vertex count to divide by below: the element's slots
				// are left unwritten.
				if (c <= 5 || verticesPerElement == 0)
					continue;
				const u32	v = sizeof(_Index) == 2 ? (entries[k].m_Value & 0xFFFFu) : entries[k].m_Value;
				// The value is the element's first vertex, so the division gives the element's
				// number. Centres are laid out 16 to an element however many quads are used: value
				// 96 with 32 vertices is element 3, whose centres start at 48.
				const u64	first = u64(v / verticesPerElement) * 16;
				if (first + quads > centers.Count())
					continue;		// no centres for this element: its slots stay as they were
				for (u32 i = 0; i < quads; ++i)
				{
					const CFloat4	&q = centers[u32(first) + i];
					// The low four bits of the key give way to the quad number. Keys that differ
					// only in those bits thus tie and fall back to pattern order, and no two keys
					// of an element are equal.
					keys[i] = (SortKeys::FromPosition(CFloat3(q.x(), q.y(), q.z()), view) & ~15u) | i;
				}
				// Twelve indices are the first size with two quads; a single quad needs no
				// sorting.
				if (c > 11)
				{
					// Insertion sort, as there are at most 16 keys.
					for (u32 i = 1; i < quads; ++i)
					{
						const u32	key = keys[i];
						u32			j = i;
						for (; j > 0 && keys[j - 1] > key; --j)
							keys[j] = keys[j - 1];
						keys[j] = key;
					}
				}
				for (u32 i = 0; i < quads; ++i)
				{
					// The low four bits give back which quad holds rank i, and so its row in the
					// pattern.
					const u32	*row = p + (keys[i] & 15u) * 6;
					for (u32 t = 0; t < 6; ++t)
						out[i * 6 + t] = _Index(row[t] + v);
				}
			}
		}
	}

	template<>
	void	ExpandAndSortIndices<u32>(TMemoryView<const u32> pattern, TMemoryView<const CFloat4> centers, const CFloat3 &view, const SSortEntry *entries, u32 *output, u32 n, u32 verticesPerElement)
	{
		QW_PROFILE_SCOPE("ExpandAndSortIndices<u32>");
		_ExpandTubes(pattern, centers, view, entries, output, n, verticesPerElement);
	}

	template<>
	void	ExpandAndSortIndices<u16>(TMemoryView<const u32> pattern, TMemoryView<const CFloat4> centers, const CFloat3 &view, const SSortEntry *entries, u16 *output, u32 n, u32 verticesPerElement)
	{
		QW_PROFILE_SCOPE("ExpandAndSortIndices<u16>");
		_ExpandTubes(pattern, centers, view, entries, output, n, verticesPerElement);
	}

	//----------------------------------------------------------------------------

	void	ExpandSortToTriangles(SSortEntry *entries, u32 p, u32 r, u32 firstTriangle)
	{
		if (r == 0)
			return;
		// Grows p element entries into p x r triangle entries in place, so the array must have
		// room for them. Copy j of every element goes to the block at j x p: for p = 2, r = 3 and
		// firstTriangle = 10, the values are 10 13, 11 14, 12 15.
		for (u32 q = 0; q < p; ++q)
		{
			// Copies land at index p or later, so the element keys still to be read are not
			// overwritten.
			const u32	key = entries[q].m_Key;
			const u32	triangle = firstTriangle + q * r;
			entries[q].m_Value = triangle;
			for (u32 j = 1; j < r; ++j)
				entries[u64(j) * p + q] = SSortEntry{ key, triangle + j };
		}
	}
}
