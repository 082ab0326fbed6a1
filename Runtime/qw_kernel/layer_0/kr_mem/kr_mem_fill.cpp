// Fill and copy routines. All fills of elements whose size divides 48 share
// one vector loop: write bytes until the destination is 16-byte aligned, then
// 48-byte steps (three aligned stores of the pattern, rotated to the phase
// the head left it at), then the tail. The output is byte-identical to a
// plain loop; short or misaligned fills take the plain loop, which is cheaper
// below the thresholds.
#include "kr_mem.h"

#include <emmintrin.h>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The mask test works only when sizeof(T) is a power of two, which holds for the u16, u32,
		// s32 and u64 it is used with here.
		template<typename T>
		QW_FORCEINLINE bool	IsAligned(const void *p) { return (reinterpret_cast<ureg>(p) & (sizeof(T) - 1)) == 0; }
		QW_FORCEINLINE bool	IsAligned16(const void *p) { return (reinterpret_cast<ureg>(p) & 15) == 0; }

		// kElementSize divides 48 (2, 3, 4, 6, 8, 12, 16). A template, so the
		// pattern build and the phase arithmetic fold to constants.
		template<u32 kElementSize>
		void	FillPeriodic(u8 *dst, const u8 *element, u64 totalBytes)
		{
			constexpr u32	elementSize = kElementSize;
			// The extra element of room lets the last copy run past byte 64. With 3-byte elements
			// the copy at offset 63 ends at 66, inside the 67 bytes available.
			u8		pattern[64 + kElementSize];
			for (u32 o = 0; o < 64; o += kElementSize)
				std::memcpy(pattern + o, element, kElementSize);

			// The outer mask turns a distance of 16 into 0 for an aligned destination. An address
			// ending in 8 gives a head of 8, one ending in 0 gives none.
			u64		head = (16 - (reinterpret_cast<ureg>(dst) & 15)) & 15;
			// A fill shorter than the distance to the boundary ends inside the head loop, so
			// nothing is written past totalBytes.
			if (head > totalBytes)
				head = totalBytes;
			u64		i = 0;
			for (; i < head; ++i)
				dst[i] = pattern[i];

			// The phase is the byte of the element that comes next after the head. With 6-byte
			// elements and a head of 8, one element and two bytes are written, so the vectors
			// start at pattern byte 2. The phase is at most 15, so the last load ends at pattern
			// byte 63 or earlier.
			const u32	phase = u32(head % elementSize);
			const __m128i	v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + phase));
			const __m128i	v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + phase + 16));
			const __m128i	v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + phase + 32));
			// The same three vectors serve each step because 48 bytes hold a whole number of
			// elements. The aligned stores rely on the head loop having reached a 16-byte
			// boundary; a head cut short by totalBytes leaves no room for a step.
			for (; i + 48 <= totalBytes; i += 48)
			{
				__m128i	*out = reinterpret_cast<__m128i*>(dst + i);
				_mm_store_si128(out + 0, v0);
				_mm_store_si128(out + 1, v1);
				_mm_store_si128(out + 2, v2);
			}
			// 48 is a whole number of elements, so the tail keeps the head's phase.
			for (u32 k = phase; i < totalBytes; ++i, ++k)
				dst[i] = pattern[k];
		}

		template<typename T>
		QW_FORCEINLINE void	FillPlain(void *dst, T value, u64 count)
		{
			// Going through memcpy makes this valid for a destination that is not aligned for T,
			// which is one of the cases the callers send here.
			u8	*out = static_cast<u8*>(dst);
			for (u64 i = 0; i < count; ++i)
				std::memcpy(out + i * sizeof(T), &value, sizeof(T));
		}

		// Serves elements that have no matching integer type. The element is read again for each
		// copy, so it must not overlap the destination.
		void	FillPlainBytes(void *dst, const void *element, u32 elementSize, u64 count)
		{
			u8			*out = static_cast<u8*>(dst);
			const u8	*e = static_cast<const u8*>(element);
			for (u64 i = 0; i < count; ++i)
				for (u32 k = 0; k < elementSize; ++k)
					*out++ = e[k];
		}
	}

	//----------------------------------------------------------------------------

	void	Mem::CopyOverlapped(void *dst, const void *src, u64 byteCount)
	{
		if (dst == src || byteCount == 0)
			return;
		u8			*d = static_cast<u8*>(dst);
		const u8	*s = static_cast<const u8*>(src);
		// Copying upwards is correct when the source lies above the destination, or when the
		// source ends at or before the destination begins. The remaining overlap would overwrite
		// source bytes before they are read, so memmove takes it.
		const bool	forwardSafe = s > d || s + byteCount <= d;
		// The loop below uses aligned loads and stores, which fault on an address that is not a
		// multiple of 16, so both pointers must be aligned.
		if (!forwardSafe || !IsAligned16(d) || !IsAligned16(s))
		{
			std::memmove(dst, src, byteCount);
			return;
		}
		// Each 64-byte step loads everything before it stores, and with the source
		// above the destination a step never overwrites bytes not yet read.
		while (byteCount >= 64)
		{
			const __m128i	a = _mm_load_si128(reinterpret_cast<const __m128i*>(s));
			const __m128i	b = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 16));
			const __m128i	c = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 32));
			const __m128i	e = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 48));
			_mm_store_si128(reinterpret_cast<__m128i*>(d), a);
			_mm_store_si128(reinterpret_cast<__m128i*>(d + 16), b);
			_mm_store_si128(reinterpret_cast<__m128i*>(d + 32), c);
			_mm_store_si128(reinterpret_cast<__m128i*>(d + 48), e);
			d += 64;
			s += 64;
			byteCount -= 64;
		}
		// Both pointers are still 16-byte aligned on entry, so overlapping ranges are at least 16
		// bytes apart and an 8-byte copy cannot damage unread source bytes.
		while (byteCount >= 8)
		{
			u64	v;
			std::memcpy(&v, s, 8);
			std::memcpy(d, &v, 8);
			d += 8;
			s += 8;
			byteCount -= 8;
		}
		// Fewer than 8 bytes remain, so the low three bits of byteCount say exactly which pieces
		// are left. A 100-byte copy takes one 64-byte step, four 8-byte steps and this 4-byte
		// piece.
		if (byteCount & 4)
		{
			u32	v;
			std::memcpy(&v, s, 4);
			std::memcpy(d, &v, 4);
			d += 4;
			s += 4;
		}
		if (byteCount & 2)
		{
			u16	v;
			std::memcpy(&v, s, 2);
			std::memcpy(d, &v, 2);
			d += 2;
			s += 2;
		}
		if (byteCount & 1)
			*d = *s;
	}

	//----------------------------------------------------------------------------

	void	Mem::Fill16(void *dst, u16 value, u32 count)
	{
		// The count is widened before it is multiplied, since the byte total of a large u32 count
		// does not fit in 32 bits.
		if (IsAligned<u16>(dst) && count > 15)
			FillPeriodic<2>(static_cast<u8*>(dst), reinterpret_cast<const u8*>(&value), u64(count) * 2);
		else
			FillPlain(dst, value, count);
	}

	void	Mem::Fill24(void *dst, u16 low, u8 high, u32 count)
	{
		// The element is laid out in memory as the two bytes of low followed by high. This size
		// uses the byte loop at any count.
		u8	element[3];
		std::memcpy(element, &low, 2);
		element[2] = high;
		FillPlainBytes(dst, element, 3, count);
	}

	void	Mem::Fill32(void *dst, u32 value, u64 count)
	{
		if (IsAligned<u32>(dst) && count > 7)
			FillPeriodic<4>(static_cast<u8*>(dst), reinterpret_cast<const u8*>(&value), count * 4);
		else
			FillPlain(dst, value, count);
	}

	void	Mem::Fill32(void *dst, u32 value, u32 count) { Fill32(dst, value, u64(count)); }

	void	Mem::Fill48(void *dst, const void *pattern6, u32 count)
	{
		// No alignment test is needed here, because FillPeriodic carries the phase across a head
		// that ends in the middle of an element.
		if (count > 3)
			FillPeriodic<6>(static_cast<u8*>(dst), static_cast<const u8*>(pattern6), u64(count) * 6);
		else
			FillPlainBytes(dst, pattern6, 6, count);
	}

	void	Mem::Fill48(void *dst, u16 a, u16 b, u16 c, u32 count)
	{
		const u16	pattern[3] = { a, b, c };
		Fill48(dst, pattern, count);
	}

	void	Mem::Fill64(void *dst, u64 value, u32 count)
	{
		if (IsAligned<u64>(dst) && count > 3)
			FillPeriodic<8>(static_cast<u8*>(dst), reinterpret_cast<const u8*>(&value), u64(count) * 8);
		else
			FillPlain(dst, value, count);
	}

	// The pointer itself is the value written; the memory it points to is not read.
	void	Mem::Fill64(void *dst, const void *pointerValue, u32 count) { Fill64(dst, u64(reinterpret_cast<ureg>(pointerValue)), count); }

	void	Mem::Fill96(void *dst, const void *pattern12, u64 count)
	{
		if (count > 3)
			FillPeriodic<12>(static_cast<u8*>(dst), static_cast<const u8*>(pattern12), count * 12);
		else
			FillPlainBytes(dst, pattern12, 12, count);
	}

	void	Mem::Fill96(void *dst, const void *pattern12, u32 count) { Fill96(dst, pattern12, u64(count)); }

	void	Mem::Fill128(void *dst, const void *pattern16, u32 count)
	{
		if (count > 2)
			FillPeriodic<16>(static_cast<u8*>(dst), static_cast<const u8*>(pattern16), u64(count) * 16);
		else
			FillPlainBytes(dst, pattern16, 16, count);
	}

	void	Mem::Fill128FromPtr(void *dst, const void *pattern16, u32 count) { Fill128(dst, pattern16, count); }

	void	Mem::Fill128FromInts(void *dst, s32 x, s32 y, s32 z, s32 w, u32 count)
	{
		const s32	pattern[4] = { x, y, z, w };
		Fill128(dst, pattern, count);
	}

	void	Mem::FillPattern(void *dst, const void *pattern, u64 count, u32 elementSize)
	{
		// The pattern may be unaligned, so the integer cases load it with memcpy. Sizes 1, 2, 3, 4
		// and 8 read it even when count is zero, so it must be readable then too.
		const u8	*p = static_cast<const u8*>(pattern);
		switch (elementSize)
		{
		case 1:	std::memset(dst, *p, count); break;
		// Fill16 takes a u32 count, so larger fills are cut into runs of at most 0x80000000
		// elements. A count of 0x100000000 becomes two full runs, where a plain cast would give
		// zero. The other cases that loop do the same.
		case 2:	{ u16 v; std::memcpy(&v, p, 2); for (u64 done = 0; done < count; ) { const u32 n = u32(count - done > 0x80000000ull ? 0x80000000ull : count - done); Fill16(static_cast<u8*>(dst) + done * 2, v, n); done += n; } break; }
		case 3:	{ u16 v; std::memcpy(&v, p, 2); for (u64 done = 0; done < count; ) { const u32 n = u32(count - done > 0x80000000ull ? 0x80000000ull : count - done); Fill24(static_cast<u8*>(dst) + done * 3, v, p[2], n); done += n; } break; }
		case 4:	{ u32 v; std::memcpy(&v, p, 4); Fill32(dst, v, count); break; }
		case 6:	for (u64 done = 0; done < count; ) { const u32 n = u32(count - done > 0x80000000ull ? 0x80000000ull : count - done); Fill48(static_cast<u8*>(dst) + done * 6, p, n); done += n; } break;
		case 8:	{ u64 v; std::memcpy(&v, p, 8); for (u64 done = 0; done < count; ) { const u32 n = u32(count - done > 0x80000000ull ? 0x80000000ull : count - done); Fill64(static_cast<u8*>(dst) + done * 8, v, n); done += n; } break; }
		case 12: Fill96(dst, p, count); break;
		case 16: for (u64 done = 0; done < count; ) { const u32 n = u32(count - done > 0x80000000ull ? 0x80000000ull : count - done); Fill128FromPtr(static_cast<u8*>(dst) + done * 16, p, n); done += n; } break;
		// An element size not listed above writes nothing and reports nothing.
		default: break;
		}
	}

	void	Mem::FillPatternU32(void *dst, const void *pattern, u32 count, u32 elementSize) { FillPattern(dst, pattern, u64(count), elementSize); }

	//----------------------------------------------------------------------------

	u16		*Mem::FillSequence16(void *dst, u32 count, u16 start, u16 *outNext)
	{
		u16		*out = static_cast<u16*>(dst);
		u16		value = start;
		u32		i = 0;
		if (IsAligned<u16>(dst))
		{
			// Scalar steps lead up to a 16-byte boundary. An even address always reaches one,
			// which is why an odd destination skips this block and is written wholly by the memcpy
			// loop.
			for (; i < count && !IsAligned16(out + i); ++i)
				out[i] = value++;
			// The lanes start from the value the head loop reached, so the sequence continues
			// without a gap.
			__m128i			v = _mm_add_epi16(_mm_set1_epi16(s16(value)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
			const __m128i	step = _mm_set1_epi16(8);
			for (; i + 8 <= count; i += 8)
			{
				_mm_store_si128(reinterpret_cast<__m128i*>(out + i), v);
				v = _mm_add_epi16(v, step);
				// The scalar counter follows the lanes, so the tail and outNext carry on from the
				// right number. It wraps as they do: start 65534 with count 4 writes 65534, 65535,
				// 0, 1 and hands back 2.
				value = u16(value + 8);
			}
		}
		for (; i < count; ++i)
			std::memcpy(reinterpret_cast<u8*>(dst) + u64(i) * 2, &value, 2), ++value;
		if (outNext != nullptr)
			*outNext = value;
		return out + count;
	}

	s32		*Mem::FillSequence32(void *dst, u32 count, s32 start, s32 *outNext)
	{
		s32		*out = static_cast<s32*>(dst);
		// Counting in unsigned arithmetic also avoids signed overflow, which is undefined in C++,
		// when the sequence passes the largest s32.
		u32		value = u32(start);	// wraps like the vector lanes
		u32		i = 0;
		if (IsAligned<s32>(dst))
		{
			for (; i < count && !IsAligned16(out + i); ++i)
				out[i] = s32(value++);
			__m128i			v = _mm_add_epi32(_mm_set1_epi32(s32(value)), _mm_setr_epi32(0, 1, 2, 3));
			const __m128i	step = _mm_set1_epi32(4);
			for (; i + 4 <= count; i += 4)
			{
				_mm_store_si128(reinterpret_cast<__m128i*>(out + i), v);
				v = _mm_add_epi32(v, step);
				value += 4;
			}
		}
		for (; i < count; ++i, ++value)
		{
			const s32	v = s32(value);
			std::memcpy(reinterpret_cast<u8*>(dst) + u64(i) * 4, &v, 4);
		}
		if (outNext != nullptr)
			*outNext = s32(value);
		return out + count;
	}
}
