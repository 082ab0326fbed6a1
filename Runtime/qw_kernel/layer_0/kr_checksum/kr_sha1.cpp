#include "kr_checksum.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		QW_FORCEINLINE u32	_Rotl(u32 v, u32 s) { return (v << s) | (v >> (32 - s)); }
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
		for (u32 t = 16; t < 80; ++t)
			m_W[t] = _Rotl(m_W[t - 3] ^ m_W[t - 8] ^ m_W[t - 14] ^ m_W[t - 16], 1);
		u32	a = m_H[0], b = m_H[1], c = m_H[2], d = m_H[3], e = m_H[4];
		for (u32 t = 0; t < 80; ++t)
		{
			u32	f, k;
			if (t < 20)			{ f = (b & c) | (~b & d); k = 0x5A827999; }
			else if (t < 40)	{ f = b ^ c ^ d; k = 0x6ED9EBA1; }
			else if (t < 60)	{ f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDC; }
			else				{ f = b ^ c ^ d; k = 0xCA62C1D6; }
			const u32	tmp = _Rotl(a, 5) + f + e + k + m_W[t];
			e = d;
			d = c;
			c = _Rotl(b, 30);
			b = a;
			a = tmp;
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
		if (p == nullptr)
			return;
		for (u32 i = 0; i < count; ++i)
		{
			_AddByte(p[i]);
			m_BitCountLow += 8;
			if (m_BitCountLow < 8)
				++m_BitCountHigh;
		}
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
