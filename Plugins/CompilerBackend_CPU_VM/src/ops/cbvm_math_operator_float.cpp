/*
 * Runs the float math operators over streams of elements with 1 to 4 components, and fills the
 * table of kernels by operator and dimension. A kernel checks pointers and strides, wraps each
 * operand in an SSource (packed, or one element repeated) and hands the sources with a block
 * functor to Lanes::Run, which counts in lanes, not elements. The two-source kernels send layouts
 * that the blocks can't take through the scalar FloatLane instead. A divisor of stride 0 is turned
 * into reciprocals and multiplied on block and scalar paths alike, so the path taken doesn't
 * change the result's bits.
 */
#include "cbvm_math_operators.h"
#include "cbvm_bytecode.h"

#include "cbvm_lane_blocks.h"
#include "cbvm_math_lanes.h"

#include "kr_assert.h"
#include "kr_perf_monitor.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			typedef Compiler::IR::SOp_MathOp	MathOp;

			// Comparisons give lanes of all ones or all zeros, like Lanes::Mask. The default
			// branch takes whatever isn't listed, so an instantiation with Mod or Neg would
			// compile as not-equal; those two have blocks of their own.
			template<u32 _Op>
			QW_FORCEINLINE __m128	VectorLane(__m128 x, __m128 y)
			{
				switch (_Op)
				{
				case MathOp::Add:	return _mm_add_ps(x, y);
				case MathOp::Sub:	return _mm_sub_ps(x, y);
				case MathOp::Mul:	return _mm_mul_ps(x, y);
				case MathOp::Div:	return _mm_div_ps(x, y);
				case MathOp::CmpLt:	return _mm_cmplt_ps(x, y);
				case MathOp::CmpLe:	return _mm_cmple_ps(x, y);
				case MathOp::CmpGt:	return _mm_cmpgt_ps(x, y);
				case MathOp::CmpGe:	return _mm_cmpge_ps(x, y);
				case MathOp::CmpEq:	return _mm_cmpeq_ps(x, y);
				default:			return _mm_cmpneq_ps(x, y);		// CmpNe: true with a NaN
				}
			}

			template<u32 _Op>
			struct SFloatBlock
			{
				QW_FORCEINLINE void	operator()(u8 *dst, Lanes::TSources<2> &src) const
				{
					Lanes::StoreBlockF(dst, [&](u32 v) { return VectorLane<_Op>(Lanes::LoadF(src[0], v), Lanes::LoadF(src[1], v)); });
				}
			};

			// f x y, f the fraction of q while |q| < 2^31 (else 0, NaN included).
			QW_FORCEINLINE __m128	ModFromQuotient(__m128 q, __m128 y)
			{
				// Truncation is toward zero: for -7 mod 2, q = -3.5 truncates to -3, which leaves
				// the fraction -0.5 and the remainder -1.
				const __m128	truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(q));
				// Clearing the sign bit gives |q|. Beyond the range the integer conversion yields
				// -2147483648, which has no bearing on q, so the mask zeroes the fraction: 7 mod 0
				// has an infinite q and gives 0.
				const __m128	inRange = _mm_cmplt_ps(_mm_and_ps(q, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))), _mm_set1_ps(2147483648.0f));
				return _mm_mul_ps(_mm_and_ps(inRange, _mm_sub_ps(q, truncated)), y);
			}

			// Sources: dividend, divisor and, when dividing by multiplying, the
			// divisor's reciprocals.
			template<bool _ByReciprocal>
			struct SModBlock
			{
				template<typename _Sources>
				QW_FORCEINLINE void	operator()(u8 *dst, _Sources &src) const
				{
					Lanes::StoreBlockF(dst, [&](u32 v)
					{
						const __m128	x = Lanes::LoadF(src[0], v);
						const __m128	y = Lanes::LoadF(src[1], v);
						const __m128	q = _ByReciprocal ? _mm_mul_ps(x, Lanes::LoadF(src[2], v)) : _mm_div_ps(x, y);
						return ModFromQuotient(q, y);
					});
				}
			};

			struct SNegBlock
			{
				QW_FORCEINLINE void	operator()(u8 *dst, Lanes::TSources<1> &src) const
				{
					// Flipping the sign bit turns 0 into -0 and works on NaN too; 0 - x would give
					// +0 for x = 0 and differ from FloatLane.
					const __m128i	sign = _mm_set1_epi32(s32(0x80000000u));
					Lanes::StoreBlockI(dst, [&](u32 v) { return _mm_xor_si128(Lanes::LoadI(src[0], v), sign); });
				}
			};

			// The reciprocal pattern of a uniform divisor: one correctly rounded
			// division per lane, once per call.
			void	MakeReciprocal(Lanes::SSource &out, const void *divisor, u32 components)
			{
				// Stride 0 makes the pattern repeat the one divisor; the loop then replaces it
				// lane by lane, so 4 becomes 0.25 and 0 becomes infinity.
				out.Init(divisor, 0, components);
				for (u32 &lane : out.m_Pattern)
					lane = Lanes::AsBits(1.0f / Lanes::AsFloat(lane));
			}

			// One site for every float kernel: the monitor keeps one warning.
			void	ReportSlowPath()
			{
				Lanes::CountSlowPath();
				CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "CBVM: math op: slow codepath taken, bad strides");
			}

			// Element by element at any strides; a divisor of stride 0 divides by
			// multiplying, as on the block paths.
			template<u32 _Op, u32 _N>
			void	SlowPath(u8 *dst, u32 dstStride, u32 count, const u8 *left, u32 leftStride, const u8 *right, u32 rightStride)
			{
				const bool	byReciprocal = (_Op == MathOp::Div || _Op == MathOp::Mod) && rightStride == 0;
				float		reciprocal[_N];
				// Filled for every operator, though FloatLane uses it only when byReciprocal is
				// set. This reads one element at right even when count is 0.
				for (u32 c = 0; c < _N; ++c)
					reciprocal[c] = 1.0f / Lanes::AsFloat(ReadU32(right + 4 * c));
				for (u32 i = 0; i < count; ++i)
				{
					u32	out[_N];
					for (u32 c = 0; c < _N; ++c)
						Lanes::FloatLane(_Op, ReadU32(left + i * leftStride + 4 * c), ReadU32(right + i * rightStride + 4 * c), byReciprocal, reciprocal[c], out[c]);
					// The element is written only after all its lanes are computed, so a result
					// laid exactly over left still reads unchanged inputs.
					memcpy(dst + i * dstStride, out, sizeof(out));
				}
			}

			template<u32 _Op, u32 _N>
			void	Op2StreamImpl(void *result, u32 resultStride, u32 count, const void *left, u32 leftStride, const void *right, u32 rightStride)
			{
				constexpr u32	kElement = 4 * _N;
				if (left == nullptr || right == nullptr)
					return;
				u8	*dst = static_cast<u8*>(result);
				// The blocks write packed results and need at least one packed source, so two
				// uniform sources come this way as well.
				if (resultStride != kElement || (leftStride != kElement && rightStride != kElement))
				{
					ReportSlowPath();
					SlowPath<_Op, _N>(dst, resultStride, count, static_cast<const u8*>(left), leftStride, static_cast<const u8*>(right), rightStride);
					return;
				}
				Lanes::SSource	l, r;
				l.Init(left, leftStride == kElement ? kElement : 0, _N);
				if (_Op == MathOp::Div && rightStride != kElement)
				{
					// Division becomes a product with the reciprocals: 10 / 4 runs as 10 * 0.25.
					// The stride check above guarantees a packed left here.
					MakeReciprocal(r, right, _N);
					Lanes::SSource *const	src[2] = { &l, &r };
					Lanes::Run(dst, count * _N, src, SFloatBlock<MathOp::Mul>());
					return;
				}
				r.Init(right, rightStride == kElement ? kElement : 0, _N);
				Lanes::SSource *const	src[2] = { &l, &r };
				Lanes::Run(dst, count * _N, src, SFloatBlock<_Op>());
			}

			// The second argument is unnamed and unused: elements are written packed, so the
			// caller must supply a packed result. Source strides other than 0 and the element size
			// return with nothing written.
			template<u32 _N>
			void	Op2StreamImpl_Mod(void *result, u32, u32 count, const void *left, u32 leftStride, const void *right, u32 rightStride)
			{
				constexpr u32	kElement = 4 * _N;
				if (left == nullptr || right == nullptr)
					return;
				u8	*dst = static_cast<u8*>(result);
				const bool	leftUniform = leftStride == 0;
				const bool	rightUniform = rightStride == 0;
				if ((!leftUniform && leftStride != kElement) || (!rightUniform && rightStride != kElement))
					return;
				Lanes::SSource	l, r;
				l.Init(left, leftStride, _N);
				r.Init(right, rightStride, _N);
				if (leftUniform && rightUniform)
				{
					// One remainder, stored for every element.
					u32	element[_N];
					// The first _N lanes of each pattern hold the element. Passing true keeps the
					// reciprocal rule that the other uniform-divisor path follows.
					for (u32 c = 0; c < _N; ++c)
						Lanes::FloatLane(MathOp::Mod, l.m_Pattern[c], r.m_Pattern[c], true, 1.0f / Lanes::AsFloat(r.m_Pattern[c]), element[c]);
					for (u32 i = 0; i < count; ++i)
						memcpy(dst + i * kElement, element, kElement);
					return;
				}
				if (rightUniform)
				{
					Lanes::SSource	reciprocal;
					MakeReciprocal(reciprocal, right, _N);
					// SModBlock<true> expects this order. The divisor is needed beside its
					// reciprocal because the fraction is multiplied by it at the end.
					Lanes::SSource *const	src[3] = { &l, &r, &reciprocal };
					Lanes::Run(dst, count * _N, src, SModBlock<true>());
					return;
				}
				Lanes::SSource *const	src[2] = { &l, &r };
				Lanes::Run(dst, count * _N, src, SModBlock<false>());
			}

			// A packed or uniform source into a packed result; any other layout is
			// not one the generic entry makes.
			template<u32 _N>
			void	Op2StreamImpl_Op2_Neg(void *result, u32 resultStride, u32 count, const void *left, u32 leftStride, const void *, u32)
			{
				constexpr u32	kElement = 4 * _N;
				if (left == nullptr || resultStride != kElement || (leftStride != kElement && leftStride != 0))
				{
					// Once the flag is set, later calls skip the report but still return with the
					// result untouched.
					static bool	ignored = false;
					if (!ignored && Assert::HandleSiteFormat(&ignored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__, "false", "false", "%s", "Control point shouldn't be reached."))
						QW_DEBUG_BREAK();
					return;
				}
				Lanes::SSource	l;
				l.Init(left, leftStride, _N);
				Lanes::SSource *const	src[1] = { &l };
				Lanes::Run(static_cast<u8*>(result), count * _N, src, SNegBlock());
			}

			#define QW_CBVM_TWO_SOURCE(op)	&Op2StreamImpl<op, 1>, &Op2StreamImpl<op, 2>, &Op2StreamImpl<op, 3>, &Op2StreamImpl<op, 4>
			#define QW_CBVM_NONE			nullptr, nullptr, nullptr, nullptr
		}

		// Rows follow the operator codes 0 to 18, with dimensions 1 to 4 inside a row: CmpLt (13)
		// for 3 components sits at 13 * 4 + 2 = 54. Null entries have no float kernel, so test an
		// entry before calling it.
		const FMathOpFloatKernel	kMathOpFloatKernels[kMathOpFloatKernelCount] =
		{
			QW_CBVM_TWO_SOURCE(MathOp::Add),
			QW_CBVM_TWO_SOURCE(MathOp::Sub),
			QW_CBVM_TWO_SOURCE(MathOp::Mul),
			QW_CBVM_TWO_SOURCE(MathOp::Div),
			&Op2StreamImpl_Mod<1>, &Op2StreamImpl_Mod<2>, &Op2StreamImpl_Mod<3>, &Op2StreamImpl_Mod<4>,
			&Op2StreamImpl_Op2_Neg<1>, &Op2StreamImpl_Op2_Neg<2>, &Op2StreamImpl_Op2_Neg<3>, &Op2StreamImpl_Op2_Neg<4>,
			QW_CBVM_NONE,	// sll
			QW_CBVM_NONE,	// sar
			QW_CBVM_NONE,	// slr
			QW_CBVM_NONE,	// and
			QW_CBVM_NONE,	// or
			QW_CBVM_NONE,	// xor
			QW_CBVM_NONE,	// not
			QW_CBVM_TWO_SOURCE(MathOp::CmpLt),
			QW_CBVM_TWO_SOURCE(MathOp::CmpLe),
			QW_CBVM_TWO_SOURCE(MathOp::CmpGt),
			QW_CBVM_TWO_SOURCE(MathOp::CmpGe),
			QW_CBVM_TWO_SOURCE(MathOp::CmpEq),
			QW_CBVM_TWO_SOURCE(MathOp::CmpNe),
		};

		#undef QW_CBVM_TWO_SOURCE
		#undef QW_CBVM_NONE
	}
}
