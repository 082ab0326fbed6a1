// Writes ".qwvf" files for the vector-field tests and benchmarks.
#pragma once

#include "kr_types.h"

#include <cstring>
#include <string>

namespace QwVectorFieldTest
{
	using Flarewisp::u8;
	using Flarewisp::u32;

	struct SFileHeader
	{
		char	m_Magic[4] = { 'Q', 'W', 'V', 'F' };
		u8		m_Version = 1;
		u8		m_Format = 0;
		u8		m_FrameCode = 0;
		u8		m_AxisCode = 0;
		float	m_ValueScale = 1.0f;
		u32		m_Dims[4] = { 2, 2, 2, 1 };
		float	m_Min[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
		float	m_Max[4] = { 1.0f, 1.0f, 1.0f, 1.0f };

		// Bytes per component; any format other than 0 or 1 counts as one byte.
		u32		ElementSize() const { return m_Format == 0 ? 4 : (m_Format == 1 ? 2 : 1); }
		// The leading 3ull makes the whole product 64-bit, so large dimensions do not wrap at 32
		// bits. The defaults give 3 · 4 · 2 · 2 · 2 · 1 = 96 bytes.
		unsigned long long	PayloadSize() const { return 3ull * ElementSize() * m_Dims[0] * m_Dims[1] * m_Dims[2] * m_Dims[3]; }

		// The 60 header bytes (little-endian host), then the payload.
		std::string	Bytes(const std::string &payload = std::string()) const
		{
			// Fields go to fixed offsets, so struct padding has no effect. The payload is appended
			// as given, without a check against PayloadSize().
			std::string	out(60, '\0');
			std::memcpy(&out[0], m_Magic, 4);
			out[4] = char(m_Version);
			out[5] = char(m_Format);
			out[6] = char(m_FrameCode);
			out[7] = char(m_AxisCode);
			std::memcpy(&out[8], &m_ValueScale, 4);
			std::memcpy(&out[12], m_Dims, 16);
			std::memcpy(&out[28], m_Min, 16);
			std::memcpy(&out[44], m_Max, 16);
			return out + payload;
		}

		// A payload whose byte i is (i·7 + 3) mod 256.
		std::string	Payload() const
		{
			std::string	p(size_t(PayloadSize()), '\0');
			// Byte 36 is 255 and byte 37 wraps to 6.
			for (size_t i = 0; i < p.size(); ++i)
				p[i] = char((i * 7 + 3) & 0xFF);
			return p;
		}
	};
}
