// The random functions: rand between bounds, vrand on the sphere, in a ball
// or shell (optionally shaped by a curve), and madd_loop.
//
// Every draw comes from the evaluation's random context, whose lane states
// make a particle's values independent of the batch it is evaluated in. A
// lane the context has no state for is neither drawn nor written.
#include "ps_scripts_cpu.h"
#include "ps_samplers_curve.h"

#include "eu_particle_random.h"
#include "kr_profiler_scope.h"
#include "mt_fastmaths.h"
#include "mt_fastmaths_parabolic.h"

#include <cmath>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// A multiple of four, so a full chunk has no lanes left over from its groups of
				// four, and cutting a batch into chunks does not move lanes between the grouped
				// and the single-lane arithmetic.
				constexpr u32	kChunk = 64;

				// How many of the lanes [first, first + n) a fill writes: those with
				// a state, all of them from the shared generator, none without either.
				u32		DrawnLanes(const CParticleRandomContext *random, u32 first, u32 n)
				{
					// Lane states take precedence over the shared generator. The subtraction is
					// reached only when first is below the lane count, so it cannot wrap: with 100
					// states, first 64 and n 64 give 36 lanes, and first 128 gives 0.
					if (random->m_LaneStates != nullptr && random->m_LaneCount != 0)
						return first < random->m_LaneCount ? (n < random->m_LaneCount - first ? n : random->m_LaneCount - first) : 0u;
					return random->m_Generator != nullptr ? n : 0u;
				}

				// About 12 bits; 0 for 0 (and below), +inf for +inf.
				inline float	FastSqrt(float x)
				{
					// Written as a negated test so that NaN also returns 0.
					if (!(x > 0.0f))
						return 0.0f;
					// The reciprocal root of infinity is 0, and infinity times 0 would be NaN.
					if (x == INFINITY)
						return x;
					return x * _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
				}

				inline void	Store3(const TStridedMemoryView<float> &out, u32 lane, float x, float y, float z)
				{
					// The view is typed as float, but its stride steps over whole records: the
					// element's address is the start of three consecutive floats.
					float	*p = &out[lane];
					p[0] = x;
					p[1] = y;
					p[2] = z;
				}

				// The draws of one chunk: the angle draw first, then the 32-bit draw.
				struct SChunkDraws
				{
					alignas(16) float	m_U0[kChunk];
					alignas(16) u32		m_W[kChunk];
					alignas(16) float	m_Sin[kChunk];
					alignas(16) float	m_Cos[kChunk];
					u32					m_Count;
				};

				void	DrawChunk(const CParticleRandomContext *random, u32 first, u32 n, SChunkDraws &d)
				{
					// Both fills draw from the same random context, so their order is part of the
					// result: swapping them would change the values a given state produces.
					random->FillRandomFloat(1, TMemoryView<float>(d.m_U0, n), first, n);
					random->FillRandomU32(1, TMemoryView<u32>(d.m_W, n), first, n);
					// This may be less than n. Entries past m_Count were not drawn, so callers
					// must loop to m_Count and leave the remaining results alone.
					d.m_Count = DrawnLanes(random, first, n);
					// u0 in turns stands for the azimuth 2 pi (u0 - 0.5).
					FastMaths::FastSinCosTurns(d.m_U0, d.m_Sin, d.m_Cos, d.m_Count);
				}

				// Two independent values in [0, 1) from one 32-bit draw: Lo15 takes bits 0 to 14
				// and Hi15 bits 16 to 30, so they share no bit. The largest value is 32767/32768.
				inline float	Lo15(u32 w) { return float(w & 0x7FFFu) * (1.0f / 32768.0f); }
				inline float	Hi15(u32 w) { return float((w >> 16) & 0x7FFFu) * (1.0f / 32768.0f); }

				// Inner and outer radius and the radial exponent of the general form;
				// lanes in groups of four multiply by 1/3, single lanes divide.
				inline void	Shell(float A, float B, bool grouped, float &inner, float &outer, float &e)
				{
					// A negative or NaN radius fails the comparison and becomes 0. The two radii
					// may come in either order.
					const float	a = A > 0.0f ? A : 0.0f;
					const float	b = B > 0.0f ? B : 0.0f;
					inner = a < b ? a : b;
					outer = a < b ? b : a;
					// Guards the division by outer. Otherwise e runs from 1/3 for a full ball, the
					// cube root that spreads points evenly by volume, to 2/3 for a thin shell. For
					// radii 1 and 2, e is 0.5, so a draw of 0.25 gives t = 0.5 and a radius of
					// 1.5.
					if (outer == 0.0f)
						e = 0.0f;
					else
						e = grouped ? (1.0f + inner / outer) * 0.33333334f : (1.0f + inner / outer) / 3.0f;
				}

				inline void	PointAtRadius(const TStridedMemoryView<float> &out, u32 lane, float R, float u1, float s, float c, bool grouped)
				{
					// A height uniform along the axis gives points uniform on the sphere's
					// surface. With R = 2 and u1 = 0.25, y is 1 and the ring radius rho is the
					// root of 3. Rounding can push r2 slightly below 0, so both root forms clamp
					// it.
					const float	y = R - (2.0f * u1) * R;
					const float	r2 = R * R - y * y;
					const float	rho = grouped ? std::sqrt(r2 > 0.0f ? r2 : 0.0f) : FastSqrt(r2);
					Store3(out, lane, rho * c, y, rho * s);
				}

				// Radius parameters t = u2^e of lanes [i, i + 4) of a chunk.
				inline void	Pow4(const float *u2, const float *e, float *t)
				{
					const SIMD::Float4	r = FastMaths::Pow(_mm_loadu_ps(u2), _mm_loadu_ps(e));
					_mm_storeu_ps(t, r);
				}

				void	VrandShell(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &A, const TStridedMemoryView<const float> &B,
								   const CParticleRandomContext *random, const CParticleSamplerCPU_Curve *curve, void *particleContext, bool allowBall)
				{
					const u32	count = result.Count();
					// The closed ball form is chosen once for the whole call, and only when a
					// broadcast radius is exactly 0; the count tests keep element 0 of an empty
					// view from being read. Per-lane radii take the general path even if they are
					// all 0.
					const bool	ball = allowBall && ((A.Stride() == 0 && A.Count() != 0 && A[0] == 0.0f) || (B.Stride() == 0 && B.Count() != 0 && B[0] == 0.0f));
					SChunkDraws			d;
					alignas(16) float	t[kChunk];
					for (u32 first = 0; first < count; first += kChunk)
					{
						const u32	n = count - first < kChunk ? count - first : kChunk;
						DrawChunk(random, first, n, d);
						const u32	m = d.m_Count;
						const u32	grouped = m & ~3u;
						if (ball)
						{
							for (u32 i = 0; i < grouped; ++i)
							{
								const u32	lane = first + i;
								const float	a = A[lane], b = B[lane];
								float		R = a > b ? a : b;
								R = R > 0.0f ? R : 0.0f;
								// E picks the height and its sign the hemisphere; Hi15 then
								// spreads the point evenly over the disc at that height. For R = 1
								// and Lo15 = 0.2, E is 0.6, k is 0.8 and y is about 0.447; the
								// disc's squared radius is 1 - 0.2 = 0.8, which is k.
								const float	E = 1.0f - 2.0f * Lo15(d.m_W[i]);
								const float	k2 = 1.0f - E * E;
								const float	k = std::sqrt(k2 > 0.0f ? k2 : 0.0f);
								const float	h = 1.0f - k;
								const float	y = R * std::sqrt(h > 0.0f ? h : 0.0f);
								const float	rho = R * std::sqrt(Hi15(d.m_W[i]) * k);
								Store3(result, lane, rho * d.m_Cos[i], E >= 0.0f ? y : -y, rho * d.m_Sin[i]);
							}
							// The last one to three lanes use the general form, where inner is 0
							// because one radius is 0.
							for (u32 i = grouped; i < m; ++i)
							{
								const u32	lane = first + i;
								float	inner, outer, e;
								Shell(A[lane], B[lane], false, inner, outer, e);
								const float	R = inner + (outer - inner) * FastMaths::Pow(Hi15(d.m_W[i]), e);
								PointAtRadius(result, lane, R, Lo15(d.m_W[i]), d.m_Sin[i], d.m_Cos[i], false);
							}
							continue;
						}
						alignas(16) float	inner[kChunk], outer[kChunk], e[kChunk], u2[kChunk];
						for (u32 i = 0; i < m; ++i)
						{
							Shell(A[first + i], B[first + i], i < grouped, inner[i], outer[i], e[i]);
							u2[i] = Hi15(d.m_W[i]);
						}
						// Stops at grouped, so a group never reads entries that were not drawn.
						for (u32 i = 0; i < grouped; i += 4)
							Pow4(u2 + i, e + i, t + i);
						for (u32 i = grouped; i < m; ++i)
							t[i] = FastMaths::Pow(u2[i], e[i]);
						// The curve remaps t in place, before it becomes a radius: an output of 0
						// lands on the inner radius and 1 on the outer.
						if (curve != nullptr && m != 0)
							curve->SampleCDF(particleContext, TStridedMemoryView<float>(t, m, 4), TStridedMemoryView<const float>(t, m, 4));
						for (u32 i = 0; i < m; ++i)
						{
							const float	R = inner[i] + (outer[i] - inner[i]) * t[i];
							PointAtRadius(result, first + i, R, Lo15(d.m_W[i]), d.m_Sin[i], d.m_Cos[i], i < grouped);
						}
					}
				}

				template<typename TBound>
				void	RandN(u32 components, const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
							  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random)
				{
					const u32	count = result.Count();
					if (count == 0)
						return;
					const u32	size = components * 4;
					const u32	minStride = min.Stride() == 0 ? 0u : size;
					const u32	maxStride = max.Stride() == 0 ? 0u : size;
					if (result.Stride() == size)
					{
						// Packed: one fill over every lane state, into the result itself.
						random->FillRandomRange(TMemoryView<float>(result.Data(), count * components),
												reinterpret_cast<const TBound*>(min.Data()), minStride,
												reinterpret_cast<const TBound*>(max.Data()), maxStride, 0, 0);
						return;
					}
					// Any other layout: chunks through the stack, the same lanes.
					alignas(16) float	buffer[kChunk * 4];
					for (u32 first = 0; first < count; first += kChunk)
					{
						const u32	n = count - first < kChunk ? count - first : kChunk;
						// A broadcast bound has stride 0, so its offset stays 0 and each chunk
						// reads the same value. The product is taken in 64 bits so that a large
						// batch cannot overflow it.
						const u8	*lo = reinterpret_cast<const u8*>(min.Data()) + u64(first) * minStride;
						const u8	*hi = reinterpret_cast<const u8*>(max.Data()) + u64(first) * maxStride;
						random->FillRandomRange(TMemoryView<float>(buffer, n * components), reinterpret_cast<const TBound*>(lo), minStride,
												reinterpret_cast<const TBound*>(hi), maxStride, first, n);
						// Only drawn records are copied; the rest of the buffer holds nothing
						// usable.
						const u32	m = DrawnLanes(random, first, n);
						for (u32 i = 0; i < m; ++i)
							memcpy(&result[first + i], buffer + i * components, size);
						if (result.Stride() == 0)
							break;	// one element to write
					}
				}
			}

			// The bounds are typed as float views in all four functions; the template argument
			// gives the real record type, and its size must agree with the component count passed
			// beside it.
			void	_FnMathsRand1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random)
			{
				RandN<float>(1, result, min, max, random);
			}

			void	_FnMathsRand2(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random)
			{
				RandN<CFloat2>(2, result, min, max, random);
			}

			void	_FnMathsRand3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random)
			{
				RandN<CFloat3>(3, result, min, max, random);
			}

			void	_FnMathsRand4(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &min,
								  const TStridedMemoryView<const float> &max, const CParticleRandomContext *random)
			{
				RandN<CFloat4>(4, result, min, max, random);
			}

			void	_FnMathsVrand(const TStridedMemoryView<float> &result, const CParticleRandomContext *random)
			{
				QW_PROFILE_SCOPE("_FnMathsVrand");
				const u32	count = result.Count();
				SChunkDraws	d;
				for (u32 first = 0; first < count; first += kChunk)
				{
					const u32	n = count - first < kChunk ? count - first : kChunk;
					DrawChunk(random, first, n, d);
					const u32	m = d.m_Count;
					const u32	grouped = m & ~3u;
					for (u32 i = 0; i < m; ++i)
					{
						// The low 23 bits divided by 2^23 fit a float exactly, so u is in [0, 1)
						// and y in (-1, 1]. Half the range, 4194304, gives u = 0.5, y = 0 and a
						// ring radius of 1.
						const float	u = float(d.m_W[i] & 0x7FFFFFu) * (1.0f / 8388608.0f);
						const float	y = 1.0f - 2.0f * u;
						const float	r2 = 1.0f - y * y;
						const float	rho = i < grouped ? std::sqrt(r2 > 0.0f ? r2 : 0.0f) : FastSqrt(r2);
						Store3(result, first + i, rho * d.m_Cos[i], y, rho * d.m_Sin[i]);
					}
				}
			}

			void	_FnMathsVrandParam(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &radiusA,
									   const TStridedMemoryView<const float> &radiusB, const CParticleRandomContext *random)
			{
				QW_PROFILE_SCOPE("_FnMathsVrandParam");
				VrandShell(result, radiusA, radiusB, random, nullptr, nullptr, true);
			}

			void	_FnMathsVrandParamCDF(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &radiusA,
										  const TStridedMemoryView<const float> &radiusB, const CParticleSamplerCPU_Curve *curve,
										  const CParticleRandomContext *random, void *particleContext)
			{
				QW_PROFILE_SCOPE("_FnMathsVrandParamCDF");
				// The ball form is switched off because it never computes t, which the curve
				// needs.
				VrandShell(result, radiusA, radiusB, random, curve, particleContext, false);
			}

			void	MaddLoopCoefficients(s32 a, s32 b, s32 n, u32 &outM, u32 &outK)
			{
				// Folds n steps of x = a * x + b into one M * x + K by repeated squaring. For a =
				// 2, b = 3, n = 3 the first bit gives M = 2, K = 3, the step becomes 4x + 9, and
				// the second bit gives M = 8, K = 21. With n at or below 0, M = 1 and K = 0 leave
				// x unchanged.
				u32	M = 1, K = 0;
				// Unsigned arithmetic wraps modulo 2^32, where signed overflow would be undefined.
				u32	ca = u32(a), cb = u32(b);
				for (u32 bits = n > 0 ? u32(n) : 0u; bits != 0; bits >>= 1)
				{
					if ((bits & 1u) != 0)
					{
						K = K * ca + cb;
						M = M * ca;
					}
					// Doubles the step by applying it to itself. cb must be updated first, as it
					// needs ca before it is squared.
					cb = cb * (ca + 1u);
					ca = ca * ca;
				}
				outM = M;
				outK = K;
			}

			void	_FnMathsMaddLoop(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &x, s32 a, s32 b, s32 n)
			{
				u32	M, K;
				MaddLoopCoefficients(a, b, n, M, K);
				const u32	count = result.Count();
				if (count == 0)
					return;
				// One value is computed from x[0]; the count test above ensures there is an
				// element to write.
				if (result.Stride() == 0)
				{
					result[0] = s32(K + M * u32(x[0]));
					return;
				}
				for (u32 i = 0; i < count; ++i)
					result[i] = s32(K + M * u32(x[i]));
			}
		}
	}
}
