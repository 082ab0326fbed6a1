// Point kernels: every role of every format agrees between the generic and
// the AVX2 set, with itself one sample at a time, and with the per-texel
// path where the two address alike; batches never write past their count.
#include "im_sampler_test_util.h"
#include "im_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace Flarewisp;
using namespace QwSamplerTest;

namespace
{
	struct SFormatCase
	{
		u32			m_Format;
		u32			m_TexelBytes;	// 0: BC1 blocks
		const char	*m_Name;
	};

	const SFormatCase	kFormats[] = {
		{ CImage::Format_BGRA8, 4, "BGRA8" }, { CImage::Format_BGRA8_sRGB, 4, "BGRA8_sRGB" },
		{ CImage::Format_BGRA4, 2, "BGRA4" }, { CImage::Format_BGRA4_sRGB, 2, "BGRA4_sRGB" },
		{ CImage::Format_BC1, 0, "BC1" }, { CImage::Format_BC1_sRGB, 0, "BC1_sRGB" },
		{ CImage::Format_Fp32Lum, 4, "Fp32Lum" }, { CImage::Format_Fp32RGBA, 16, "Fp32RGBA" },
		{ CImage::Format_Fp16RGBA, 8, "Fp16RGBA" },
	};

	// GoogleTest finds this overload by argument lookup and shows the format's name in failure
	// messages instead of the raw bytes of the struct.
	void	PrintTo(const SFormatCase &f, std::ostream *os) { *os << f.m_Name; }

	u32	ImageBytes(const SFormatCase &f, u32 w, u32 h)
	{
		// Block formats round each side up to whole 4x4 blocks of 8 bytes. A 16x8 image takes 4 *
		// 2 * 8 = 64 bytes as BC1 and 16 * 8 * 4 = 512 as BGRA8.
		return f.m_TexelBytes != 0 ? w * h * f.m_TexelBytes : ((w + 3) / 4) * ((h + 3) / 4) * 8;
	}

	// Random texels; halves keep clear of exponent 31, where the two sets differ by design.
	std::vector<u8>	RandomTexels(const SFormatCase &f, u32 w, u32 h, u32 seed)
	{
		std::vector<u8>	b = QwImagingTest::RandomBytes(ImageBytes(f, w, h), seed);
		// The odd bytes are the high bytes of little-endian halves, and 0xBF clears the top
		// exponent bit. A half infinity, 0x7C00, turns into 0x3C00, which is 1.0, so no exponent
		// exceeds 15.
		if (f.m_Format == CImage::Format_Fp16RGBA)
			for (size_t i = 1; i < b.size(); i += 2)
				b[i] &= 0xBF;
		return b;
	}

	// Coordinates mostly between -3 and 3, so that clamp and wrap both have work to do. About a
	// quarter of the x values, and separately of the y values, are then replaced by a special one.
	std::vector<CFloat2>	RandomCoords(u32 count, u32 seed)
	{
		std::mt19937	rng(seed);
		std::uniform_real_distribution<float>	d(-3.0f, 3.0f);
		// Signed zeros, image edges, NaNs, infinities and magnitudes beyond the s32 range. The two
		// picks below use rng() % 16, so the divisor must follow if this list changes length.
		const float	specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.25f, 0.9999f, 7.5f, NAN, -NAN, INFINITY, -INFINITY, 1e10f, -1e10f, 40000.3f, -40000.7f };
		std::vector<CFloat2>	uv(count);
		for (u32 i = 0; i < count; ++i)
		{
			uv[i] = CFloat2(d(rng), d(rng));
			if (rng() % 4 == 0)
				uv[i].x() = specials[rng() % 16];
			if (rng() % 4 == 0)
				uv[i].y() = specials[rng() % 16];
		}
		return uv;
	}

	std::vector<s32>	RandomIndices(u32 count, u32 texels, u32 seed)
	{
		std::mt19937	rng(seed);
		std::vector<s32>	idx(count);
		// About one index in eight is a raw 32-bit value, often negative or far past the image, so
		// out-of-range reads are compared as well. The texel count must not be zero.
		for (u32 i = 0; i < count; ++i)
			idx[i] = (rng() % 8 == 0) ? s32(rng()) : s32(rng() % texels);
		return idx;
	}

	// Every role's batch output for `count` inputs, concatenated, with the guard checked.
	std::vector<u8>	RunRoles(const CImageSampler &s, const std::vector<CFloat2> &uvIn, const std::vector<s32> &idxIn, u32 count, bool lum)
	{
		TAligned<CFloat2>	uv(count);
		TAligned<s32>		idx(count);
		for (u32 i = 0; i < count; ++i)
		{
			uv[i] = uvIn[i];
			idx[i] = idxIn[i];
		}
		// The order of the appends below is a layout that RunRolesSingly rebuilds by hand. A role
		// added, dropped or moved here needs the same change there.
		std::vector<u8>	all;
		auto	append = [&](const void *p, size_t bytes) { all.insert(all.end(), static_cast<const u8*>(p), static_cast<const u8*>(p) + bytes); };
		const TStridedMemoryView<const CFloat2>	uvView(uv.Data(), count);
		const TStridedMemoryView<const s32>		idxView(idx.Data(), count);
		for (u32 mode = 0; mode < 2; ++mode)
		{
			const auto	address = CImageSampler::EAddressMode(mode);
			TAligned<CFloat4>	out4(count);
			// The checks in this helper are EXPECT rather than ASSERT, because a failing ASSERT
			// returns without a value and cannot be used in a function that returns a vector.
			EXPECT_TRUE(s.Sample(uvView, TStridedMemoryView<CFloat4>(out4.Data(), count), CImageSampler::FilterMode_Point, address));
			EXPECT_TRUE(out4.GuardIntact());
			append(out4.Data(), count * sizeof(CFloat4));
			for (u32 ch = 0; ch < 4; ++ch)
			{
				TAligned<float>	out1(count);
				EXPECT_TRUE(s.SampleChannel(uvView, TStridedMemoryView<float>(out1.Data(), count), CImageSampler::EChannel(ch), CImageSampler::FilterMode_Point, address));
				EXPECT_TRUE(out1.GuardIntact());
				append(out1.Data(), count * sizeof(float));
			}
			if (lum)
			{
				TAligned<float>	out1(count);
				EXPECT_TRUE(s.Sample(uvView, TStridedMemoryView<float>(out1.Data(), count), CImageSampler::FilterMode_Point, address));
				EXPECT_TRUE(out1.GuardIntact());
				append(out1.Data(), count * sizeof(float));
			}
		}
		{
			TAligned<CFloat4>	out4(count);
			EXPECT_TRUE(s.Read(idxView, TStridedMemoryView<CFloat4>(out4.Data(), count)));
			EXPECT_TRUE(out4.GuardIntact());
			append(out4.Data(), count * sizeof(CFloat4));
		}
		for (u32 ch = 0; ch < 4; ++ch)
		{
			TAligned<float>	out1(count);
			EXPECT_TRUE(s.ReadChannel(idxView, TStridedMemoryView<float>(out1.Data(), count), CImageSampler::EChannel(ch)));
			EXPECT_TRUE(out1.GuardIntact());
			append(out1.Data(), count * sizeof(float));
		}
		if (lum)
		{
			TAligned<float>	out1(count);
			EXPECT_TRUE(s.Read(idxView, TStridedMemoryView<float>(out1.Data(), count)));
			EXPECT_TRUE(out1.GuardIntact());
			append(out1.Data(), count * sizeof(float));
		}
		return all;
	}

	// The same roles one input per call, laid out like RunRoles' output.
	std::vector<u8>	RunRolesSingly(const CImageSampler &s, const std::vector<CFloat2> &uv, const std::vector<s32> &idx, u32 count, bool lum)
	{
		std::vector<std::vector<u8>>	parts(count);
		for (u32 i = 0; i < count; ++i)
			parts[i] = RunRoles(s, std::vector<CFloat2>(1, uv[i]), std::vector<s32>(1, idx[i]), 1, lum);
		// Each single run holds every role's one result; regroup per role.
		std::vector<u8>	all;
		// One input yields 16 + 4 * 4 = 32 bytes per mode, or 36 with the luminance float. Two
		// modes and the reads make three such groups, so a part is 96 or 108 bytes long.
		const size_t	roleBytes[] = { 16, 4, 4, 4, 4, 4 };	// per mode: full, four channels, (lum float)
		size_t	offset = 0;
		// Collects one role from all the parts, then moves on to the next role. With three inputs
		// and offset 16 it joins bytes 16 to 19 of each part into 12 bytes, just as the batch
		// wrote its first channel.
		auto	take = [&](size_t bytes)
		{
			for (u32 i = 0; i < count; ++i)
				all.insert(all.end(), parts[i].begin() + offset, parts[i].begin() + offset + bytes);
			offset += bytes;
		};
		for (u32 mode = 0; mode < 2; ++mode)
			for (u32 r = 0; r < (lum ? 6u : 5u); ++r)
				take(roleBytes[r]);
		// The read roles follow both modes: the full texel, four channels, then the luminance
		// float.
		take(16);
		for (u32 ch = 0; ch < 4; ++ch)
			take(4);
		if (lum)
			take(4);
		return all;
	}

	class SamplerKernels : public QwImagingTest::CImagingFixture, public ::testing::WithParamInterface<SFormatCase> {};
}

TEST_P(SamplerKernels, VariantsBatchesAndSinglesAgree)
{
	const SFormatCase	f = GetParam();
	const bool			lum = f.m_Format == CImage::Format_Fp32Lum;
	const u32			w = 16, h = 8;
	// Adding the format to the seed gives each format its own texels, repeatable from run to run.
	const std::vector<u8>	texels = RandomTexels(f, w, h, 7 + f.m_Format);
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(texels.data(), CUint2(w, h), f.m_Format));

	const std::vector<CFloat2>	uv = RandomCoords(256, 11);
	const std::vector<s32>		idx = RandomIndices(256, w * h, 13);
	// The counts sit on and beside 4, 8 and 16, where a vector loop would hand over to its
	// remainder, with zero and one long batch as well.
	const u32	counts[] = { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 256 };

	const bool	avx2 = HasAVX2Set();
	for (u32 count : counts)
	{
		SCOPED_TRACE(count);
		const std::vector<u8>	fast = RunRoles(s, uv, idx, count, lum);
		std::vector<u8>	generic;
		{
			// The generic set is forced only inside this block. It has to end before the kernel
			// name is checked below, and before the single runs that are compared with the fast
			// result.
			CScopedGeneric	forced;
			EXPECT_STREQ("Generic SIMD", s.KernelSetName());
			generic = RunRoles(s, uv, idx, count, lum);
			if (count <= 17)
			{
				EXPECT_EQ(generic, RunRolesSingly(s, uv, idx, count, lum));
			}
		}
		if (avx2)
		{
			EXPECT_STRNE("Generic SIMD", s.KernelSetName());
		}
		// These are byte vectors, so 0.0 and -0.0 count as different, while NaNs with the same
		// bits count as equal.
		EXPECT_EQ(fast, generic);
		if (count <= 17)
		{
			EXPECT_EQ(fast, RunRolesSingly(s, uv, idx, count, lum));
		}
	}
}

// Clamp, and wrap of coordinates with a clear sign bit, address the same
// texel on the kernels and on the per-texel path (a strided output forces it).
TEST_P(SamplerKernels, PerTexelPathAgreesWhereAddressingDoes)
{
	const SFormatCase	f = GetParam();
	const u32			w = 8, h = 4;
	const std::vector<u8>	texels = RandomTexels(f, w, h, 3 + f.m_Format);
	CImageSampler	s;
	ASSERT_TRUE(s.SetupFromRaw(texels.data(), CUint2(w, h), f.m_Format));
	std::vector<CFloat2>	uv = RandomCoords(64, 5);
	for (u32 mode = 0; mode < 2; ++mode)
	{
		std::vector<CFloat2>	in = uv;
		// Wrap inputs lose their sign, so -0.25 becomes 0.25 and -0.0 becomes 0.0. NaN, infinity
		// and 1e10 fail the comparison with 1e9 and become 0.5. Clamp keeps the special values as
		// they are.
		if (mode == 1)
			for (CFloat2 &c : in)
				c = CFloat2(std::fabs(c.x()) < 1e9f ? std::fabs(c.x()) : 0.5f, std::fabs(c.y()) < 1e9f ? std::fabs(c.y()) : 0.5f);
		TAligned<CFloat2>	uvA(64);
		memcpy(static_cast<void*>(uvA.Data()), in.data(), 64 * sizeof(CFloat2));
		// The slow output has twice the elements because its stride of 32 bytes is two CFloat4,
		// which puts result i at slow[2 * i].
		TAligned<CFloat4>	fast(64), slow(128);
		const auto	address = CImageSampler::EAddressMode(mode);
		ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uvA.Data(), 64), TStridedMemoryView<CFloat4>(fast.Data(), 64), CImageSampler::FilterMode_Point, address));
		ASSERT_TRUE(s.Sample(TStridedMemoryView<const CFloat2>(uvA.Data(), 64), TStridedMemoryView<CFloat4>(slow.Data(), 64, 32), CImageSampler::FilterMode_Point, address));
		for (u32 i = 0; i < 64; ++i)
			EXPECT_TRUE(SameBits(&fast[i], &slow[2 * i], 16)) << f.m_Name << " mode " << mode << " (" << in[i].x() << ", " << in[i].y() << ")";
		for (u32 ch = 0; ch < 4; ++ch)
		{
			// The same arrangement for floats: a stride of 8 bytes puts result i at slowC[2 * i].
			TAligned<float>	fastC(64), slowC(128);
			ASSERT_TRUE(s.SampleChannel(TStridedMemoryView<const CFloat2>(uvA.Data(), 64), TStridedMemoryView<float>(fastC.Data(), 64), CImageSampler::EChannel(ch), CImageSampler::FilterMode_Point, address));
			ASSERT_TRUE(s.SampleChannel(TStridedMemoryView<const CFloat2>(uvA.Data(), 64), TStridedMemoryView<float>(slowC.Data(), 64, 8), CImageSampler::EChannel(ch), CImageSampler::FilterMode_Point, address));
			for (u32 i = 0; i < 64; ++i)
				EXPECT_TRUE(SameBits(&fastC[i], &slowC[2 * i], 4)) << f.m_Name << " channel " << ch;
		}
	}
}

// The format names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, SamplerKernels, ::testing::ValuesIn(kFormats), [](const auto &info) { return std::string(info.param.m_Name); });
