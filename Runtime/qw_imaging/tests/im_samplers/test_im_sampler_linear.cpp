// The bilinear sampler: dispatch and its log lines, the filtering of the
// batch kernels and the per-texel functions on both kernel variants, the
// routing to the per-texel path with its reports, and the formats it
// leaves to the point sampler.
#include "im_sampler_bilinear.h"
#include "im_sampler_test_util.h"
#include "im_test_env.h"
#include "qw_test_env.h"

#include "kr_half_float.h"
#include "kr_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace Flarewisp;
using namespace QwSamplerTest;

namespace
{
	class LinearSamplerTest : public QwImagingTest::CImagingFixture {};

	typedef CImageSamplerBilinear	B;

	// Builds the slow-path key for a source line of im_sampler_linear. The numbers passed in below
	// follow that source, so an edit that shifts its reporting lines means updating them here.
	std::string	LinearKey(u32 line) { return "[l." + std::to_string(line) + "] @ ../../Runtime/qw_imaging/src/im_samplers/im_sampler_linear"; }

	// Tells which kernel name to expect for Fp16RGBA. Both F16C and the AVX feature bit are
	// required, which is why clearing AVX alone is enough to switch kernels in the dispatch test.
	// Null caps count as no support.
	bool	HasF16C()
	{
		const CPU::CCaps	*caps = CPU::Caps();
		return caps != nullptr && caps->UseF16C() && caps->HasFeature(CPU::Feature_AVX);
	}

	// Packed, aligned batch: the kernels on power-of-two images.
	std::vector<CFloat4>	Batch(const B &s, const std::vector<CFloat2> &uv, B::EAddressMode mode)
	{
		// The inputs are copied into an aligned array with the default packed stride, since a
		// caller's vector promises no such alignment. The guard check then catches writes past the
		// last result.
		TAligned<CFloat2>	in(u32(uv.size()));
		TAligned<CFloat4>	out(u32(uv.size()));
		for (u32 i = 0; i < uv.size(); ++i)
			in[i] = uv[i];
		EXPECT_TRUE(s.SampleLinear(TStridedMemoryView<const CFloat2>(in.Data(), u32(uv.size())), TStridedMemoryView<CFloat4>(out.Data(), u32(uv.size())), mode));
		EXPECT_TRUE(out.GuardIntact());
		return std::vector<CFloat4>(out.Data(), out.Data() + uv.size());
	}

	// Coordinates 24 bytes apart: the per-texel functions.
	CFloat4	PerTexel(const B &s, CFloat2 uv, B::EAddressMode mode)
	{
		// With a stride of 12 bytes, the second coordinate takes bytes 12 to 19, from in[1].y to
		// in[2].x, so three elements are needed to hold two inputs. Only the first result, sampled
		// at in[0], is returned.
		TAligned<CFloat2>	in(3);
		TAligned<CFloat4>	out(2);
		in[0] = uv;
		in[1] = uv;
		in[2] = uv;
		EXPECT_TRUE(s.SampleLinear(TStridedMemoryView<const CFloat2>(in.Data(), 2, 12), TStridedMemoryView<CFloat4>(out.Data(), 2), mode));
		return out[0];
	}

	// A tolerance of 0 asks for equal values, and several callers below rely on that. A NaN in
	// either operand fails at any tolerance.
	void	ExpectNear4(const CFloat4 &v, const CFloat4 &e, float tolerance, const char *what)
	{
		for (u32 c = 0; c < 4; ++c)
			EXPECT_NEAR(v[c], e[c], tolerance) << what << " component " << c;
	}

	// Texel (x, y) of a BGRA8 image as (r, g, b, a) floats.
	CFloat4	Texel8(const std::vector<u32> &t, u32 w, u32 x, u32 y)
	{
		// Blue is the lowest byte and alpha the highest, so 0xFF0000FF gives (0, 0, 1, 1). No sRGB
		// curve is applied.
		const u32	v = t[y * w + x];
		return CFloat4(float((v >> 16) & 0xFF), float((v >> 8) & 0xFF), float(v & 0xFF), float(v >> 24)) * (1.0f / 255.0f);
	}

	// Runs the body once with the detected features and once forced to the generic kernels.
	void	OnBothVariants(const std::function<void(bool)> &body)
	{
		// The flag tells the body whether F16C kernels are expected. On a machine without them
		// both runs pass false and use the generic kernels.
		body(HasF16C());
		// Declared after the first call, so that only the second run is forced. The features come
		// back when this function returns.
		CScopedGeneric	forced;
		body(false);
	}
}

TEST_F(LinearSamplerTest, DispatchAndItsLogLines)
{
	// The capture has to be in place before any sampler is set up, or the check that set-up logs
	// nothing would prove nothing.
	QwTest::CScopedCapture	capture;
	// 256 bytes hold a 4x4 image at 16 bytes per texel, the largest format here, so one buffer
	// serves all the set-ups.
	std::vector<u8>	texels(4 * 4 * 16, 0);
	B	samplers[8];
	const u32	formats[8] = { CImage::Format_BGRA8, CImage::Format_BGRA8_sRGB, CImage::Format_BGRA4, CImage::Format_BGRA4_sRGB,
							   CImage::Format_Fp32Lum, CImage::Format_Fp32RGBA, CImage::Format_Fp16RGBA, CImage::Format_BC1 };
	for (u32 i = 0; i < 8; ++i)
	{
		ASSERT_TRUE(samplers[i].SetupFromRaw(texels.data(), CUint2(4u, 4u), formats[i]));
		// Fp16RGBA is the one format with a kernel of its own. The others report the generic name
		// even where F16C is available.
		EXPECT_STREQ(samplers[i].LinearKernelName(), formats[i] == CImage::Format_Fp16RGBA && HasF16C() ? "AVX-F16C" : "Generic SIMD");
		EXPECT_EQ(B::IsLinearFormat(formats[i]), formats[i] != CImage::Format_BC1);
	}
	// Set-up, again on a used sampler, logs nothing.
	ASSERT_TRUE(samplers[6].SetupFromRaw(texels.data(), CUint2(4u, 4u), CImage::Format_Fp16RGBA));
	for (const std::string &t : capture->Texts())
		EXPECT_EQ(t.find("CPU Dispatch mapped"), std::string::npos) << t;
	EXPECT_FALSE(B().SetupFromRaw(texels.data(), CUint2(4u, 4u), CImage::Format_BC3));

	// Without F16C the name is already the generic one, so the switch tested below has nothing to
	// change.
	if (!HasF16C())
		return;
	{
		// The mask is process-wide and is put back at the end of this block. The checks in between
		// are EXPECT, which lets a failure carry on to the restore instead of leaving AVX off for
		// later tests.
		const u64	saved = CPU::Caps()->m_EnabledFeatures;
		CPU::MutableCaps()->SetEnabledFeatures(saved & ~CPU::FeatureBit(CPU::Feature_AVX));
		EXPECT_STREQ(samplers[6].LinearKernelName(), "Generic SIMD");
		char	expected[160];
		// The address in the text singles out the line of samplers[6] among those that the other
		// samplers log with otherwise similar wording.
		snprintf(expected, sizeof(expected), "CPU Dispatch mapped implementation of Image sampler %p to 'Generic SIMD' for linear-sampling", static_cast<const void*>(&samplers[6]));
		u32	linearLines = 0, mine = 0;
		for (const auto &m : capture->Messages())
			if (m.m_Text.find("for linear-sampling") != std::string::npos)
			{
				++linearLines;
				mine += m.m_Text == expected ? 1 : 0;
				EXPECT_EQ(m.m_Level, LogLevel_Info);
				EXPECT_EQ(m.m_ClassName, "Imaging");
			}
		EXPECT_EQ(mine, 1u);
		EXPECT_EQ(linearLines, 8u);		// every set-up sampler, BC1 included
		CPU::MutableCaps()->SetEnabledFeatures(saved);
	}
	// Restoring the mask brings the F16C kernel back without another set-up, so the mapping
	// follows the features during a sampler's life.
	EXPECT_STREQ(samplers[6].LinearKernelName(), "AVX-F16C");
}

TEST_F(LinearSamplerTest, EightBitFiltering)
{
	// The flag is ignored because the expected 8-bit and 4-bit results are the same under both
	// variants.
	OnBothVariants([](bool)
	{
		std::vector<u32>	t(16);
		for (u32 i = 0; i < 16; ++i)
			t[i] = (i * 16u) | ((255u - i * 8u) << 8) | ((i * 4u + 1u) << 16) | ((200u - i * 2u) << 24);
		B	s;
		// The format is sRGB, yet the expected values are plain bytes over 255: the filter works
		// on the stored values without linearising them.
		ASSERT_TRUE(s.SetupFromRaw(t.data(), CUint2(4u, 4u), CImage::Format_BGRA8_sRGB));
		const float	lsb = 1.0f / 255.0f;

		// (0.5, 0.5): the four centre texels, equally; fixed-point body (4) and float tail (1).
		const CFloat4	centre = (Texel8(t, 4, 1, 1) + Texel8(t, 4, 2, 1) + Texel8(t, 4, 1, 2) + Texel8(t, 4, 2, 2)) * 0.25f;
		for (const CFloat4 &v : Batch(s, std::vector<CFloat2>(5, CFloat2(0.5f, 0.5f)), B::AddressMode_Clamp))
			ExpectNear4(v, centre, lsb, "clamp centre");
		ExpectNear4(PerTexel(s, CFloat2(0.5f, 0.5f), B::AddressMode_Clamp), centre, 1e-6f, "per-texel centre");

		// (0, 0): clamp gives texel (0, 0), wrap blends the corners.
		for (const CFloat4 &v : Batch(s, std::vector<CFloat2>(5, CFloat2(0.0f, 0.0f)), B::AddressMode_Clamp))
			ExpectNear4(v, Texel8(t, 4, 0, 0), 1e-6f, "clamp origin");
		// Under wrap, 0 * 4 - 0.5 = -0.5 falls halfway between column 3 and column 0, and likewise
		// for the rows, so each corner weighs a quarter.
		const CFloat4	corners = (Texel8(t, 4, 3, 3) + Texel8(t, 4, 0, 3) + Texel8(t, 4, 3, 0) + Texel8(t, 4, 0, 0)) * 0.25f;
		for (const CFloat4 &v : Batch(s, std::vector<CFloat2>(3, CFloat2(0.0f, 0.0f)), B::AddressMode_Wrap))
			ExpectNear4(v, corners, 1e-6f, "wrap origin");

		// (1, 1): the kernels lean 0.999 towards (3, 3); the per-texel path returns it.
		const CFloat4	last = Texel8(t, 4, 3, 3);
		// The weights are products of 0.001 and 0.999 per axis and add up to 1. The last texel
		// gets 0.998001, its two neighbours 0.000999 each and texel (2, 2) 0.000001.
		const CFloat4	lean = Texel8(t, 4, 2, 2) * (0.001f * 0.001f) + Texel8(t, 4, 3, 2) * (0.999f * 0.001f) +
							   Texel8(t, 4, 2, 3) * (0.001f * 0.999f) + last * (0.999f * 0.999f);
		for (const CFloat4 &v : Batch(s, std::vector<CFloat2>(5, CFloat2(1.0f, 1.0f)), B::AddressMode_Clamp))
			ExpectNear4(v, lean, lsb, "clamp (1, 1)");
		const CFloat4	p = PerTexel(s, CFloat2(1.0f, 1.0f), B::AddressMode_Clamp);
		EXPECT_TRUE(SameBits(&p, &last, sizeof(CFloat4)));

		// White: exactly 1.0 on every path.
		std::vector<u32>	white(16, 0xFFFFFFFFu);
		// With every texel at 1.0 the result is the sum of the weights, so a tolerance of 0 checks
		// that rounding never pulls that sum away from one.
		ASSERT_TRUE(s.SetupFromRaw(white.data(), CUint2(4u, 4u), CImage::Format_BGRA8));
		const std::vector<CFloat2>	uv = { CFloat2(0.1f, 0.7f), CFloat2(0.33f, 0.2f), CFloat2(0.9f, 0.95f), CFloat2(0.5f, 0.5f), CFloat2(0.61f, 0.13f) };
		for (B::EAddressMode mode : { B::AddressMode_Clamp, B::AddressMode_Wrap })
		{
			for (const CFloat4 &v : Batch(s, uv, mode))
				ExpectNear4(v, CFloat4(1.0f), 0.0f, "white");
			ExpectNear4(PerTexel(s, uv[1], mode), CFloat4(1.0f), 0.0f, "white per texel");
		}

		// White BGRA4: the fixed-point body of the clamp kernel stays just below 1.
		std::vector<u16>	white4(16, 0xFFFF);
		ASSERT_TRUE(s.SetupFromRaw(white4.data(), CUint2(4u, 4u), CImage::Format_BGRA4));
		// Six samples make one fixed-point step of four and a float tail of two. The loop below
		// therefore expects 1 - 1/61440 for the first four and exactly 1 for the rest.
		const std::vector<CFloat4>	v4 = Batch(s, std::vector<CFloat2>(6, CFloat2(0.5f, 0.5f)), B::AddressMode_Clamp);
		for (u32 i = 0; i < 6; ++i)
			ExpectNear4(v4[i], CFloat4(i < 4 ? 61439.0f * (1.0f / 61440.0f) : 1.0f), 0.0f, "white BGRA4");
		ExpectNear4(PerTexel(s, CFloat2(0.5f, 0.5f), B::AddressMode_Clamp), CFloat4(1.0f), 0.0f, "white BGRA4 per texel");

		// BGRA4 nibbles: red bits 8-11, green 4-7, blue 0-3, alpha 12-15.
		std::vector<u16>	nib(16, 0x3A5C);
		ASSERT_TRUE(s.SetupFromRaw(nib.data(), CUint2(4u, 4u), CImage::Format_BGRA4_sRGB));
		// All texels are equal, so the coordinate does not matter and only the unpacking is
		// tested: 0x3A5C holds red 10, green 5, blue 12 and alpha 3, each divided by 15.
		ExpectNear4(Batch(s, { CFloat2(0.3f, 0.6f) }, B::AddressMode_Wrap)[0], CFloat4(10.0f, 5.0f, 12.0f, 3.0f) * (1.0f / 15.0f), 1e-6f, "nibbles");
	});
}

TEST_F(LinearSamplerTest, WrapAddressingOfTheKernelsAndThePerTexelPath)
{
	OnBothVariants([](bool)
	{
		std::vector<u32>	t(16);
		for (u32 y = 0; y < 4; ++y)
			for (u32 x = 0; x < 4; ++x)
				t[y * 4 + x] = x * 40 | (y * 40) << 8 | 0xFF000000u;
		B	s;
		ASSERT_TRUE(s.SetupFromRaw(t.data(), CUint2(4u, 4u), CImage::Format_BGRA8));
		// u = -0.25: the kernel blends columns 2 and 3, the per-texel path takes column 3.
		EXPECT_NEAR(Batch(s, { CFloat2(-0.25f, 0.375f) }, B::AddressMode_Wrap)[0].z(), 100.0f / 255.0f, 1e-6f);
		EXPECT_NEAR(PerTexel(s, CFloat2(-0.25f, 0.375f), B::AddressMode_Wrap).z(), 120.0f / 255.0f, 1e-6f);
	});
}

// Float formats: the batch kernels equal the per-texel functions inside the
// image, and the variants agree on finite halves.
TEST_F(LinearSamplerTest, FloatFormats)
{
	// Lives outside the body so that the second run can compare itself with the first.
	std::vector<CFloat4>	reference;
	OnBothVariants([&](bool f16c)
	{
		std::vector<float>	rgba(8 * 8 * 4);
		std::vector<u16>	halves(rgba.size());
		for (u32 i = 0; i < rgba.size(); ++i)
		{
			// Quarter steps from -5 to 20 are exact in half precision, so both images hold the
			// same numbers and the conversion adds no error.
			rgba[i] = float((i * 37) % 101) * 0.25f - 5.0f;
			halves[i] = HalfFloat::FromFloat(rgba[i]);
		}
		std::vector<CFloat2>	uv;
		// Thirteen samples leave one over after steps of four. Their positions stay between the
		// outer texel centres of the 8x8 image, where clamp and wrap do not touch the border.
		for (u32 i = 0; i < 13; ++i)
			uv.push_back(CFloat2(0.1f + 0.06f * float(i), 0.8f - 0.05f * float(i)));
		B	s;
		ASSERT_TRUE(s.SetupFromRaw(rgba.data(), CUint2(8u, 8u), CImage::Format_Fp32RGBA));
		for (B::EAddressMode mode : { B::AddressMode_Clamp, B::AddressMode_Wrap })
		{
			const std::vector<CFloat4>	v = Batch(s, uv, mode);
			for (u32 i = 0; i < uv.size(); ++i)
				ExpectNear4(v[i], PerTexel(s, uv[i], mode), 1e-5f, "Fp32RGBA");
		}
		ASSERT_TRUE(s.SetupFromRaw(halves.data(), CUint2(8u, 8u), CImage::Format_Fp16RGBA));
		EXPECT_STREQ(s.LinearKernelName(), f16c ? "AVX-F16C" : "Generic SIMD");
		const std::vector<CFloat4>	v = Batch(s, uv, B::AddressMode_Wrap);
		// The first run stores its result and the second must match it bit for bit. On a machine
		// without F16C this compares the generic kernels with themselves.
		if (reference.empty())
			reference = v;
		else
		{
			for (u32 i = 0; i < uv.size(); ++i)
				EXPECT_TRUE(SameBits(&v[i], &reference[i], sizeof(CFloat4))) << i;
		}

		// A half infinity: 65536 in software, infinity through F16C.
		std::vector<u16>	inf(4 * 4 * 4, 0x7C00);
		ASSERT_TRUE(s.SetupFromRaw(inf.data(), CUint2(4u, 4u), CImage::Format_Fp16RGBA));
		if (!f16c)
		{
			// The software conversion treats exponent 31 like any other: 2 to the power 31 - 15 is
			// 65536. Since all texels are equal, the blend returns that same number.
			EXPECT_EQ(Batch(s, { CFloat2(0.3f, 0.3f) }, B::AddressMode_Clamp)[0].x(), 65536.0f);
		}
		std::vector<u16>	one(4 * 4 * 4, 0);
		one[(1 * 4 + 1) * 4] = 0x7C00;	// texel (1, 1), red
		ASSERT_TRUE(s.SetupFromRaw(one.data(), CUint2(4u, 4u), CImage::Format_Fp16RGBA));
		// This sample gives texel (1, 1) a share of the blend. The infinity therefore reaches the
		// result through F16C, while the software path adds a finite part of 65536.
		const float	r = Batch(s, { CFloat2(0.3f, 0.3f) }, B::AddressMode_Clamp)[0].x();
		if (f16c)
		{
			EXPECT_TRUE(std::isinf(r));
		}
		else
		{
			EXPECT_TRUE(std::isfinite(r) && r > 0.0f);
		}

		// Fp32Lum: (v, v, v, 1), channel 3 is 1.
		std::vector<float>	lum(16);
		for (u32 i = 0; i < 16; ++i)
			lum[i] = float(i);
		ASSERT_TRUE(s.SetupFromRaw(lum.data(), CUint2(4u, 4u), CImage::Format_Fp32Lum));
		// The four centre texels hold 5, 6, 9 and 10, whose mean of 7.5 is exact in a float, so no
		// tolerance is needed.
		for (const CFloat4 &l : Batch(s, std::vector<CFloat2>(5, CFloat2(0.5f, 0.5f)), B::AddressMode_Clamp))
			ExpectNear4(l, CFloat4(7.5f, 7.5f, 7.5f, 1.0f), 0.0f, "Fp32Lum");
		TAligned<CFloat2>	in(4);
		TAligned<float>		out(4);
		for (u32 i = 0; i < 4; ++i)
			in[i] = CFloat2(0.5f, 0.5f);
		ASSERT_TRUE(s.SampleChannel(TStridedMemoryView<const CFloat2>(in.Data(), 4), TStridedMemoryView<float>(out.Data(), 4), B::Channel_A, B::FilterMode_Linear, B::AddressMode_Clamp));
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(out[i], 1.0f);
		ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(in.Data(), 4), TStridedMemoryView<float>(out.Data(), 4), B::FilterMode_Linear, B::AddressMode_Wrap));
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(out[i], 7.5f);
	});
}

TEST_F(LinearSamplerTest, BlockFormatsArePointSampled)
{
	// An 8x8 BC1 image is 2 by 2 blocks of 8 bytes, which makes 32 bytes.
	std::vector<u8>	blocks(4 * 8);
	for (u32 i = 0; i < blocks.size(); ++i)
		blocks[i] = u8(i * 29 + 3);
	B				s;
	CImageSampler	point;
	ASSERT_TRUE(s.SetupFromRaw(blocks.data(), CUint2(8u, 8u), CImage::Format_BC1));
	ASSERT_TRUE(point.SetupFromRaw(blocks.data(), CUint2(8u, 8u), CImage::Format_BC1));
	TAligned<CFloat2>	in(7);
	for (u32 i = 0; i < 7; ++i)
		in[i] = CFloat2(0.13f * float(i), 0.9f - 0.11f * float(i));
	for (B::EAddressMode mode : { B::AddressMode_Clamp, B::AddressMode_Wrap })
	{
		TAligned<CFloat4>	a(7), b(7), c(7);
		// Two ways into the bilinear sampler, SampleLinear and Sample with the linear filter, must
		// both return the bits of a plain point sampler.
		ASSERT_TRUE(s.SampleLinear(TStridedMemoryView<const CFloat2>(in.Data(), 7), TStridedMemoryView<CFloat4>(a.Data(), 7), mode));
		ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(in.Data(), 7), TStridedMemoryView<CFloat4>(b.Data(), 7), B::FilterMode_Linear, mode));
		ASSERT_TRUE(point.Sample(TStridedMemoryView<const CFloat2>(in.Data(), 7), TStridedMemoryView<CFloat4>(c.Data(), 7), B::FilterMode_Point, mode));
		EXPECT_TRUE(SameBits(a.Data(), c.Data(), 7 * sizeof(CFloat4)));
		EXPECT_TRUE(SameBits(b.Data(), c.Data(), 7 * sizeof(CFloat4)));
	}
	// Without pixel data every call fails and writes nothing.
	B	empty;
	TAligned<CFloat4>	o(2);
	EXPECT_FALSE(empty.SampleLinear(TStridedMemoryView<const CFloat2>(in.Data(), 2), TStridedMemoryView<CFloat4>(o.Data(), 2), B::AddressMode_Clamp));
	EXPECT_TRUE(o.GuardIntact());
}

TEST_F(LinearSamplerTest, PerTexelRoutingReportsOncePerKeyAndCountsEveryCall)
{
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	// The counters belong to the calling thread and keep running, so each case below compares a
	// difference and not a total.
	Profiler::SStats	*counters = Profiler::ThreadCounters();
	// Sixteen coordinates, because the case with a 16-byte stride reads every second one to get
	// its eight.
	TAligned<CFloat2>	uv(16);
	for (u32 i = 0; i < 16; ++i)
		uv[i] = CFloat2(float(i) / 16.0f, 0.5f);
	// The ninth element makes room for eight results that start 8 bytes in: 8 + 128 bytes fit into
	// 144.
	TAligned<CFloat4>	out(8), shifted(9);

	struct SCase { u32 m_W, m_H; u32 m_UVStride, m_OutOffset; std::vector<u32> m_Lines; };
	// Each case breaks one condition of the batch path, and m_Lines names the source lines
	// expected to report it. Sides of one texel take the per-texel path although 1 is a power of
	// two. A width of 65536 still runs on the kernels, while 131072 reports two keys.
	const SCase	cases[] = {
		{ 64, 64, 8, 0, {} }, { 100, 64, 8, 0, { 258 } }, { 64, 64, 16, 0, { 253 } }, { 64, 64, 8, 8, { 256 } },
		{ 64, 1, 8, 0, { 258 } }, { 1, 64, 8, 0, { 258 } }, { 131072, 2, 8, 0, { 257, 258 } }, { 65536, 2, 8, 0, {} } };
	for (const SCase &c : cases)
	{
		CPerfMonitor::Clear(Profiler::SlowPathMonitor());
		// An exact-size buffer: no path may read outside it.
		TAligned<float>	texels(c.m_W * c.m_H, 0, 0);
		for (u32 i = 0; i < c.m_W * c.m_H; ++i)
			texels[i] = float(i % 7);
		B	s;
		ASSERT_TRUE(s.SetupFromRaw(texels.Data(), CUint2(c.m_W, c.m_H), CImage::Format_Fp32Lum));
		CFloat4	*o = c.m_OutOffset != 0 ? reinterpret_cast<CFloat4*>(reinterpret_cast<u8*>(shifted.Data()) + c.m_OutOffset) : out.Data();
		const u32	before = counters->m_Counter0;
		// Two rounds of two modes make four calls. The monitor must still hold one entry per key,
		// while the counter rises by 4, even for the case that reports two keys.
		for (u32 call = 0; call < 2; ++call)
			for (B::EAddressMode mode : { B::AddressMode_Clamp, B::AddressMode_Wrap })
				ASSERT_TRUE(s.SampleLinear(TStridedMemoryView<const CFloat2>(uv.Data(), 8, c.m_UVStride), TStridedMemoryView<CFloat4>(o, 8), mode));
		const std::vector<SSlowEntry>	e = SlowEntries();
		ASSERT_EQ(e.size(), c.m_Lines.size()) << c.m_W << "x" << c.m_H;
		for (u32 line : c.m_Lines)
			EXPECT_TRUE(HasSlowKey(LinearKey(line))) << line;
		EXPECT_EQ(counters->m_Counter0 - before, c.m_Lines.empty() ? 0u : 4u) << c.m_W << "x" << c.m_H;
	}
	// Float outputs report under their own keys; a stride of 8 is not packed.
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	std::vector<float>	lum(16, 2.0f);
	B	s;
	ASSERT_TRUE(s.SetupFromRaw(lum.data(), CUint2(4u, 4u), CImage::Format_Fp32Lum));
	TAligned<float>	f(16);
	ASSERT_TRUE(s.SampleLinear(TStridedMemoryView<const CFloat2>(uv.Data(), 4), TStridedMemoryView<float>(f.Data(), 4, 8), B::AddressMode_Clamp));
	EXPECT_TRUE(HasSlowKey(LinearKey(314)));
	// With a stride of 8 bytes the second result lands in f[2], not f[1].
	EXPECT_EQ(f[2], 2.0f);
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
}
