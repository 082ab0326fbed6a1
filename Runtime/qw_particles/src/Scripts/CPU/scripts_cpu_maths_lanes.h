// The lane driver of the float maths functions: it walks the result view in
// groups of four lanes, regroups the arguments' records into one register per
// component (a packed record layout by shuffles, any other stride by lane
// gathers, stride 0 by broadcasts), runs the kernel, and writes the
// components back as records. The lanes after the last group, and every lane
// of a result with stride 0 (element 0 only), run the same kernel one lane at
// a time in lane 0 of the registers. So the lane-at-a-time path gives the
// bits of the four-lane path: the kernels only use lane-wise instructions.
//
// All of an argument group is read before any of its results is written, so a
// result may share storage with an argument element for element.
#pragma once

#include "kr_memoryviews.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace MathsLanes
			{
				using SIMD::Float4;

				// One argument stream: records of N floats.
				template<u32 N>
				struct TArg
				{
					const u8	*m_Data;
					u32			m_Stride;

					const float	*At(u32 i) const { return reinterpret_cast<const float*>(m_Data + u64(i) * m_Stride); }
				};

				template<u32 N>
				struct TResult
				{
					u8		*m_Data;
					u32		m_Stride;
					u32		m_Count;

					float	*At(u32 i) const { return reinterpret_cast<float*>(m_Data + u64(i) * m_Stride); }
					// Stride 0 holds one value.
					u32		Lanes() const { return m_Data == nullptr ? 0u : (m_Stride == 0 ? (m_Count < 1 ? m_Count : 1u) : m_Count); }
				};

				template<typename T>
				TArg<u32(sizeof(T) / 4)>	Arg(const TStridedMemoryView<const T> &view)
				{
					static_assert(sizeof(T) % 4 == 0 && sizeof(T) <= 16, "records of 1 to 4 floats");
					return { reinterpret_cast<const u8*>(view.Data()), view.Stride() };
				}

				template<typename T>
				TResult<u32(sizeof(T) / 4)>	Result(const TStridedMemoryView<T> &view)
				{
					static_assert(sizeof(T) % 4 == 0 && sizeof(T) <= 16, "records of 1 to 4 floats");
					return { reinterpret_cast<u8*>(view.Data()), view.Stride(), view.Count() };
				}

				// Lanes i to i + 3 of an argument, one register per component.
				template<u32 N>
				QW_FORCEINLINE void	Gather4(const TArg<N> &a, u32 i, Float4 *out)
				{
					if (a.m_Stride == 0)
					{
						const float	*p = a.At(0);
						for (u32 c = 0; c < N; ++c)
							out[c] = SIMD::Splat(p[c]);
						return;
					}
					const float	*p = a.At(i);
					if (a.m_Stride == N * 4)
					{
						if constexpr (N == 1)
							out[0] = SIMD::LoadU(p);
						else if constexpr (N == 2)
						{
							const Float4	l = SIMD::LoadU(p), h = SIMD::LoadU(p + 4);		// x0 y0 x1 y1, x2 y2 x3 y3
							out[0] = SIMD::Shuffle<0, 2, 0, 2>(l, h);
							out[1] = SIMD::Shuffle<1, 3, 1, 3>(l, h);
						}
						else if constexpr (N == 3)
						{
							// r0 g0 b0 r1 | g1 b1 r2 g2 | b2 r3 g3 b3
							const Float4	a0 = SIMD::LoadU(p), a1 = SIMD::LoadU(p + 4), a2 = SIMD::LoadU(p + 8);
							const Float4	mid = SIMD::Shuffle<2, 3, 0, 1>(a1, a2);		// r2 g2 b2 r3
							out[0] = SIMD::Shuffle<0, 3, 0, 3>(a0, mid);
							out[1] = SIMD::Shuffle<0, 2, 1, 2>(SIMD::Shuffle<1, 1, 0, 0>(a0, a1), SIMD::Shuffle<0, 3, 2, 2>(a1, a2));
							out[2] = SIMD::Shuffle<0, 2, 0, 1>(SIMD::Shuffle<2, 2, 1, 1>(a0, a1), SIMD::Shuffle<0, 3, 0, 3>(a2, a2));
						}
						else
						{
							Float4	r0 = SIMD::LoadU(p), r1 = SIMD::LoadU(p + 4), r2 = SIMD::LoadU(p + 8), r3 = SIMD::LoadU(p + 12);
							SIMD::Transpose(r0, r1, r2, r3);
							out[0] = r0;
							out[1] = r1;
							out[2] = r2;
							out[3] = r3;
						}
						return;
					}
					const float	*p1 = a.At(i + 1), *p2 = a.At(i + 2), *p3 = a.At(i + 3);
					for (u32 c = 0; c < N; ++c)
						out[c] = SIMD::Lanes(p[c], p1[c], p2[c], p3[c]);
				}

				// Lane i of an argument, broadcast.
				template<u32 N>
				QW_FORCEINLINE void	Gather1(const TArg<N> &a, u32 i, Float4 *out)
				{
					const float	*p = a.At(a.m_Stride == 0 ? 0 : i);
					for (u32 c = 0; c < N; ++c)
						out[c] = SIMD::Splat(p[c]);
				}

				template<u32 N>
				QW_FORCEINLINE void	Scatter4(const TResult<N> &r, u32 i, const Float4 *in)
				{
					float	*p = r.At(i);
					if (r.m_Stride == N * 4)
					{
						if constexpr (N == 1)
							SIMD::StoreU(p, in[0]);
						else if constexpr (N == 2)
						{
							SIMD::StoreU(p, SIMD::InterleaveLow(in[0], in[1]));
							SIMD::StoreU(p + 4, SIMD::InterleaveHigh(in[0], in[1]));
						}
						else if constexpr (N == 3)
						{
							const Float4	lo = SIMD::InterleaveLow(in[0], in[1]);		// r0 g0 r1 g1
							const Float4	hi = SIMD::InterleaveHigh(in[0], in[1]);	// r2 g2 r3 g3
							const Float4	b = in[2];
							SIMD::StoreU(p, SIMD::Shuffle<0, 1, 0, 2>(lo, SIMD::Shuffle<0, 0, 2, 2>(b, lo)));
							SIMD::StoreU(p + 4, SIMD::Shuffle<0, 2, 0, 1>(SIMD::Shuffle<3, 3, 1, 1>(lo, b), hi));
							SIMD::StoreU(p + 8, SIMD::Shuffle<0, 2, 0, 2>(SIMD::Shuffle<2, 2, 2, 2>(b, hi), SIMD::Shuffle<3, 3, 3, 3>(hi, b)));
						}
						else
						{
							Float4	r0 = in[0], r1 = in[1], r2 = in[2], r3 = in[3];
							SIMD::Transpose(r0, r1, r2, r3);
							SIMD::StoreU(p, r0);
							SIMD::StoreU(p + 4, r1);
							SIMD::StoreU(p + 8, r2);
							SIMD::StoreU(p + 12, r3);
						}
						return;
					}
					alignas(16) float	lanes[N][4];
					for (u32 c = 0; c < N; ++c)
						SIMD::Store(lanes[c], in[c]);
					for (u32 k = 0; k < 4; ++k)
					{
						float	*q = r.At(i + k);
						for (u32 c = 0; c < N; ++c)
							q[c] = lanes[c][k];
					}
				}

				template<u32 N>
				QW_FORCEINLINE void	Scatter1(const TResult<N> &r, u32 i, const Float4 *in)
				{
					float	*p = r.At(i);
					for (u32 c = 0; c < N; ++c)
						p[c] = SIMD::Lane0(in[c]);
				}

				// Runs `kernel(const Float4 *in, Float4 *out)` over every lane of
				// the result. `in` holds the arguments' components one after the
				// other, `out` the result's.
				template<u32 kOut, typename K, u32... N>
				QW_FORCEINLINE void	Run(const TResult<kOut> &result, const K &kernel, const TArg<N> &...args)
				{
					constexpr u32	kIn = (N + ...);
					const u32		count = result.Lanes();
					Float4			in[kIn];
					Float4			out[kOut];
					u32				i = 0;
					if (result.m_Stride != 0)
					{
						for (; i + 4 <= count; i += 4)
						{
							u32	k = 0;
							((Gather4(args, i, in + k), k += N), ...);
							kernel(in, out);
							Scatter4(result, i, out);
						}
					}
					for (; i < count; ++i)
					{
						u32	k = 0;
						((Gather1(args, i, in + k), k += N), ...);
						kernel(in, out);
						Scatter1(result, i, out);
					}
				}

				// Lane-wise helpers the kernels share.
				QW_FORCEINLINE Float4	Clamp(Float4 v, Float4 lo, Float4 hi) { return SIMD::Min(SIMD::Max(v, lo), hi); }
				// Components 0 to 2 of a x b.
				QW_FORCEINLINE void		Cross(const Float4 *a, const Float4 *b, Float4 *out)
				{
					using namespace SIMD;
					out[0] = Sub(Mul(a[1], b[2]), Mul(a[2], b[1]));
					out[1] = Sub(Mul(a[2], b[0]), Mul(a[0], b[2]));
					out[2] = Sub(Mul(a[0], b[1]), Mul(a[1], b[0]));
				}
			}
		}
	}
}
