// The four-lane kernels of the transform functions.
//
// Lanes are processed four at a time in structure-of-arrays form: four
// float3 (or quaternions) are loaded and transposed into x, y, z (and w)
// registers, and written back the same way. Packed views move in whole
// 48- or 64-byte blocks; any other stride, and the last lanes of a view, go
// through the same arithmetic lane by lane in a small buffer, so every lane
// gets the same bits whatever its position. A stride-0 view is one value
// broadcast to all lanes.
#include "scripts_cpu_xform.h"

#include <cstring>
#include <xmmintrin.h>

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
					struct SLanes3
					{
						__m128	x, y, z;
					};
					struct SLanes4
					{
						__m128	x, y, z, w;
					};

					// a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3.
					QW_FORCEINLINE SLanes3	Transpose3(__m128 a, __m128 b, __m128 c)
					{
						SLanes3	r;
						r.x = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 0, 0)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
						r.y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
						r.z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
						return r;
					}

					QW_FORCEINLINE void	Untranspose3(const SLanes3 &v, __m128 &a, __m128 &b, __m128 &c)
					{
						const __m128	xyLo = _mm_unpacklo_ps(v.x, v.y);	// x0 y0 x1 y1
						const __m128	xyHi = _mm_unpackhi_ps(v.x, v.y);	// x2 y2 x3 y3
						a = _mm_shuffle_ps(xyLo, _mm_shuffle_ps(v.z, xyLo, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 0, 1, 0));
						b = _mm_shuffle_ps(_mm_shuffle_ps(xyLo, v.z, _MM_SHUFFLE(1, 1, 3, 3)), xyHi, _MM_SHUFFLE(1, 0, 2, 0));
						c = _mm_shuffle_ps(_mm_shuffle_ps(v.z, xyHi, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(xyHi, v.z, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
					}

					// A readable stream of 3 or 4 floats per element.
					template<u32 N>
					class TReader
					{
					public:
						TReader(const void *data, u32 stride) : m_Data(static_cast<const u8*>(data)), m_Stride(stride)
						{
							if (m_Stride == 0 && m_Data != nullptr)
							{
								float	f[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
								memcpy(f, m_Data, N * 4);
								m_Splat[0] = _mm_set1_ps(f[0]);
								m_Splat[1] = _mm_set1_ps(f[1]);
								m_Splat[2] = _mm_set1_ps(f[2]);
								m_Splat[3] = _mm_set1_ps(f[3]);
							}
						}

						// Lanes [first, first + lanes), lanes 1 to 4; missing lanes repeat the last.
						QW_FORCEINLINE void	Load(u32 first, u32 lanes, __m128 out[N]) const
						{
							if (m_Stride == 0)
							{
								for (u32 c = 0; c < N; ++c)
									out[c] = m_Splat[c];
								return;
							}
							const u8	*p = m_Data + u64(first) * m_Stride;
							if (lanes == 4 && m_Stride == N * 4)
							{
								if constexpr (N == 3)
								{
									const SLanes3	t = Transpose3(_mm_loadu_ps(reinterpret_cast<const float*>(p)), _mm_loadu_ps(reinterpret_cast<const float*>(p + 16)),
																   _mm_loadu_ps(reinterpret_cast<const float*>(p + 32)));
									out[0] = t.x;
									out[1] = t.y;
									out[2] = t.z;
								}
								else
								{
									__m128	r0 = _mm_loadu_ps(reinterpret_cast<const float*>(p));
									__m128	r1 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 16));
									__m128	r2 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 32));
									__m128	r3 = _mm_loadu_ps(reinterpret_cast<const float*>(p + 48));
									_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
									out[0] = r0;
									out[1] = r1;
									out[2] = r2;
									out[3] = r3;
								}
								return;
							}
							alignas(16) float	f[N][4];
							for (u32 l = 0; l < 4; ++l)
							{
								const u8	*e = p + u64(l < lanes ? l : lanes - 1) * m_Stride;
								for (u32 c = 0; c < N; ++c)
									memcpy(&f[c][l], e + c * 4, 4);
							}
							for (u32 c = 0; c < N; ++c)
								out[c] = _mm_load_ps(f[c]);
						}

					private:
						const u8	*m_Data;
						u32			m_Stride;
						__m128		m_Splat[4] = { _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps() };
					};

					// Writes lanes [first, first + lanes) of a stream of N floats per element.
					template<u32 N>
					QW_FORCEINLINE void	Store(u8 *data, u32 stride, u32 first, u32 lanes, const __m128 in[N])
					{
						u8	*p = data + u64(first) * stride;
						if (lanes == 4 && stride == N * 4)
						{
							if constexpr (N == 3)
							{
								__m128	a, b, c;
								Untranspose3(SLanes3{ in[0], in[1], in[2] }, a, b, c);
								_mm_storeu_ps(reinterpret_cast<float*>(p), a);
								_mm_storeu_ps(reinterpret_cast<float*>(p + 16), b);
								_mm_storeu_ps(reinterpret_cast<float*>(p + 32), c);
							}
							else
							{
								__m128	r0 = in[0], r1 = in[1], r2 = in[2], r3 = in[3];
								_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
								_mm_storeu_ps(reinterpret_cast<float*>(p), r0);
								_mm_storeu_ps(reinterpret_cast<float*>(p + 16), r1);
								_mm_storeu_ps(reinterpret_cast<float*>(p + 32), r2);
								_mm_storeu_ps(reinterpret_cast<float*>(p + 48), r3);
							}
							return;
						}
						alignas(16) float	f[N][4];
						for (u32 c = 0; c < N; ++c)
							_mm_store_ps(f[c], in[c]);
						for (u32 l = 0; l < lanes; ++l)
						{
							u8	*e = p + u64(l) * stride;
							for (u32 c = 0; c < N; ++c)
								memcpy(e + c * 4, &f[c][l], 4);
						}
					}

					// (a × b) component by component.
					QW_FORCEINLINE void	Cross(const __m128 a[3], const __m128 b[3], __m128 out[3])
					{
						out[0] = _mm_sub_ps(_mm_mul_ps(a[1], b[2]), _mm_mul_ps(a[2], b[1]));
						out[1] = _mm_sub_ps(_mm_mul_ps(a[2], b[0]), _mm_mul_ps(a[0], b[2]));
						out[2] = _mm_sub_ps(_mm_mul_ps(a[0], b[1]), _mm_mul_ps(a[1], b[0]));
					}

					// v + w u + q × u, u = 2 (q × v): two cross products, no matrix.
					QW_FORCEINLINE void	Rotate(const __m128 q[4], __m128 v[3])
					{
						__m128	c[3], u[3], d[3];
						Cross(q, v, c);
						const __m128	two = _mm_set1_ps(2.0f);
						for (u32 i = 0; i < 3; ++i)
							u[i] = _mm_mul_ps(two, c[i]);
						Cross(q, u, d);
						for (u32 i = 0; i < 3; ++i)
							v[i] = _mm_add_ps(_mm_add_ps(v[i], _mm_mul_ps(q[3], u[i])), d[i]);
					}

					// a ⊗ b.
					QW_FORCEINLINE void	QuatMul4(const __m128 a[4], const __m128 b[4], __m128 out[4])
					{
						out[0] = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a[3], b[0]), _mm_mul_ps(a[0], b[3])), _mm_mul_ps(a[1], b[2])), _mm_mul_ps(a[2], b[1]));
						out[1] = _mm_add_ps(_mm_add_ps(_mm_sub_ps(_mm_mul_ps(a[3], b[1]), _mm_mul_ps(a[0], b[2])), _mm_mul_ps(a[1], b[3])), _mm_mul_ps(a[2], b[0]));
						out[2] = _mm_add_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(a[3], b[2]), _mm_mul_ps(a[0], b[1])), _mm_mul_ps(a[1], b[0])), _mm_mul_ps(a[2], b[3]));
						out[3] = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(_mm_mul_ps(a[3], b[3]), _mm_mul_ps(a[0], b[0])), _mm_mul_ps(a[1], b[1])), _mm_mul_ps(a[2], b[2]));
					}

					inline u32	Lanes(u32 count, u32 i) { return count - i < 4 ? count - i : 4u; }
				}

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
					const TReader<3>	v(value.Data(), value.Stride());
					const TReader<3>	t(T.Data(), T.Stride());
					const TReader<4>	r(R.Data(), R.Stride());
					const TReader<3>	s(S.Data(), S.Stride());
					u8			*out = reinterpret_cast<u8*>(result.Data());
					for (u32 i = 0; i < n; i += 4)
					{
						const u32	lanes = Lanes(n, i);
						__m128	x[3];
						v.Load(i, lanes, x);
						if ((parts & Mask_S) != 0)
						{
							__m128	k[3];
							s.Load(i, lanes, k);
							for (u32 c = 0; c < 3; ++c)
								x[c] = _mm_mul_ps(x[c], k[c]);
						}
						if ((parts & Mask_R) != 0)
						{
							__m128	q[4];
							r.Load(i, lanes, q);
							Rotate(q, x);
						}
						if ((parts & Mask_T) != 0)
						{
							__m128	k[3];
							t.Load(i, lanes, k);
							for (u32 c = 0; c < 3; ++c)
								x[c] = _mm_add_ps(x[c], k[c]);
						}
						Store<3>(out, result.Stride(), i, lanes, x);
					}
				}

				void	ApplyRotationToQuats(const TStridedMemoryView<CQuaternion> &result, const TStridedMemoryView<const CQuaternion> &value,
											 const TStridedMemoryView<const CFloat4> &R)
				{
					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					const TReader<4>	v(value.Data(), value.Stride());
					const TReader<4>	r(R.Data(), R.Stride());
					u8			*out = reinterpret_cast<u8*>(result.Data());
					for (u32 i = 0; i < n; i += 4)
					{
						const u32	lanes = Lanes(n, i);
						__m128	a[4], b[4], o[4];
						r.Load(i, lanes, a);
						v.Load(i, lanes, b);
						QuatMul4(a, b, o);
						Store<4>(out, result.Stride(), i, lanes, o);
					}
				}

				bool	ApplyMatrices(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &value,
									  const TStridedMemoryView<const CFloat4x4> &matrices, u32 mode)
				{
					if (mode != 1 && mode != 6 && mode != 7)
						return false;
					const u32	n = ProcessedCount(result.Count(), result.Stride(), value.Count(), value.Stride());
					if (n == 0 || matrices.Data() == nullptr || matrices.Count() == 0)
						return true;
					u8			*out = reinterpret_cast<u8*>(result.Data());
					const bool	linear = mode != 1;
					const bool	translate = mode != 6;
					if (matrices.Stride() == 0)
					{
						// One matrix: its entries broadcast once, four lanes per step.
						const TReader<3>	v(value.Data(), value.Stride());
						const CFloat4x4	&m = matrices[0];
						__m128	e[4][3];
						for (u32 row = 0; row < 4; ++row)
							for (u32 c = 0; c < 3; ++c)
								e[row][c] = _mm_set1_ps(m[row][c]);
						for (u32 i = 0; i < n; i += 4)
						{
							const u32	lanes = Lanes(n, i);
							__m128	x[3], o[3];
							v.Load(i, lanes, x);
							for (u32 c = 0; c < 3; ++c)
							{
								if (linear)
									o[c] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x[0], e[0][c]), _mm_mul_ps(x[1], e[1][c])), _mm_mul_ps(x[2], e[2][c]));
								else
									o[c] = x[c];
								if (translate)
									o[c] = _mm_add_ps(o[c], e[3][c]);
							}
							Store<3>(out, result.Stride(), i, lanes, o);
						}
						return true;
					}
					// A matrix per element (never more than the view holds), in the
					// same order of operations as above.
					const u32	m = n < matrices.Count() ? n : matrices.Count();
					for (u32 i = 0; i < m; ++i)
					{
						const CFloat3	&x = value[value.Stride() == 0 ? 0u : i];
						const CFloat4x4	&mat = matrices[i];
						CFloat3			o;
						for (u32 c = 0; c < 3; ++c)
						{
							o[c] = linear ? (x[0] * mat[0][c] + x[1] * mat[1][c]) + x[2] * mat[2][c] : x[c];
							if (translate)
								o[c] = o[c] + mat[3][c];
						}
						result[i] = o;
					}
					return true;
				}

				void	CopyThrough(void *result, u32 resultCount, u32 resultStride, const void *value, u32 valueCount, u32 valueStride, u32 elemSize)
				{
					if (result == nullptr || value == nullptr || resultCount == 0 || valueCount == 0)
						return;
					if (result == value && resultStride == valueStride)
						return;
					const u32	n = ProcessedCount(resultCount, resultStride, valueCount, valueStride);
					if (resultStride == elemSize && valueStride == elemSize)
					{
						memmove(result, value, u64(n) * elemSize);
						return;
					}
					u8			*dst = static_cast<u8*>(result);
					const u8	*src = static_cast<const u8*>(value);
					for (u32 i = 0; i < n; ++i)
						memmove(dst + u64(i) * resultStride, src + u64(i) * valueStride, elemSize);
				}

				void	ClearFloat3(const TStridedMemoryView<CFloat3> &result)
				{
					if (result.Data() == nullptr || result.Count() == 0)
						return;
					const u32	n = result.Stride() == 0 ? 1u : result.Count();
					if (result.Stride() == sizeof(CFloat3))
					{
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
