/*
 * Encodes bytes as Base64 two characters at a time through a table built at run time, and decodes
 * through one built at compile time. BuildEncodeTable must have succeeded before Encode runs,
 * because _Pair reads the table unchecked; Decode does not need it. The caller supplies the
 * output: Encode writes four characters per started group of three bytes and no terminator, Decode
 * at most three bytes per four characters.
 */
#include "kr_base64.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		constexpr char	kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

		// Two characters per entry: entry (i * 64 + j) is alphabet[i], alphabet[j].
		u16		*g_EncodeTable = nullptr;

		struct SDecodeTable
		{
			u8	m_Values[256];
			constexpr SDecodeTable() : m_Values()
			{
				// 255 marks characters outside the alphabet, while '=' maps to 0 so that padding
				// adds no bits.
				for (u32 i = 0; i < 256; ++i)
					m_Values[i] = 255;
				for (u32 i = 0; i < 64; ++i)
					m_Values[u8(kAlphabet[i])] = u8(i);
				m_Values[u8('=')] = 0;
			}
		};
		constexpr SDecodeTable	g_Decode;

		QW_FORCEINLINE void	_Pair(char *out, u32 bits12)
		{
			// The low byte holds the first character, matching how BuildEncodeTable packs each
			// entry.
			const u16	pair = g_EncodeTable[bits12];
			out[0] = char(pair & 0xFF);
			out[1] = char(pair >> 8);
		}

		QW_FORCEINLINE void	_Group(char *out, const u8 *in)
		{
			// The bytes of "Man" give 0x4D616E: the upper 12 bits, 0x4D6, select "TW" and the
			// lower 12, 0x16E, select "Fu".
			const u32	v = (u32(in[0]) << 16) | (u32(in[1]) << 8) | in[2];
			_Pair(out, v >> 12);
			_Pair(out + 2, v & 0xFFF);
		}

		// Values of an alphabet character; anything outside it reads as 0 rather
		// than spilling bits of the marker into neighbouring bytes.
		QW_FORCEINLINE u32	_Value(char c)
		{
			const u8	v = g_Decode.m_Values[u8(c)];
			return v == 255 ? 0 : v;
		}
	}

	bool	Base64::BuildEncodeTable()
	{
		if (g_EncodeTable != nullptr)
			return true;
		u16	*table = static_cast<u16*>(Mem::_RawAlloc(4096 * sizeof(u16), 16));
		if (table == nullptr)
			return false;
		for (u32 i = 0; i < 64; ++i)
			for (u32 j = 0; j < 64; ++j)
				table[i * 64 + j] = u16(u8(kAlphabet[i]) | (u8(kAlphabet[j]) << 8));
		g_EncodeTable = table;
		return true;
	}

	void	Base64::ReleaseEncodeTable()
	{
		if (g_EncodeTable != nullptr)
			Mem::_RawFree(g_EncodeTable);
		g_EncodeTable = nullptr;
	}

	bool	Base64::EncodeTableReady() { return g_EncodeTable != nullptr; }

	void	Base64::Encode(char *out, const u8 *data, u32 count)
	{
		for (; count >= 12; count -= 12, data += 12, out += 16)
		{
			_Group(out, data);
			_Group(out + 4, data + 3);
			_Group(out + 8, data + 6);
			_Group(out + 12, data + 9);
		}
		for (; count >= 3; count -= 3, data += 3, out += 4)
			_Group(out, data);
		if (count == 1)
		{
			// The 8 bits are padded with zeros to 12, so "M" becomes "TQ==".
			_Pair(out, u32(data[0]) << 4);
			out[2] = '=';
			out[3] = '=';
		}
		else if (count == 2)
		{
			// The 16 bits are padded to 18: twelve for the pair, six for the third character. "Ma"
			// becomes "TWE=".
			const u32	v = (u32(data[0]) << 10) | (u32(data[1]) << 2);
			_Pair(out, v >> 6);
			out[2] = kAlphabet[v & 0x3F];
			out[3] = '=';
		}
	}

	u32	Base64::Decode(u8 *out, const char *text, u32 count)
	{
		// Text without its padding is refused here, as its length is not a multiple of 4.
		if (text == nullptr || count == 0 || (count & 3) != 0)
			return 0;
		u32	written = 0;
		for (u32 i = 0; i < count; i += 4)
		{
			const u32	v = (_Value(text[i]) << 18) | (_Value(text[i + 1]) << 12) | (_Value(text[i + 2]) << 6) | _Value(text[i + 3]);
			u32			bytes = 3;
			// Padding shortens the last group only: "TQ==" yields one byte and "TWE=" two.
			if (i + 4 == count)
			{
				if (text[i + 2] == '=')
					bytes = 1;
				else if (text[i + 3] == '=')
					bytes = 2;
			}
			out[written++] = u8(v >> 16);
			if (bytes > 1)
				out[written++] = u8(v >> 8);
			if (bytes > 2)
				out[written++] = u8(v);
		}
		return written;
	}
}
