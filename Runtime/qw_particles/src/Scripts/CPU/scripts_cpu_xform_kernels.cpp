// The four-lane kernels of the transform functions.
//
// Lanes are processed four at a time in structure-of-arrays form: four
// float3 (or quaternions) are loaded and transposed into x, y, z (and w)
// registers, and written back the same way. Packed views move in whole
// 48- or 64-byte blocks; any other stride, and the last lanes of a view, go
// through the same arithmetic lane by lane in a small buffer, so every lane
// gets the same bits whatever its position. A stride-0 view is one value
// broadcast to all lanes.
//
// With one set of components for the whole batch and packed views, an AVX2
// build takes eight lanes per step (the same operations, lane by lane, so
// the same bits); the choice is made on every call from CPU::Caps(), and
// AVX2 code lives only in functions compiled for it.
#include "scripts_cpu_xform.h"

#include "kr_caps_cpu.h"

#include <cstring>
#include <immintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace XForm
			{
				namespace
				{
					// Applies translation, rotation and scale, or whole matrices, to strided
					// arrays of float3 and quaternions. The Apply functions use ProcessedCount to
					// settle how many elements to write; their four-lane loops load component
					// registers through CReader3 or CReader4, run an arithmetic kernel and write
					// back with Store3 or Store4. ApplyTQS picks one template instance per
					// combination of parts, so unused parts cost nothing in the loop. The AVX2
					// functions take the leading multiple of eight and return the index where the
					// four-lane loop resumes. RunEnd finds stretches of equal effect ids for
					// callers that work per instance.
					struct SLanes3
					{
						__m128	x, y, z;
					};
					// For a quaternion, w is the scalar part, as Rotate and QuatMul4 use it.
					struct SLanes4
					{
						__m128	x, y, z, w;
					};

					// a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3.
					QW_FORCEINLINE SLanes3	Transpose3(__m128 a, __m128 b, __m128 c)
					{
						// _mm_shuffle_ps takes two lanes from each operand, so a component is
						// first gathered in duplicated pairs and the even lanes are then kept: for
						// x, (x0 x0 x1 x1) and (x2 x2 x3 x3) give x0 x1 x2 x3.
						SLanes3	r;
						r.x = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 0, 0)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
						r.y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
						r.z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
						return r;
					}

					// Inverse of Transpose3: a, b and c come out in the packed order given there,
					// ready for three 16-byte stores.
					QW_FORCEINLINE void	Untranspose3(const SLanes3 &v, __m128 &a, __m128 &b, __m128 &c)
					{
						const __m128	xyLo = _mm_unpacklo_ps(v.x, v.y);	// x0 y0 x1 y1
						const __m128	xyHi = _mm_unpackhi_ps(v.x, v.y);	// x2 y2 x3 y3
						// The inner shuffle makes z0 z0 x1 x1; the outer one takes x0 y0 from xyLo
						// and then lanes 0 and 2 of the inner, giving x0 y0 z0 x1.
						a = _mm_shuffle_ps(xyLo, _mm_shuffle_ps(v.z, xyLo, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0));
						b = _mm_shuffle_ps(_mm_shuffle_ps(xyLo, v.z, _MM_SHUFFLE(1, 1, 3, 3)), xyHi, _MM_SHUFFLE(1, 0, 2, 0));
						c = _mm_shuffle_ps(_mm_shuffle_ps(v.z, xyHi, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(xyHi, v.z, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
					}

					// Lanes [0, lanes) of N floats per element, `stride` apart, in a
					// lane-major buffer; missing lanes repeat the last. Kept out of line:
					// the packed loops stay small.
					template<u32 N>
					QW_NOINLINE void	Gather(const u8 *p, u32 stride, u32 lanes, float out[N][4])
					{
						for (u32 l = 0; l < 4; ++l)
						{
							// Clamping to the last live lane keeps the read inside the view: with
							// two lanes, lanes 2 and 3 load element 1 again. `lanes` must be at
							// least 1, or lanes - 1 wraps around.
							const u8	*e = p + u64(l < lanes ? l : lanes - 1) * stride;
							for (u32 c = 0; c < N; ++c)
								memcpy(&out[c][l], e + c * 4, 4);
						}
					}

					template<u32 N>
					QW_NOINLINE void	Scatter(u8 *p, u32 stride, u32 lanes, const float in[N][4])
					{
						// Only live lanes are written, and only N floats of each, so memory past
						// the view and the gaps between widely spaced elements keep their
						// contents.
						for (u32 l = 0; l < lanes; ++l)
						{
							u8	*e = p + u64(l) * stride;
							for (u32 c = 0; c < N; ++c)
								memcpy(e + c * 4, &in[c][l], 4);
						}
					}

					// A readable stream of float3: one value broadcast (stride 0), packed
					// elements, or any other stride.
					class CReader3
					{
					public:
						// A stride-0 value is broadcast once, here. With null data or any other
						// stride m_Splat stays zero, so Splat carries a value only when Uniform
						// holds.
						CReader3(const void *data, u32 stride) : m_Data(static_cast<const u8*>(data)), m_Stride(stride)
						{
							if (m_Stride == 0 && m_Data != nullptr)
							{
								float	f[3];
								memcpy(f, m_Data, 12);
								m_Splat = SLanes3{ _mm_set1_ps(f[0]), _mm_set1_ps(f[1]), _mm_set1_ps(f[2]) };
							}
						}
						bool	Uniform() const { return m_Stride == 0; }
						// Tests the data as well, so the eight-lane loops are not entered with a
						// null input.
						bool	Packed() const { return m_Stride == 12 && m_Data != nullptr; }
						const u8	*Data() const { return m_Data; }
						QW_FORCEINLINE SLanes3	Splat() const { return m_Splat; }
						// Lanes [first, first + lanes), 1 to 4 of them.
						QW_FORCEINLINE SLanes3	Load(u32 first, u32 lanes) const
						{
							if (m_Stride == 0)
								return m_Splat;
							// There is no null test: a stream with a nonzero stride must have data
							// for the lanes asked for.
							const u8	*p = m_Data + u64(first) * m_Stride;
							// Three 16-byte loads cover exactly the 48 bytes of four elements.
							// Fewer lanes must go through the buffer, since the full loads would
							// run past the last element.
							if (lanes == 4 && m_Stride == 12)
								return Transpose3(_mm_loadu_ps(reinterpret_cast<const float*>(p)), _mm_loadu_ps(reinterpret_cast<const float*>(p + 16)),
												  _mm_loadu_ps(reinterpret_cast<const float*>(p + 32)));
							alignas(16) float	f[3][4];
							Gather<3>(p, m_Stride, lanes, f);
							return SLanes3{ _mm_load_ps(f[0]), _mm_load_ps(f[1]), _mm_load_ps(f[2]) };
						}

					private:
						const u8	*m_Data;
						u32			m_Stride;
						SLanes3		m_Splat = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
					};

					// Four-component counterpart of CReader3, with the same rules for stride 0 and
					// null data; its packed stride is 16.
					class CReader4
					{
					public:
						CReader4(const void *data, u32 stride) : m_Data(static_cast<const u8*>(data)), m_Stride(stride)
						{
							if (m_Stride == 0 && m_Data != nullptr)
							{
								float	f[4];
								memcpy(f, m_Data, 16);
								m_Splat = SLanes4{ _mm_set1_ps(f[0]), _mm_set1_ps(f[1]), _mm_set1_ps(f[2]), _mm_set1_ps(f[3]) };
							}
						}
						bool	Uniform() const { return m_Stride == 0; }
						QW_FORCEINLINE SLanes4	Splat() const { return m_Splat; }
						QW_FORCEINLINE SLanes4	Load(u32 first, u32 lanes) const
						{
							if (m_Stride == 0)
								return m_Splat;
							const u8	*p = m_Data + u64(first) * m_Stride;
							if (lanes == 4 && m_Stride == 16)
							{
								// Four whole elements go in as rows, and the transpose turns them
								// into the x, y, z and w registers.
								__m128	r0 = _mm_loadu_ps(reinterpret_cast<const float*>(p));
								__m128	r1 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 16));
								__m128	r2 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 32));
								__m128	r3 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 48));
								_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
								return SLanes4{ r0, r1, r2, r3 };
							}
							alignas(16) float	f[4][4];
							Gather<4>(p, m_Stride, lanes, f);
							return SLanes4{ _mm_load_ps(f[0]), _mm_load_ps(f[1]), _mm_load_ps(f[2]), _mm_load_ps(f[3]) };
						}

					private:
						const u8	*m_Data;
						u32			m_Stride;
						SLanes4		m_Splat = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
					};

					QW_FORCEINLINE void	Store3(u8 *data, u32 stride, u32 first, u32 lanes, const SLanes3 &v)
					{
						// `first` counts elements, not bytes. A stride-0 result comes here with
						// one lane, because ProcessedCount limits it to one element.
						u8	*p = data + u64(first) * stride;
						if (lanes == 4 && stride == 12)
						{
							__m128	a, b, c;
							Untranspose3(v, a, b, c);
							_mm_storeu_ps(reinterpret_cast<float*>(p), a);
							_mm_storeu_ps(reinterpret_cast<float*>(p + 16), b);
							_mm_storeu_ps(reinterpret_cast<float*>(p + 32), c);
							return;
						}
						alignas(16) float	f[3][4];
						_mm_store_ps(f[0], v.x);
						_mm_store_ps(f[1], v.y);
						_mm_store_ps(f[2], v.z);
						Scatter<3>(p, stride, lanes, f);
					}

					QW_FORCEINLINE void	Store4(u8 *data, u32 stride, u32 first, u32 lanes, const SLanes4 &v)
					{
						u8	*p = data + u64(first) * stride;
						if (lanes == 4 && stride == 16)
						{
							// _MM_TRANSPOSE4_PS overwrites its arguments, so the const input is
							// copied first. A transpose is its own inverse, so the macro used for
							// loading also restores the element order.
							__m128	r0 = v.x, r1 = v.y, r2 = v.z, r3 = v.w;
							_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
							_mm_storeu_ps(reinterpret_cast<float*>(p), r0);
							_mm_storeu_ps(reinterpret_cast<float*>(p + 16), r1);
							_mm_storeu_ps(reinterpret_cast<float*>(p + 32), r2);
							_mm_storeu_ps(reinterpret_cast<float*>(p + 48), r3);
							return;
						}
						alignas(16) float	f[4][4];
						_mm_store_ps(f[0], v.x);
						_mm_store_ps(f[1], v.y);
						_mm_store_ps(f[2], v.z);
						_mm_store_ps(f[3], v.w);
						Scatter<4>(p, stride, lanes, f);
					}

					// v + w u + q × u, u = 2 (q × v): two cross products, no matrix.
					QW_FORCEINLINE SLanes3	Rotate(const SLanes4 &q, const SLanes3 &v)
					{
						// Holds for unit quaternions; nothing here normalizes. Example: q = (0, 0,
						// 0.7071, 0.7071), a quarter turn about z, and v = (1, 0, 0) give u = (0,
						// 1.4142, 0), w u = (0, 1, 0) and q × u = (-1, 0, 0), so the sum is (0, 1,
						// 0).
						const __m128	two = _mm_set1_ps(2.0f);
						const __m128	ux = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(q.y, v.z), _mm_mul_ps(q.z, v.y)));
						const __m128	uy = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(q.z, v.x), _mm_mul_ps(q.x, v.z)));
						const __m128	uz = _mm_mul_ps(two, _mm_sub_ps(_mm_mul_ps(q.x, v.y), _mm_mul_ps(q.y, v.x)));
						const __m128	dx = _mm_sub_ps(_mm_mul_ps(q.y, uz), _mm_mul_ps(q.z, uy));
						const __m128	dy = _mm_sub_ps(_mm_mul_ps(q.z, ux), _mm_mul_ps(q.x, uz));
						const __m128	dz = _mm_sub_ps(_mm_mul_ps(q.x, uy), _mm_mul_ps(q.y, ux));
						// The order of the additions is part of the result: TQS8 repeats it term
						// by term, and regrouping just one of the two would make their last bits
						// differ.
						return SLanes3{ _mm_add_ps(_mm_add_ps(v.x, _mm_mul_ps(q.w, ux)), dx),
										_mm_add_ps(_mm_add_ps(v.y, _mm_mul_ps(q.w, uy)), dy),
										_mm_add_ps(_mm_add_ps(v.z, _mm_mul_ps(q.w, uz)), dz) };
					}

					// a ⊗ b.
					QW_FORCEINLINE SLanes4	QuatMul4(const SLanes4 &a, const SLanes4 &b)
					{
						// As rotations, b acts first and a second. The product does not commute,
						// so callers must keep the operands in this order.
						return SLanes4{ _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a.w, b.x), _mm_mul_ps(a.x, b.w)), _mm_mul_ps(a.y, b.z)), _mm_mul_ps(a.z, b.y)),
										_mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(a.w, b.y), _mm_mul_ps(a.x, b.z)), _mm_mul_ps(a.y, b.w)), _mm_mul_ps(a.z, b.x)),
										_mm_add_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(a.w, b.z), _mm_mul_ps(a.x, b.y)), _mm_mul_ps(a.y, b.x)), _mm_mul_ps(a.z, b.w)),
										_mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(a.w, b.w), _mm_mul_ps(a.x, b.x)), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z)) };
					}

					// For a count of 10, the steps at 0, 4 and 8 get 4, 4 and 2 lanes. i must be
					// below count: beyond it the unsigned difference wraps and the answer is
					// usually 4.
					inline u32	Lanes(u32 count, u32 i) { return count - i < 4 ? count - i : 4u; }

					template<u32 Parts>
					QW_FORCEINLINE SLanes3	TQS(SLanes3 x, const SLanes3 &t, const SLanes4 &q, const SLanes3 &s)
					{
						// Scale, then rotate, then translate: a non-uniform scale after the
						// rotation would act along other axes. An argument whose bit is missing
						// from Parts does not affect the result, so it may hold anything.
						if constexpr ((Parts & Mask_S) != 0)
							x = SLanes3{ _mm_mul_ps(x.x, s.x), _mm_mul_ps(x.y, s.y), _mm_mul_ps(x.z, s.z) };
						if constexpr ((Parts & Mask_R) != 0)
							x = Rotate(q, x);
						if constexpr ((Parts & Mask_T) != 0)
							x = SLanes3{ _mm_add_ps(x.x, t.x), _mm_add_ps(x.y, t.y), _mm_add_ps(x.z, t.z) };
						return x;
					}


					// ---- eight lanes (AVX2 builds) ----

					struct SLanes3x8
					{
						// Component registers for eight elements, the wide counterpart of SLanes3.
						__m256	x, y, z;
					};

					// 96 bytes of eight packed float3 (floats f0 to f23 in three
					// registers) to x, y, z. Each component lies in lanes of the three
					// registers that do not overlap: blends gather them (in particle
					// order 0 3 6 1 4 7 2 5 for x, 5 0 3 6 1 4 7 2 for y, 2 5 0 3 6 1 4 7
					// for z) and one permutation per component puts them in order. Only
					// data moves, so the lanes hold exactly what four-lane code loads.
					QW_TARGET_AVX2 QW_FORCEINLINE SLanes3x8	Load3x8(const u8 *p)
					{
						const float		*f = reinterpret_cast<const float*>(p);
						const __m256	m0 = _mm256_loadu_ps(f), m1 = _mm256_loadu_ps(f + 8), m2 = _mm256_loadu_ps(f + 16);
						// Bit k of a blend mask takes lane k from the second operand. For x, 0x92
						// picks lanes 1, 4, 7 of m1 (f9, f12, f15) and 0x24 picks lanes 2, 5 of m2
						// (f18, f21), while lanes 0, 3, 6 stay from m0 (f0, f3, f6).
						const __m256	tx = _mm256_blend_ps(_mm256_blend_ps(m0, m1, 0x92), m2, 0x24);
						const __m256	ty = _mm256_blend_ps(_mm256_blend_ps(m0, m1, 0x24), m2, 0x49);
						const __m256	tz = _mm256_blend_ps(_mm256_blend_ps(m0, m1, 0x49), m2, 0x92);
						return SLanes3x8{ _mm256_permutevar8x32_ps(tx, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5)),
										  _mm256_permutevar8x32_ps(ty, _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6)),
										  _mm256_permutevar8x32_ps(tz, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7)) };
					}

					QW_TARGET_AVX2 QW_FORCEINLINE void	Store3x8(u8 *p, const SLanes3x8 &v)
					{
						// Load3x8 run backwards: each component is permuted to the lanes it takes
						// in memory, then blended. The first register becomes x0 y0 z0 x1 y1 z1 x2
						// y2; the second begins at z2 and the third at y5.
						const __m256	tx = _mm256_permutevar8x32_ps(v.x, _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
						const __m256	ty = _mm256_permutevar8x32_ps(v.y, _mm256_setr_epi32(5, 0, 3, 6, 1, 4, 7, 2));
						const __m256	tz = _mm256_permutevar8x32_ps(v.z, _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
						float	*f = reinterpret_cast<float*>(p);
						_mm256_storeu_ps(f, _mm256_blend_ps(_mm256_blend_ps(tx, ty, 0x92), tz, 0x24));
						_mm256_storeu_ps(f + 8, _mm256_blend_ps(_mm256_blend_ps(tz, tx, 0x92), ty, 0x24));
						_mm256_storeu_ps(f + 16, _mm256_blend_ps(_mm256_blend_ps(ty, tz, 0x92), tx, 0x24));
					}

					template<u32 Parts>
					QW_TARGET_AVX2 QW_FORCEINLINE SLanes3x8	TQS8(SLanes3x8 x, const __m256 t[3], const __m256 q[4], const __m256 s[3])
					{
						if constexpr ((Parts & Mask_S) != 0)
							x = SLanes3x8{ _mm256_mul_ps(x.x, s[0]), _mm256_mul_ps(x.y, s[1]), _mm256_mul_ps(x.z, s[2]) };
						if constexpr ((Parts & Mask_R) != 0)
						{
							// Rotate written out for eight lanes, with q[0] to q[3] as x, y, z, w.
							// Multiplies and adds stay separate, because a fused multiply-add
							// rounds only once and could change the low bits against the four-lane
							// path.
							const __m256	two = _mm256_set1_ps(2.0f);
							const __m256	ux = _mm256_mul_ps(two, _mm256_sub_ps(_mm256_mul_ps(q[1], x.z), _mm256_mul_ps(q[2], x.y)));
							const __m256	uy = _mm256_mul_ps(two, _mm256_sub_ps(_mm256_mul_ps(q[2], x.x), _mm256_mul_ps(q[0], x.z)));
							const __m256	uz = _mm256_mul_ps(two, _mm256_sub_ps(_mm256_mul_ps(q[0], x.y), _mm256_mul_ps(q[1], x.x)));
							const __m256	dx = _mm256_sub_ps(_mm256_mul_ps(q[1], uz), _mm256_mul_ps(q[2], uy));
							const __m256	dy = _mm256_sub_ps(_mm256_mul_ps(q[2], ux), _mm256_mul_ps(q[0], uz));
							const __m256	dz = _mm256_sub_ps(_mm256_mul_ps(q[0], uy), _mm256_mul_ps(q[1], ux));
							x = SLanes3x8{ _mm256_add_ps(_mm256_add_ps(x.x, _mm256_mul_ps(q[3], ux)), dx),
										   _mm256_add_ps(_mm256_add_ps(x.y, _mm256_mul_ps(q[3], uy)), dy),
										   _mm256_add_ps(_mm256_add_ps(x.z, _mm256_mul_ps(q[3], uz)), dz) };
						}
						if constexpr ((Parts & Mask_T) != 0)
							x = SLanes3x8{ _mm256_add_ps(x.x, t[0]), _mm256_add_ps(x.y, t[1]), _mm256_add_ps(x.z, t[2]) };
						return x;
					}

					// Lanes [0, n & ~7) of packed float3 with one set of components;
					// returns how many were done.
					template<u32 Parts>
					QW_TARGET_AVX2 QW_NOINLINE u32	UniformTQS_AVX2(u8 *out, const u8 *in, u32 n, const float T[3], const float R[4], const float S[3])
					{
						const __m256	t[3] = { _mm256_set1_ps(T[0]), _mm256_set1_ps(T[1]), _mm256_set1_ps(T[2]) };
						const __m256	q[4] = { _mm256_set1_ps(R[0]), _mm256_set1_ps(R[1]), _mm256_set1_ps(R[2]), _mm256_set1_ps(R[3]) };
						const __m256	s[3] = { _mm256_set1_ps(S[0]), _mm256_set1_ps(S[1]), _mm256_set1_ps(S[2]) };
						// For n = 21 this gives 16, and the caller's four-lane loop takes the last
						// 5 elements as 4 + 1.
						const u32		done = n & ~7u;
						// Each block is loaded whole before it is stored, so `in` and `out` may be
						// the same array.
						for (u32 i = 0; i < done; i += 8)
							Store3x8(out + u64(i) * 12, TQS8<Parts>(Load3x8(in + u64(i) * 12), t, q, s));
						return done;
					}

					// The same for one matrix (modes 1, 6 and 7).
					QW_TARGET_AVX2 QW_NOINLINE u32	UniformMatrix_AVX2(u8 *out, const u8 *in, u32 n, const CFloat4x4 &m, bool linear, bool translate)
					{
						// Vectors are rows: o = x · row 0 + y · row 1 + z · row 2 + row 3, so
						// e[row][c] is the weight of input component `row` in output component c.
						// The fourth column is not read.
						__m256	e[4][3];
						for (u32 row = 0; row < 4; ++row)
							for (u32 c = 0; c < 3; ++c)
								e[row][c] = _mm256_set1_ps(m[row][c]);
						const u32	done = n & ~7u;
						for (u32 i = 0; i < done; i += 8)
						{
							const SLanes3x8	x = Load3x8(in + u64(i) * 12);
							// Starts as the input so that mode 1, which has no linear part, adds
							// row 3 to the unchanged value.
							SLanes3x8		o = x;
							if (linear)
							{
								o.x = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x.x, e[0][0]), _mm256_mul_ps(x.y, e[1][0])), _mm256_mul_ps(x.z, e[2][0]));
								o.y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x.x, e[0][1]), _mm256_mul_ps(x.y, e[1][1])), _mm256_mul_ps(x.z, e[2][1]));
								o.z = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x.x, e[0][2]), _mm256_mul_ps(x.y, e[1][2])), _mm256_mul_ps(x.z, e[2][2]));
							}
							if (translate)
								o = SLanes3x8{ _mm256_add_ps(o.x, e[3][0]), _mm256_add_ps(o.y, e[3][1]), _mm256_add_ps(o.z, e[3][2]) };
							Store3x8(out + u64(i) * 12, o);
						}
						return done;
					}

					// Chosen again on every call.
					inline bool	UseAVX2()
					{
						const ::Flarewisp::CPU::CCaps	*caps = ::Flarewisp::CPU::Caps();
						// Unknown capabilities count as no support. The feature bit has to be
						// tested because an AVX2 instruction faults on a processor that lacks it.
						return caps != nullptr && caps->UseAVX2Path() && caps->HasFeature(::Flarewisp::CPU::Feature_AVX2);
					}

					template<u32 Parts>
					void	ApplyTQST(u8 *out, u32 outStride, const CReader3 &v, const CReader3 &t, const CReader4 &r, const CReader3 &s, u32 n)
					{
						// Only the parts in use are asked: a per-element T does not matter when
						// Mask_T is absent. The value may vary either way, since it is loaded at
						// every step.
						const bool	uniform = (!(Parts & Mask_T) || t.Uniform()) && (!(Parts & Mask_R) || r.Uniform()) && (!(Parts & Mask_S) || s.Uniform());
						if (uniform)
						{
							// One set of components: broadcast once, then the lanes.
							const SLanes3	T = t.Splat(), S = s.Splat();
							const SLanes4	R = r.Splat();
							u32	i = 0;
							// The eight-lane function assumes 12-byte strides on both sides and
							// needs at least one full block. UseAVX2 is asked last, only when the
							// cheaper tests pass.
							if (v.Packed() && outStride == 12 && n >= 8 && UseAVX2())
							{
								alignas(16) float	tf[4], rf[4], sf[4];
								// Interleaves the splats back into plain arrays: (x z x z) with (y
								// y y y) gives x y z y, whose fourth float is not used. For R the
								// second operand is (y w y w), which gives x y z w.
								_mm_store_ps(tf, _mm_unpacklo_ps(_mm_unpacklo_ps(T.x, T.z), _mm_unpacklo_ps(T.y, T.y)));
								_mm_store_ps(rf, _mm_unpacklo_ps(_mm_unpacklo_ps(R.x, R.z), _mm_unpacklo_ps(R.y, R.w)));
								_mm_store_ps(sf, _mm_unpacklo_ps(_mm_unpacklo_ps(S.x, S.z), _mm_unpacklo_ps(S.y, S.y)));
								i = UniformTQS_AVX2<Parts>(out, v.Data(), n, tf, rf, sf);
							}
							// Starts at 0, or where the eight-lane blocks stopped.
							for (; i < n; i += 4)
							{
								const u32	lanes = Lanes(n, i);
								Store3(out, outStride, i, lanes, TQS<Parts>(v.Load(i, lanes), T, R, S));
							}
							return;
						}
						// At least one used part differs per element. Load hands out the splat for
						// the uniform ones, so mixed inputs need no further cases. A non-uniform
						// part must hold at least n elements, as its count is not looked at here.
						for (u32 i = 0; i < n; i += 4)
						{
							const u32	lanes = Lanes(n, i);
							// Parts not in use are not loaded, since their views may have no data;
							// the zero registers merely fill the argument.
							const SLanes3	T = (Parts & Mask_T) ? t.Load(i, lanes) : SLanes3{};
							const SLanes4	R = (Parts & Mask_R) ? r.Load(i, lanes) : SLanes4{};
							const SLanes3	S = (Parts & Mask_S) ? s.Load(i, lanes) : SLanes3{};
							Store3(out, outStride, i, lanes, TQS<Parts>(v.Load(i, lanes), T, R, S));
						}
					}
				}

				// Returns the exclusive end of the run of equal ids that starts at `first`, which
				// must be below n. Only neighbours count: an id that comes back after a different
				// one starts a new run.
				u32		RunEnd(const TStridedMemoryView<const u32> &ids, u32 first, u32 n)
				{
					const u32	id = ids[first];
					u32			e = first + 1;
					if (ids.Stride() == sizeof(u32))
					{
						// Four ids per compare while they match.
						const u32		*p = ids.Data();
						const __m128i	ref = _mm_set1_epi32(s32(id));
						while (e + 4 <= n)
						{
							const __m128i	eq = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + e)), ref);
							const u32		bits = u32(_mm_movemask_ps(_mm_castsi128_ps(eq)));
							// The lowest clear bit marks the first mismatch. For ids 7 7 7 9 7 7
							// and first = 0, elements 1 to 4 are compared and give binary 1011;
							// ctz finds 2, and the run ends at 1 + 2 = 3.
							if (bits != 0xFu)
								return e + u32(__builtin_ctz(~bits));
							e += 4;
						}
						// Fewer than four ids are left, so another block compare would read past
						// n.
						while (e < n && p[e] == id)
							++e;
						return e;
					}
					while (e < n && ids[e] == id)
						++e;
					return e;
				}

				// Ten packed results with six packed values give 6, and with one broadcast value
				// 10; a stride-0 result gives 1 and an empty value view 0. The Apply functions
				// leave result elements past this count as they were.
				u32		ProcessedCount(u32 resultCount, u32 resultStride, u32 valueCount, u32 valueStride)
				{
					u32	n = resultStride == 0 && resultCount != 0 ? 1u : resultCount;
					if (valueCount == 0)
						return 0;
					if (valueStride != 0 && valueCount < n)
						n = valueCount;
					return n;
				}

				void	ApplyTQS(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
								 const TStridedMemoryView<const CFloat3> &T, const TStridedMemoryView<const CFloat4> &R,
								 const TStridedMemoryView<const CFloat3> &S, u32 parts)
				{
					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					const CReader3	v(value.Data(), value.Stride());
					const CReader3	t(T.Data(), T.Stride());
					const CReader4	r(R.Data(), R.Stride());
					const CReader3	s(S.Data(), S.Stride());
					u8			*out = reinterpret_cast<u8*>(result.Data());
					const u32	stride = result.Stride();
					// Turns the run-time mask into a template argument, which takes the per-part
					// tests out of the loops. With no part set nothing is written, so the result
					// does not receive the value.
					switch (parts & Mask_Parts)
					{
					case 1: ApplyTQST<1>(out, stride, v, t, r, s, n); break;
					case 2: ApplyTQST<2>(out, stride, v, t, r, s, n); break;
					case 3: ApplyTQST<3>(out, stride, v, t, r, s, n); break;
					case 4: ApplyTQST<4>(out, stride, v, t, r, s, n); break;
					case 5: ApplyTQST<5>(out, stride, v, t, r, s, n); break;
					case 6: ApplyTQST<6>(out, stride, v, t, r, s, n); break;
					case 7: ApplyTQST<7>(out, stride, v, t, r, s, n); break;
					default: break;
					}
				}

				void	ApplyRotationToQuats(const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value,
											 const TStridedMemoryView<const CFloat4> &R)
				{
					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					const CReader4	v(value.Data(), value.Stride());
					const CReader4	r(R.Data(), R.Stride());
					u8			*out = reinterpret_cast<u8*>(result.Data());
					for (u32 i = 0; i < n; i += 4)
					{
						const u32	lanes = Lanes(n, i);
						// R is the left factor, so the value's own rotation acts first and R after
						// it.
						Store4(out, result.Stride(), i, lanes, QuatMul4(r.Load(i, lanes), v.Load(i, lanes)));
					}
				}

				// Returns false only for a mode other than 1, 6 or 7, before anything is written;
				// XFormDerivativeT then clears its result. Mode 1 applies the translation row
				// alone, 6 the linear rows alone and 7 both.
				bool	ApplyMatrices(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
									  const TStridedMemoryView<const CFloat4x4> &matrices, u32 mode)
				{
					if (mode != 1 && mode != 6 && mode != 7)
						return false;
					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					// Having nothing to do still counts as success, and the result keeps its
					// contents.
					if (n == 0 || matrices.Data() == nullptr || matrices.Count() == 0)
						return true;
					u8			*out = reinterpret_cast<u8*>(result.Data());
					const bool	linear = mode != 1;
					const bool	translate = mode != 6;
					if (matrices.Stride() == 0)
					{
						// One matrix: its entries broadcast once, four lanes per step.
						const CReader3	v(value.Data(), value.Stride());
						const CFloat4x4	&m = matrices[0];
						__m128	e[4][3];
						for (u32 row = 0; row < 4; ++row)
							for (u32 c = 0; c < 3; ++c)
								e[row][c] = _mm_set1_ps(m[row][c]);
						u32	i = 0;
						if (v.Packed() && result.Stride() == 12 && n >= 8 && UseAVX2())
							i = UniformMatrix_AVX2(out, v.Data(), n, m, linear, translate);
						for (; i < n; i += 4)
						{
							const u32		lanes = Lanes(n, i);
							const SLanes3	x = v.Load(i, lanes);
							SLanes3			o = x;
							if (linear)
							{
								// Grouped as in UniformMatrix_AVX2, with x and y summed before z,
								// so the point where the eight-lane blocks end does not show in
								// the values.
								o.x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x.x, e[0][0]), _mm_mul_ps(x.y, e[1][0])), _mm_mul_ps(x.z, e[2][0]));
								o.y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x.x, e[0][1]), _mm_mul_ps(x.y, e[1][1])), _mm_mul_ps(x.z, e[2][1]));
								o.z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x.x, e[0][2]), _mm_mul_ps(x.y, e[1][2])), _mm_mul_ps(x.z, e[2][2]));
							}
							if (translate)
								o = SLanes3{ _mm_add_ps(o.x, e[3][0]), _mm_add_ps(o.y, e[3][1]), _mm_add_ps(o.z, e[3][2]) };
							Store3(out, result.Stride(), i, lanes, o);
						}
						return true;
					}
					// A matrix per element (never more than the view holds), in the
					// same order of operations as above.
					const u32	m = n < matrices.Count() ? n : matrices.Count();
					// With 10 elements and 4 matrices, only elements 0 to 3 are written.
					const u8	*in = reinterpret_cast<const u8*>(value.Data());
					const u32	inStride = value.Stride();
					alignas(16) float	o[4];
					for (u32 i = 0; i < m; ++i)
					{
						// Only x[0] to x[2] are read, so the last packed value is not overrun. A
						// stride-0 value gives the same x for each matrix.
						const float		*x = reinterpret_cast<const float*>(in + u64(i) * inStride);
						const CFloat4x4	&mat = matrices[i];
						__m128	r;
						if (linear)
							r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(x[0]), _mm_loadu_ps(mat[0].Data())), _mm_mul_ps(_mm_set1_ps(x[1]), _mm_loadu_ps(mat[1].Data()))),
										   _mm_mul_ps(_mm_set1_ps(x[2]), _mm_loadu_ps(mat[2].Data())));
						else
							r = _mm_setr_ps(x[0], x[1], x[2], 0.0f);
						if (translate)
							r = _mm_add_ps(r, _mm_loadu_ps(mat[3].Data()));
						_mm_store_ps(o, r);
						// The fourth lane is dropped: storing all 16 bytes would overwrite the x
						// of the next packed element.
						memcpy(out + u64(i) * result.Stride(), o, 12);
					}
					return true;
				}

				void	CopyThrough(void *result, u32 resultCount, u32 resultStride, const void *value, u32 valueCount, u32 valueStride, u32 elemSize)
				{
					if (result == nullptr || value == nullptr || resultCount == 0 || valueCount == 0)
						return;
					// Both views are the same, so each element is already in place.
					if (result == value && resultStride == valueStride)
						return;
					const u32	n = ProcessedCount(resultCount, resultStride, valueCount, valueStride);
					if (resultStride == elemSize && valueStride == elemSize)
					{
						// With both sides packed one block move is enough, and memmove allows the
						// two ranges to overlap.
						memmove(result, value, u64(n) * elemSize);
						return;
					}
					u8			*dst = static_cast<u8*>(result);
					const u8	*src = static_cast<const u8*>(value);
					// Element by element otherwise: gaps in the result stay untouched, and a
					// stride-0 value is repeated into each of the n elements.
					for (u32 i = 0; i < n; ++i)
						memmove(dst + u64(i) * resultStride, src + u64(i) * valueStride, elemSize);
				}

				void	ClearFloat3(const TStridedMemoryView<CFloat3> &result)
				{
					if (result.Data() == nullptr || result.Count() == 0)
						return;
					// A stride-0 view stands for one element, whatever its count says.
					const u32	n = result.Stride() == 0 ? 1u : result.Count();
					if (result.Stride() == sizeof(CFloat3))
					{
						// All-zero bytes are 0.0f in IEEE floats, so one block clear does when
						// there are no gaps to preserve.
						memset(static_cast<void*>(result.Data()), 0, u64(n) * sizeof(CFloat3));
						return;
					}
					for (u32 i = 0; i < n; ++i)
						result[i] = CFloat3();
				}
			}
		}
	}
}
