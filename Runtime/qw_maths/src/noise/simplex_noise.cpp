// Simplex gradient noise and its analytic derivative, in 1 to 4 dimensions.
#include "mt_noise_simplex.h"
#include "noise_lanes.h"
#include "noise_permutation.h"

#include <string.h>

namespace Flarewisp
{
	namespace Noise
	{
		using namespace NoiseLanes;

		namespace
		{
			// Nested lookups add up to 255 + 1 + 255 = 511 without a second mask, so the table
			// must hold at least 512 entries.
			const u8	*const P = g_NoisePermutationU8;

			// The scalar and four-lane 1D paths differ by this factor alone: a raw sum of 2 gives
			// 0.79 on one and 0.790122 on the other.
			constexpr float	kScale1 = 0.395f;
			constexpr float	kScale1Vector = 0.395061f;
			// In n dimensions kF is (sqrt(n + 1) - 1) / n, which skews a point onto the cubic
			// lattice, and kG is (1 - 1 / sqrt(n + 1)) / n, which undoes it. For n = 2 these are
			// 0.732051 / 2 and 0.422650 / 2.
			constexpr float	kF2 = 0.366025403f;
			constexpr float	kG2 = 0.211324865f;
			constexpr float	kG2x2 = 0.42264973f;
			constexpr float	kF3 = 1.0f / 3.0f;
			constexpr float	kG3 = 1.0f / 6.0f;
			constexpr float	kF4 = 0.309016994f;
			constexpr float	kG4 = 0.138196601f;
			constexpr float	kG4x2 = 0.2763932f;
			constexpr float	kG4x3 = 0.41458982f;
			constexpr float	kG4x4m1 = 0.4472136f;

			QW_FORCEINLINE float	KeepIfNonNegative(float t, float v) { return t >= 0.0f ? v : 0.0f; }
			// The compare fills each lane with ones or zeros, so the AND keeps v or gives 0. Both
			// overloads give 0 for a NaN t.
			QW_FORCEINLINE SLane4	KeepIfNonNegative(SLane4 t, SLane4 v) { return { _mm_and_ps(_mm_cmpge_ps(t.m_V, _mm_setzero_ps()), v.m_V) }; }

			QW_FORCEINLINE float	Gradient1(u32 h)
			{
				// Bits 0 to 2 give a slope of 1 to 8 and bit 3 its sign, so no hash gives a flat
				// slope. h = 13 gives 1 + 5 = 6, negated to -6.
				const float	g = float(1 + (h & 7));
				return (h & 8) != 0 ? -g : g;
			}

			//------------------------------------------------------------------------
			// 1D, written over the lane type: the two paths differ only in the scale.

			template<typename T>
			QW_FORCEINLINE T	Value1(T x0, T g0, T g1)
			{
				const T	x1 = x0 - Splat<T>(1.0f);
				// With x0 in 0..1 neither t is negative, so no clamp is needed. For x0 = 0.5, g0 =
				// 2 and g1 = -4 each t is 0.75, its fourth power 0.3164, and the sum 0.3164 * (1 +
				// 2) = 0.949 before scaling.
				T		t0 = Splat<T>(1.0f) - x0 * x0;
				T		t1 = Splat<T>(1.0f) - x1 * x1;
				t0 = t0 * t0;
				t1 = t1 * t1;
				return (t0 * t0) * (g0 * x0) + (t1 * t1) * (g1 * x1);
			}

			template<typename T>
			QW_FORCEINLINE T	Derivative1(T x0, T g0, T g1)
			{
				const T	x1 = x0 - Splat<T>(1.0f);
				const T	a0 = x0 * x0;
				const T	a1 = x1 * x1;
				const T	q0 = a0 - Splat<T>(1.0f);
				const T	q1 = a1 - Splat<T>(1.0f);
				// The derivative of (1 - x*x)^4 * g * x, factored with both signs flipped. At x0 =
				// 0 the near corner gives g0 and the far one 0.
				return ((Splat<T>(9.0f) * a0 - Splat<T>(1.0f)) * ((q0 * q0) * q0)) * g0
					 + ((Splat<T>(9.0f) * a1 - Splat<T>(1.0f)) * ((q1 * q1) * q1)) * g1;
			}

			template<bool _Derivative>
			void	Scalar1(const float *p, float *out)
			{
				const s32	i = FloorToInt(p[0]);
				const float	x0 = p[0] - float(i);
				// The unsigned mask wraps negative cells too: cell -1 becomes 255, so the pattern
				// repeats every 256 cells.
				const u32	ii = u32(i) & 255u;
				const float	g0 = Gradient1(P[ii]);
				// Reads entry 256 when ii is 255; the wrap is seamless only if that entry repeats
				// entry 0.
				const float	g1 = Gradient1(P[ii + 1]);
				out[0] = kScale1 * (_Derivative ? Derivative1(x0, g0, g1) : Value1(x0, g0, g1));
			}

			template<bool _Derivative>
			void	Vector1(const float *p, float *out)
			{
				// Aligned loads and stores: p and out must be 16-byte aligned, which Stream tests
				// before it picks this path.
				const __m128	x = _mm_load_ps(p);
				const __m128i	i = FloorToInt4(x);
				const SLane4	x0 = { _mm_sub_ps(x, _mm_cvtepi32_ps(i)) };
				alignas(16) s32	ii[4];
				_mm_store_si128(reinterpret_cast<__m128i *>(ii), i);
				alignas(16) float	g0[4], g1[4];
				for (u32 n = 0; n < 4; ++n)
				{
					const u32	c = u32(ii[n]) & 255u;
					g0[n] = Gradient1(P[c]);
					g1[n] = Gradient1(P[c + 1]);
				}
				const SLane4	G0 = { _mm_load_ps(g0) }, G1 = { _mm_load_ps(g1) };
				const SLane4	r = _Derivative ? Derivative1(x0, G0, G1) : Value1(x0, G0, G1);
				_mm_store_ps(out, _mm_mul_ps(_mm_set1_ps(kScale1Vector), r.m_V));
			}

			//------------------------------------------------------------------------
			// 2D: cell and hashes per lane, corner terms over the lane type.

			// (gx, gy) of hash h: (u, v) = (dx, dy), swapped by bit 2; u negated by
			// bit 0, 2v negated by bit 1.
			QW_FORCEINLINE void	Gradient2(u32 h, float &gx, float &gy)
			{
				// h = 6 has bits 1 and 2 set: su = 1 and sv = -2, swapped to (-2, 1).
				const float	su = (h & 1) != 0 ? -1.0f : 1.0f;
				const float	sv = (h & 2) != 0 ? -2.0f : 2.0f;
				if ((h & 4) == 0)	{ gx = su; gy = sv; }
				else				{ gx = sv; gy = su; }
			}

			struct SCorner2
			{
				u32		m_Hash[3];
				float	m_I1;		// 1 when the middle corner steps along x
			};

			// x0, y0 from the point; writes the middle-corner choice and hashes.
			QW_FORCEINLINE SCorner2	Cell2(s32 i, s32 j, float x0, float y0)
			{
				SCorner2	c;
				// The larger offset chooses the middle corner: x0 = 0.6, y0 = 0.2 steps along x. A
				// tie steps along y, so exactly one of i1 and j1 is 1.
				const u32	i1 = x0 > y0 ? 1u : 0u;
				const u32	j1 = 1u - i1;
				const u32	ii = u32(i) & 255u;
				const u32	jj = u32(j) & 255u;
				c.m_Hash[0] = P[ii + P[jj]];
				// A hash depends on the corner's lattice position alone, so triangles that share a
				// corner agree on its gradient, provided the table repeats after 256 entries.
				c.m_Hash[1] = P[ii + i1 + P[jj + j1]];
				c.m_Hash[2] = P[ii + 1 + P[jj + 1]];
				c.m_I1 = float(i1);
				return c;
			}

			// Inputs of the corner sums for one point (float) or four (SLane4). Gradient 0 belongs
			// to the cell origin, 1 to the middle corner, 2 to the opposite one.
			template<typename T>
			struct TPoint2
			{
				T	m_X0, m_Y0, m_I1, m_J1;
				T	m_Gx[3], m_Gy[3];
			};

			template<typename T>
			QW_FORCEINLINE void	Offsets2(const TPoint2<T> &p, T dx[3], T dy[3])
			{
				dx[0] = p.m_X0;
				dy[0] = p.m_Y0;
				// A lattice step moves a corner by 1 on its axis and back by kG2 on both, so one
				// step adds kG2 and two add kG2x2. From x0 = y0 = 0 the last offset is (-0.577,
				// -0.577).
				dx[1] = (p.m_X0 - p.m_I1) + Splat<T>(kG2);
				dy[1] = (p.m_Y0 - p.m_J1) + Splat<T>(kG2);
				dx[2] = (p.m_X0 - Splat<T>(1.0f)) + Splat<T>(kG2x2);
				dy[2] = (p.m_Y0 - Splat<T>(1.0f)) + Splat<T>(kG2x2);
			}

			template<typename T>
			QW_FORCEINLINE T	Value2(const TPoint2<T> &p)
			{
				T	dx[3], dy[3];
				Offsets2(p, dx, dy);
				T	n = Splat<T>(0.0f);
				for (u32 c = 0; c < 3; ++c)
				{
					const T	t = Splat<T>(0.5f) - (dx[c] * dx[c] + dy[c] * dy[c]);
					const T	t2 = t * t;
					// An even power hides the sign of t, so a far corner must be masked out. The
					// offset (-0.577, -0.577) gives t = 0.5 - 0.667 = -0.167, whose fourth power
					// would still weigh about 0.0008.
					n = n + KeepIfNonNegative(t, (t2 * t2) * (p.m_Gx[c] * dx[c] + p.m_Gy[c] * dy[c]));
				}
				return Splat<T>(40.0f) * n;
			}

			template<typename T>
			QW_FORCEINLINE void	Derivative2(const TPoint2<T> &p, T &outX, T &outY)
			{
				T	dx[3], dy[3];
				Offsets2(p, dx, dy);
				T	nx = Splat<T>(0.0f), ny = Splat<T>(0.0f);
				for (u32 c = 0; c < 3; ++c)
				{
					const T	t = Splat<T>(0.5f) - (dx[c] * dx[c] + dy[c] * dy[c]);
					const T	t2 = t * t;
					const T	t4 = t2 * t2;
					// Product rule on t^4 * dot: each axis gets t^4 * g less 8 * t^3 * dot * d,
					// because t changes by -2d. Where d is 0 just t^4 * g is left.
					const T	k = Splat<T>(8.0f) * (t2 * t) * (p.m_Gx[c] * dx[c] + p.m_Gy[c] * dy[c]);
					nx = nx + KeepIfNonNegative(t, t4 * p.m_Gx[c] - k * dx[c]);
					ny = ny + KeepIfNonNegative(t, t4 * p.m_Gy[c] - k * dy[c]);
				}
				outX = Splat<T>(40.0f) * nx;
				outY = Splat<T>(40.0f) * ny;
			}

			QW_FORCEINLINE TPoint2<float>	Setup2(float x, float y)
			{
				// The point (1, 0.5) gives s = 0.549, cell (1, 1) and t = 0.4226, so its offset
				// from the cell origin is (0.4226, -0.0774) and the middle corner steps along x.
				const float	s = (x + y) * kF2;
				const s32	i = FloorToInt(x + s);
				const s32	j = FloorToInt(y + s);
				// Summed as unsigned so that huge cells wrap instead of overflowing a signed int,
				// as _mm_add_epi32 does in Setup2x4.
				const float	t = float(s32(u32(i) + u32(j))) * kG2;
				TPoint2<float>	p;
				p.m_X0 = x - (float(i) - t);
				p.m_Y0 = y - (float(j) - t);
				const SCorner2	c = Cell2(i, j, p.m_X0, p.m_Y0);
				p.m_I1 = c.m_I1;
				p.m_J1 = 1.0f - c.m_I1;
				for (u32 k = 0; k < 3; ++k)
					Gradient2(c.m_Hash[k] & 7u, p.m_Gx[k], p.m_Gy[k]);
				return p;
			}

			// Must follow Setup2 step for step, or a point's value would depend on whether it fell
			// in a group of four or in the tail.
			QW_FORCEINLINE TPoint2<SLane4>	Setup2x4(const float *pts)
			{
				const __m128	lo = _mm_load_ps(pts);
				const __m128	hi = _mm_load_ps(pts + 4);
				const __m128	x = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
				const __m128	y = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
				const __m128	s = _mm_mul_ps(_mm_add_ps(x, y), _mm_set1_ps(kF2));
				const __m128i	i = FloorToInt4(_mm_add_ps(x, s));
				const __m128i	j = FloorToInt4(_mm_add_ps(y, s));
				const __m128	t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(i, j)), _mm_set1_ps(kG2));
				TPoint2<SLane4>	p;
				p.m_X0.m_V = _mm_sub_ps(x, _mm_sub_ps(_mm_cvtepi32_ps(i), t));
				p.m_Y0.m_V = _mm_sub_ps(y, _mm_sub_ps(_mm_cvtepi32_ps(j), t));
				alignas(16) s32		is[4], js[4];
				alignas(16) float	x0[4], y0[4], i1[4], gx[3][4], gy[3][4];
				_mm_store_si128(reinterpret_cast<__m128i *>(is), i);
				_mm_store_si128(reinterpret_cast<__m128i *>(js), j);
				_mm_store_ps(x0, p.m_X0.m_V);
				_mm_store_ps(y0, p.m_Y0.m_V);
				for (u32 n = 0; n < 4; ++n)
				{
					// Cell2 runs per lane, so both paths decide ties alike. gx and gy are indexed
					// corner first, so each row loads as one register.
					const SCorner2	c = Cell2(is[n], js[n], x0[n], y0[n]);
					i1[n] = c.m_I1;
					for (u32 k = 0; k < 3; ++k)
						Gradient2(c.m_Hash[k] & 7u, gx[k][n], gy[k][n]);
				}
				p.m_I1.m_V = _mm_load_ps(i1);
				p.m_J1.m_V = _mm_sub_ps(_mm_set1_ps(1.0f), p.m_I1.m_V);
				for (u32 k = 0; k < 3; ++k)
				{
					p.m_Gx[k].m_V = _mm_load_ps(gx[k]);
					p.m_Gy[k].m_V = _mm_load_ps(gy[k]);
				}
				return p;
			}

			void	ScalarNoise2(const float *pt, float *out) { out[0] = Value2(Setup2(pt[0], pt[1])); }
			void	VectorNoise2(const float *pts, float *out) { _mm_store_ps(out, Value2(Setup2x4(pts)).m_V); }

			void	ScalarDerivative2(const float *pt, float *out)
			{
				Derivative2(Setup2(pt[0], pt[1]), out[0], out[1]);
			}

			void	VectorDerivative2(const float *pts, float *out)
			{
				SLane4	dx, dy;
				Derivative2(Setup2x4(pts), dx, dy);
				// Interleaves back to x y pairs: the low halves give points 0 and 1, the high
				// halves 2 and 3.
				_mm_store_ps(out, _mm_unpacklo_ps(dx.m_V, dy.m_V));
				_mm_store_ps(out + 4, _mm_unpackhi_ps(dx.m_V, dy.m_V));
			}

			//------------------------------------------------------------------------
			// 3D and 4D, one point at a time.

			// Adds one corner's term (and its gradient) for the offset d and gradient g.
			template<u32 _Dim, bool _Derivative>
			QW_FORCEINLINE void	AddCorner(float radius, const float d[_Dim], const float g[_Dim], float &value, float grad[_Dim])
			{
				float	d2 = d[0] * d[0];
				float	dot = g[0] * d[0];
				for (u32 a = 1; a < _Dim; ++a)
				{
					d2 = d2 + d[a] * d[a];
					dot = dot + g[a] * d[a];
				}
				// A corner outside the kernel weighs 0: clamping instead of branching
				// adds exact zeros, which leave the sums unchanged.
				const float	tk = radius - d2;
				// Unlike KeepIfNonNegative, this lets a NaN offset through: the weight becomes 0,
				// but 0 * NaN is still NaN in the sum.
				const float	t = tk > 0.0f ? tk : 0.0f;
				const float	t2 = t * t;
				const float	t4 = t2 * t2;
				if constexpr (!_Derivative)
					value = value + t4 * dot;
				else
				{
					const float	k = 8.0f * (t2 * t) * dot;
					for (u32 a = 0; a < _Dim; ++a)
						grad[a] = grad[a] + (t4 * g[a] - k * d[a]);
				}
			}

			// Gradients of improved noise: the twelve cube edge directions, four of
			// them twice. u = x below 8, else y; v = y below 4, x for 12 and 14, else
			// z; u is negated by bit 0, v by bit 1.
			struct SGradientTable3
			{
				// The zero fill matters: the unused axis stays 0, and the second write adds to a 0
				// because u and v lie on different axes. Row 12 has u on y and v on x, giving (1,
				// 1, 0) like row 0.
				float	m_G[16][3];
				constexpr SGradientTable3() : m_G{}
				{
					for (u32 h = 0; h < 16; ++h)
					{
						const float	su = (h & 1) != 0 ? -1.0f : 1.0f;
						const float	sv = (h & 2) != 0 ? -1.0f : 1.0f;
						m_G[h][h < 8 ? 0 : 1] = su;
						const u32	vAxis = h < 4 ? 1u : ((h == 12 || h == 14) ? 0u : 2u);
						m_G[h][vAxis] = m_G[h][vAxis] + sv;
					}
				}
			};
			constexpr SGradientTable3	kGradients3;

			// u = x below 24, else y; v = y below 16, else z; q = z below 8, else w;
			// negated by bits 0, 1 and 2.
			struct SGradientTable4
			{
				float	m_G[32][4];
				constexpr SGradientTable4() : m_G{}
				{
					for (u32 h = 0; h < 32; ++h)
					{
						// The three axes differ within a row, so one component stays 0. h = 21
						// sets x = -1, z = 1 and w = -1.
						m_G[h][h < 24 ? 0 : 1] = (h & 1) != 0 ? -1.0f : 1.0f;
						m_G[h][h < 16 ? 1 : 2] = (h & 2) != 0 ? -1.0f : 1.0f;
						m_G[h][h < 8 ? 2 : 3] = (h & 4) != 0 ? -1.0f : 1.0f;
					}
				}
			};
			constexpr SGradientTable4	kGradients4;

			// Simplex corner lattice offsets of the second and third corner, by
			// m = [x0 < y0] + 2 [y0 < z0] + 4 [z0 < x0].
			constexpr u8	kSimplex3[8][6] =
			{
				{ 1, 0, 0, 1, 1, 0 },
				{ 0, 1, 0, 0, 1, 1 },
				{ 0, 0, 1, 1, 0, 1 },
				{ 0, 0, 1, 0, 1, 1 },
				{ 1, 0, 0, 1, 1, 0 },
				{ 0, 1, 0, 1, 1, 0 },
				{ 1, 0, 0, 1, 0, 1 },
				{ 0, 0, 1, 0, 1, 1 },
			};

			template<bool _Derivative>
			void	Scalar3(const float *pt, float *out)
			{
				const float	s = ((pt[0] + pt[1]) + pt[2]) * kF3;
				s32			cell[3];
				for (u32 a = 0; a < 3; ++a)
					cell[a] = FloorToInt(pt[a] + s);
				const float	t = float(s32(u32(cell[0]) + u32(cell[1]) + u32(cell[2]))) * kG3;
				float		p0[3];
				for (u32 a = 0; a < 3; ++a)
					p0[a] = (pt[a] - float(cell[a])) + t;
				// Offsets (0.5, 0.3, 0.1) meet only z0 < x0, so m = 4 and its row steps along x,
				// then y. Index 7 would need x0 < y0 < z0 < x0, which no three numbers meet, but
				// its row keeps the lookup in range.
				const u32	m = u32(p0[0] < p0[1]) + 2u * u32(p0[1] < p0[2]) + 4u * u32(p0[2] < p0[0]);
				const u8	*row = kSimplex3[m];
				const u32	ii = u32(cell[0]) & 255u, jj = u32(cell[1]) & 255u, kk = u32(cell[2]) & 255u;

				float		d[4][3];
				u32			h[4];
				for (u32 a = 0; a < 3; ++a)
				{
					d[0][a] = p0[a];
					d[1][a] = (p0[a] - float(row[a])) + kG3;
					// Two steps add 2 * kG3 = 1/3, which equals kF3; three add 1/2, turning the
					// last corner's -1 into -0.5.
					d[2][a] = (p0[a] - float(row[3 + a])) + kF3;
					d[3][a] = p0[a] - 0.5f;
				}
				h[0] = P[ii + P[jj + P[kk]]];
				h[1] = P[ii + row[0] + P[jj + row[1] + P[kk + row[2]]]];
				h[2] = P[ii + row[3] + P[jj + row[4] + P[kk + row[5]]]];
				h[3] = P[ii + 1 + P[jj + 1 + P[kk + 1]]];

				float		value = 0.0f;
				float		grad[3] = { 0.0f, 0.0f, 0.0f };
				for (u32 c = 0; c < 4; ++c)
					AddCorner<3, _Derivative>(0.6f, d[c], kGradients3.m_G[h[c] & 15u], value, grad);
				if constexpr (!_Derivative)
					out[0] = 32.0f * value;
				else
				{
					for (u32 a = 0; a < 3; ++a)
						out[a] = 32.0f * grad[a];
				}
			}

			template<bool _Derivative>
			void	Scalar4(const float *pt, float *out)
			{
				const float	s = (((pt[0] + pt[1]) + pt[2]) + pt[3]) * kF4;
				s32			cell[4];
				for (u32 a = 0; a < 4; ++a)
					cell[a] = FloorToInt(pt[a] + s);
				const float	t = float(s32(u32(cell[0]) + u32(cell[1]) + u32(cell[2]) + u32(cell[3]))) * kG4;
				float		p0[4];
				for (u32 a = 0; a < 4; ++a)
					p0[a] = (pt[a] - float(cell[a])) + t;
				// Rank of each coordinate: the smaller others, plus the equal earlier
				// ones, so ties still give a permutation of 0..3.
				const u32	yx = p0[1] < p0[0], zy = p0[2] < p0[1], wz = p0[3] < p0[2];
				const u32	zx = p0[2] < p0[0], wx = p0[3] < p0[0], wy = p0[3] < p0[1];
				u32			rank[4];
				rank[0] = yx + zx + wx;
				rank[1] = (1u - yx) + zy + wy;
				rank[2] = (1u - zx) + (1u - zy) + wz;
				rank[3] = (1u - wx) + (1u - wy) + (1u - wz);
				// A NaN breaks the ranking (ranks up to 3 still): offsets stay 0 or 1.
				u32			off[3][4];
				for (u32 a = 0; a < 4; ++a)
				{
					// Corners step along the axes from the highest rank down. Ranks 3, 0, 2, 1
					// give (1, 0, 0, 0), (1, 0, 1, 0) and (1, 0, 1, 1).
					off[0][a] = u32(rank[a] >= 3);
					off[1][a] = u32(rank[a] >= 2);
					off[2][a] = u32(rank[a] >= 1);
				}
				const u32	ii = u32(cell[0]) & 255u, jj = u32(cell[1]) & 255u, kk = u32(cell[2]) & 255u, ll = u32(cell[3]) & 255u;

				float		d[5][4];
				u32			h[5];
				for (u32 a = 0; a < 4; ++a)
				{
					d[0][a] = p0[a];
					d[1][a] = (p0[a] - float(off[0][a])) + kG4;
					d[2][a] = (p0[a] - float(off[1][a])) + kG4x2;
					d[3][a] = (p0[a] - float(off[2][a])) + kG4x3;
					d[4][a] = p0[a] - kG4x4m1;
				}
				h[0] = P[ii + P[jj + P[kk + P[ll]]]];
				for (u32 c = 0; c < 3; ++c)
					h[c + 1] = P[ii + off[c][0] + P[jj + off[c][1] + P[kk + off[c][2] + P[ll + off[c][3]]]]];
				h[4] = P[ii + 1 + P[jj + 1 + P[kk + 1 + P[ll + 1]]]];

				float		value = 0.0f;
				float		grad[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
				for (u32 c = 0; c < 5; ++c)
					AddCorner<4, _Derivative>(0.6f, d[c], kGradients4.m_G[h[c] & 31u], value, grad);
				if constexpr (!_Derivative)
					out[0] = 27.0f * value;
				else
				{
					for (u32 a = 0; a < 4; ++a)
						out[a] = 27.0f * grad[a];
				}
			}

			//------------------------------------------------------------------------
			// Stream driver

			QW_FORCEINLINE bool	Aligned16(const void *p) { return (reinterpret_cast<ureg>(p) & 15u) == 0; }

			typedef void	(*FEvalOne)(const float *in, float *out);

			// The input count is not passed, so unless its stride is 0 the input must supply as
			// many elements as the output has.
			template<u32 _InFloats, u32 _OutFloats>
			void	Stream(void *outData, u32 outCount, u32 outStride, const void *inData, u32 inStride, FEvalOne scalar, FEvalOne vector4)
			{
				if (outCount == 0)
					return;
				u8			*o = static_cast<u8 *>(outData);
				const u8	*p = static_cast<const u8 *>(inData);
				// With output stride 0 all results would land on one element, so just the first
				// point is evaluated.
				u32			n = outStride == 0 ? 1 : outCount;
				// vector4 works on packed floats, so neither stream may have gaps. Four elements
				// are a multiple of 16 bytes, so both pointers stay aligned from group to group.
				if (vector4 != nullptr && outStride == _OutFloats * sizeof(float) && inStride == _InFloats * sizeof(float) && Aligned16(o) && Aligned16(p))
				{
					for (; n >= 4; n -= 4, o += 4 * _OutFloats * sizeof(float), p += 4 * _InFloats * sizeof(float))
						vector4(reinterpret_cast<const float *>(p), reinterpret_cast<float *>(o));
				}
				// Ten packed points are two groups and two singles; a stream that fails the test
				// above runs entirely here.
				for (; n != 0; --n, o += outStride, p += inStride)
				{
					// Copying through locals allows any alignment, and a point is read in full
					// before its result is written.
					float	in[_InFloats], res[_OutFloats];
					memcpy(in, p, sizeof(in));
					scalar(in, res);
					memcpy(o, res, sizeof(res));
				}
			}
		}

		void	Noise1(const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in)
		{
			Stream<1, 1>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &Scalar1<false>, &Vector1<false>);
		}

		void	Noise2(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat2> &in)
		{
			Stream<2, 1>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &ScalarNoise2, &VectorNoise2);
		}

		// There is no four-lane evaluator here, so each point takes the scalar loop; the same goes
		// for Noise4 and the 3D and 4D derivatives.
		void	Noise3(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat3> &in)
		{
			Stream<3, 1>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &Scalar3<false>, nullptr);
		}

		void	Noise4(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat4> &in)
		{
			Stream<4, 1>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &Scalar4<false>, nullptr);
		}

		void	NoiseDerivative1(const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in)
		{
			Stream<1, 1>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &Scalar1<true>, &Vector1<true>);
		}

		void	NoiseDerivative2(const TStridedMemoryView<CFloat2> &out, const TStridedMemoryView<const CFloat2> &in)
		{
			Stream<2, 2>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &ScalarDerivative2, &VectorDerivative2);
		}

		void	NoiseDerivative3(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &in)
		{
			Stream<3, 3>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &Scalar3<true>, nullptr);
		}

		void	NoiseDerivative4(const TStridedMemoryView<CFloat4> &out, const TStridedMemoryView<const CFloat4> &in)
		{
			Stream<4, 4>(out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride(), &Scalar4<true>, nullptr);
		}
	}
}
