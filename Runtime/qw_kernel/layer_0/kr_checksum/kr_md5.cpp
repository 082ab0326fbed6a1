/*
 * Computes MD5 digests, either piecewise through Init, Update and Finalize or in one call through
 * Compute. Update counts the bits, fills the partial block left by earlier calls, and hands whole
 * blocks straight to Transform, which mixes them into the state one at a time. Finalize pads the
 * last block, appends the bit count and writes the state out as little-endian bytes. It leaves the
 * state changed, so Init must run before the context takes another message.
 */
#include "kr_checksum.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kK[64] =
		{
			0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
			0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
			0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
			0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
			0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
			0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
			0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
			0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
		};
		constexpr u8	kShift[64] =
		{
			7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
			5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
			4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
			6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
		};

		// s must stay within 1 to 31, since a shift by 32 is undefined; the table's shifts run
		// from 4 to 23.
		QW_FORCEINLINE u32	_Rotl(u32 v, u32 s) { return (v << s) | (v >> (32 - s)); }

		void	_Compress(u32 state[4], const u32 x[16])
		{
			u32	a = state[0], b = state[1], c = state[2], d = state[3];
			for (u32 i = 0; i < 64; ++i)
			{
				// f is the round function and g the message word it is paired with. Step 17 reads
				// word (5 * 17 + 1) & 15 = 6, step 33 word 8, step 49 word 7.
				u32	f, g;
				if (i < 16)			{ f = (b & c) | (~b & d); g = i; }
				else if (i < 32)	{ f = (d & b) | (~d & c); g = (5 * i + 1) & 15; }
				else if (i < 48)	{ f = b ^ c ^ d; g = (3 * i + 5) & 15; }
				else				{ f = c ^ (b | ~d); g = (7 * i) & 15; }
				const u32	t = d;
				d = c;
				c = b;
				b = b + _Rotl(a + f + kK[i] + x[g], kShift[i]);
				a = t;
			}
			state[0] += a; state[1] += b; state[2] += c; state[3] += d;
		}
	}

	void	SDigest128::Clear() { memset(m_Bytes, 0, sizeof(m_Bytes)); }
	bool	SDigest128::Equal(const SDigest128 &other) const { return memcmp(m_Bytes, other.m_Bytes, sizeof(m_Bytes)) == 0; }

	void	CMD5::Init()
	{
		memset(this, 0, 80);
		m_State[0] = 0x67452301;
		m_State[1] = 0xefcdab89;
		m_State[2] = 0x98badcfe;
		m_State[3] = 0x10325476;
	}

	void	CMD5::Transform(const void *blocks, u32 bytes)
	{
		const u8	*p = static_cast<const u8*>(blocks);
		u32			x[16];
		for (u32 n = bytes / 64; n > 0; --n, p += 64)
		{
			// Little-endian host: the words are the bytes as they stand, which
			// memcpy reads whatever the alignment.
			memcpy(x, p, 64);
			_Compress(m_State, x);
		}
	}

	void	CMD5::Update(const void *data, u32 count)
	{
		if (data == nullptr || count == 0)
			return;
		const u8	*p = static_cast<const u8*>(data);
		// The fill level is not stored but follows from the bit count: after 70 bytes the count is
		// 560, and 560 / 8 & 63 gives 6.
		u32			used = (m_BitCountLow >> 3) & 63;
		const u32	low = m_BitCountLow + (count << 3);
		// The shift by 3 drops the top three bits of count, which count >> 29 carries over. A sum
		// smaller than the old low word has wrapped and adds one more.
		m_BitCountHigh += (count >> 29) + (low < m_BitCountLow ? 1 : 0);
		m_BitCountLow = low;
		if (used != 0)
		{
			const u32	take = count < 64 - used ? count : 64 - used;
			memcpy(m_Block + used, p, take);
			p += take;
			count -= take;
			used += take;
			if (used < 64)
				return;
			Transform(m_Block, 64);
		}
		const u32	whole = count & ~63u;
		Transform(p, whole);
		memcpy(m_Block, p + whole, count - whole);
	}

	void	CMD5::Finalize(SDigest128 &out)
	{
		const u32	low = m_BitCountLow, high = m_BitCountHigh;
		u32			used = (low >> 3) & 63;
		m_Block[used++] = 0x80;
		// The length needs the last 8 bytes. A 55-byte message just fits; with 56 bytes used is
		// 57, so the padding spills into a second block.
		if (used > 56)
		{
			memset(m_Block + used, 0, 64 - used);
			Transform(m_Block, 64);
			used = 0;
		}
		memset(m_Block + used, 0, 56 - used);
		for (u32 i = 0; i < 4; ++i)
		{
			m_Block[56 + i] = u8(low >> (8 * i));
			m_Block[60 + i] = u8(high >> (8 * i));
		}
		Transform(m_Block, 64);
		for (u32 i = 0; i < 16; ++i)
			out.m_Bytes[i] = u8(m_State[i / 4] >> (8 * (i & 3)));
	}

	void	CMD5::Compute(SDigest128 &out, const void *data, u32 count)
	{
		CMD5	ctx;
		ctx.Init();
		ctx.Update(data, count);
		ctx.Finalize(out);
	}
}
