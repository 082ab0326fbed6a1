// The base fills of the quad billboarders: the index pattern and the index
// buffers, the default texture coordinates in float and packed forms, and the
// per-vertex copy of a 32-bit value; the family downcasts and the release.
#include "rh_billboarders.h"
#include "rh_billboarders_internal.h"

#include <cstring>

#include "kr_mem.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	using namespace Billboarders;
	using SIMD::Int4;
	using SIMD::Float4;

	// Class-level deallocation, which C++ calls after the destructor has run, so this function
	// only gives the memory back. A delete through a billboarder pointer comes here instead of the
	// global operator delete.
	void	CBillboarder::operator delete(void *ptr)
	{
		Mem::_RawFree(ptr, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	// The downcasts rest on the m_Family tag alone, with no RTTI. A mismatch gives null, but a tag
	// that disagrees with the object's real class would make the static_cast undefined, so tag and
	// class must stay in step.
	CBillboarderPoint		*CBillboarder::AsPoint() { return m_Family == BillboarderFamily_Point ? static_cast<CBillboarderPoint*>(this) : nullptr; }
	const CBillboarderPoint	*CBillboarder::AsPoint() const { return m_Family == BillboarderFamily_Point ? static_cast<const CBillboarderPoint*>(this) : nullptr; }
	CBillboarderAxial		*CBillboarder::AsAxial() { return m_Family == BillboarderFamily_Axial ? static_cast<CBillboarderAxial*>(this) : nullptr; }
	const CBillboarderAxial	*CBillboarder::AsAxial() const { return m_Family == BillboarderFamily_Axial ? static_cast<const CBillboarderAxial*>(this) : nullptr; }
	CBillboarderPlane		*CBillboarder::AsPlane() { return m_Family == BillboarderFamily_Plane ? static_cast<CBillboarderPlane*>(this) : nullptr; }
	const CBillboarderPlane	*CBillboarder::AsPlane() const { return m_Family == BillboarderFamily_Plane ? static_cast<const CBillboarderPlane*>(this) : nullptr; }

	//----------------------------------------------------------------------------
	// Indices

	void	CBillboarder::FillIndexPattern(const TMemoryView<u32> &out) const
	{
		// Two triangles, 0 1 2 and 2 3 0, which share the 0-2 diagonal of the quad.
		static const u32	kPattern[6] = { 0, 1, 2, 2, 3, 0 };
		u32	*dst = out.Data();
		// The 16-byte and 8-byte stores below write exactly six u32, so they need the full count;
		// shorter views go through the scalar loop.
		if (out.Count() >= 6)
		{
			_mm_storeu_si128(reinterpret_cast<Int4*>(dst), _mm_setr_epi32(0, 1, 2, 2));
			// Stores just the low 8 bytes, indices 3 and 0. The two zero lanes are padding and
			// don't reach memory.
			_mm_storel_epi64(reinterpret_cast<Int4*>(dst + 4), _mm_setr_epi32(3, 0, 0, 0));
			return;
		}
		// A view too short for the pattern gets what fits.
		for (u32 i = 0; i < out.Count(); ++i)
			dst[i] = kPattern[i];
	}

	// Writes six indices per particle, each quad using four consecutive vertices from firstVertex
	// on. The caller must provide room for 6 * particleCount values, as no capacity is passed in.
	void	CBillboarder::FillIndices32(u32 *out, u32 particleCount, u32 firstVertex) const
	{
		if (particleCount == 0)
			return;
		// The streaming stores of the wide route fault on an address that isn't 16-byte aligned,
		// so such outputs are written index by index.
		if (!IsAligned16(out))
		{
			for (u32 k = 0; k < particleCount; ++k, out += 6)
			{
				// First vertex of quad k. With firstVertex 100 and k 2, b is 108 and the quad
				// becomes 108 109 110, 110 111 108.
				const u32	b = firstVertex + 4 * k;
				out[0] = b;
				out[1] = b + 1;
				out[2] = b + 2;
				out[3] = b + 2;
				out[4] = b + 3;
				out[5] = b;
			}
			return;
		}
		// Two quads per 48 bytes: (b, b+1, b+2, b+2), (b+3, b, b+4, b+5), (b+6, b+6, b+7, b+4).
		const Int4	base = _mm_set1_epi32(s32(firstVertex));
		Int4		groups[3] = { _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 2), base), _mm_add_epi32(_mm_setr_epi32(3, 0, 4, 5), base), _mm_add_epi32(_mm_setr_epi32(6, 6, 7, 4), base) };
		// A step covers two quads, hence eight vertices, so 8 is the amount added to every lane
		// between steps. The odd quad below reads groups again and depends on them having moved
		// past the last pair.
		out = WriteIndexSteps<false>(out, particleCount / 2, true, groups, _mm_set1_epi32(8));
		if ((particleCount & 1) != 0)
		{
			// Each step writes 48 bytes, so out is still 16-byte aligned here and can be streamed
			// to. The first four indices come from groups[0]; the last two, b+3 and b, are the
			// lowest lanes of groups[1] and groups[0].
			_mm_stream_si128(reinterpret_cast<Int4*>(out), groups[0]);
			out[4] = u32(_mm_cvtsi128_si32(groups[1]));
			out[5] = u32(_mm_cvtsi128_si32(groups[0]));
		}
		// Non-temporal stores are weakly ordered. The fence makes them visible before any store
		// that follows, such as one that hands the buffer on.
		_mm_sfence();
	}

	// The 16-bit counterpart of FillIndices32, with twice as many quads per register. Here
	// unaligned outputs take the SIMD steps too, and the flag passed to the step writer tells it
	// which case it has.
	void	CBillboarder::FillIndices16(u16 *out, u32 particleCount, u16 firstVertex) const
	{
		if (particleCount == 0)
			return;
		// Four quads per 48 bytes, in 16-bit lanes that wrap as the tail does.
		const Int4	base = _mm_set1_epi16(s16(firstVertex));
		// Read across the three registers, the lanes are the six-index pattern for vertices 0-3,
		// 4-7, 8-11 and 12-15 in turn. The second quad, 4 5 6 6 7 4, straddles the first two
		// registers.
		Int4		groups[3] = { _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 2, 3, 0, 4, 5), base), _mm_add_epi16(_mm_setr_epi16(6, 6, 7, 4, 8, 9, 10, 10), base),
								  _mm_add_epi16(_mm_setr_epi16(11, 8, 12, 13, 14, 14, 15, 12), base) };
		// Taken before out moves, because the same answer decides the store kind in the steps and
		// whether a fence is due afterwards.
		const bool	aligned = IsAligned16(out);
		// Four quads use sixteen vertices, so each step adds 16 to every lane.
		out = WriteIndexSteps<true>(out, particleCount / 4, aligned, groups, _mm_set1_epi16(16));
		if (aligned)
			_mm_sfence();
		// Picks up the zero to three quads the steps left. For 10 particles the steps cover 8 and
		// k starts at 8.
		for (u32 k = particleCount / 4 * 4; k < particleCount; ++k, out += 6)
		{
			// The sum is computed wider and cut to 16 bits: firstVertex 65530 with k 2 gives
			// 65538, stored as 2. The casts below wrap the corners the same way.
			const u16	v = u16(firstVertex + 4 * k);
			const u16	pattern[6] = { v, u16(v + 1), u16(v + 2), u16(v + 2), u16(v + 3), v };
			memcpy(out, pattern, sizeof(pattern));
		}
	}

	//----------------------------------------------------------------------------
	// Default texture coordinates

	void	CBillboarder::FillTexcoords(const TStridedMemoryView<CFloat2> &out, bool flipU, bool flipV) const
	{
		// Whole quads only: 10 vertices make 2 quads, and the last 2 vertices are left untouched.
		const u32			quads = out.Count() / 4;
		const SQuadTexcoords	&table = kQuadTexcoords[FlipIndex(flipU, flipV)];
		u8					*dst = reinterpret_cast<u8*>(out.Data());
		if (quads == 0)
			return;
		// With tightly packed coordinates a quad is 32 contiguous bytes, written as two registers:
		// vertices 0 and 1, then 2 and 3.
		if (out.Stride() == sizeof(CFloat2))
		{
			const Float4	lo = _mm_load_ps(table.m_UV);
			const Float4	hi = _mm_load_ps(table.m_UV + 4);
			float			*p = reinterpret_cast<float*>(dst);
			if (IsAligned16(p))
			{
				u32	q = 0;
				// Each pass streams four quads, 128 bytes, so that whole cache lines can be filled
				// in one go.
				for (; q + 4 <= quads; q += 4, p += 32)
				{
					for (u32 k = 0; k < 4; ++k)
					{
						_mm_stream_ps(p + 8 * k, lo);
						_mm_stream_ps(p + 8 * k + 4, hi);
					}
				}
				for (; q < quads; ++q, p += 8)
				{
					_mm_stream_ps(p, lo);
					_mm_stream_ps(p + 4, hi);
				}
				// Orders the streamed coordinates before later stores; the unaligned route below
				// uses ordinary stores and needs no fence.
				_mm_sfence();
				return;
			}
			for (u32 q = 0; q < quads; ++q, p += 8)
			{
				_mm_storeu_ps(p, lo);
				_mm_storeu_ps(p + 4, hi);
			}
			return;
		}
		// Interleaved vertices: only the 8 bytes of each coordinate are written, leaving the other
		// data in the stride alone. Offsets are widened to 64 bits so that a large buffer can't
		// overflow them.
		const u32	stride = out.Stride();
		for (u32 q = 0; q < quads; ++q, dst += 4 * u64(stride))
		{
			for (u32 v = 0; v < 4; ++v)
				memcpy(dst + v * u64(stride), table.m_UV + 2 * v, 8);
		}
	}

	namespace
	{
		// Shared by both packed formats. It copies each corner as an opaque 32-bit value, so the
		// format depends entirely on the table passed in.
		void	FillPackedTexcoords(const TStridedMemoryView<u32> &out, const SQuadPacked &table)
		{
			const u32	quads = out.Count() / 4;
			u8			*dst = reinterpret_cast<u8*>(out.Data());
			if (quads == 0)
				return;
			if (out.Stride() == sizeof(u32))
			{
				// The packed pattern is written in 16-byte stores whatever the
				// alignment: 64 bytes a step, then single quads.
				const Int4	pattern = _mm_load_si128(reinterpret_cast<const Int4*>(table.m_Corners));
				Int4		*p = reinterpret_cast<Int4*>(dst);
				// One Int4 holds one packed quad, so pointer differences count quads. With 7 quads
				// the first loop runs once and the second writes the remaining 3.
				Int4		*end = p + quads;
				for (; end - p >= 4; p += 4)
				{
					_mm_storeu_si128(p, pattern);
					_mm_storeu_si128(p + 1, pattern);
					_mm_storeu_si128(p + 2, pattern);
					_mm_storeu_si128(p + 3, pattern);
				}
				for (; p < end; ++p)
					_mm_storeu_si128(p, pattern);
				return;
			}
			// Writes 4 bytes per vertex at the given stride and skips whatever lies between them.
			const u32	stride = out.Stride();
			for (u32 q = 0; q < quads; ++q, dst += 4 * u64(stride))
			{
				for (u32 v = 0; v < 4; ++v)
					memcpy(dst + v * u64(stride), &table.m_Corners[v], 4);
			}
		}
	}

	void	CBillboarder::FillTexcoordsUnorm16(const TStridedMemoryView<u32> &out, bool flipU, bool flipV) const
	{
		// The flip pair selects a table whose corners are already reordered, so nothing is flipped
		// while filling.
		FillPackedTexcoords(out, kQuadUnorm16[FlipIndex(flipU, flipV)]);
	}

	void	CBillboarder::FillTexcoordsSnorm16(const TStridedMemoryView<u32> &out, bool flipU, bool flipV) const
	{
		FillPackedTexcoords(out, kQuadSnorm16[FlipIndex(flipU, flipV)]);
	}

	//----------------------------------------------------------------------------
	// Per-vertex values

	namespace
	{
		// Returns the position after the last copy, which lets the caller chain particles without
		// computing offsets.
		QW_FORCEINLINE u32	*WriteCopies(u32 *dst, u32 value, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
				dst[i] = value;
			return dst + count;
		}
	}

	// Repeats each particle's value once per vertex. Output is compact: with a shrunk output,
	// disabled particles take no room and later ones move up.
	void	CBillboarder::FillPerVertexValues32(const TMemoryView<u32> &out, const TMemoryView<const u32> &src, const TStridedMemoryView<const u8> &enabled) const
	{
		const u32	vpp = m_VerticesPerParticle;
		// Counted in whole particles. The zero test avoids a division by zero and yields a
		// capacity of 0, so nothing is written.
		const u32	capacity = vpp != 0 ? out.Count() / vpp : 0;
		const u32	sourceCount = src.Count();
		const u32	*values = src.Data();
		u32			*dst = out.Data();
		u32			written = 0;
		u32			i = 0;
		if (!IsShrunk(out.Count(), sourceCount, vpp, enabled))
		{
			// Four particles a step: 16 source bytes into 4 or 6 copies each.
			if (vpp == 4)
			{
				// Both bounds ask for four full particles, so neither the 16-byte load nor the
				// 64-byte store runs past its view.
				for (; i + 4 <= sourceCount && written + 4 <= capacity; i += 4, written += 4, dst += 16)
				{
					const Int4	v = _mm_loadu_si128(reinterpret_cast<const Int4*>(values + i));
					Int4		*p = reinterpret_cast<Int4*>(dst);
					// The immediates 0x00, 0x55, 0xAA and 0xFF each repeat one lane, 0 to 3, so
					// every register is one particle's four vertices.
					_mm_storeu_si128(p, _mm_shuffle_epi32(v, 0x00));
					_mm_storeu_si128(p + 1, _mm_shuffle_epi32(v, 0x55));
					_mm_storeu_si128(p + 2, _mm_shuffle_epi32(v, 0xAA));
					_mm_storeu_si128(p + 3, _mm_shuffle_epi32(v, 0xFF));
				}
			}
			else if (vpp == 6)
			{
				for (; i + 4 <= sourceCount && written + 4 <= capacity; i += 4, written += 4, dst += 24)
				{
					const Int4	v = _mm_loadu_si128(reinterpret_cast<const Int4*>(values + i));
					Int4		*p = reinterpret_cast<Int4*>(dst);
					// For values a b c d the six registers are aaaa, aabb, bbbb, cccc, ccdd, dddd,
					// which is six copies of each in order.
					_mm_storeu_si128(p, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
					_mm_storeu_si128(p + 1, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 0, 0)));
					_mm_storeu_si128(p + 2, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
					_mm_storeu_si128(p + 3, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
					_mm_storeu_si128(p + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 2, 2)));
					_mm_storeu_si128(p + 5, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
				}
			}
		}
		// One particle at a time: the shrunk output, and what the steps left.
		const SEnabledCursor	isEnabled(enabled);
		// Continues from the i, written and dst the steps reached. Only an enabled particle uses
		// up capacity, while i moves on for every source.
		for (; i < sourceCount && written < capacity; ++i)
		{
			if (!isEnabled[i])
				continue;
			dst = WriteCopies(dst, values[i], vpp);
			++written;
		}
	}

	void	CBillboarder::FillAdditionalField(const SStridedMemoryViewRawStorage &dst, const SStridedMemoryViewRawStorage &src, u32 elementSize,
											  const TStridedMemoryView<const u8> &enabled) const
	{
		// Passes this billboarder's own vertex count to the shared worker, which takes it as an
		// argument.
		FillAdditionalType(dst, src, elementSize, enabled, m_VerticesPerParticle);
	}
}
