// Functions over whole elements: length, normalize and the horizontal
// reductions (hadd, hmul, hmin, hmax, all, any).
#include "cbvm_math_function_kernels.h"

#include "cbvm_math_function_soa.h"
#include "cbvm_meta_ops.h"

#include "mt_simd_sse2.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			// ((x^2 + y^2) + z^2) + w^2, the one order of every path.
			template<u32 _Dim>
			QW_FORCEINLINE SIMD::Float4	SumOfSquares(const SIMD::Float4 rows[4])
			{
				SIMD::Float4	sum = SIMD::Mul(rows[0], rows[0]);
				for (u32 c = 1; c < _Dim; ++c)
					sum = SIMD::Add(sum, SIMD::Mul(rows[c], rows[c]));
				return sum;
			}

			// The scalar counterpart, chosen by argument type. Float addition depends on its
			// order, so this has to sum in the same order as the row version for an element's
			// result not to depend on its place in the batch.
			template<u32 _Dim>
			QW_FORCEINLINE float	SumOfSquares(const float *v)
			{
				float	sum = v[0] * v[0];
				for (u32 c = 1; c < _Dim; ++c)
					sum = sum + v[c] * v[c];
				return sum;
			}

		}

		template<u32 _Dim>
		void	LengthStrided(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count)
		{
			u32	i = 0;
			// A single float has no block form: its length is the root of its square, computed by
			// the loop at the end.
			if constexpr (_Dim >= 2)
			{
				if (count >= 4 && srcStride == 4 * _Dim && dstStride == 4)
				{
					for (; i + 4 <= count; i += 4)
					{
						SIMD::Float4	rows[4];
						// Turns four consecutive elements into rows of x, y and so on, so one root
						// operation yields four lengths.
						LoadSoA<_Dim>(src + i * _Dim, rows);
						SIMD::StoreU(dst + i, SIMD::Sqrt(SumOfSquares<_Dim>(rows)));
					}
				}
			}
			for (; i < count; ++i)
			{
				// Copied out through the byte stride, so this loop takes both the remainder of a
				// packed batch and layouts the blocks cannot. The element (3, 4) gives the root of
				// 25, which is 5.
				float	v[_Dim];
				memcpy(v, At<float>(src, i, srcStride), sizeof(v));
				*At<float>(dst, i, dstStride) = std::sqrt(SumOfSquares<_Dim>(v));
			}
		}

		template<u32 _Dim>
		void	NormalizeStrided(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count)
		{
			u32	i = 0;
			if constexpr (_Dim >= 2)
			{
				if (count >= 4 && srcStride == 4 * _Dim && dstStride == 4 * _Dim)
				{
					for (; i + 4 <= count; i += 4)
					{
						SIMD::Float4	rows[4];
						LoadSoA<_Dim>(src + i * _Dim, rows);
						// One reciprocal is multiplied into each component, and the scalar loop
						// does the same; dividing in one of them would round differently. A zero
						// vector is not special: the scale becomes infinity and 0 times infinity
						// gives NaN.
						const SIMD::Float4	scale = SIMD::Div(SIMD::Splat(1.0f), SIMD::Sqrt(SumOfSquares<_Dim>(rows)));
						for (u32 c = 0; c < _Dim; ++c)
							rows[c] = SIMD::Mul(rows[c], scale);
						StoreSoA<_Dim>(dst + i * _Dim, rows);
					}
				}
				// The block loop leaves at most three elements, so this counts batches of more
				// than four whose strides kept them out of it.
				if (count - i > 4)
					CountSlowPath();
			}
			else
			{
				// Single floats have no block loop, so the size of the output decides: with a
				// stride of 4, five floats make 20 bytes and are counted. The product is taken in
				// 64 bits so that it cannot wrap.
				if (u64(count) * dstStride > 16)
					CountSlowPath();
			}
			for (; i < count; ++i)
			{
				// The local copy holds the whole element until all its components are scaled, so
				// the result may overwrite its own source.
				float	v[_Dim];
				memcpy(v, At<float>(src, i, srcStride), sizeof(v));
				const float	scale = 1.0f / std::sqrt(SumOfSquares<_Dim>(v));
				for (u32 c = 0; c < _Dim; ++c)
					v[c] = v[c] * scale;
				memcpy(At<float>(dst, i, dstStride), v, sizeof(v));
			}
		}

		// The template bodies are in this source file, so each size used elsewhere has to be
		// instantiated here.
		template void	LengthStrided<1>(float *, u32, const float *, u32, u32);
		template void	LengthStrided<2>(float *, u32, const float *, u32, u32);
		template void	LengthStrided<3>(float *, u32, const float *, u32, u32);
		template void	LengthStrided<4>(float *, u32, const float *, u32, u32);
		template void	NormalizeStrided<1>(float *, u32, const float *, u32, u32);
		template void	NormalizeStrided<2>(float *, u32, const float *, u32, u32);
		template void	NormalizeStrided<3>(float *, u32, const float *, u32, u32);
		template void	NormalizeStrided<4>(float *, u32, const float *, u32, u32);

		//----------------------------------------------------------------------------
		// Horizontal reductions in the pairwise order: four packed elements per
		// step where the layout allows, then one element at a time.

		namespace
		{
			// Op: the scalar reduction step; VOp (where there is one) the same on four
			// elements side by side, for the packed path.
			using SIMD::Float4;
			// Signed lanes: where `mask`, a, else b.
			QW_FORCEINLINE Float4	IntSelect(SIMD::Int4 mask, Float4 a, Float4 b) { return SIMD::Select(SIMD::AsFloat(mask), a, b); }
			// The lanes are integers carried in a float vector and are only compared and selected,
			// never used in float arithmetic, which could alter their bits. SSE2 has no 32-bit
			// integer minimum, hence the comparison and select.
			QW_FORCEINLINE Float4	IntMin(Float4 a, Float4 b) { return IntSelect(SIMD::CmpLt(SIMD::AsInt(a), SIMD::AsInt(b)), a, b); }
			QW_FORCEINLINE Float4	IntMax(Float4 a, Float4 b) { return IntSelect(SIMD::CmpGt(SIMD::AsInt(a), SIMD::AsInt(b)), a, b); }
			// Compares with 0 and flips the outcome, so any nonzero bit pattern becomes all ones:
			// 2 gives -1 and 0 stays 0.
			QW_FORCEINLINE Float4	Truth(Float4 v) { return SIMD::AsFloat(SIMD::Xor(SIMD::CmpEq(SIMD::AsInt(v), SIMD::SLayerSSE2::SplatInt(0)), SIMD::SLayerSSE2::SplatInt(-1))); }

			struct SFloatAdd { typedef float T; static T Op(T a, T b) { return a + b; } static Float4 VOp(Float4 a, Float4 b) { return SIMD::Add(a, b); } };
			struct SFloatMul { typedef float T; static T Op(T a, T b) { return a * b; } static Float4 VOp(Float4 a, Float4 b) { return SIMD::Mul(a, b); } };
			// When either side is NaN the comparison fails and b is taken, so position matters:
			// (NaN, 1) gives 1 while (1, NaN) gives NaN. The order of reduction is therefore part
			// of the result.
			struct SFloatMin { typedef float T; static T Op(T a, T b) { return a < b ? a : b; } static Float4 VOp(Float4 a, Float4 b) { return SIMD::Min(a, b); } };
			struct SFloatMax { typedef float T; static T Op(T a, T b) { return a > b ? a : b; } static Float4 VOp(Float4 a, Float4 b) { return SIMD::Max(a, b); } };
			// The integer operations hold values as u32, so sums and products wrap instead of
			// overflowing as signed. Min and max convert back to s32 for the comparison alone.
			struct SIntAdd { typedef u32 T; static T Op(T a, T b) { return a + b; } static Float4 VOp(Float4 a, Float4 b) { return SIMD::AsFloat(SIMD::Add(SIMD::AsInt(a), SIMD::AsInt(b))); } };
			// Having no VOp keeps this operation off the packed path, so ReduceElements takes it
			// one element at a time.
			struct SIntMul { typedef u32 T; static T Op(T a, T b) { return a * b; } };		// no 32-bit lane product below SSE4.1
			struct SIntMin { typedef u32 T; static T Op(T a, T b) { return s32(a) < s32(b) ? a : b; } static Float4 VOp(Float4 a, Float4 b) { return IntMin(a, b); } };
			struct SIntMax { typedef u32 T; static T Op(T a, T b) { return s32(a) > s32(b) ? a : b; } static Float4 VOp(Float4 a, Float4 b) { return IntMax(a, b); } };
			// Components as truth values first, then the reduction.
			struct SAll
			{
				typedef u32 T;
				static T Op(T a, T b) { return a & b; }
				// Components must become full masks before the AND: 1 and 2 are both true, yet 1 &
				// 2 is 0.
				static T In(T v) { return v != 0 ? ~0u : 0u; }
				static Float4 VOp(Float4 a, Float4 b) { return SIMD::And(a, b); }
				static Float4 VIn(Float4 v) { return Truth(v); }
			};
			struct SAny
			{
				typedef u32 T;
				static T Op(T a, T b) { return a | b; }
				// The OR would find a nonzero component without this step, but the conversion
				// makes a true result all ones, the same form as in SAll.
				static T In(T v) { return v != 0 ? ~0u : 0u; }
				static Float4 VOp(Float4 a, Float4 b) { return SIMD::Or(a, b); }
				static Float4 VIn(Float4 v) { return Truth(v); }
			};

			// The specialization is viable only if _Op has a member VOp; otherwise substitution
			// fails quietly and the primary template answers false.
			template<typename _Op, typename = void> struct THasVOp : std::false_type {};
			template<typename _Op> struct THasVOp<_Op, decltype(void(&_Op::VOp))> : std::true_type {};
			// Passes rows through unchanged unless the operation defines VIn, so the reduction can
			// be written once for operations with and without a conversion.
			template<typename _Op, typename = void> struct TVInput { static Float4 In(Float4 v) { return v; } };
			template<typename _Op> struct TVInput<_Op, decltype(void(&_Op::VIn))> { static Float4 In(Float4 v) { return _Op::VIn(v); } };

			// The reduction of Reduce below, on four elements' component rows.
			template<typename _Op, u32 _Dim>
			QW_FORCEINLINE Float4	ReduceRows(const Float4 *rows)
			{
				typedef TVInput<_Op>	In;
				if constexpr (_Dim == 2)
					return _Op::VOp(In::In(rows[0]), In::In(rows[1]));
				else if constexpr (_Dim == 3)
				{
					// Has to group exactly as Reduce does, since float sums depend on it. For
					// (1e8, -1e8, 1) the left grouping gives 1, while the right one loses the 1 to
					// rounding and gives 0. This branch skips the conversion because neither
					// operation has one.
					if constexpr (std::is_same_v<_Op, SFloatAdd> || std::is_same_v<_Op, SFloatMul>)
						return _Op::VOp(_Op::VOp(rows[0], rows[1]), rows[2]);
					else
						return _Op::VOp(In::In(rows[0]), _Op::VOp(In::In(rows[1]), In::In(rows[2])));
				}
				else
					return _Op::VOp(_Op::VOp(In::In(rows[0]), In::In(rows[1])), _Op::VOp(In::In(rows[2]), In::In(rows[3])));
			}

			// The scalar twin of TVInput, detected by whether In can be called with an unsigned
			// value.
			template<typename _Op, typename = void> struct TInput { static typename _Op::T In(typename _Op::T v) { return v; } };
			template<typename _Op> struct TInput<_Op, decltype(void(_Op::In(0u)))> { static typename _Op::T In(typename _Op::T v) { return _Op::In(v); } };

			template<typename _Op, u32 _Dim>
			QW_FORCEINLINE typename _Op::T	Reduce(const typename _Op::T *v)
			{
				typedef TInput<_Op>	In;
				// One component needs no reduction but is still converted, so all and any on a
				// single value give a full mask or 0.
				if constexpr (_Dim == 1)
					return In::In(v[0]);
				else if constexpr (_Dim == 2)
					return _Op::Op(In::In(v[0]), In::In(v[1]));
				else if constexpr (_Dim == 3)
				{
					// Sums and products associate to the left, min and max to the right.
					if constexpr (std::is_same_v<_Op, SFloatAdd> || std::is_same_v<_Op, SFloatMul>)
						return _Op::Op(_Op::Op(v[0], v[1]), v[2]);
					else
						return _Op::Op(In::In(v[0]), _Op::Op(In::In(v[1]), In::In(v[2])));
				}
				else
					return _Op::Op(_Op::Op(In::In(v[0]), In::In(v[1])), _Op::Op(In::In(v[2]), In::In(v[3])));
			}

			template<typename _Op, u32 _Dim>
			void	ReduceElements(void *dst, u32 dstStride, const void *src, u32 srcStride, u32 count)
			{
				typedef typename _Op::T	T;
				u32	i = 0;
				// Decided at compile time, so ReduceRows is not instantiated for an operation that
				// lacks VOp.
				if constexpr (_Dim >= 2 && THasVOp<_Op>::value)
				{
					if (dstStride == 4 && srcStride == 4 * _Dim)
					{
						// Ten packed elements take two blocks here, and the last two go through
						// the scalar loop below.
						for (; i + 4 <= count; i += 4)
						{
							Float4	rows[4];
							LoadSoA<_Dim>(At<float>(src, i, srcStride), rows);
							SIMD::StoreU(At<float>(dst, i, dstStride), ReduceRows<_Op, _Dim>(rows));
						}
					}
				}
				for (; i < count; ++i)
				{
					// The bytes are copied into the operation's own type, which lets the integer
					// operations read any 4-byte lanes without aliasing a float pointer.
					T	v[_Dim];
					memcpy(v, At<T>(src, i, srcStride), sizeof(v));
					const T	r = Reduce<_Op, _Dim>(v);
					memcpy(At<T>(dst, i, dstStride), &r, sizeof(r));
				}
			}

			// The primary template is declared but not defined, so a reduction constant without a
			// line below fails to compile.
			template<u32 _Op> struct THorizontalOp;
			template<> struct THorizontalOp<Horizontal_HAdd> { typedef SFloatAdd Type; };
			template<> struct THorizontalOp<Horizontal_HMul> { typedef SFloatMul Type; };
			template<> struct THorizontalOp<Horizontal_HMin> { typedef SFloatMin Type; };
			template<> struct THorizontalOp<Horizontal_HMax> { typedef SFloatMax Type; };
			template<> struct THorizontalOp<Horizontal_IntHAdd> { typedef SIntAdd Type; };
			template<> struct THorizontalOp<Horizontal_IntHMul> { typedef SIntMul Type; };
			template<> struct THorizontalOp<Horizontal_IntHMin> { typedef SIntMin Type; };
			template<> struct THorizontalOp<Horizontal_IntHMax> { typedef SIntMax Type; };
			template<> struct THorizontalOp<Horizontal_All> { typedef SAll Type; };
			template<> struct THorizontalOp<Horizontal_Any> { typedef SAny Type; };
		}

		template<u32 _Op, u32 _Dim>
		void	HorizontalStrided(void *dst, u32 dstStride, const void *src, u32 srcStride, u32 count)
		{
			ReduceElements<typename THorizontalOp<_Op>::Type, _Dim>(dst, dstStride, src, srcStride, count);
		}

		// A new reduction needs a mapping above and an entry in this list; without the entry,
		// callers in other source files would not link.
		#define QW_CBVM_INSTANTIATE_DIM(op, dim)	template void	HorizontalStrided<op, dim>(void *, u32, const void *, u32, u32);
		#define QW_CBVM_INSTANTIATE(op)	QW_CBVM_INSTANTIATE_DIM(op, 1) QW_CBVM_INSTANTIATE_DIM(op, 2) QW_CBVM_INSTANTIATE_DIM(op, 3) QW_CBVM_INSTANTIATE_DIM(op, 4)
		QW_CBVM_INSTANTIATE(Horizontal_HAdd) QW_CBVM_INSTANTIATE(Horizontal_HMul) QW_CBVM_INSTANTIATE(Horizontal_HMin) QW_CBVM_INSTANTIATE(Horizontal_HMax)
		QW_CBVM_INSTANTIATE(Horizontal_IntHAdd) QW_CBVM_INSTANTIATE(Horizontal_IntHMul) QW_CBVM_INSTANTIATE(Horizontal_IntHMin) QW_CBVM_INSTANTIATE(Horizontal_IntHMax)
		QW_CBVM_INSTANTIATE(Horizontal_All) QW_CBVM_INSTANTIATE(Horizontal_Any)
		#undef QW_CBVM_INSTANTIATE
		#undef QW_CBVM_INSTANTIATE_DIM
	}
}
