#include "kr_checksum.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		QW_FORCEINLINE u32	_Rotl(u32 v, u32 s) { return (v << s) | (v >> (32 - s)); }
		QW_FORCEINLINE u32	_Choose(u32 b, u32 c, u32 d) { return d ^ (b & (c ^ d)); }				// (b & c) | (~b & d)
		QW_FORCEINLINE u32	_Majority(u32 b, u32 c, u32 d) { return (b & c) | (d & (b | c)); }		// (b & c) | (b & d) | (c & d)

		// The schedule word of step t, made from the ring's older words when t
		// is past the block's own 16.
		struct _CSchedule
		{
			u32	*m_Ring;
			explicit _CSchedule(u32 *ring) : m_Ring(ring) {}
			QW_FORCEINLINE u32	operator()(u32 t)
			{
				u32	*r = m_Ring;
				if (t >= 16)
					r[t & 15] = _Rotl(r[(t - 3) & 15] ^ r[(t - 8) & 15] ^ r[(t - 14) & 15] ^ r[t & 15], 1);
				return r[t & 15];
			}
		};

		// One step, the word that becomes the next "a" taking the sum in place
		// of "e": a rotated step later the names line up again.
		QW_FORCEINLINE void	_Step(u32 a, u32 &b, u32 &e, u32 fkw)
		{
			e += _Rotl(a, 5) + fkw;
			b = _Rotl(b, 30);
		}
	}

	void	SDigest160::Clear() { memset(m_Bytes, 0, sizeof(m_Bytes)); }
	bool	SDigest160::Equal(const SDigest160 &other) const { return memcmp(m_Bytes, other.m_Bytes, sizeof(m_Bytes)) == 0; }

	void	CSHA1::Init()
	{
		memset(this, 0, sizeof(*this));
		m_H[0] = 0x67452301;
		m_H[1] = 0xEFCDAB89;
		m_H[2] = 0x98BADCFE;
		m_H[3] = 0x10325476;
		m_H[4] = 0xC3D2E1F0;
	}

	void	CSHA1::Transform()
	{
		// The schedule is extended over a ring of 16 words as the steps use it:
		// written out whole ahead of the steps, in vector stores, its words are
		// read back as single words before those stores have landed, a stall
		// that once took half the time.
		u32	ring[16];
		memcpy(ring, m_W, sizeof(ring));
		u32	a = m_H[0], b = m_H[1], c = m_H[2], d = m_H[3], e = m_H[4];
		// Five steps at a time with the roles of the five words rotated instead
		// of the words moved; one loop per round function, none branching on it,
		// unrolled so that the ring's indices are constants.
		_CSchedule	w(ring);
#pragma GCC unroll 4
		for (u32 t = 0; t < 20; t += 5)
		{
			_Step(a, b, e, _Choose(b, c, d) + 0x5A827999 + w(t + 0));
			_Step(e, a, d, _Choose(a, b, c) + 0x5A827999 + w(t + 1));
			_Step(d, e, c, _Choose(e, a, b) + 0x5A827999 + w(t + 2));
			_Step(c, d, b, _Choose(d, e, a) + 0x5A827999 + w(t + 3));
			_Step(b, c, a, _Choose(c, d, e) + 0x5A827999 + w(t + 4));
		}
#pragma GCC unroll 4
		for (u32 t = 20; t < 40; t += 5)
		{
			_Step(a, b, e, (b ^ c ^ d) + 0x6ED9EBA1 + w(t + 0));
			_Step(e, a, d, (a ^ b ^ c) + 0x6ED9EBA1 + w(t + 1));
			_Step(d, e, c, (e ^ a ^ b) + 0x6ED9EBA1 + w(t + 2));
			_Step(c, d, b, (d ^ e ^ a) + 0x6ED9EBA1 + w(t + 3));
			_Step(b, c, a, (c ^ d ^ e) + 0x6ED9EBA1 + w(t + 4));
		}
#pragma GCC unroll 4
		for (u32 t = 40; t < 60; t += 5)
		{
			_Step(a, b, e, _Majority(b, c, d) + 0x8F1BBCDC + w(t + 0));
			_Step(e, a, d, _Majority(a, b, c) + 0x8F1BBCDC + w(t + 1));
			_Step(d, e, c, _Majority(e, a, b) + 0x8F1BBCDC + w(t + 2));
			_Step(c, d, b, _Majority(d, e, a) + 0x8F1BBCDC + w(t + 3));
			_Step(b, c, a, _Majority(c, d, e) + 0x8F1BBCDC + w(t + 4));
		}
#pragma GCC unroll 4
		for (u32 t = 60; t < 80; t += 5)
		{
			_Step(a, b, e, (b ^ c ^ d) + 0xCA62C1D6 + w(t + 0));
			_Step(e, a, d, (a ^ b ^ c) + 0xCA62C1D6 + w(t + 1));
			_Step(d, e, c, (e ^ a ^ b) + 0xCA62C1D6 + w(t + 2));
			_Step(c, d, b, (d ^ e ^ a) + 0xCA62C1D6 + w(t + 3));
			_Step(b, c, a, (c ^ d ^ e) + 0xCA62C1D6 + w(t + 4));
		}
		m_H[0] += a; m_H[1] += b; m_H[2] += c; m_H[3] += d; m_H[4] += e;
	}

	void	CSHA1::_AddByte(u8 byte)
	{
		u32	&w = m_W[m_BlockIndex >> 2];
		w = (w << 8) | byte;
		if (++m_BlockIndex == 64)
		{
			Transform();
			m_BlockIndex = 0;
		}
	}

	void	CSHA1::Update(const void *data, u32 count)
	{
		const u8	*p = static_cast<const u8*>(data);
		if (p == nullptr || count == 0)
			return;
		const u64	bits = ((u64(m_BitCountHigh) << 32) | m_BitCountLow) + u64(count) * 8;
		m_BitCountHigh = u32(bits >> 32);
		m_BitCountLow = u32(bits);
		u32	i = 0;
		// A block begun by an earlier call is completed byte by byte, the whole
		// blocks that follow are read straight from the input (big-endian words,
		// any alignment), the rest waits for the next call.
		while (m_BlockIndex != 0 && i < count)
			_AddByte(p[i++]);
		for (; count - i >= 64; i += 64)
		{
			const u8	*block = p + i;
			for (u32 t = 0; t < 16; ++t, block += 4)
				m_W[t] = (u32(block[0]) << 24) | (u32(block[1]) << 16) | (u32(block[2]) << 8) | u32(block[3]);
			Transform();
		}
		while (i < count)
			_AddByte(p[i++]);
	}

	void	CSHA1::Finalize(SDigest160 &out)
	{
		const u32	high = m_BitCountHigh, low = m_BitCountLow;
		_AddByte(0x80);
		while (m_BlockIndex != 56)
			_AddByte(0);
		for (u32 i = 0; i < 4; ++i)
			_AddByte(u8(high >> (24 - 8 * i)));
		for (u32 i = 0; i < 4; ++i)
			_AddByte(u8(low >> (24 - 8 * i)));
		for (u32 i = 0; i < 20; ++i)
			out.m_Bytes[i] = u8(m_H[i / 4] >> (24 - 8 * (i & 3)));
	}

	void	CSHA1::Compute(SDigest160 &out, const void *data, u32 count)
	{
		CSHA1	ctx;
		ctx.Init();
		ctx.Update(data, count);
		ctx.Finalize(out);
	}
}
