// The functions' edge values, exact where their bits are known, and their
// accuracy against the C library over dense sweeps.
#include "cbvm_math_reference.h"

#include "cbvm_math_function_kernels.h"

#include <cstring>

using namespace QwCBVMMath;
using namespace Flarewisp::CBVM;

namespace
{
	// Runs the scalar math kernels through one strided function signature and checks what comes
	// back. A table of inputs and expected results drives the edge cases, with a flag that sends a
	// row either through a single value or through a group of four. Separate tests cover NaN,
	// classification masks, integer edges and the two paths of the low-precision square root. The
	// last test sweeps ranges of inputs against the C library in double and bounds the worst
	// error. The tests create a CScopedFtzDaz before their first kernel call and keep it until
	// they end.
	typedef void	(*FStrided)(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);

	// A lone value (tail or strided form) and a value in a four-lane group.
	float	Alone(FStrided kernel, float x)
	{
		// Strides are in bytes, so 4 steps by one float. With a count of 1 the kernel has no full
		// group of four to work on.
		float	out = 0.0f;
		kernel(&out, 4, &x, 4, 1);
		return out;
	}

	float	InBlock(FStrided kernel, float x)
	{
		// Four equal lanes fill exactly one aligned group. Any lane could then stand for the
		// result, and comparing the first with the last catches a kernel that treats lanes
		// differently.
		QW_ALIGN(16) float	in[4] = { x, x, x, x };
		QW_ALIGN(16) float	out[4] = {};
		kernel(out, 4, in, 4, 4);
		EXPECT_EQ(Bits(out[0]), Bits(out[3]));
		return out[0];
	}

	struct SValue
	{
		const char	*m_Name;
		// Both kernel wrappers fit this pointer type, so one table can mix them.
		FStrided	m_Kernel;
		float		m_In;
		// Checked with SameBits instead of ==, because == would accept 0.0f where -0.0f is
		// expected, and several rows differ in just that sign.
		float		m_Out;
		bool		m_Block;	// through a four-lane group (else alone); both when the forms agree
	};

	// The two macros pick the wrapper a kernel is written for: QW_E for the Kernel_ types, QW_A
	// for the Approx_ types. They are undefined right after the table.
	#define QW_E(kernel)	&MathFunctionStrided<kernel, 1>
	#define QW_A(approx)	&ExecFunctionKernel_1<approx, 1>

	// The float nearest to pi lies about 8.74e-8 above it, which is why the table expects
	// sinhp(kPi) to be -8.742278e-8 and not zero. Half of it gives the -4.371139e-8 expected from
	// coshp.
	const float	kPi = 3.1415927f, kHalfPi = 1.5707964f;

	// Rows pin what the kernels return, even where the C library differs. round(0.49999997) is 1,
	// as adding 0.5 in float already rounds up to 1. log2hp(-8) is 3, so the sign is dropped, and
	// log2hp(0) is -127 instead of -infinity; loghp(0) is that times ln 2, -88.02969. explp(0) is
	// 0.9999252, and exp2lp(1) is twice that, the same relative error. For asinhp on the NaN
	// 0x7FC00000 the form decides the sign: kHalfPi in a group, -kHalfPi alone, so m_Block cannot
	// be swapped freely on such rows.
	const SValue	kValues[] =
	{
		// Rounding, sign and clamp.
		{ "floor", QW_E(Kernel_Floor), -2.5f, -3.0f, false }, { "floor", QW_E(Kernel_Floor), 2.5f, 2.0f, false },
		{ "floor", QW_E(Kernel_Floor), -8388607.5f, -8388608.0f, false }, { "floor", QW_E(Kernel_Floor), 1e10f, 1e10f, false },
		{ "floor", QW_E(Kernel_Floor), 8388609.0f, 8388609.0f, false }, { "floor", QW_E(Kernel_Floor), -0.0f, -0.0f, false },
		{ "floor", QW_E(Kernel_Floor), INFINITY, INFINITY, false },
		{ "ceil", QW_E(Kernel_Ceil), -0.5f, -0.0f, false }, { "ceil", QW_E(Kernel_Ceil), -2.5f, -2.0f, false },
		{ "ceil", QW_E(Kernel_Ceil), -8388607.5f, -8388607.0f, false },
		{ "trunc", QW_E(Kernel_Trunc), -2.5f, -2.0f, false }, { "trunc", QW_E(Kernel_Trunc), -0.7f, -0.0f, false },
		{ "trunc", QW_E(Kernel_Trunc), 8388609.0f, 8388609.0f, false },
		{ "round", QW_E(Kernel_Round), 2.5f, 3.0f, false }, { "round", QW_E(Kernel_Round), -2.5f, -3.0f, false },
		{ "round", QW_E(Kernel_Round), 0.5f, 1.0f, false }, { "round", QW_E(Kernel_Round), -0.5f, -1.0f, false },
		{ "round", QW_E(Kernel_Round), 0.49999997f, 1.0f, false }, { "round", QW_E(Kernel_Round), -0.3f, -0.0f, false },
		{ "frac", QW_E(Kernel_Frac), -1.25f, 0.75f, false }, { "sfrac", QW_E(Kernel_SFrac), -1.25f, -0.25f, false },
		{ "sfrac", QW_E(Kernel_SFrac), 3e9f, 0.0f, false }, { "sfrac", QW_E(Kernel_SFrac), INFINITY, 0.0f, false },
		{ "sfrac", QW_E(Kernel_SFrac), NAN, 0.0f, false }, { "sfrac", QW_E(Kernel_SFrac), -0.0f, -0.0f, false }, { "frac", QW_E(Kernel_Frac), 8388609.0f, 0.0f, false },
		{ "saturate", QW_E(Kernel_Saturate), NAN, 0.0f, false }, { "saturate", QW_E(Kernel_Saturate), 1.5f, 1.0f, false },
		{ "saturate", QW_E(Kernel_Saturate), -3.0f, 0.0f, false }, { "saturate", QW_E(Kernel_Saturate), -0.0f, 0.0f, false },
		{ "sign", QW_E(Kernel_Sign), -0.0f, -1.0f, false }, { "sign", QW_E(Kernel_Sign), 0.0f, 1.0f, false },
		{ "abs", QW_E(Kernel_Abs), -0.0f, 0.0f, false },
		// Roots, reciprocals.
		{ "sqrthp", QW_E(Kernel_SqrtHP), -4.0f, 2.0f, false }, { "rsqrthp", QW_E(Kernel_RsqrtHP), -4.0f, 0.5f, false },
		{ "rsqrthp", QW_E(Kernel_RsqrtHP), 0.0f, INFINITY, false }, { "rcphp", QW_E(Kernel_RcpHP), -0.0f, -INFINITY, false },
		{ "sqrtlp", QW_E(Kernel_SqrtLP), 0.0f, 0.0f, false }, { "sqrtlp", QW_E(Kernel_SqrtLP), INFINITY, INFINITY, false },
		{ "sqrtlp", QW_E(Kernel_SqrtLP), 16.0f, 4.0f, true }, { "rsqrtlp", QW_E(Kernel_RsqrtLP), 0.0f, INFINITY, false },
		{ "rsqrtlp", QW_E(Kernel_RsqrtLP), INFINITY, 0.0f, false },
		{ "cbrthp", QW_E(Kernel_CbrtHP), 0.0f, 0.0f, false }, { "cbrthp", QW_E(Kernel_CbrtHP), NAN, INFINITY, false },
		{ "cbrthp", QW_E(Kernel_CbrtHP), -INFINITY, INFINITY, false },
		// Sine and cosine.
		{ "sinhp", QW_A(Approx_SinHP), 1.5707964f, 1.0f, false }, { "coshp", QW_A(Approx_CosHP), 1.5707964f, -4.371139e-8f, false },
		{ "sinhp", QW_A(Approx_SinHP), 8388608.0f, -0.0f, false }, { "coshp", QW_A(Approx_CosHP), 8388608.0f, -1.0f, false },
		{ "sinhp", QW_A(Approx_SinHP), 0.0f, 0.0f, false }, { "sinhp", QW_A(Approx_SinHP), -0.0f, -0.0f, false },
		{ "coshp", QW_A(Approx_CosHP), -0.0f, 1.0f, false }, { "sinhp", QW_A(Approx_SinHP), kPi, -8.742278e-8f, false },
		{ "coshp", QW_A(Approx_CosHP), kPi, -1.0f, false }, { "sinhp", QW_A(Approx_SinHP), INFINITY, 0.0f, false },
		{ "sinhp", QW_A(Approx_SinHP), -INFINITY, -0.0f, false }, { "coshp", QW_A(Approx_CosHP), INFINITY, 1.0f, false },
		{ "coshp", QW_A(Approx_CosHP), NAN, 1.0f, false },
		{ "sinlp", QW_A(Approx_SinLP), 1.0f, 0.84228146f, false }, { "sinlp", QW_A(Approx_SinLP), 0.0f, 0.0f, false },
		{ "sinlp", QW_A(Approx_SinLP), -0.0f, 0.0f, false }, { "coslp", QW_A(Approx_CosLP), 0.0f, 1.0f, false },
		{ "sinlp", QW_A(Approx_SinLP), 1.5707964f, 1.0f, false }, { "sinlp", QW_A(Approx_SinLP), kPi, 0.0f, false },
		{ "coslp", QW_A(Approx_CosLP), 1.5707964f, 0.0f, false },
		// Tangent.
		{ "tanhp", QW_A(Approx_TanHP), 0.5f, 0.5462965f, false }, { "tanlp", QW_A(Approx_TanLP), 0.5f, 0.5457841f, false },
		{ "tanhp", QW_A(Approx_TanHP), 1.0f, 1.5574683f, false }, { "tanhp", QW_A(Approx_TanHP), -1.0f, -1.5574683f, false },
		{ "tanhp", QW_A(Approx_TanHP), 0.7853982f, 1.0000001f, false },
		{ "tanhp", QW_A(Approx_TanHP), 1.5707964f, -16777216.0f, false }, { "tanhp", QW_A(Approx_TanHP), -1.5707964f, 16777216.0f, false },
		{ "tanhp", QW_A(Approx_TanHP), 2.0f, -2.185218f, false }, { "tanhp", QW_A(Approx_TanHP), kPi, 0.0f, false },
		{ "tanhp", QW_A(Approx_TanHP), -0.0f, 0.0f, false }, { "tanlp", QW_A(Approx_TanLP), -0.0f, 0.0f, false },
		// Arc sine, arc cosine, arc tangent.
		{ "acoshp", QW_A(Approx_AcosHP), -0.5f, 2.0943942f, false }, { "asinhp", QW_A(Approx_AsinHP), 0.5f, 0.52359784f, false },
		{ "acoshp", QW_A(Approx_AcosHP), 0.5f, 1.0471985f, false }, { "asinhp", QW_A(Approx_AsinHP), 0.0f, 0.0f, false },
		{ "acoshp", QW_A(Approx_AcosHP), 0.0f, kHalfPi, false }, { "asinhp", QW_A(Approx_AsinHP), 1.0f, kHalfPi, false },
		{ "acoshp", QW_A(Approx_AcosHP), 1.0f, 0.0f, false }, { "acoshp", QW_A(Approx_AcosHP), -1.0f, kPi, false },
		{ "asinhp", QW_A(Approx_AsinHP), -1.0f, -kHalfPi, false }, { "acoshp", QW_A(Approx_AcosHP), 2.0f, 0.0f, false },
		{ "acoshp", QW_A(Approx_AcosHP), -2.0f, kPi, false }, { "asinhp", QW_A(Approx_AsinHP), -2.0f, -kHalfPi, false },
		{ "asinhp", QW_A(Approx_AsinHP), -0.0f, 0.0f, false }, { "asinhp", QW_A(Approx_AsinHP), -0.0f, 0.0f, true },
		{ "asinlp", QW_A(Approx_AsinLP), 0.0f, 3.5762787e-7f, true }, { "acoslp", QW_A(Approx_AcosLP), 0.0f, 1.570796f, true },
		{ "acoslp", QW_A(Approx_AcosLP), -0.0f, 1.5707967f, true }, { "asinlp", QW_A(Approx_AsinLP), -0.0f, -3.5762787e-7f, true },
		{ "acoslp", QW_A(Approx_AcosLP), 1.0f, 0.0f, false },
		{ "asinhp", QW_A(Approx_AsinHP), Flt(0x7FC00000u), kHalfPi, true }, { "asinhp", QW_A(Approx_AsinHP), Flt(0x7FC00000u), -kHalfPi, false },
		{ "asinhp", QW_A(Approx_AsinHP), Flt(0xFFC00000u), -kHalfPi, true }, { "asinhp", QW_A(Approx_AsinHP), Flt(0xFFC00000u), -kHalfPi, false },
		{ "atanhp", QW_A(Approx_AtanHP), -10.0f, -1.4711206f, false }, { "atanhp", QW_A(Approx_AtanHP), 0.5f, 0.4637513f, false },
		{ "atanhp", QW_A(Approx_AtanHP), 1.0f, 0.7853982f, false }, { "atanhp", QW_A(Approx_AtanHP), 2.0f, 1.107045f, false },
		{ "atanhp", QW_A(Approx_AtanHP), -0.0f, 0.0f, false }, { "atanlp", QW_A(Approx_AtanLP), 0.5f, 0.46499106f, false },
		{ "atanlp", QW_A(Approx_AtanLP), 1.0f, 0.7853981f, false }, { "atanhp", QW_A(Approx_AtanHP), INFINITY, kHalfPi, false },
		{ "atanhp", QW_A(Approx_AtanHP), -INFINITY, -kHalfPi, false },
		// Logarithms.
		{ "log2hp", QW_A(Approx_Log2HP), 1.5f, 0.5849323f, false }, { "log2lp", QW_A(Approx_Log2LP), 1.5f, 0.5866388f, false },
		{ "log2hp", QW_A(Approx_Log2HP), 0.0f, -127.0f, false }, { "loghp", QW_A(Approx_LogHP), 0.0f, -88.02969f, false },
		{ "log2hp", QW_A(Approx_Log2HP), 10.0f, 3.3220177f, false }, { "log2lp", QW_A(Approx_Log2LP), 10.0f, 3.314979f, false },
		{ "loghp", QW_A(Approx_LogHP), 10.0f, 2.302647f, false }, { "loglp", QW_A(Approx_LogLP), 10.0f, 2.2977684f, false },
		{ "log2hp", QW_A(Approx_Log2HP), -8.0f, 3.0f, false }, { "loghp", QW_A(Approx_LogHP), INFINITY, 88.72284f, false },
		{ "log2hp", QW_A(Approx_Log2HP), 1.0f, 0.0f, false }, { "log2hp", QW_A(Approx_Log2HP), 2.0f, 1.0f, false },
		{ "log2lp", QW_A(Approx_Log2LP), 0.5f, -1.0f, false }, { "loghp", QW_A(Approx_LogHP), 2.0f, 0.6931472f, false },
		{ "loglp", QW_A(Approx_LogLP), 2.0f, 0.6931472f, false }, { "log2hp", QW_A(Approx_Log2HP), Flt(0x7FC00000u), 128.58493f, false },
		{ "loghp", QW_A(Approx_LogHP), Flt(0x7FC00000u), 89.12828f, false }, { "log2hp", QW_A(Approx_Log2HP), Flt(1u), -127.0f, false },
		// Exponentials.
		{ "exphp", QW_E(Kernel_ExpHP), 0.0f, 1.0f, false }, { "explp", QW_E(Kernel_ExpLP), 0.0f, 0.9999252f, false },
		{ "exphp", QW_E(Kernel_ExpHP), -0.0f, 1.0f, true }, { "exp2hp", QW_E(Kernel_Exp2HP), 1.0f, 2.0f, false },
		{ "exp2lp", QW_E(Kernel_Exp2LP), 1.0f, 2.0f * 0.9999252f, false },
		{ "exp2hp", QW_E(Kernel_Exp2HP), -126.0f, 1.17549435e-38f, false }, { "exp2hp", QW_E(Kernel_Exp2HP), -126.5f, 0.0f, false },
		{ "exphp", QW_E(Kernel_ExpHP), 88.72283935546875f, INFINITY, false }, { "exp2hp", QW_E(Kernel_Exp2HP), 128.0f, INFINITY, false },
		{ "exphp", QW_E(Kernel_ExpHP), -87.4f, 0.0f, false }, { "exphp", QW_E(Kernel_ExpHP), NAN, INFINITY, false },
		{ "exp2lp", QW_E(Kernel_Exp2LP), NAN, INFINITY, true }, { "exphp", QW_E(Kernel_ExpHP), INFINITY, INFINITY, false },
		{ "exphp", QW_E(Kernel_ExpHP), -INFINITY, 0.0f, false },
	};
	#undef QW_E
	#undef QW_A

	TEST(CBVMMathValues, EdgeValuesHaveTheirBits)
	{
		// Needs to be in place before the loop: the row for Flt(1u), the smallest denormal,
		// expects -127 from log2hp, the same as the row for 0.0f.
		CScopedFtzDaz	ftzDaz;
		for (const SValue &v : kValues)
		{
			const float	out = v.m_Block ? InBlock(v.m_Kernel, v.m_In) : Alone(v.m_Kernel, v.m_In);
			// Names repeat across rows, so the message adds the input and the form to tell which
			// row failed.
			EXPECT_TRUE(SameBits(v.m_Out, out)) << v.m_Name << "(" << v.m_In << ")" << (v.m_Block ? " in a block" : " alone");
		}
	}

	TEST(CBVMMathValues, NaNAndClassificationResults)
	{
		CScopedFtzDaz	ftzDaz;
		// The low-precision sine belongs here while the high-precision one does not: the table
		// expects sinhp(INFINITY) to be 0, not NaN.
		const FStrided	nanOut[] = { &ExecFunctionKernel_1<Approx_SinLP, 1>, &ExecFunctionKernel_1<Approx_TanHP, 1>, &ExecFunctionKernel_1<Approx_TanLP, 1>,
								 &ExecFunctionKernel_1<Approx_AtanLP, 1>, &MathFunctionStrided<Kernel_Frac, 1> };
		for (FStrided k : nanOut)
		{
			// Arc tangent has a finite limit at infinity, so NaN is asked of atanlp for a NaN
			// input but not for an infinite one.
			if (k != &ExecFunctionKernel_1<Approx_AtanLP, 1>)
			{
				EXPECT_TRUE(std::isnan(Alone(k, INFINITY)));
			}
			EXPECT_TRUE(std::isnan(Alone(k, NAN)));
		}
		// For tanhp a finite input can be too large as well: 1e10 is expected to give NaN just as
		// infinity does.
		EXPECT_TRUE(std::isnan(Alone(&ExecFunctionKernel_1<Approx_TanHP, 1>, 1e10f)));
		// The cosines part ways on NaN: coslp passes it on, while the table expects coshp(NAN) to
		// be 1.
		EXPECT_TRUE(std::isnan(Alone(&ExecFunctionKernel_1<Approx_CosLP, 1>, NAN)));

		// The lowest s32 has no positive counterpart, since 2147483648 does not fit, so its
		// absolute value is expected to wrap back to itself.
		const s32	intMin = s32(0x80000000u);
		s32			out = 0;
		IntAbsStrided<1>(&out, 4, &intMin, 4, 1);
		EXPECT_EQ(out, intMin);
		const s32	zero = 0;
		IntSignStrided<1>(&out, 4, &zero, 4, 1);
		// Zero counts as positive, in line with the table's sign(0.0f) = 1; there is no zero
		// result for a zero input.
		EXPECT_EQ(out, 1);

		// 1e-40 is a denormal: finite, whatever DAZ does to arithmetic.
		EXPECT_EQ(Bits(Alone(&MathFunctionStrided<Kernel_IsFinite, 1>, 1e-40f)), ~0u);
		// The results are masks, all ones for true and zero for false. They are compared as bits
		// because all ones read as a float is a NaN, which compares unequal even to itself.
		EXPECT_EQ(Bits(Alone(&MathFunctionStrided<Kernel_IsFinite, 1>, NAN)), 0u);
		EXPECT_EQ(Bits(Alone(&MathFunctionStrided<Kernel_IsFinite, 1>, -INFINITY)), 0u);
		EXPECT_EQ(Bits(Alone(&MathFunctionStrided<Kernel_IsInf, 1>, -INFINITY)), ~0u);
		// NaN is neither finite nor infinite, so both tests have to return zero for it.
		EXPECT_EQ(Bits(Alone(&MathFunctionStrided<Kernel_IsInf, 1>, NAN)), 0u);
	}

	TEST(CBVMMathValues, SqrtLpIsExactInGroupsAndEstimatedAlone)
	{
		CScopedFtzDaz	ftzDaz;
		// A float4 register: one group of 4, exact; the same values as a float3 of
		// one element: three lone values through the estimate.
		QW_ALIGN(16) float	in[4] = { 2.0f, 3.0f, 5.0f, 7.0f };
		QW_ALIGN(16) float	out4[4], out3[3];
		// Strides here span a whole register: 16 bytes for four floats, 12 for three. The count is
		// registers, not floats, so 1 still processes four or three values.
		SqrtStridedLP<4>(out4, 16, in, 16, 1);
		SqrtStridedLP<3>(out3, 12, in, 12, 1);
		// Stops at 3 because out3 has no fourth lane.
		for (u32 i = 0; i < 3; ++i)
		{
			// Exact equality is fair here, as an IEEE square root is correctly rounded and leaves
			// one possible result.
			EXPECT_EQ(out4[i], std::sqrt(in[i]));
			// The lone form gets sqrt(x) as x times an estimate of 1/sqrt(x). Rebuilding the same
			// product from RsqrtEst lets the bits be compared, not just the size of the error.
			EXPECT_TRUE(SameBits((RsqrtEst(in[i]) + 0.0f) * in[i], out3[i]));
			// 1.5/4096 is a relative bound, while EXPECT_NEAR takes an absolute one, hence the
			// factor sqrt(in[i]). For 5 that allows about 0.0008 around 2.236.
			EXPECT_NEAR(out3[i], std::sqrt(in[i]), std::sqrt(in[i]) * 1.5f / 4096.0f);
		}
	}

	// Largest error over a sweep, absolute or relative to |reference| when above 1.
	template<typename _Ref>
	float	WorstError(FStrided kernel, float lo, float hi, u32 steps, _Ref reference, bool relative)
	{
		// steps must be at least 2, because the sample positions divide by steps - 1. Both ends of
		// the range are sampled: i = 0 gives lo and the last i gives fraction 1.
		std::vector<float>	in(steps), out(steps);
		for (u32 i = 0; i < steps; ++i)
			in[i] = lo + (hi - lo) * (float(i) / float(steps - 1));
		// One call over the whole packed array, so the kernel can work in groups and also has to
		// handle what is left at the end.
		kernel(out.data(), 4, in.data(), 4, steps);
		float	worst = 0.0f;
		for (u32 i = 0; i < steps; ++i)
		{
			// The reference is taken at the float that was really stored, so rounding of the
			// sample position is not charged to the kernel.
			const double	r = reference(double(in[i]));
			double			e = std::fabs(double(out[i]) - r);
			// Results up to 1 in size keep their absolute error, which avoids dividing by values
			// near zero. Near tan(1.5), about 14.1, an error of 0.00141 counts as 0.0001.
			if (relative && std::fabs(r) > 1.0)
				e /= std::fabs(r);
			worst = std::max(worst, float(e));
		}
		return worst;
	}

	TEST(CBVMMathValues, HighPrecisionWithinItsErrorsLowPrecisionWithinItsEstimates)
	{
		CScopedFtzDaz	ftzDaz;
		// Not a multiple of four: 50000 groups and 3 values over, so a packed sweep also reaches
		// past its last full group.
		const u32	n = 200003;
		// The lambdas fix the double overload. An overloaded name such as std::sin cannot be
		// deduced as a template argument by itself.
		auto	sin = [](double x) { return std::sin(x); };
		auto	cos = [](double x) { return std::cos(x); };
		auto	tan = [](double x) { return std::tan(x); };
		auto	asin = [](double x) { return std::asin(x); };
		auto	acos = [](double x) { return std::acos(x); };
		auto	atan = [](double x) { return std::atan(x); };
		auto	log2 = [](double x) { return std::log2(x); };
		auto	log = [](double x) { return std::log(x); };
		auto	exp2 = [](double x) { return std::exp2(x); };
		auto	exp = [](double x) { return std::exp(x); };
		auto	sqrt = [](double x) { return std::sqrt(x); };
		auto	rsqrt = [](double x) { return 1.0 / std::sqrt(x); };
		auto	cbrt = [](double x) { return std::cbrt(x); };

		// Sine and cosine are swept over about 16 periods to each side, so the reduction of the
		// argument is measured along with the approximation.
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_SinHP, 1>, -100.0f, 100.0f, n, sin, false), 1e-6f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_CosHP, 1>, -100.0f, 100.0f, n, cos, false), 1e-6f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_SinLP, 1>, -100.0f, 100.0f, n, sin, false), 2e-3f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_CosLP, 1>, -100.0f, 100.0f, n, cos, false), 2e-3f);
		// The range ends short of pi/2, about 1.5708, where the tangent grows without bound. The
		// error is relative because results reach 14.1 at the ends.
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_TanHP, 1>, -1.5f, 1.5f, n, tan, true), 2e-4f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_TanLP, 1>, -1.5f, 1.5f, n, tan, true), 5e-3f);
		// -1 to 1 is the whole domain; beyond it the C library returns NaN and there would be
		// nothing to compare with.
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_AsinHP, 1>, -1.0f, 1.0f, n, asin, false), 1e-5f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_AcosHP, 1>, -1.0f, 1.0f, n, acos, false), 1e-5f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_AsinLP, 1>, -1.0f, 1.0f, n, asin, false), 5e-4f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_AcosLP, 1>, -1.0f, 1.0f, n, acos, false), 5e-4f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_AtanHP, 1>, -50.0f, 50.0f, n, atan, false), 2e-4f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_AtanLP, 1>, -50.0f, 50.0f, n, atan, false), 2e-3f);
		// Starts above zero, because at zero the kernel is expected to give -127 while the C
		// library gives -infinity.
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_Log2HP, 1>, 1e-3f, 1e4f, n, log2, false), 2e-4f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_LogHP, 1>, 1e-3f, 1e4f, n, log, false), 2e-4f);
		EXPECT_LT(WorstError(&ExecFunctionKernel_1<Approx_Log2LP, 1>, 1e-3f, 1e4f, n, log2, false), 1e-2f);
		// exp2(20) is 1048576, so a relative 1e-6 allows an error of about 1 there. For negative
		// inputs the results are below 1 and are judged by absolute error.
		EXPECT_LT(WorstError(&MathFunctionStrided<Kernel_Exp2HP, 1>, -20.0f, 20.0f, n, exp2, true), 1e-6f);
		EXPECT_LT(WorstError(&MathFunctionStrided<Kernel_ExpHP, 1>, -10.0f, 10.0f, n, exp, true), 2e-6f);
		EXPECT_LT(WorstError(&MathFunctionStrided<Kernel_Exp2LP, 1>, -20.0f, 20.0f, n, exp2, true), 1e-4f);
		EXPECT_LT(WorstError(&MathFunctionStrided<Kernel_SqrtHP, 1>, 0.0f, 1e4f, n, sqrt, true), 1e-7f);
		// Over this range the results run from 10 down to 1. The bound is ten times 1.5/4096,
		// about 0.0037.
		EXPECT_LT(WorstError(&MathFunctionStrided<Kernel_RsqrtLP, 1>, 0.01f, 1.0f, n, rsqrt, true), 1.5f / 4096.0f * 10.0f);
		// Positive inputs only: the kernel returns the root of the magnitude, so a signed
		// reference would disagree below zero.
		EXPECT_LT(WorstError(&MathFunctionStrided<Kernel_CbrtHP, 1>, 1e-3f, 1e4f, n, cbrt, true), 4e-6f);
		EXPECT_LT(WorstError(&MathFunctionStrided<Kernel_CbrtLP, 1>, 1e-3f, 1e4f, n, cbrt, true), 2e-3f);
		// Floats between 2 and 4 are about 2.4e-7 apart, so this allows roughly four steps around
		// 3.
		EXPECT_NEAR(Alone(&MathFunctionStrided<Kernel_CbrtHP, 1>, 27.0f), 3.0f, 4 * 2.4e-7f);
		// The sign is lost: -27 is expected to give 3, not -3.
		EXPECT_NEAR(Alone(&MathFunctionStrided<Kernel_CbrtHP, 1>, -27.0f), 3.0f, 4 * 2.4e-7f);
		EXPECT_NEAR(Alone(&MathFunctionStrided<Kernel_CbrtLP, 1>, 27.0f), 3.0f, 3e-3f);
	}
}
