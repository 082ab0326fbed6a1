// The packet driver shared by the shapes' ray tracers: rays four at a time
// while four remain (a group is skipped when none of its mask words has bit 31
// set), then one at a time (skipped when the mask word is 0). A shape gives a
// lane kernel; the one-at-a-time rays run the same kernel with the ray in lane
// 0, so both paths write the same bits. A ray is written only where the kernel
// reports a hit: distance, hit object, normal and PCoords together.
#pragma once

#include "shapes_internal.h"

namespace Flarewisp
{
	namespace ShapesInternal
	{
		struct SRayLanes
		{
			SSoA3	o, d;		// world origin and direction (xyz)
			Float4	dw;			// the directions' w (the ray length in sampler packets)
			Float4	len;		// current hit distance
		};

		struct SHitLanes
		{
			Float4	hit;		// all bits set where the ray hits
			Float4	t;			// new hit distance
			SSoA3	n;			// world normal (when wanted)
			SSoA3	pc;			// PCoords words as floats (when wanted)
		};

		QW_FORCEINLINE SSoA3	Transpose4(const CFloat4 *p, u32 n)
		{
			alignas(16) float	t[3][4] = {};
			for (u32 k = 0; k < n; ++k)
			{
				t[0][k] = p[k].x(); t[1][k] = p[k].y(); t[2][k] = p[k].z();
			}
			return { _mm_load_ps(t[0]), _mm_load_ps(t[1]), _mm_load_ps(t[2]) };
		}

		// `perRayMasks`: every ray follows the one-at-a-time rule (traced when its
		// word is not 0), also inside a group of four.
		template<typename TKernel>
		void	TraceRays(const SRayPacket &packet, const SRayTraceResults &results, TKernel kernel, bool perRayMasks = false)
		{
			u32	n = packet.m_Origins.Count() < packet.m_Directions.Count() ? packet.m_Origins.Count() : packet.m_Directions.Count();
			if (results.m_Count != 0 && results.m_Count < n)
				n = results.m_Count;
			if (n == 0 || results.m_Distances == nullptr)
				return;
			const u32	*masks = (packet.m_Mask.Data() != nullptr && packet.m_Mask.Count() != 0) ? packet.m_Mask.Data() : nullptr;
			const u32	maskCount = packet.m_Mask.Count();
			const auto	word = [&](u32 i) { return i < maskCount ? masks[i] : 0u; };
			const bool	wantNormals = results.m_Normals != nullptr;
			const bool	wantPCoords = results.m_PCoords != nullptr;

			const auto	trace = [&](u32 first, u32 count)
			{
				SRayLanes	r;
				r.o = Transpose4(packet.m_Origins.Data() + first, count);
				r.d = Transpose4(packet.m_Directions.Data() + first, count);
				alignas(16) float	dw[4] = {};
				for (u32 k = 0; k < count; ++k)
					dw[k] = packet.m_Directions.Data()[first + k].w();
				r.dw = _mm_load_ps(dw);
				alignas(16) float	len[4] = {};
				for (u32 k = 0; k < count; ++k)
					len[k] = results.m_Distances[first + k];
				r.len = _mm_load_ps(len);
				SHitLanes	h;
				h.n = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
				h.pc = h.n;
				kernel(r, h, wantNormals, wantPCoords);
				alignas(16) u32		hit[4];
				alignas(16) float	t[4], nx[4], ny[4], nz[4], p0[4], p1[4], p2[4];
				_mm_store_ps(reinterpret_cast<float*>(hit), h.hit);
				_mm_store_ps(t, h.t);
				_mm_store_ps(nx, h.n.x); _mm_store_ps(ny, h.n.y); _mm_store_ps(nz, h.n.z);
				_mm_store_ps(p0, h.pc.x); _mm_store_ps(p1, h.pc.y); _mm_store_ps(p2, h.pc.z);
				for (u32 k = 0; k < count; ++k)
				{
					if (hit[k] == 0 || (perRayMasks && masks != nullptr && word(first + k) == 0))
						continue;
					const u32	i = first + k;
					results.m_Distances[i] = t[k];
					if (results.m_SecondTags != nullptr)
						results.m_SecondTags[i] = kShapeDefaultHitObject;
					if (wantNormals)
						results.m_Normals[i] = CFloat4(nx[k], ny[k], nz[k], 0.0f);
					if (wantPCoords)
						results.m_PCoords[i] = CUint4(FloatBits(p0[k]), FloatBits(p1[k]), FloatBits(p2[k]), 0u);
				}
			};

			u32	i = 0;
			for (; i + 4 <= n; i += 4)
			{
				const u32	any = word(i) | word(i + 1) | word(i + 2) | word(i + 3);
				if (masks != nullptr && (perRayMasks ? any == 0 : (any & 0x80000000u) == 0))
					continue;
				trace(i, 4);
			}
			for (; i < n; ++i)
			{
				if (masks != nullptr && word(i) == 0)
					continue;
				trace(i, 1);
			}
		}

		// The inverse of the 3x3 part by cross products: columns c0..c2 such that
		// local = (w - t) . ck, the determinant's reciprocal from the estimate
		// refined by one Newton step.
		struct SInverse3
		{
			float	c[3][3];
			float	t[3];
			explicit SInverse3(const CFloat4x4 &m)
			{
				const CFloat3	r0(m[0].x(), m[0].y(), m[0].z()), r1(m[1].x(), m[1].y(), m[1].z()), r2(m[2].x(), m[2].y(), m[2].z());
				const auto	cross = [](const CFloat3 &a, const CFloat3 &b) { return CFloat3(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()); };
				const CFloat3	a = cross(r1, r2), b = cross(r2, r0), e = cross(r0, r1);
				const float	det = (r0.x() * a.x() + r0.y() * a.y()) + r0.z() * a.z();
				const float	est = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(det)));
				const float	inv = 2.0f * est - det * (est * est);
				for (u32 k = 0; k < 3; ++k)
				{
					c[0][k] = a[k] * inv;
					c[1][k] = b[k] * inv;
					c[2][k] = e[k] * inv;
					t[k] = m[3][k];
				}
			}
			// Lane form: local point (w - t) . ck, local vector v . ck.
			QW_FORCEINLINE SSoA3	Point(const SSoA3 &w) const
			{
				return Vector({ _mm_sub_ps(w.x, Splat(t[0])), _mm_sub_ps(w.y, Splat(t[1])), _mm_sub_ps(w.z, Splat(t[2])) });
			}
			QW_FORCEINLINE SSoA3	Vector(const SSoA3 &v) const
			{
				Float4	q[3];
				for (u32 k = 0; k < 3; ++k)
					q[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, Splat(c[k][0])), _mm_mul_ps(v.y, Splat(c[k][1]))), _mm_mul_ps(v.z, Splat(c[k][2])));
				return { q[0], q[1], q[2] };
			}
		};

		// A local vector to world space with the transform's rows, per lane.
		QW_FORCEINLINE SSoA3	RowsTimes(const CFloat4x4 &m, const SSoA3 &v)
		{
			Float4	w[3];
			for (u32 k = 0; k < 3; ++k)
				w[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, Splat(m[0][k])), _mm_mul_ps(v.y, Splat(m[1][k]))), _mm_mul_ps(v.z, Splat(m[2][k])));
			return { w[0], w[1], w[2] };
		}
		QW_FORCEINLINE Float4	Dot3(const SSoA3 &a, const SSoA3 &b)
		{
			return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
		}
		QW_FORCEINLINE SSoA3	Normalize3(const SSoA3 &v)
		{
			const Float4	inv = _mm_div_ps(Splat(1.0f), _mm_sqrt_ps(Dot3(v, v)));
			return { _mm_mul_ps(v.x, inv), _mm_mul_ps(v.y, inv), _mm_mul_ps(v.z, inv) };
		}
		QW_FORCEINLINE Float4	Sel(Float4 m, Float4 a, Float4 b) { return SIMD::Select(m, a, b); }
	}
}
