// Helpers shared by the noise tests.
#pragma once

#include "mt_noise.h"
#include "kr_random_generators.h"

#include <string.h>
#include <vector>

namespace Flarewisp
{
	namespace NoiseTest
	{
		inline constexpr u32	kStartupSeed = 0xCAFE4269u;

		inline bool	SameBits(float a, float b) { return memcmp(&a, &b, sizeof(float)) == 0; }

		// Buffer whose data starts `offset` bytes past a 16-byte boundary.
		struct SBuffer
		{
			std::vector<u8>	m_Bytes;
			u32				m_Offset;
			SBuffer(u32 bytes, u32 offset) : m_Bytes(bytes + 32, 0), m_Offset(offset) {}
			u8	*Data()
			{
				const ureg	base = (reinterpret_cast<ureg>(m_Bytes.data()) + 15) & ~ureg(15);
				return reinterpret_cast<u8 *>(base) + m_Offset;
			}
		};

		// Deterministic pseudo-random coordinates in [-range, range).
		inline float	Coord(u32 i, float range)
		{
			u32	h = i * 2654435761u;
			h ^= h >> 15;
			h *= 2246822519u;
			h ^= h >> 13;
			return (float(h & 0xFFFFFF) / float(0x1000000)) * 2.0f * range - range;
		}
	}
}
