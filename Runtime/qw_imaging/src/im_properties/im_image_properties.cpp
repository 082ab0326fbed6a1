// CImage::UpdateProperties: whether an image holds a single colour.
//
// Texels compare as raw bytes (0.0 and -0.0 differ, equal NaN bits match).
// Each map's scan starts about a third in and wraps to its start.
#include "im_image.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		// Texel count of a map whose buffer holds all of it; 0 with a short buffer.
		u32	MapTexelCount(const CImageMap &map, u32 texelSize)
		{
			u64	c = 0, bytes = 0;
			if (__builtin_mul_overflow(u64(map.m_Size.x()) * map.m_Size.y(), u64(map.m_Size.z()), &c) ||
				__builtin_mul_overflow(c, u64(texelSize), &bytes) || bytes > map.m_RawData->DataSize() || c > 0xFFFFFFFFull)
				return 0;
			return u32(c);
		}

		bool	MapIsEmpty(const CImageMap &map) { return map.m_Size.x() == 0 || map.m_Size.y() == 0 || map.m_Size.z() == 0; }

		template<u32 kSize>
		bool	TexelsEqual(const u8 *data, u32 first, u32 last, const u8 *ref)
		{
			// [first, last) against the reference texel; wide steps where they fit.
			u32	i = first;
			if constexpr (kSize == 1 || kSize == 2)
			{
				constexpr u32	kPerWord = 8 / kSize;
				u64	pattern = 0;
				for (u32 k = 0; k < kPerWord; ++k)
					memcpy(reinterpret_cast<u8*>(&pattern) + k * kSize, ref, kSize);
				for (; i + kPerWord <= last; i += kPerWord)
				{
					u64	w;
					memcpy(&w, data + u64(i) * kSize, 8);
					if (w != pattern)
						return false;
				}
			}
			else if constexpr (kSize == 4)
			{
				u32	r;
				memcpy(&r, ref, 4);
				const __m128i	pattern = _mm_set1_epi32(s32(r));
				for (; i + 8 <= last; i += 8)
				{
					const __m128i	a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + u64(i) * 4));
					const __m128i	b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + u64(i) * 4 + 16));
					const __m128i	eq = _mm_and_si128(_mm_cmpeq_epi32(a, pattern), _mm_cmpeq_epi32(b, pattern));
					if (_mm_movemask_epi8(eq) != 0xFFFF)
						return false;
				}
			}
			for (; i < last; ++i)
				if (memcmp(data + u64(i) * kSize, ref, kSize) != 0)
					return false;
			return true;
		}

		template<u32 kSize>
		bool	MapTexelsAllEqual(const CImageMap &map)
		{
			if (map.m_RawData == nullptr)
				return true;
			const u8	*data = map.m_RawData->Data();
			const u32	c = MapTexelCount(map, kSize);
			if (c == 0)
				return MapIsEmpty(map);	// a short buffer is never constant
			u32	k = ((c / 3 + 3) / 4) * 4;
			if (k > c)
				k = c;
			return TexelsEqual<kSize>(data, k, c, data) && TexelsEqual<kSize>(data, 0, k, data);
		}

		bool	MapTexelsAllEqual(const CImageMap &map, u32 size)
		{
			switch (size)
			{
			case 1:		return MapTexelsAllEqual<1>(map);
			case 2:		return MapTexelsAllEqual<2>(map);
			case 3:		return MapTexelsAllEqual<3>(map);
			case 4:		return MapTexelsAllEqual<4>(map);
			case 8:		return MapTexelsAllEqual<8>(map);
			case 16:	return MapTexelsAllEqual<16>(map);
			default:	return false;
			}
		}

		// The first texel in a zeroed 16-byte block; false when the map has no texel to give.
		bool	FirstTexel(const CImageMap &map, u32 size, u8 (&block)[16])
		{
			memset(block, 0, sizeof(block));
			if (map.m_RawData == nullptr || map.m_RawData->DataSize() < size)
				return false;
			memcpy(block, map.m_RawData->Data(), size);
			return true;
		}
	}

	void	CImage::UpdateProperties(u32 mask)
	{
		if ((mask & Flag_ConstantColor) == 0)
		{
			m_Flags |= Flag_PropertiesComputed;
			return;
		}
		m_Flags &= ~u32(Flag_ConstantColor);
		if (m_Frames.Empty() || m_Frames[0].m_Maps.Empty() || (FormatFlags(m_Format) & FormatFlag_Compressed) != 0)
		{
			m_Flags |= Flag_PropertiesComputed;
			return;
		}
		const u32	n = FormatPixelSize(m_Format);
		u8			reference[16];
		// Without a first texel there is no colour to stand for the image.
		if (n == 0 || n > 16 || !FirstTexel(m_Frames[0].m_Maps[0], n, reference))
		{
			m_Flags |= Flag_PropertiesComputed;
			return;
		}
		for (u32 f = 0; f < m_Frames.Count(); ++f)
		{
			const TArray<CImageMap>	&maps = m_Frames[f].m_Maps;
			for (u32 m = maps.Count(); m-- > 0; )
			{
				const CImageMap	&map = maps[m];
				if (map.m_RawData == nullptr)
					continue;
				u8	first[16];
				if (!FirstTexel(map, n, first) || memcmp(first, reference, 16) != 0 || !MapTexelsAllEqual(map, n))
				{
					m_Flags |= Flag_PropertiesComputed;
					return;
				}
			}
		}
		m_Flags |= Flag_ConstantColor | Flag_PropertiesComputed;
	}
}
