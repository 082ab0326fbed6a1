// Helpers shared by the shape leaves: slow-path accounting, the frame-picked
// shape transform, the 15-bit fraction codes, the radical inverse, and the
// four-lane building blocks their SSE bodies and scalar twins share. A scalar
// twin runs the same lane code on one element (lane 0), so both paths give the
// same bits by construction.
#pragma once

#include <cfloat>
#include <cstring>

#include "ge_shapes.h"
#include "ge_coordinate_frame.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"
#include "kr_perf_monitor.h"
#include "mt_simd_sse2.h"
#include "mt_fastmaths.h"
#include "mt_fastmaths_parabolic.h"
#include "mt_fastmaths_trig.h"

#define QW_SHAPE_SCOPE(name)		QW_PROFILE_SCOPE_COLOR(name, 1.0f, 0.8f, 0.0f, 1.0f, 0)
#define QW_SHAPE_SCOPE_YELLOW(name)	QW_PROFILE_SCOPE_COLOR(name, 1.0f, 1.0f, 0.0f, 1.0f, 0)

namespace Flarewisp
{
	namespace ShapesInternal
	{
		using SIMD::Float4;
		using SIMD::Int4;
		using SIMD::Splat;
		using SIMD::SplatBits;

		inline void	CountSlowPath() { ++Profiler::ThreadCounters()->m_Counter0; }
		inline void	CountMisaligned() { ++Profiler::ThreadCounters()->m_Counter2; }
		inline void	NotifySlowPath(const char *key, const char *message) { CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), key, message); }

		// Grows [mn, mx] by the eight corners of a box through m
		// (row3 + x row0 + y row1 + z row2).
		inline void	GrowByTransformedBox(const CAABB &box, const CFloat4x4 &m, CFloat3 &mn, CFloat3 &mx)
		{
			for (u32 c = 0; c < 8; ++c)
			{
				const float	x = (c & 1) ? box.m_Max.x() : box.m_Min.x();
				const float	y = (c & 2) ? box.m_Max.y() : box.m_Min.y();
				const float	z = (c & 4) ? box.m_Max.z() : box.m_Min.z();
				for (u32 k = 0; k < 3; ++k)
				{
					const float	w = m[3][k] + x * m[0][k] + y * m[1][k] + z * m[2][k];
					mn[k] = w < mn[k] ? w : mn[k];
					mx[k] = w > mx[k] ? w : mx[k];
				}
			}
		}

		// a / b, 0 when b is 0: shares and reciprocals of degenerate shapes.
		inline float	SafeDiv(float a, float b) { return b != 0.0f ? a / b : 0.0f; }

		inline bool	Aligned16(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }
		inline bool	Aligned4(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 3) == 0; }

		inline const CParticleRandomContext	*RandomContext(const SSamplerQuery &query) { return static_cast<const CParticleRandomContext*>(query.m_Source); }

		inline u32		FloatBits(float f) { u32 u; memcpy(&u, &f, 4); return u; }
		inline float	BitsFloat(u32 u) { float f; memcpy(&f, &u, 4); return f; }

		// Rows of T that carry the global frame's Right, Up and Backward, and T's
		// translation: axis shapes stand along the frame's Up.
		inline CFloat4x4	FrameShapeTransform(const CFloat4x4 &t)
		{
			const s32	*m = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
			CFloat4x4	out;
			for (u32 i = 0; i < 3; ++i)
			{
				const s32	a = m[i] < 0 ? -m[i] : m[i];
				out[i] = t[(a >= 1 && a <= 3) ? a - 1 : i];
			}
			out[3] = t[3];
			return out;
		}

		// The extent of an axis shape, given with its height on Y, as the
		// global frame stands the shape: each component moved to the one that
		// FrameShapeTransform gives it. A transform then places these bounds
		// where it places the shape's samples, so bounds, and the value ranges
		// read from them, cover what the shape samples in any frame.
		inline CAABB	FrameAxisBounds(const CAABB &heightOnY)
		{
			CFloat3	mn(FLT_MAX), mx(-FLT_MAX);
			GrowByTransformedBox(heightOnY, FrameShapeTransform(CFloat4x4::Identity()), mn, mx);
			return CAABB(mn, mx);
		}

		// Lanes.
		QW_FORCEINLINE Float4	In(float x) { return _mm_set_ss(x); }
		QW_FORCEINLINE float	Out(Float4 v) { return _mm_cvtss_f32(v); }
		QW_FORCEINLINE Float4	Row(const CFloat4x4 &m, u32 r) { return _mm_loadu_ps(&m[r][0]); }
		template<u32 kLane>
		QW_FORCEINLINE Float4	Bcast(Float4 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane)); }

		// a^b through the fast power, 0 for a = 0 (the fast power alone gives
		// 2^(-127 b) there).
		QW_FORCEINLINE Float4	PowOrZero(Float4 a, Float4 b) { return _mm_andnot_ps(_mm_cmpeq_ps(a, _mm_setzero_ps()), FastMaths::FastPow(a, b)); }
		QW_FORCEINLINE float	PowOrZero(float a, float b) { return Out(PowOrZero(In(a), In(b))); }

		// Top 15 fraction bits of 1 + x, saturating at 0x7FFF.
		QW_FORCEINLINE Int4		Code15(Float4 x)
		{
			const Float4	v = _mm_min_ps(_mm_add_ps(Splat(1.0f), x), SplatBits(0x3FFFFFFFu));
			return _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(v), 8), _mm_set1_epi32(0x7FFF));
		}
		// Fraction of a 15-bit code (bits 0-14 of w): code / 32768.
		QW_FORCEINLINE Float4	Fraction15(Int4 w)
		{
			const Int4	bits = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(w, 8), _mm_set1_epi32(0xFFFF00)), _mm_set1_epi32(0x3F800000));
			return _mm_sub_ps(_mm_castsi128_ps(bits), Splat(1.0f));
		}

		// Base-2 radical inverse of the low 23 bits, in [0, 1): bit k weighs 2^-(k+1).
		QW_FORCEINLINE Float4	RadicalInverse23(Int4 i)
		{
			Int4	v = _mm_and_si128(i, _mm_set1_epi32(0x7FFFFF));
			// Reverse 32 bits, then keep the top 23 as the mantissa.
			v = _mm_or_si128(_mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xAAAAAAAA)), 1), _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x55555555)), 1));
			v = _mm_or_si128(_mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xCCCCCCCC)), 2), _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x33333333)), 2));
			v = _mm_or_si128(_mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xF0F0F0F0)), 4), _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x0F0F0F0F)), 4));
			v = _mm_or_si128(_mm_srli_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFF00FF00)), 8), _mm_slli_epi32(_mm_and_si128(v, _mm_set1_epi32(0x00FF00FF)), 8));
			v = _mm_or_si128(_mm_srli_epi32(v, 16), _mm_slli_epi32(v, 16));
			const Int4	bits = _mm_or_si128(_mm_srli_epi32(v, 9), _mm_set1_epi32(0x3F800000));
			return _mm_sub_ps(_mm_castsi128_ps(bits), Splat(1.0f));
		}

		// Four CFloat3 read from / written to a strided stream, or from a
		// virtual one (stride 0 repeats the element).
		QW_FORCEINLINE Float4	Load3(const void *p)
		{
			const float	*f = static_cast<const float *>(p);
			return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(f))), _mm_load_ss(f + 2));
		}
		QW_FORCEINLINE void		Store3(void *p, Float4 v)
		{
			float	*f = static_cast<float *>(p);
			_mm_storel_epi64(reinterpret_cast<__m128i *>(f), _mm_castps_si128(v));
			_mm_store_ss(f + 2, _mm_movehl_ps(v, v));
		}

		// Three lanes of SoA (x, y, z) gathered from a strided float3 stream,
		// `n` (1..4) elements; missing lanes are 0.
		struct SSoA3 { Float4 x, y, z; };
		QW_FORCEINLINE SSoA3	Gather3(const u8 *base, u32 stride, u32 n)
		{
			alignas(16) float	t[3][4] = {};
			for (u32 k = 0; k < n; ++k)
			{
				const float	*p = reinterpret_cast<const float *>(base + u64(k) * stride);
				t[0][k] = p[0]; t[1][k] = p[1]; t[2][k] = p[2];
			}
			return { _mm_load_ps(t[0]), _mm_load_ps(t[1]), _mm_load_ps(t[2]) };
		}
		// Four packed float3 (48 bytes, 16-byte aligned) to SoA.
		QW_FORCEINLINE SSoA3	LoadPacked3x4(const float *p)
		{
			const Float4	a = _mm_load_ps(p), b = _mm_load_ps(p + 4), c = _mm_load_ps(p + 8);
			// a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3
			const Float4	x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 3, 0));
			const Float4	y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
			const Float4	z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
			return { x, y, z };
		}
		QW_FORCEINLINE void		Scatter3(u8 *base, u32 stride, u32 n, const SSoA3 &v)
		{
			alignas(16) float	t[3][4];
			_mm_store_ps(t[0], v.x); _mm_store_ps(t[1], v.y); _mm_store_ps(t[2], v.z);
			for (u32 k = 0; k < n; ++k)
			{
				float	*p = reinterpret_cast<float *>(base + u64(k) * stride);
				p[0] = t[0][k]; p[1] = t[1][k]; p[2] = t[2][k];
			}
		}
		// Four float3 as SoA to 48 packed bytes at a 16-byte aligned address.
		QW_FORCEINLINE void		StorePacked3x4(float *p, const SSoA3 &v)
		{
			const Float4	a = _mm_shuffle_ps(_mm_shuffle_ps(v.x, v.y, _MM_SHUFFLE(0, 0, 0, 0)), _mm_shuffle_ps(v.z, v.x, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
			const Float4	b = _mm_shuffle_ps(_mm_shuffle_ps(v.y, v.z, _MM_SHUFFLE(1, 1, 1, 1)), _mm_shuffle_ps(v.x, v.y, _MM_SHUFFLE(2, 2, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
			const Float4	c = _mm_shuffle_ps(_mm_shuffle_ps(v.z, v.x, _MM_SHUFFLE(3, 3, 2, 2)), _mm_shuffle_ps(v.y, v.z, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
			_mm_store_ps(p, a);
			_mm_store_ps(p + 4, b);
			_mm_store_ps(p + 8, c);
		}
		// n (1..4) lanes to a strided float3 output at element `first`; packed
		// aligned groups of four go out as three aligned stores.
		QW_FORCEINLINE void		WriteLanes(const SStridedView &out, u32 first, u32 n, const SSoA3 &v)
		{
			u8	*dst = static_cast<u8*>(out.m_Data) + u64(first) * out.m_Stride;
			if (n == 4 && out.m_Stride == 12 && Aligned16(dst))
				StorePacked3x4(reinterpret_cast<float*>(dst), v);
			else
				Scatter3(dst, out.m_Stride, n, v);
		}
		// n (1..4) float3 lanes from a strided input at element `first`
		// (stride 0 repeats one element).
		QW_FORCEINLINE SSoA3	ReadLanes(const SStridedView &in, u32 first, u32 n)
		{
			const u8	*src = static_cast<const u8*>(in.m_Data) + u64(first) * in.m_Stride;
			if (n == 4 && in.m_Stride == 12 && Aligned16(src))
				return LoadPacked3x4(reinterpret_cast<const float*>(src));
			return Gather3(src, in.m_Stride, n);
		}
		// n (1..4) scalars from a strided stream (stride 0 repeats one value).
		template<typename T>
		QW_FORCEINLINE void		ReadScalars(const TStridedMemoryView<const T> &in, u32 first, u32 n, T out[4])
		{
			for (u32 k = 0; k < 4; ++k)
				out[k] = k < n ? in[first + k] : T(0);
		}

		// Lanes per step of a sampling loop: four on a 16-byte aligned output of
		// packed float3 or float4 elements, else one (the same lane code, so the
		// same bits). `counted` adds the one-by-one case to the slow-path counter.
		inline u32	SampleStep(const SStridedView &out, bool counted)
		{
			if (Aligned16(out.m_Data) && (out.m_Stride == 12 || out.m_Stride == 16))
				return 4;
			if (counted && out.m_Count != 0)
				CountSlowPath();
			return 1;
		}

		// Point queries over a positions stream into a 4-byte output stream:
		// packed float3 positions and a packed output, both 16-byte aligned, go
		// four per step; anything else one by one (the same lane code).
		inline bool	PointFast(const TStridedMemoryView<const CFloat3> &positions, u32 outStride, const void *out)
		{
			return outStride == 4 && positions.Stride() == 12 && Aligned16(positions.Data()) && Aligned16(out);
		}
		template<typename TLanes>
		void	RunPointQuery(const TStridedMemoryView<const CFloat3> &positions, void *out, u32 outStride, u32 count, bool fast, TLanes lanes)
		{
			const SStridedView	in(positions);
			u8	*dst = static_cast<u8*>(out);
			u32	i = 0;
			if (fast)
				for (; i + 4 <= count; i += 4)
					_mm_store_ps(reinterpret_cast<float*>(dst + u64(i) * 4), lanes(ReadLanes(in, i, 4)));
			for (; i < count; ++i)
				_mm_store_ss(reinterpret_cast<float*>(dst + u64(i) * outStride), lanes(ReadLanes(in, i, 1)));
		}

		// `perLane` unit floats per lane for lanes first.. (sample j from lane
		// first + j), zeroed first so that lanes the context lacks stay defined.
		inline void	DrawFloats(const CParticleRandomContext *rc, u32 perLane, float *dst, u32 first, u32 n)
		{
			memset(dst, 0, u64(perLane) * n * 4);
			if (rc != nullptr)
				rc->FillRandomFloat(perLane, TMemoryView<float>(dst, perLane * n), first, n);
		}
		// Component c of lanes k..k+3 of element-major draws.
		QW_FORCEINLINE Float4	Component(const float *draws, u32 perLane, u32 c, u32 k)
		{
			alignas(16) float	t[4];
			for (u32 j = 0; j < 4; ++j)
				t[j] = draws[(k + j) * perLane + c];
			return _mm_load_ps(t);
		}

		// The fast parabolic direction pair of angles in turns (about -sin and
		// -cos of 2 pi u).
		QW_FORCEINLINE void		TurnsPair(Float4 u, Float4 &s1, Float4 &s2) { FastMaths::FastSinCosTurns(s1, s2, u); }
	}
}
