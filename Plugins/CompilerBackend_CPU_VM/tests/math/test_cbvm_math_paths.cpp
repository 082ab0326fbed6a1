// Every kernel of the one-argument math functions against its scalar
// reference, bit for bit, on each path: aligned and unaligned arrays of every
// count class, packed strided forms of each dimension, wider strides, a
// broadcast source and storage shared with the result.
#include "cbvm_math_reference.h"

#include "cbvm_math_function_kernels.h"

#include "kr_profiler.h"

#include <cstring>
#include <vector>

using namespace QwCBVMMath;
using namespace Flarewisp::CBVM;

namespace
{
	// Strides are in bytes, so 4 is a packed float and 0 repeats one source element. Integer
	// kernels use the same signature and carry their values as float bit patterns.
	typedef void	(*FStrided)(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);

	// One row of the table below, and the parameter of one test instance.
	struct SKernelCase
	{
		const char	*m_Name;
		// Indexed by dimension minus one.
		FStrided	m_Strided[4];
		Ref::FRef	m_Ref;
		bool		m_CountsSlowPath;	// the transcendental frame
		// Selects the integer inputs and switches off the NaN tolerance in Check, since an integer
		// lane may happen to hold the bits of a NaN.
		bool		m_IntLanes;
	};

	// The kernel's identifier also becomes the test name, so it must be unique in the table.
	#define QW_ELEMENT(kernel, ref, ints)	SKernelCase{ #kernel, { &MathFunctionStrided<kernel, 1>, &MathFunctionStrided<kernel, 2>, &MathFunctionStrided<kernel, 3>, &MathFunctionStrided<kernel, 4> }, &Ref::ref, false, ints }
	// These go through ExecFunctionKernel_1, whose strided walk adds to the slow path counter;
	// hence the true.
	#define QW_APPROX(approx, ref)	SKernelCase{ #approx, { &ExecFunctionKernel_1<approx, 1>, &ExecFunctionKernel_1<approx, 2>, &ExecFunctionKernel_1<approx, 3>, &ExecFunctionKernel_1<approx, 4> }, &Ref::ref, true, false }

	const SKernelCase	kCases[] =
	{
		QW_ELEMENT(Kernel_Abs, Abs, false), QW_ELEMENT(Kernel_Sign, Sign, false), QW_ELEMENT(Kernel_Ceil, Ceil, false),
		QW_ELEMENT(Kernel_Floor, Floor, false), QW_ELEMENT(Kernel_Trunc, Trunc, false), QW_ELEMENT(Kernel_Round, Round, false),
		QW_ELEMENT(Kernel_Frac, Frac, false), QW_ELEMENT(Kernel_SFrac, SFrac, false), QW_ELEMENT(Kernel_Saturate, Saturate, false),
		QW_ELEMENT(Kernel_IntAbs, IntAbs, true), QW_ELEMENT(Kernel_IntSign, IntSign, true),
		QW_ELEMENT(Kernel_SqrtHP, SqrtHP, false), QW_ELEMENT(Kernel_RsqrtHP, RsqrtHP, false), QW_ELEMENT(Kernel_CbrtHP, CbrtHP, false),
		QW_ELEMENT(Kernel_RcpHP, RcpHP, false), QW_ELEMENT(Kernel_SqrtLP, SqrtLP, false), QW_ELEMENT(Kernel_RsqrtLP, RsqrtLP, false),
		QW_ELEMENT(Kernel_CbrtLP, CbrtLP, false), QW_ELEMENT(Kernel_RcpLP, RcpLP, false), QW_ELEMENT(Kernel_IsFinite, IsFinite, false),
		QW_ELEMENT(Kernel_IsInf, IsInf, false), QW_ELEMENT(Kernel_ExpHP, ExpHP, false), QW_ELEMENT(Kernel_Exp2HP, Exp2HP, false),
		QW_ELEMENT(Kernel_ExpLP, ExpLP, false), QW_ELEMENT(Kernel_Exp2LP, Exp2LP, false),
		QW_APPROX(Approx_SinHP, SinHP), QW_APPROX(Approx_CosHP, CosHP), QW_APPROX(Approx_TanHP, TanHP), QW_APPROX(Approx_AsinHP, AsinHP),
		QW_APPROX(Approx_AcosHP, AcosHP), QW_APPROX(Approx_AtanHP, AtanHP), QW_APPROX(Approx_LogHP, LogHP), QW_APPROX(Approx_Log2HP, Log2HP),
		QW_APPROX(Approx_SinLP, SinLP), QW_APPROX(Approx_CosLP, CosLP), QW_APPROX(Approx_TanLP, TanLP), QW_APPROX(Approx_AsinLP, AsinLP),
		QW_APPROX(Approx_AcosLP, AcosLP), QW_APPROX(Approx_AtanLP, AtanLP), QW_APPROX(Approx_LogLP, LogLP), QW_APPROX(Approx_Log2LP, Log2LP),
	};
	#undef QW_ELEMENT
	#undef QW_APPROX

	// Edge values and a spread of magnitudes of both signs (no denormals: the
	// tests run with DAZ, where the C library's rounding would not follow).
	std::vector<float>	FloatInputs()
	{
		// 0.49999997 is the float just below 0.5, where adding 0.5 rounds up to 1. From 8388608
		// (2^23) on floats have no fraction, and 3e9 exceeds the signed 32-bit range. The last
		// entry is a NaN with its quiet bit clear.
		std::vector<float>	v = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.5f, -2.5f, 0.49999997f, 1.5707964f, -1.5707964f, 3.1415927f,
								  0.7853982f, 2.0f, 27.0f, -27.0f, 1e-6f, 8388607.5f, -8388607.5f, 8388608.0f, 8388609.0f, -8388609.0f,
								  16777216.0f, 3e9f, -3e9f, 1e10f, 1e20f, -1e30f, 88.72283935546875f, -87.4f, 128.0f, -126.0f, -126.5f,
								  1.17549435e-38f, INFINITY, -INFINITY, NAN, Flt(0xFFC00000u), Flt(0x7F800001u) };
		u32	state = 0x12345678u;
		for (u32 i = 0; i < 160; ++i)
		{
			state = state * 1664525u + 1013904223u;
			const float	unit = float(state >> 8) * (1.0f / 16777216.0f);		// [0, 1)
			// A mantissa in [0.5, 1.5) is scaled by 2^-20 to 2^19, so the values stay clear of
			// denormals.
			const float	magnitude = std::ldexp(unit + 0.5f, s32(i % 40) - 20);
			v.push_back((i & 1) != 0 ? -magnitude : magnitude);
		}
		return v;
	}

	std::vector<float>	IntInputs()
	{
		std::vector<float>	v;
		// 0x80000000 has no positive counterpart in 32 bits, which makes it the edge case for abs.
		const s32	fixed[] = { 0, 1, -1, 5, -5, 2147483647, s32(0x80000000u), 123456, -98765, 7, -7 };
		for (s32 i : fixed)
			v.push_back(Flt(u32(i)));
		u32	state = 99u;
		for (u32 i = 0; i < 60; ++i)
		{
			state = state * 1664525u + 1013904223u;
			v.push_back(Flt(state));
		}
		return v;
	}

	// As a float this is an ordinary negative number and not a NaN, so copying it as a float keeps
	// its bits.
	constexpr u32	kSentinel = 0xDEADBEEFu;

	// Storage with a 64-byte aligned base, filled with the sentinel.
	struct SBuffer
	{
		// The 16 extra floats are the 64 bytes that rounding up in Base may use.
		std::vector<float>	m_Storage = std::vector<float>(8192 + 16);
		float	*Base() { return reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(m_Storage.data()) + 63) & ~uintptr_t(63)); }
		void	Reset() { for (float &f : m_Storage) f = Flt(kSentinel); }
	};

	class CBVMMathPaths : public ::testing::TestWithParam<SKernelCase>
	{
	protected:
		void	SetUp() override { m_Inputs = GetParam().m_IntLanes ? IntInputs() : FloatInputs(); }

		::testing::AssertionResult	Check(const float *out, float input, bool block, const char *path, u32 index) const
		{
			// block tells the reference whether the kernel handled this element in a group of four
			// or alone, as the two forms may differ in their bits.
			const float	expected = GetParam().m_Ref(input, block);
			// Which NaN comes out is the compiler's choice of operand order for
			// commutative operations (and the C library's for its roundings).
			const bool	bothNaN = !GetParam().m_IntLanes && std::isnan(expected) && std::isnan(out[0]);
			// Comparing bits also separates -0 from 0, which a float comparison would not.
			if (Bits(expected) == Bits(out[0]) || bothNaN)
				return ::testing::AssertionSuccess();
			return ::testing::AssertionFailure() << path << " #" << index << " input " << input << " (0x" << std::hex << Bits(input) << "): "
												 << SameBits(expected, out[0]).message();
		}

		static u32	SlowPaths() { return Profiler::ThreadCounters()->m_Counter0; }

		std::vector<float>	m_Inputs;
		SBuffer				m_Src, m_Dst;
		CScopedFtzDaz		m_FtzDaz;
	};

	TEST_P(CBVMMathPaths, ContiguousArraysAtEveryAlignmentAndCount)
	{
		const SKernelCase	&kase = GetParam();
		const u32			all = u32(m_Inputs.size());
		const u32			counts[] = { 0, 1, 2, 3, 4, 5, 7, 15, 16, 17, 21, 33, all };
		// Offsets in floats, result first and source second. One float moves an array off 16-byte
		// alignment, while { 4, 4 } keeps that but leaves the 64-byte boundary.
		const u32			offsets[][2] = { { 0, 0 }, { 1, 1 }, { 0, 3 }, { 2, 1 }, { 4, 4 } };
		for (const auto &offset : offsets)
		{
			for (u32 n : counts)
			{
				m_Src.Reset();
				m_Dst.Reset();
				float	*src = m_Src.Base() + offset[1];
				float	*dst = m_Dst.Base() + offset[0];
				memcpy(src, m_Inputs.data(), n * 4);
				const u32	before = SlowPaths();
				// Strides of four bytes on both sides make the arrays contiguous.
				kase.m_Strided[0](dst, 4, src, 4, n);
				EXPECT_EQ(SlowPaths(), before) << kase.m_Name << ": the packed form is no slow path";
				// Full groups of four use the block form and the rest the single form: with n = 7,
				// elements 0 to 3 are block and 4 to 6 single.
				for (u32 i = 0; i < n; ++i)
					ASSERT_TRUE(Check(dst + i, m_Inputs[i], i < n - n % 4, kase.m_Name, i)) << " n " << n << " offsets " << offset[0] << "," << offset[1];
				// For n = 0 this is the first float, so an empty batch must write nothing.
				EXPECT_EQ(Bits(dst[n]), kSentinel) << kase.m_Name << " wrote past " << n;
			}
		}
	}

	TEST_P(CBVMMathPaths, PackedElementsOfEveryDimensionAreOneFlatArray)
	{
		const SKernelCase	&kase = GetParam();
		for (u32 dim = 2; dim <= 4; ++dim)
		{
			// The division drops inputs that do not fill a whole element.
			const u32	count = u32(m_Inputs.size()) / dim;
			m_Src.Reset();
			m_Dst.Reset();
			memcpy(m_Src.Base(), m_Inputs.data(), count * dim * 4);
			kase.m_Strided[dim - 1](m_Dst.Base(), 4 * dim, m_Src.Base(), 4 * dim, count);
			const u32	n = count * dim;
			// Groups of four are counted over the flat array and may cross element borders: five
			// float3 elements are 15 floats, of which 12 are in block form.
			for (u32 i = 0; i < n; ++i)
				ASSERT_TRUE(Check(m_Dst.Base() + i, m_Inputs[i], i < n - n % 4, kase.m_Name, i)) << " dim " << dim;
			EXPECT_EQ(Bits(m_Dst.Base()[n]), kSentinel);
		}
	}

	TEST_P(CBVMMathPaths, WiderStridesBroadcastAndSharedStorage)
	{
		const SKernelCase	&kase = GetParam();
		for (u32 dim = 1; dim <= 4; ++dim)
		{
			// Wider strides: every component alone, padding untouched.
			const u32	dstStride = 4 * dim + 8, srcStride = 4 * dim + 4;
			// m_Inputs is packed, so element i starts at i * dim there but at i * srcStride bytes
			// in the source buffer.
			const u32	count = u32(m_Inputs.size()) / dim;
			m_Src.Reset();
			m_Dst.Reset();
			for (u32 i = 0; i < count; ++i)
				memcpy(reinterpret_cast<u8 *>(m_Src.Base()) + i * srcStride, &m_Inputs[i * dim], 4 * dim);
			u32	before = SlowPaths();
			kase.m_Strided[dim - 1](m_Dst.Base(), dstStride, m_Src.Base(), srcStride, count);
			// Only the kernels behind ExecFunctionKernel_1 count this walk; the element kernels
			// leave the counter alone.
			EXPECT_EQ(SlowPaths(), before + (kase.m_CountsSlowPath ? 1u : 0u)) << kase.m_Name;
			for (u32 i = 0; i < count; ++i)
			{
				const float	*out = reinterpret_cast<const float *>(reinterpret_cast<const u8 *>(m_Dst.Base()) + i * dstStride);
				// The single form is expected throughout, even where four or more elements are
				// available.
				for (u32 c = 0; c < dim; ++c)
					ASSERT_TRUE(Check(out + c, m_Inputs[i * dim + c], false, kase.m_Name, i)) << " dim " << dim << " strided";
				// The result stride leaves two floats of padding after each element, and both must
				// keep the sentinel.
				EXPECT_EQ(Bits(out[dim]), kSentinel);
				EXPECT_EQ(Bits(out[dim + 1]), kSentinel);
			}

			// Count 0 still counts the strided walk, and writes nothing.
			before = SlowPaths();
			kase.m_Strided[dim - 1](m_Dst.Base(), dstStride, m_Src.Base(), srcStride, 0);
			EXPECT_EQ(SlowPaths(), before + (kase.m_CountsSlowPath ? 1u : 0u));

			// One source element broadcast over a packed result.
			m_Dst.Reset();
			// The source still holds the strided inputs, so its first element is m_Inputs[0] to
			// m_Inputs[dim - 1]. Stride 0 reads it nine times, again in the single form.
			kase.m_Strided[dim - 1](m_Dst.Base(), 4 * dim, m_Src.Base(), 0, 9);
			for (u32 i = 0; i < 9; ++i)
			{
				for (u32 c = 0; c < dim; ++c)
					ASSERT_TRUE(Check(m_Dst.Base() + i * dim + c, m_Inputs[c], false, kase.m_Name, i)) << " dim " << dim << " broadcast";
			}
			EXPECT_EQ(Bits(m_Dst.Base()[9 * dim]), kSentinel);

			// The result in the source's storage.
			const u32	n = 7 * dim;
			// Starting at input 3 gives the in-place run other values than the broadcast just
			// before it.
			memcpy(m_Src.Base(), m_Inputs.data() + 3, n * 4);
			// Both strides are packed, so the block form applies again, and a group must be read
			// completely before its results overwrite it.
			kase.m_Strided[dim - 1](m_Src.Base(), 4 * dim, m_Src.Base(), 4 * dim, 7);
			for (u32 i = 0; i < n; ++i)
				ASSERT_TRUE(Check(m_Src.Base() + i, m_Inputs[3 + i], i < n - n % 4, kase.m_Name, i)) << " dim " << dim << " in place";
		}
	}

	// Runs the three tests above once per table row, named after the kernel.
	INSTANTIATE_TEST_SUITE_P(Kernels, CBVMMathPaths, ::testing::ValuesIn(kCases),
							 [](const ::testing::TestParamInfo<SKernelCase> &info) { return std::string(info.param.m_Name); });
}
