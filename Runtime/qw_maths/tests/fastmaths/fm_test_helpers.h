// Shared helpers of the fast maths tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "kr_types.h"

namespace Flarewisp::FmTest
{
	inline u32		Bits(float f) { u32 b; std::memcpy(&b, &f, 4); return b; }
	inline float	FromBits(u32 b) { float f; std::memcpy(&f, &b, 4); return f; }

	inline const float	kInf = std::numeric_limits<float>::infinity();
	inline const float	kNaN = std::numeric_limits<float>::quiet_NaN();

	// A 64-byte aligned heap buffer of T, filled with a sentinel, so offsets and
	// overruns can be checked.
	template<typename T>
	class TBuffer
	{
	public:
		explicit TBuffer(size_t count, u8 fill = 0xA5) : m_Bytes(count * sizeof(T) + 128, fill)
		{
			const uintptr_t	p = reinterpret_cast<uintptr_t>(m_Bytes.data());
			m_Base = m_Bytes.data() + ((64 - (p & 63)) & 63);
		}
		T		*At(size_t elementOffset) { return reinterpret_cast<T *>(m_Base) + elementOffset; }
		u8		*Bytes() { return m_Base; }
	private:
		std::vector<u8>	m_Bytes;
		u8				*m_Base;
	};

	// Deterministic pseudo-random floats (xorshift), for sweeps.
	class CRng
	{
	public:
		explicit CRng(u32 seed = 0x12345678u) : m_State(seed) {}
		u32		Next() { m_State ^= m_State << 13; m_State ^= m_State >> 17; m_State ^= m_State << 5; return m_State; }
		float	Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }
	private:
		u32		m_State;
	};
}
