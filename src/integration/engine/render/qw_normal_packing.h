// The packing of normals and tangents into Godot's compressed vertex layout:
// per vertex four unsigned 16-bit normalised values, the normal's octahedral
// pair then the tangent's (its second value carrying the sign).
//
// The drawers' tasks write normals negated from what Godot's lighting
// expects, so the normal is negated before it is encoded. Quantisation is
// value x 65535 clamped to 0..65535 and truncated (NaN reads as 0). A tangent
// whose pair quantises to (0, 65535) is stored as (65535, 65535), as Godot
// reserves that pair.
#pragma once

#include "kr_types.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace NormalPacking
	{
		// Godot's octahedral encoding of a direction, each value in 0..1.
		inline void	octahedron_encode(float x, float y, float z, float &u, float &v)
		{
			const float	l = std::fabs(x) + std::fabs(y) + std::fabs(z);
			x /= l;
			y /= l;
			z /= l;
			if (z >= 0.0f)
			{
				u = x;
				v = y;
			}
			else
			{
				u = (1.0f - std::fabs(y)) * (x >= 0.0f ? 1.0f : -1.0f);
				v = (1.0f - std::fabs(x)) * (y >= 0.0f ? 1.0f : -1.0f);
			}
			u = u * 0.5f + 0.5f;
			v = v * 0.5f + 0.5f;
		}

		// Godot's octahedral tangent encoding: the second value raised to at
		// least 1/32767, folded into the upper half, mirrored for a negative sign.
		inline void	octahedron_tangent_encode(float x, float y, float z, float sign, float &u, float &v)
		{
			octahedron_encode(x, y, z, u, v);
			v = v < 1.0f / 32767.0f ? 1.0f / 32767.0f : v;
			v = v * 0.5f + 0.5f;
			if (sign < 0.0f)
				v = 1.0f - v;
		}

		inline u16	quantize(float value)
		{
			float	q = value * 65535.0f;
			q = q > 0.0f ? q : 0.0f;		// NaN too
			q = q < 65535.0f ? q : 65535.0f;
			return u16(q);
		}

		// A tangent's encoded pair quantised, with the reserved pair moved.
		inline void	quantize_tangent(float u, float v, u16 *out)
		{
			out[0] = quantize(u);
			out[1] = quantize(v);
			if (out[1] == 65535 && out[0] == 0)
				out[0] = 65535;
		}

		// The 8 bytes of one vertex: `normal` (x, y, z) as the tasks wrote it,
		// `tangent` (x, y, z, sign).
		inline void	pack(const float *normal, const float *tangent, u16 *out)
		{
			float	u, v;
			octahedron_encode(-normal[0], -normal[1], -normal[2], u, v);
			out[0] = quantize(u);
			out[1] = quantize(v);
			octahedron_tangent_encode(tangent[0], tangent[1], tangent[2], tangent[3], u, v);
			quantize_tangent(u, v, out + 2);
		}

		inline void	pack_scalar(const float *normal, const float *tangent, u8 *dst)
		{
			u16	packed[4];
			pack(normal, tangent, packed);
			memcpy(dst, packed, sizeof(packed));
		}

		// `count` vertices from 16-byte normals and tangents into `dst`, one
		// 8-byte record every `stride` bytes: four at a time with SSE2, the
		// same bytes as pack_range_scalar.
		void	pack_range(const float *normals, const float *tangents, u32 count, u8 *dst, u32 stride);
		void	pack_range_scalar(const float *normals, const float *tangents, u32 count, u8 *dst, u32 stride);
	}
}
