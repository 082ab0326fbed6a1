// Array forms of the fast maths give the bits of the scalar forms (array tails)
// and of the four-lane forms (array blocks), for every count from 0 to 33, at
// every start offset, in place and out of place, without writing past the end.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fm_test_helpers.h"
#include "mt_fastmaths.h"
#include "mt_fastmaths_parabolic.h"
#include "mt_fastmaths_trig.h"

using namespace Flarewisp;
using namespace Flarewisp::FmTest;
namespace FM = Flarewisp::FastMaths;
using Flarewisp::SIMD::Float4;

namespace
{
	// 33 is eight blocks of four plus one, so counts 0 to 33 meet each tail length from 0 to 3,
	// with no block before it and with several.
	constexpr u32	kMaxCount = 33;
	constexpr u32	kOffsets = 4;		// start offsets in floats: every 16-byte phase

	// Callers fill all four lanes with one input, so the lowest lane can stand for whichever lane
	// the element takes in the array loop.
	float	Lane0(Float4 v) { return _mm_cvtss_f32(v); }

	// Inputs spread over [lo, hi] with special values mixed in.
	std::vector<float>	Inputs(float lo, float hi, bool specials)
	{
		std::vector<float>	v;
		CRng				rng(0xBEEF);
		// The vector has kMaxCount elements whatever the flags, so a test can copy a prefix of any
		// count and keep the rest out of the kernel's reach.
		for (u32 i = 0; i < kMaxCount; ++i)
			v.push_back(rng.Uniform(lo, hi));
		if (specials)
		{
			const float	s[] = { 0.0f, -0.0f, kInf, -kInf, kNaN, -kNaN, 1e30f, -1e30f, 1.0f, -1.0f };
			// 7 and 33 share no factor, so the ten values land in ten different slots: 3, 10, 17,
			// 24, 31, 5, 12, 19, 26, 0. These cover all four lane positions. A slot can also
			// change path with the count: slot 5 is in the tail at counts 6 and 7 and in a block
			// from 8 on. Changing kMaxCount to a multiple of 7 would make them collide.
			for (u32 i = 0; i < QW_ARRAY_COUNT(s); ++i)
				v[(i * 7 + 3) % kMaxCount] = s[i];
		}
		return v;
	}

	// Expected element i of an array of `count`: blocks through the lanes, the
	// tail (from count & ~3) through the scalar form.
	struct SUnary
	{
		std::string									m_Name;
		std::function<float(float)>					m_Scalar;
		// A plain function pointer is enough, because the lambdas in the table capture nothing and
		// convert to it.
		Float4										(*m_Lanes)(Float4);
		std::function<void(const float *, float *, u32)>	m_Array;
		float										m_Lo, m_Hi;
		// When true, Inputs overwrites ten elements with values that may lie far outside [m_Lo,
		// m_Hi], such as 1e30 or NaN. The FastSin and FastCos entries set it to false.
		bool										m_Specials;
	};

// FM::Name is an overload set and cannot be stored directly, so each form is wrapped in a lambda
// whose parameter types pick the overload. #Name becomes the label in failure messages.
#define QW_UNARY(Name, Lo, Hi, Specials) \
	SUnary{ #Name, [](float x) { return FM::Name(x); }, [](Float4 x) { return FM::Name(x); }, \
			[](const float *s, float *d, u32 n) { FM::Name(s, d, n); }, Lo, Hi, Specials }

	std::vector<SUnary>	UnaryKernels()
	{
		const float	pi = 3.1415927f;
		std::vector<SUnary>	k = {
			QW_UNARY(Exp2, -140.0f, 140.0f, true), QW_UNARY(FastExp2, -140.0f, 140.0f, true),
			QW_UNARY(Exp, -100.0f, 100.0f, true), QW_UNARY(FastExp, -100.0f, 100.0f, true),
			QW_UNARY(Log2, 0.0f, 1e6f, true), QW_UNARY(FastLog2, 0.0f, 1e6f, true),
			QW_UNARY(Ln, 0.0f, 1e6f, true), QW_UNARY(FastLn, 0.0f, 1e6f, true),
			QW_UNARY(Sin, -1e5f, 1e5f, true), QW_UNARY(Cos, -1e5f, 1e5f, true),
			QW_UNARY(Tan, -10.0f, 10.0f, true), QW_UNARY(FastTan, -10.0f, 10.0f, true),
			QW_UNARY(Atan, -5.0f, 5.0f, true), QW_UNARY(FastAtan, -5.0f, 5.0f, true),
			QW_UNARY(Asin, -1.2f, 1.2f, true), QW_UNARY(FastAsin, -1.2f, 1.2f, true),
			QW_UNARY(Acos, -1.2f, 1.2f, true), QW_UNARY(FastAcos, -1.2f, 1.2f, true),
			QW_UNARY(FastSin, -100.0f, 100.0f, false), QW_UNARY(FastCos, -100.0f, 100.0f, false),
			QW_UNARY(FastSinBounded, -pi, pi, false), QW_UNARY(FastCosBounded, -pi, pi, false),
			QW_UNARY(FastSinTurns, 0.0f, 1.0f, false), QW_UNARY(FastCosTurns, 0.0f, 1.0f, false),
		};
		// The power forms take an extra exponent and so do not fit the macro. The exponent is one
		// float for the scalar and array forms and is broadcast to four lanes for the lane form.
		k.push_back({ "Pow(src, 2.5)", [](float x) { return FM::Pow(x, 2.5f); }, [](Float4 x) { return FM::Pow(x, _mm_set1_ps(2.5f)); },
					  [](const float *s, float *d, u32 n) { FM::Pow(s, d, n, 2.5f); }, 0.0f, 50.0f, true });
		k.push_back({ "FastPow(src, -1.5)", [](float x) { return FM::FastPow(x, -1.5f); }, [](Float4 x) { return FM::FastPow(x, _mm_set1_ps(-1.5f)); },
					  [](const float *s, float *d, u32 n) { FM::FastPow(s, d, n, -1.5f); }, 0.0f, 50.0f, true });
		return k;
	}
#undef QW_UNARY

	// Comparing bits tells 0.0 from -0.0 and lets a NaN match the same NaN; operator== would do
	// the opposite in both cases.
	bool	SameBits(float a, float b) { return Bits(a) == Bits(b); }
}

TEST(FastMathsArrays, UnaryFormsMatchScalarAndLanes)
{
	for (const SUnary &k : UnaryKernels())
	{
		const std::vector<float>	in = Inputs(k.m_Lo, k.m_Hi, k.m_Specials);
		for (u32 count = 0; count <= kMaxCount; ++count)
		{
			// Rounds down to a multiple of four: count 7 gives 4, so elements 0 to 3 are held to
			// the lane form and 4 to 6 to the scalar form. The split matters because the two may
			// differ: Acos of kNaN is pi in the scalar form and 0 in the lane form.
			const u32	blocks = count & ~3u;
			for (u32 off = 0; off < kOffsets; ++off)
			{
				for (bool inPlace : { false, true })
				{
					// New buffers for each run, so no earlier output can pass for a result. The 8
					// spare floats hold the largest offset and the guard: 3 + 33 puts the guard at
					// index 36.
					TBuffer<float>	src(kMaxCount + 8), dst(kMaxCount + 8);
					std::copy(in.begin(), in.begin() + count, src.At(off));
					float	*out = inPlace ? src.At(off) : dst.At(off);
					// Taken after the inputs are copied and before the kernel runs, so the same
					// check serves both the in-place and the separate output.
					const u32	guard = Bits(out[count]);
					k.m_Array(src.At(off), out, count);
					for (u32 i = 0; i < count; ++i)
					{
						// Expected values come from `in`, not from src, which an in-place run has
						// already overwritten.
						const float	want = i < blocks ? Lane0(k.m_Lanes(_mm_set1_ps(in[i]))) : k.m_Scalar(in[i]);
						ASSERT_TRUE(SameBits(out[i], want)) << k.m_Name << " count " << count << " offset " << off
															<< (inPlace ? " in place" : "") << " element " << i << " input " << in[i];
					}
					ASSERT_EQ(Bits(out[count]), guard) << k.m_Name << ": wrote past the end, count " << count;
				}
			}
		}
	}
}

// Unlike the unary test, each element is held to the scalar form, block or tail, so for these
// kernels the two paths must agree bit for bit on these inputs.
TEST(FastMathsArrays, TwoInputFormsMatchScalar)
{
	struct SBinary
	{
		const char	*m_Name;
		std::function<float(float, float)>							m_Scalar;
		std::function<void(const float *, const float *, float *, u32)>	m_Array;
	};
	const SBinary	kernels[] = {
		{ "Pow", [](float a, float b) { return FM::Pow(a, b); }, [](const float *a, const float *b, float *d, u32 n) { FM::Pow(a, b, d, n); } },
		{ "FastPow", [](float a, float b) { return FM::FastPow(a, b); }, [](const float *a, const float *b, float *d, u32 n) { FM::FastPow(a, b, d, n); } },
		{ "Atan2", [](float y, float x) { return FM::Atan2(y, x); }, [](const float *y, const float *x, float *d, u32 n) { FM::Atan2(y, x, d, n); } },
		{ "FastAtan2", [](float y, float x) { return FM::FastAtan2(y, x); }, [](const float *y, const float *x, float *d, u32 n) { FM::FastAtan2(y, x, d, n); } },
	};
	const std::vector<float>	a = Inputs(-20.0f, 20.0f, true);
	std::vector<float>			b = Inputs(-4.0f, 4.0f, false);
	// Zeros of both signs serve as exponent for the power forms and as x for the arc tangents.
	// Slot 5 also meets the -kNaN that Inputs puts in a[5].
	b[5] = 0.0f; b[6] = -0.0f;
	for (const SBinary &k : kernels)
		for (u32 count = 0; count <= kMaxCount; ++count)
			for (u32 off = 0; off < kOffsets; ++off)
				for (bool inPlace : { false, true })
				{
					TBuffer<float>	sa(kMaxCount + 8), sb(kMaxCount + 8), dst(kMaxCount + 8);
					std::copy(a.begin(), a.begin() + count, sa.At(off));
					std::copy(b.begin(), b.begin() + count, sb.At(off));
					// In place means over the first operand; the second is never the output.
					float	*out = inPlace ? sa.At(off) : dst.At(off);
					const u32	guard = Bits(out[count]);
					k.m_Array(sa.At(off), sb.At(off), out, count);
					for (u32 i = 0; i < count; ++i)
						ASSERT_TRUE(SameBits(out[i], k.m_Scalar(a[i], b[i]))) << k.m_Name << " count " << count << " offset " << off << " element " << i;
					ASSERT_EQ(Bits(out[count]), guard) << k.m_Name;
				}
}

TEST(FastMathsArrays, SinCosFormsMatchScalar)
{
	// A kernel that yields sine and cosine together, in its scalar, four-lane, two-array and
	// interleaved forms.
	struct SPair
	{
		const char	*m_Name;
		std::function<void(float &, float &, float)>					m_Scalar;
		void												(*m_Lanes)(Float4 &, Float4 &, Float4);
		std::function<void(const float *, float *, float *, u32)>		m_TwoArrays;
		std::function<void(const float *, float *, u32)>				m_Interleaved;		// may be empty
		float		m_Lo, m_Hi;
	};
	const float	pi = 3.1415927f;
	const SPair	kernels[] = {
		{ "SinCos", [](float &s, float &c, float x) { FM::SinCos(s, c, x); }, [](Float4 &s, Float4 &c, Float4 x) { FM::SinCos(s, c, x); },
		  [](const float *x, float *s, float *c, u32 n) { FM::SinCos(x, s, c, n); }, [](const float *x, float *d, u32 n) { FM::SinCos(x, d, n); }, -1e5f, 1e5f },
		{ "FastSinCos", [](float &s, float &c, float x) { FM::FastSinCos(s, c, x); }, [](Float4 &s, Float4 &c, Float4 x) { FM::FastSinCos(s, c, x); },
		  [](const float *x, float *s, float *c, u32 n) { FM::FastSinCos(x, s, c, n); }, [](const float *x, float *d, u32 n) { FM::FastSinCos(x, d, n); }, -100.0f, 100.0f },
		{ "FastSinCosBounded", [](float &s, float &c, float x) { FM::FastSinCosBounded(s, c, x); }, [](Float4 &s, Float4 &c, Float4 x) { FM::FastSinCosBounded(s, c, x); },
		  [](const float *x, float *s, float *c, u32 n) { FM::FastSinCosBounded(x, s, c, n); }, nullptr, -pi, pi },
		{ "FastSinCosTurns", [](float &s, float &c, float x) { FM::FastSinCosTurns(s, c, x); }, [](Float4 &s, Float4 &c, Float4 x) { FM::FastSinCosTurns(s, c, x); },
		  [](const float *x, float *s, float *c, u32 n) { FM::FastSinCosTurns(x, s, c, n); }, nullptr, 0.0f, 1.0f },
	};
	for (const SPair &k : kernels)
	{
		const std::vector<float>	in = Inputs(k.m_Lo, k.m_Hi, false);
		for (u32 count = 0; count <= kMaxCount; ++count)
			for (u32 off = 0; off < kOffsets; ++off)
			{
				// The scalar results are worked out once and reused for all array layouts below.
				std::vector<float>	ws(count), wc(count);
				for (u32 i = 0; i < count; ++i)
				{
					k.m_Scalar(ws[i], wc[i], in[i]);
					Float4	s, c;
					k.m_Lanes(s, c, _mm_set1_ps(in[i]));
					// Proving the lanes equal to the scalar form first allows one expected list
					// for blocks and tail alike.
					ASSERT_TRUE(SameBits(Lane0(s), ws[i]) && SameBits(Lane0(c), wc[i])) << k.m_Name;
				}
				// Two arrays; also with the sine output over the input.
				for (bool sinOverInput : { false, true })
				{
					TBuffer<float>	src(kMaxCount + 8), sd(kMaxCount + 8), cd(kMaxCount + 8);
					std::copy(in.begin(), in.begin() + count, src.At(off));
					// With the sine written over the input, a kernel must load x before it stores
					// the sine, or the cosine would be computed from a sine.
					float	*sinOut = sinOverInput ? src.At(off) : sd.At(off);
					k.m_TwoArrays(src.At(off), sinOut, cd.At(off), count);
					for (u32 i = 0; i < count; ++i)
						ASSERT_TRUE(SameBits(sinOut[i], ws[i]) && SameBits(cd.At(off)[i], wc[i])) << k.m_Name << " count " << count << " element " << i;
					// Nothing but the kernel writes to cd, so the element after the last must
					// still hold the buffer's fill pattern.
					ASSERT_EQ(Bits(cd.At(off)[count]), 0xA5A5A5A5u);
				}
				// A std::function made from nullptr is empty and tests false; calling it would
				// throw std::bad_function_call. The bounded and turns kernels have no interleaved
				// entry.
				if (!k.m_Interleaved)
					continue;
				// Interleaved, into separate memory and starting at the source address.
				for (bool overInput : { false, true })
				{
					// Each input gives two floats, so the largest run puts its guard at 3 + 66 =
					// 69, inside the 74 elements.
					TBuffer<float>	src(2 * kMaxCount + 8), dst(2 * kMaxCount + 8);
					std::copy(in.begin(), in.begin() + count, src.At(off));
					// Over the input, the output overtakes the reads: the four pairs of the first
					// block fill floats 0 to 7 and destroy inputs 4 to 7. A plain forward loop
					// would fail here.
					float	*out = overInput ? src.At(off) : dst.At(off);
					const u32	guard = Bits(out[2 * count]);
					k.m_Interleaved(src.At(off), out, count);
					for (u32 i = 0; i < count; ++i)
						ASSERT_TRUE(SameBits(out[2 * i], ws[i]) && SameBits(out[2 * i + 1], wc[i]))
							<< k.m_Name << " interleaved count " << count << (overInput ? " over input" : "") << " element " << i;
					ASSERT_EQ(Bits(out[2 * count]), guard);
				}
			}
	}
}

// The aligned two-array form gives the wrapped pair's bits for every count and
// writes nothing past the count (the tail goes one float at a time).
TEST(FastMathsArrays, SinCosArrayAlignedMatchesScalar)
{
	const std::vector<float>	in = Inputs(-100.0f, 100.0f, false);
	for (u32 count = 0; count <= kMaxCount; ++count)
	{
		// No start offsets in this test: a shift of one float would already take a pointer off a
		// 16-byte boundary.
		TBuffer<float>	src(kMaxCount + 8), sd(kMaxCount + 8), cd(kMaxCount + 8);
		std::copy(in.begin(), in.begin() + count, src.At(0));
		FM::FastSinCosArrayAligned(src.At(0), sd.At(0), cd.At(0), count);
		for (u32 i = 0; i < count; ++i)
		{
			float	s, c;
			FM::FastSinCos(s, c, in[i]);
			ASSERT_TRUE(SameBits(sd.At(0)[i], s) && SameBits(cd.At(0)[i], c)) << "count " << count << " element " << i;
		}
		// Both outputs are separate from the input, so each can be checked against the fill
		// pattern directly.
		ASSERT_EQ(Bits(sd.At(0)[count]), 0xA5A5A5A5u);
		ASSERT_EQ(Bits(cd.At(0)[count]), 0xA5A5A5A5u);
	}
}
