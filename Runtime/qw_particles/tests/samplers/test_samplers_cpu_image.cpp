// The runtime CPU image sampler: the inline sampler's load, conversion,
// usage-driven build and reloads; the texel getters, sampling and reads; the
// texel coordinate conversions.
#include "cpu_image_test.h"
#include "sampler_cpu_image_coords.h"

#include "kr_caps_cpu.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <algorithm>
#include <cmath>
#include <random>

using namespace QwSamplersTest;

namespace
{
	typedef ParticleScript::CPU::SFunctionEntry	SEntry;

	// Calls a binding whose result is a CFloat2 stream and returns the raw backing storage. Slot 0
	// is the result view, slot 1 the sampler, then the arguments in order. The storage is
	// prefilled with -7 and sized in 8-byte steps, so 2 results at stride 16 give 4 entries: the
	// results land in 0 and 2, and 1 and 3 show whether the gaps were touched.
	std::vector<CFloat2>	Call2(const char *key, CParticleSamplerCPU_Texture *s, std::vector<void*> args, u32 n, u32 stride = 8)
	{
		std::vector<CFloat2>	out(n * stride / 8, CFloat2(-7.0f));
		TStridedMemoryView<CFloat2>	r(out.data(), n, stride);
		std::vector<void*>	slots = { &r, s };
		// CallBinding gets a fixed list of six slots, so unused ones are padded with null. A
		// binding with more than four arguments after the sampler would lose the extra ones here
		// without any error.
		slots.insert(slots.end(), args.begin(), args.end());
		EXPECT_TRUE(CallBinding(key, { slots.size() > 0 ? slots[0] : nullptr, slots.size() > 1 ? slots[1] : nullptr, slots.size() > 2 ? slots[2] : nullptr,
									   slots.size() > 3 ? slots[3] : nullptr, slots.size() > 4 ? slots[4] : nullptr, slots.size() > 5 ? slots[5] : nullptr })) << key;
		return out;
	}

	// Integer arguments travel in the slot itself, not through a pointer to them. The value fills
	// the first four bytes and the others stay zero, so nothing has to outlive the call.
	void	*Int(s32 v) { void *slot = nullptr; memcpy(&slot, &v, 4); return slot; }
}

TEST_F(CpuImageTest, InlineSamplerWithoutImageIsOneByOneAndSamplesNothing)
{
	// Two ways to have no image: an empty path leaves the resource null, while a path to a missing
	// file gives a non-null resource with nothing in it. Both must end up with the same 1 x 1
	// behaviour.
	for (const char *path : { "", "images/missing.tst" })
	{
		PParticleSamplerCPU_Texture	s = Inline(path);
		ASSERT_NE(s, nullptr) << path;
		EXPECT_STREQ(s->KindName(), "Texture");
		EXPECT_EQ(s->m_Resource.Null(), path[0] == 0) << "a missing file still gives an (empty) image";
		EXPECT_EQ(Desc(*s)->m_Dimensions, CUint2(1, 1)) << path;
		const CFloat2	uv[2] = { CFloat2(0.2f, 0.9f), CFloat2(1.5f, -1.0f) };
		const CUVIn		in(uv, 2);
		EXPECT_EQ(Call2("samplerTexture4:dimensions", s.Get(), {}, 1)[0], CFloat2(1.0f)) << path;
		// Texel conversions work on the 1 x 1 size; sampling fails into zeros.
		const CInt2		coords[1] = { CInt2(0, 0) };
		// The centre of texel (0, 0) on a 1 x 1 size is (0 + 0.5) / 1 = 0.5 on both axes.
		TStridedMemoryView<const CInt2>	c(coords, 1);
		EXPECT_EQ(Call2("samplerTexture4:texelCoordsToUV_int2", s.Get(), { &c }, 1)[0], CFloat2(0.5f)) << path;
		// The prefill of 9 matters: zeros afterwards prove that the entry wrote its fallback and
		// did not merely leave the output alone.
		std::vector<CFloat4>	texels(2, CFloat4(9.0f));
		TStridedMemoryView<CFloat4>	r(texels.data(), 2);
		ASSERT_TRUE(CallBinding("samplerTexture4:sample_float2_int_int", { &r, s.Get(), const_cast<CUVIn*>(&in), Int(1), Int(0) }));
		EXPECT_EQ(texels[0], CFloat4(0.0f));
		EXPECT_EQ(texels[1], CFloat4(0.0f));
	}
}

TEST_F(CpuImageTest, SurfaceConversionTableAndItsWarning)
{
	struct SRow { u32 m_Source; u32 m_Target; bool m_Warns; };
	// Each row is source format, format the sampler ends up with, and whether the load must log a
	// warning. In these rows a warning appears exactly where the two formats differ.
	const SRow	rows[] =
	{
		{ CImage::Format_Lum8, CImage::Format_BGRA8, true },
		{ CImage::Format_Fp16Lum, CImage::Format_Fp32Lum, true },
		{ CImage::Format_Fp16RGBA, CImage::Format_Fp16RGBA, false },
		{ CImage::Format_BC1_sRGB, CImage::Format_BC1_sRGB, false },
		{ CImage::Format_BC3_sRGB, CImage::Format_BGRA8_sRGB, true },
		{ CImage::Format_BGRA8, CImage::Format_BGRA8, false },
		{ CImage::Format_Fp32LumAlpha, CImage::Format_BGRA8, true },
	};
	for (const SRow &row : rows)
	{
		PutImage("images/conv.tst", MakeImage(row.m_Source, 4, 4, { 0x20, 0x40, 0x60, 0x80 }));
		// Drops whatever was logged while the image was being set up, so that the comparison below
		// sees only the messages of the Inline call.
		m_Log->Take();
		PParticleSamplerCPU_Texture	s = Inline("images/conv.tst");
		ASSERT_NE(s, nullptr);
		const char	*name = CImage::GetFormatName(row.m_Source);
		EXPECT_EQ(s->m_SamplerContainer->m_Surface.m_Format, row.m_Target) << name;
		EXPECT_EQ(Desc(*s)->m_Dimensions, CUint2(4, 4)) << name;
		const std::vector<std::string>	lines = m_Log->Take();
		const std::string	warning = "2:Performance warning: Performing runtime image conversion from '" + std::string(name) + "' to '" +
									  CImage::GetFormatName(row.m_Target) + "' for image \"images/conv.tst\"";
		// The whole list is compared, so an extra message fails the row just as a missing or
		// differently worded one does.
		EXPECT_EQ(lines, row.m_Warns ? std::vector<std::string>{ warning } : std::vector<std::string>{}) << name;
		// Every row reuses the same path, so the entry is removed before the next format is put
		// there.
		m_Images->m_Items.erase("images/conv.tst");
	}
}

TEST_F(CpuImageTest, UsageBitsChooseTheSamplerAndTheDensity)
{
	// The only bright texel is at index 2, which is column 2 of row 0. Both the sampling and the
	// density checks below are aimed at it.
	PutImage("images/u.tst", GreyImage(4, 2, { 0, 0, 255, 0, 0, 0, 0, 0 }));
	struct SRow { u32 m_Usage; bool m_Sampler; bool m_Density; };
	// Bit 4 asks for the texel sampler and bit 8 for the density lookup. 12 sets both, and 0
	// builds neither but must still give a usable sampler object.
	for (const SRow &row : { SRow{ 4, true, false }, SRow{ 8, false, true }, SRow{ 12, true, true }, SRow{ 0, false, false } })
	{
		PParticleSamplerCPU_Texture	s = Inline("images/u.tst", row.m_Usage);
		ASSERT_NE(s, nullptr);
		// An image sampler that was never built reports a size of zero, which is how the test
		// tells it was skipped.
		EXPECT_EQ(s->m_SamplerContainer->m_ImageSampler.Dimensions(), row.m_Sampler ? CFloat2(4.0f, 2.0f) : CFloat2(0.0f)) << row.m_Usage;
		EXPECT_EQ(Desc(*s)->m_DensityLookup != nullptr, row.m_Density) << row.m_Usage;
		// The size is the image's whatever was built.
		EXPECT_EQ(Call2("samplerTexture4:dimensions", s.Get(), {}, 1)[0], CFloat2(4.0f, 2.0f));
		// Hits the bright texel: 0.6 * 4 = 2.4 gives column 2, and 0.2 * 2 = 0.4 gives row 0.
		// Without the sampler the entry writes zeros over the -1 prefill.
		const CFloat2	uv[1] = { CFloat2(0.6f, 0.2f) };
		const CUVIn		in(uv, 1);
		std::vector<CFloat4>	texel(1, CFloat4(-1.0f));
		TStridedMemoryView<CFloat4>	r(texel.data(), 1);
		ASSERT_TRUE(CallBinding("samplerTexture4:sample_float2_int_int", { &r, s.Get(), const_cast<CUVIn*>(&in), Int(0), Int(0) }));
		EXPECT_EQ(texel[0], row.m_Sampler ? CFloat4(1.0f) : CFloat4(0.0f)) << row.m_Usage;
		// Point remap: the one bright texel's centre, else the clamped input.
		const CFloat2	far[1] = { CFloat2(1.5f, -0.5f) };
		const CUVIn		farIn(far, 1);
		// With the lookup, the one bright texel takes the whole density, so the result is its
		// centre, (2.5 / 4, 0.5 / 2) = (0.625, 0.25), whatever the input. Without it, (1.5, -0.5)
		// is only clamped to (1, 0).
		EXPECT_EQ(Call2("samplerTexture4:remapDensity_float2_int", s.Get(), { const_cast<CUVIn*>(&farIn), Int(0) }, 1)[0],
				  row.m_Density ? CFloat2(0.625f, 0.25f) : CFloat2(1.0f, 0.0f)) << row.m_Usage;
	}
}

TEST_F(CpuImageTest, ReloadsRebindAndEachSamplerListensOnce)
{
	PImage	image = GreyImage(2, 2, { 10, 20, 30, 40 });
	PutImage("images/r.tst", image);
	PParticleSamplerCPU_Texture	a = Inline("images/r.tst");
	PParticleSamplerCPU_Texture	b = Inline("images/r.tst");
	ASSERT_EQ(a->m_Resource.Get(), image.Get());
	ASSERT_EQ(b->m_Resource.Get(), image.Get());
	EXPECT_EQ(image->m_OnReloaded.Count(), 2u);
	// The file now holds an image of another size: both rebind on the broadcast.
	PImage	bigger = GreyImage(8, 4, std::vector<u8>(32, 255));
	// The swap changes what the image holds but not its identity: the samplers stay registered on
	// this object, so the broadcast has to go through it and not through the other one.
	image->SwapContents(*bigger);
	image->m_OnReloaded.Broadcast(image.Get());
	// The braced list holds its own references to both samplers, but only until the loop ends.
	// Afterwards the local pointers are the last owners again, which the release of the first
	// sampler depends on.
	for (const PParticleSamplerCPU_Texture &s : { a, b })
	{
		EXPECT_EQ(Desc(*s)->m_Dimensions, CUint2(8, 4));
		EXPECT_EQ(Desc(*s)->m_DensityLookup->Width(), 8u);
		EXPECT_TRUE(Desc(*s)->IsConsistent());
	}
	// Destroying one sampler removes its own record only.
	a = nullptr;
	EXPECT_EQ(image->m_OnReloaded.Count(), 1u);
	// The count alone would not tell which record survived, so the callback is rebuilt for the
	// second sampler and looked up.
	EXPECT_TRUE(image->m_OnReloaded.Contains(CImage::CReloadCallbacks::Make<CParticleSamplerCPU_Texture, &CParticleSamplerCPU_Texture::_OnResourceReloaded>(b.Get())));
	b = nullptr;
	EXPECT_EQ(image->m_OnReloaded.Count(), 0u);
}

TEST_F(CpuImageTest, ResourceSamplerForwardsUsageAndReadsTheResourceDescriptor)
{
	PutImage("images/a.tst", GreyImage(4, 4, std::vector<u8>(16, 100)));
	TRefPtr<C>	desc = NewDesc();
	// Usage 8 is the density bit alone, so the resource descriptor must be marked for density
	// sampling and not for texel sampling. The sampler then hands out that descriptor's own
	// sampler descriptor and image.
	PParticleSamplerCPU_Texture	s = CParticleSamplerCPU_Texture::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 8);
	ASSERT_NE(s, nullptr);
	EXPECT_TRUE(desc->m_UsesDensitySampling);
	EXPECT_FALSE(desc->m_UsesTexelSampling);
	EXPECT_EQ(s->SamplerDescriptor(), desc->m_SamplerDescriptor.Get());
	EXPECT_EQ(s->Image(), desc->m_Resource.Get());
	EXPECT_FALSE(s->HasNoImage());
	EXPECT_EQ(s->MemoryFootprint().m_Counters[0], sizeof(CParticleSamplerCPU_Texture));
}

TEST_F(CpuImageTest, GettersSamplingAndReads)
{
	SBoundImage	lum(LumImage(2, 2, { 0.5f, 0.25f, 1.0f, 0.0f }));
	SBoundImage	bgra(GreyImage(256, 64, std::vector<u8>(256 * 64, 255)));
	// Collects assertions from here to the end of the test. The single expected message comes from
	// ReadChannel_2x2, so an assertion raised by any other call below fails the comparison too.
	CAssertCatcher	asserts;

	std::vector<CFloat2>	dim(2);
	EXPECT_TRUE(bgra.m_Desc->GetterDimensions(TStridedMemoryView<CFloat2>(dim.data(), 2)));
	EXPECT_EQ(dim[1], CFloat2(256.0f, 64.0f));
	// A stride other than 8 fails; the entry then writes (1, 1) at that stride.
	PParticleSamplerCPU_Texture	s = SamplerOver(bgra.m_Desc);
	// The getter refuses the 16-byte stride and returns false, although 8 bytes per element would
	// fit. The binding entry handles that failure itself, as the next calls show.
	EXPECT_FALSE(bgra.m_Desc->GetterDimensions(TStridedMemoryView<CFloat2>(dim.data(), 1, 16)));
	const std::vector<CFloat2>	wide = Call2("samplerTexture4:dimensions", s.Get(), {}, 2, 16);
	EXPECT_EQ(wide[0], CFloat2(1.0f));
	EXPECT_EQ(wide[1], CFloat2(-7.0f)) << "the bytes between elements stay";
	EXPECT_EQ(wide[2], CFloat2(1.0f));

	// On the 2 x 2 luminance image, 0.25 * 2 = 0.5 truncates to 0 on both axes, so the samples
	// read the first texel, 0.5. Texel ID 0 reads the same one.
	const CFloat2	uv[1] = { CFloat2(0.25f, 0.25f) };
	const CUVIn		in(uv, 1);
	float			f = -1.0f;
	CFloat4			f4(-1.0f);
	const SParticleEvaluationBuffer	f1Out(&f, 1, 4, BaseType_Float);
	const SParticleEvaluationBuffer	f4Out(&f4, 1, 16, BaseType_Float4);
	EXPECT_FALSE(bgra.m_Desc->Sample(f1Out, in, 0, 0)) << "float results read Fp32Lum only";
	EXPECT_FALSE(bgra.m_Desc->Sample(SParticleEvaluationBuffer(&f4, 1, 16, BaseType_Int4), in, 0, 0));
	EXPECT_TRUE(lum.m_Desc->Sample(f1Out, in, 0, 0));
	EXPECT_EQ(f, 0.5f);
	// Channel 3 of a luminance image is a constant 1: the single value is spread over the first
	// three channels and alpha is filled in, as the four-channel read below confirms.
	EXPECT_TRUE(lum.m_Desc->SampleChannel(TStridedMemoryView<float>(&f, 1), in, 3, 0, 0));
	EXPECT_EQ(f, 1.0f);
	const s32	ids[1] = { 0 };
	const TStridedMemoryView<const s32>	id(ids, 1);
	EXPECT_TRUE(lum.m_Desc->Read(f4Out, id));
	EXPECT_EQ(f4, CFloat4(0.5f, 0.5f, 0.5f, 1.0f));
	EXPECT_TRUE(lum.m_Desc->ReadChannel(TStridedMemoryView<float>(&f, 1), id, 3));
	EXPECT_EQ(f, 1.0f);
	EXPECT_FALSE(lum.m_Desc->ReadChannel_2x2(TStridedMemoryView<CFloat4>(&f4, 1), id, 0));
	EXPECT_EQ(asserts.Caught(), QW_HAS_DEBUG_ASSERTS ? std::vector<std::string>{ "<Not implemented>" } : std::vector<std::string>{});

	// BC1 has no linear kernel: linear sampling is point sampling.
	PImage	bc1 = MakeImage(CImage::Format_BC1, 8, 8, { 0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x1B, 0xE4 });
	SBoundImage	block(bc1);
	const CFloat2	uvs[3] = { CFloat2(0.3f, 0.3f), CFloat2(0.61f, 0.07f), CFloat2(0.99f, 0.5f) };
	CFloat4		point[3], linear[3];
	ASSERT_TRUE(block.m_Desc->Sample(SParticleEvaluationBuffer(point, 3, 16, BaseType_Float4), CUVIn(uvs, 3), 0, 0));
	ASSERT_TRUE(block.m_Desc->Sample(SParticleEvaluationBuffer(linear, 3, 16, BaseType_Float4), CUVIn(uvs, 3), 1, 0));
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(point[i], linear[i]) << i;
}

TEST_F(CpuImageTest, EntriesClampTheirModesAndMaskTheChannel)
{
	std::vector<float>	values(16);
	for (u32 i = 0; i < 16; ++i)
		values[i] = float(i) / 15.0f;
	SBoundImage	lum(LumImage(4, 4, values));
	SBoundImage	rgba(TexelImage(CImage::Format_Fp32RGBA, 1, 1, std::vector<float>{ 0.1f, 0.2f, 0.3f, 0.4f }.data(), 16));
	const CFloat2	uv[3] = { CFloat2(0.3f, 0.45f), CFloat2(1.2f, -0.3f), CFloat2(0.9f, 0.1f) };
	const CUVIn		in(uv, 3);
	float			expected[3], got[3];
	// The reference comes from calling the descriptor directly with filter 1 (linear) and address
	// 0 (clamp). The binding, given out-of-range modes, must match it exactly. The UVs outside [0,
	// 1] make a wrong address mode visible.
	ASSERT_TRUE(lum.m_Desc->Sample(SParticleEvaluationBuffer(expected, 3, 4, BaseType_Float), in, 1, 0));
	PParticleSamplerCPU_Texture	s = SamplerOver(lum.m_Desc);
	TStridedMemoryView<float>	r(got, 3);
	ASSERT_TRUE(CallBinding("samplerTexture1:sample_float2_int_int", { &r, s.Get(), const_cast<CUVIn*>(&in), Int(7), Int(-3) }));
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(got[i], expected[i]) << "filter 7 is linear, address -3 is clamp";
	PParticleSamplerCPU_Texture	c = SamplerOver(rgba.m_Desc);
	// Only the low two bits of the channel count: 6 & 3 = 2, which holds 0.3. The image has a
	// single texel, so the UV has no influence on the value.
	ASSERT_TRUE(CallBinding("samplerTexture4:sampleChannel_float2_int_int_int", { &r, c.Get(), const_cast<CUVIn*>(&in), Int(6), Int(0), Int(0) }));
	EXPECT_EQ(got[0], 0.3f) << "channel 6 reads channel 2";
}

TEST_F(CpuImageTest, TexelCoordinateConversions)
{
	SBoundImage	sq(GreyImage(4, 4, std::vector<u8>(16, 9)));
	SBoundImage	odd(GreyImage(3, 2, std::vector<u8>(6, 9)));
	struct SUV { const SBoundImage *m_Image; CFloat2 m_UV; u32 m_Address; CInt2 m_Coords; s32 m_ID; };
	// Address 0 clamps and 1 wraps. When wrapping, a coordinate with its sign bit set loses one
	// texel before truncation. For (1.25, -0.25) on 4 x 4, x is 5, which wraps to 1; y is -1 - 1 =
	// -2, which wraps to 2; the ID is 1 + 2 * 4 = 9. Negative zero counts as negative, so -0.0
	// gives column 3 while 0.0 gives column 0.
	const SUV	uvRows[] =
	{
		{ &sq, CFloat2(1.0f, 1.0f), 0, CInt2(3, 3), 15 },
		{ &sq, CFloat2(-0.5f, 0.2f), 0, CInt2(0, 0), 0 },
		{ &sq, CFloat2(NAN, 0.0f), 0, CInt2(0, 0), 0 },
		{ &sq, CFloat2(1.25f, -0.25f), 1, CInt2(1, 2), 9 },
		{ &sq, CFloat2(-0.0f, 0.0f), 1, CInt2(3, 0), 3 },
		{ &sq, CFloat2(0.0f, 0.0f), 1, CInt2(0, 0), 0 },
		{ &sq, CFloat2(-1.0f, 0.0f), 1, CInt2(3, 0), 3 },
		{ &sq, CFloat2(-0.1f, -0.1f), 1, CInt2(3, 3), 15 },
		{ &odd, CFloat2(-0.1f, 0.0f), 1, CInt2(2, 0), 2 },
		{ &odd, CFloat2(1.0f, 0.0f), 1, CInt2(0, 0), 0 },
		{ &odd, CFloat2(-0.9f, 0.0f), 1, CInt2(0, 0), 0 },
		{ &odd, CFloat2(1.5f, 0.0f), 1, CInt2(1, 0), 1 },
		{ &odd, CFloat2(-0.0f, -0.0f), 1, CInt2(2, 1), 5 },
	};
	CPerfMonitor	*monitor = Profiler::SlowPathMonitor();
	// Other code may have added entries already, so only the growth is checked. Five rows wrap the
	// 3 x 2 image, yet only two entries appear, and wrapping the 4 x 4 image adds none.
	const u32		before = CPerfMonitor::EntryCount(monitor);
	for (const SUV &row : uvRows)
	{
		CInt2	coords(-9);
		s32		id = -9;
		ASSERT_TRUE(row.m_Image->m_Desc->TexelUVToCoords(TStridedMemoryView<CInt2>(&coords, 1), CUVIn(&row.m_UV, 1), row.m_Address));
		ASSERT_TRUE(row.m_Image->m_Desc->TexelUVToID(TStridedMemoryView<s32>(&id, 1), CUVIn(&row.m_UV, 1), row.m_Address));
		EXPECT_EQ(coords, row.m_Coords) << row.m_UV.x() << " " << row.m_UV.y() << " mode " << row.m_Address;
		EXPECT_EQ(id, row.m_ID) << row.m_UV.x() << " " << row.m_UV.y() << " mode " << row.m_Address;
	}
	// Wrapping a 3 x 2 image is reported once per site (coordinates, IDs).
	if (monitor != nullptr)
	{
		EXPECT_EQ(CPerfMonitor::EntryCount(monitor), before + 2);
	}

	// Expected fractional part of the texel position along x. It keeps the sign of the position:
	// wrapping -0.1 on 4 texels gives -0.4, not 0.6. The clamped rows fit an upper limit of size -
	// 1.001 texels: 6.999 for width 8 and -0.001 for width 1. At 1e9 a float has no fractional
	// bits left, so the result is 0.
	struct SFrac { u32 m_Size; float m_U; u32 m_Address; float m_Frac; };
	SBoundImage	eight(GreyImage(8, 1, std::vector<u8>(8, 9)));
	SBoundImage	one(GreyImage(1, 1, { 9 }));
	for (const SFrac &row : { SFrac{ 4, -0.1f, 1, -0.4f }, SFrac{ 8, 1.0f, 0, 0.999f }, SFrac{ 1, 0.5f, 0, -0.001f }, SFrac{ 4, 0.3f, 1, 0.2f }, SFrac{ 4, 1e9f, 1, 0.0f } })
	{
		const SBoundImage	&img = row.m_Size == 4 ? sq : row.m_Size == 8 ? eight : one;
		const CFloat2		uv(row.m_U, 0.5f);
		CFloat2				frac;
		ASSERT_TRUE(img.m_Desc->TexelUVToFrac(TStridedMemoryView<CFloat2>(&frac, 1), CUVIn(&uv, 1), row.m_Address));
		EXPECT_NEAR(frac.x(), row.m_Frac, 1e-5f) << row.m_Size << " " << row.m_U;
	}

	// Coordinates and IDs: no clamping of UVs, IDs clamped to the last texel.
	const CInt2	coords[4] = { CInt2(-1, 0), CInt2(4, 0), CInt2(2, 1), CInt2(0, 5) };
	s32			ids[4];
	CFloat2		uvs[4];
	ASSERT_TRUE(sq.m_Desc->TexelCoordsToID(TStridedMemoryView<s32>(ids, 4), TStridedMemoryView<const CInt2>(coords, 4)));
	EXPECT_EQ(std::vector<s32>(ids, ids + 4), (std::vector<s32>{ 15, 4, 6, 15 }));
	ASSERT_TRUE(sq.m_Desc->TexelCoordsToUV(TStridedMemoryView<CFloat2>(uvs, 4), TStridedMemoryView<const CInt2>(coords, 4)));
	// Texel centres computed without limits: (-1 + 0.5) / 4 = -0.125 here, and (5 + 0.5) / 4 =
	// 1.375 for row 5 below.
	EXPECT_EQ(uvs[0], CFloat2(-0.125f, 0.125f));
	EXPECT_EQ(uvs[3], CFloat2(0.125f, 1.375f));
	SBoundImage	row(GreyImage(4, 1, std::vector<u8>(4, 9)));
	// The source is one coordinate, (4, 0), at stride 0, so it serves both results. Its ID 4 is
	// limited to 3 on a 4 x 1 image.
	ASSERT_TRUE(row.m_Desc->TexelCoordsToID(TStridedMemoryView<s32>(ids, 2), TStridedMemoryView<const CInt2>(coords + 1, 1, 0)));
	EXPECT_EQ(ids[0], 3) << "(w, 0) on one row is the last texel";
	// The division is unsigned and has no limit. 16 gives column 0 of row 4, and -1 is read as
	// 4294967295, which divided by 4 leaves 3 and gives row 1073741823.
	const s32	in[3] = { 16, 5, -1 };
	CInt2		back[3];
	ASSERT_TRUE(sq.m_Desc->TexelIDToCoords(TStridedMemoryView<CInt2>(back, 3), TStridedMemoryView<const s32>(in, 3)));
	EXPECT_EQ(back[0], CInt2(0, 4)) << "ID w * h is one row past the image";
	EXPECT_EQ(back[1], CInt2(1, 1));
	EXPECT_EQ(back[2], CInt2(3, 1073741823));
	ASSERT_TRUE(sq.m_Desc->TexelIDToUV(TStridedMemoryView<CFloat2>(uvs, 2), TStridedMemoryView<const s32>(in, 2)));
	EXPECT_EQ(uvs[0], CFloat2(0.125f, 1.125f));
	EXPECT_EQ(uvs[1], CFloat2(0.375f, 0.375f));
}

TEST_F(CpuImageTest, WideTexelConversionsEqualTheElementPath)
{
	// 37 UVs: edges, signed zeros, NaN, huge values and a spread between.
	std::vector<float>	u = { 0.0f, -0.0f, 1.0f, -1.0f, 0.999999f, 1e-7f, NAN, -NAN, 3e9f, -3e9f, 0.5f, -0.25f, 1.25f };
	// A fixed multiplicative sequence, so each run sees the same values, from about -1.5 to 2.5.
	// The cast to s32 has to come before the subtraction, or results below 1500 would wrap around
	// as unsigned.
	for (u32 i = 0; u.size() < 37; ++i)
		u.push_back(float(s32((i * 2654435761u) % 4001u) - 1500) / 997.0f);
	alignas(16) CFloat2	packed[40];
	CFloat2				shifted[41];
	// The second axis runs through the list backwards, so edge values meet ordinary ones. The
	// shifted copy starts one element in, which is why its results are read at i + 1 below. 37 is
	// odd, so a step of two or four elements leaves a remainder to handle.
	for (u32 i = 0; i < 37; ++i)
		packed[i] = shifted[i + 1] = CFloat2(u[i], u[36 - i]);
	struct SSize { u32 m_W, m_H; };
	for (const SSize &size : { SSize{ 4, 4 }, SSize{ 256, 64 }, SSize{ 1, 8 }, SSize{ 3, 5 } })
	{
		SBoundImage	img(GreyImage(size.m_W, size.m_H, std::vector<u8>(size.m_W * size.m_H, 9)), 4);
		for (u32 address = 0; address < 2; ++address)
		{
			alignas(16) s32	wide[40];
			s32				single[41];
			ASSERT_TRUE(img.m_Desc->TexelUVToID(TStridedMemoryView<s32>(wide, 37), CUVIn(packed, 37), address));
			ASSERT_TRUE(img.m_Desc->TexelUVToID(TStridedMemoryView<s32>(single + 1, 37), CUVIn(shifted + 1, 37), address));
			alignas(16) CInt2	wideCoords[40];
			CInt2				singleCoords[41];
			ASSERT_TRUE(img.m_Desc->TexelUVToCoords(TStridedMemoryView<CInt2>(wideCoords, 37), CUVIn(packed, 37), address));
			ASSERT_TRUE(img.m_Desc->TexelUVToCoords(TStridedMemoryView<CInt2>(singleCoords + 1, 37), CUVIn(shifted + 1, 37), address));
			alignas(16) CFloat2	wideFrac[40];
			CFloat2				singleFrac[41];
			ASSERT_TRUE(img.m_Desc->TexelUVToFrac(TStridedMemoryView<CFloat2>(wideFrac, 37), CUVIn(packed, 37), address));
			ASSERT_TRUE(img.m_Desc->TexelUVToFrac(TStridedMemoryView<CFloat2>(singleFrac + 1, 37), CUVIn(shifted + 1, 37), address));
			for (u32 i = 0; i < 37; ++i)
			{
				const std::string	at = std::to_string(size.m_W) + "x" + std::to_string(size.m_H) + " mode " + std::to_string(address) + " uv " +
										 std::to_string(packed[i].x()) + " " + std::to_string(packed[i].y());
				EXPECT_EQ(wide[i], single[i + 1]) << at;
				EXPECT_EQ(wideCoords[i], singleCoords[i + 1]) << at;
				// Compares bits, not values: 0.0 and -0.0 must not pass as equal, and two
				// identical NaNs must not fail.
				EXPECT_EQ(memcmp(&wideFrac[i], &singleFrac[i + 1], 8), 0) << at;
			}
		}
	}
}

// The AVX2 ID kernel against the SSE2 one, the features forced each way:
// packed views aligned to 32 and 16 bytes, misaligned and strided ones.
TEST_F(CpuImageTest, TexelIDKernelsAgree)
{
	CPU::CCaps	*caps = CPU::MutableCaps();
	const u64	avx2 = CPU::FeatureBit(CPU::Feature_AVX2_ALU);
	// The kernel can only be forced on where the processor has it; enabling the bit elsewhere
	// would run instructions that do not exist there.
	if ((caps->m_DetectedFeatures & avx2) == 0)
		GTEST_SKIP() << "no AVX2";
	const u64	saved = caps->m_EnabledFeatures;
	// A failed ASSERT returns early: the features still come back for the next tests.
	struct SRestore { CPU::CCaps *m_Caps; u64 m_Features; ~SRestore() { m_Caps->SetEnabledFeatures(m_Features); } }	restore{ caps, saved };
	constexpr u32	kCount = 45;
	alignas(32) CFloat2	uv[kCount + 1];
	const float	edges[] = { 0.0f, -0.0f, 1.0f, -1.0f, -0.1f, 0.999999f, NAN, -3.0f, 3e9f, -3e9f, 0.5f, 1.25f };
	// The first 12 entries pair each edge value with one from the other end of the list. The
	// others spread over about -1.5 to 2.5 in x and -2.4 to 3.6 in y.
	for (u32 i = 0; i < kCount + 1; ++i)
		uv[i] = i < 12 ? CFloat2(edges[i], edges[11 - i]) : CFloat2(float(s32((i * 2654435761u) % 4001u) - 1500) / 997.0f, float(s32((i * 40503u) % 3001u) - 1200) / 499.0f);
	struct SSize { u32 m_W, m_H; };
	for (const SSize &size : { SSize{ 4, 4 }, SSize{ 256, 64 }, SSize{ 1, 8 }, SSize{ 3, 3 } })
	{
		SBoundImage	img(GreyImage(size.m_W, size.m_H, std::vector<u8>(size.m_W * size.m_H, 9)), 4);
		for (u32 address = 0; address < 2; ++address)
			for (u32 offset : { 0u, 2u, 1u })		// 32-byte aligned, 16, 8
			{
				// Eight spare elements after the data catch a kernel that stores a full vector for
				// a partial last step.
				alignas(32) s32	ids[2][kCount + 8];
				s32				strided[2][2 * kCount];
				for (u32 pass = 0; pass < 2; ++pass)
				{
					// Pass 0 runs with AVX2 masked out and pass 1 with everything the processor
					// has. The features are shared state, so each call picks its kernel according
					// to what was set last.
					caps->SetEnabledFeatures(pass == 0 ? caps->m_DetectedFeatures & ~avx2 : caps->m_DetectedFeatures);
					std::fill(ids[pass], ids[pass] + kCount + 8, -7);
					std::fill(strided[pass], strided[pass] + 2 * kCount, -7);
					const u32	n = kCount - offset;
					ASSERT_TRUE(img.m_Desc->TexelUVToID(TStridedMemoryView<s32>(ids[pass] + offset, n), CUVIn(uv + offset, n), address));
					ASSERT_TRUE(img.m_Desc->TexelUVToID(TStridedMemoryView<s32>(strided[pass], kCount, 8), CUVIn(uv, kCount), address));
				}
				caps->SetEnabledFeatures(saved);
				for (u32 i = 0; i < kCount + 8; ++i)
					EXPECT_EQ(ids[0][i], ids[1][i]) << size.m_W << "x" << size.m_H << " mode " << address << " offset " << offset << " element " << i;
				for (u32 i = 0; i < 2 * kCount; ++i)
				{
					EXPECT_EQ(strided[0][i], strided[1][i]) << "strided element " << i;
					// -7 can serve as the untouched mark because an ID is never negative. At
					// stride 8 the 4-byte IDs fall on even indices, and the odd ones must keep the
					// mark.
					EXPECT_EQ(strided[1][i] == -7, (i & 1) == 1) << "a strided view gets every element, and only those " << i;
				}
				// Each view starts at its offset and is shortened by the same amount, so all of
				// them end just before index 45.
				EXPECT_EQ(ids[1][kCount], -7) << "nothing past the view";
			}
	}
	// Count 0 writes nothing, on either kernel.
	for (u64 features : { caps->m_DetectedFeatures & ~avx2, caps->m_DetectedFeatures })
	{
		caps->SetEnabledFeatures(features);
		SBoundImage	img(GreyImage(4, 4, std::vector<u8>(16, 9)), 4);
		alignas(32) s32	id[8] = { -7, -7, -7, -7, -7, -7, -7, -7 };
		ASSERT_TRUE(img.m_Desc->TexelUVToID(TStridedMemoryView<s32>(id, 0), CUVIn(uv, 0), 1));
		EXPECT_EQ(id[0], -7);
	}
	caps->SetEnabledFeatures(saved);
}

// Every ID kernel against the rule written out per axis: clamped,
// trunc(s * min(max(u, 0), 1 - 0.5 / s)); wrapped, trunc(u * s - 1 when u is
// negative-signed) taken into [0, s - 1]; then min(x + y * w, w * h - 1). The
// scalar kernel takes strided views, SSE2 packed ones aligned to 16 bytes,
// AVX2 (where the processor has it) packed ones aligned to 32.
TEST_F(CpuImageTest, TexelIDKernelsFollowTheRoundingRule)
{
	// Reference result for one axis, in [0, s - 1]. The products stay in float, since a wider type
	// could truncate to another texel near a boundary.
	const auto	rule = [](float u, u32 s, bool wrap) -> s64
	{
		if (!wrap)
			return s64(std::trunc(std::min(std::max(u, 0.0f), 1.0f - 0.5f / float(s)) * float(s)));
		// signbit is needed because a test for u < 0 would miss -0.0. With s = 4, -0.1 gives -1.4,
		// truncated to -1 and wrapped to 3; -1.0 gives -5, which also wraps to 3.
		const s64	k = s64(std::trunc(u * float(s) + (std::signbit(u) ? -1.0f : 0.0f)));
		// The remainder in C++ takes the sign of the dividend: -5 % 4 is -1. Adding s and reducing
		// again brings it to 3 and leaves non-negative values as they were.
		return ((k % s64(s)) + s64(s)) % s64(s);
	};
	// Negative, signed-zero and integer coordinates, each with each, then a
	// spread over [-2.5, 2.5]^2: 208 UVs, a whole number of 8-wide steps.
	const float			edges[] = { -2.5f, -2.0f, -1.397171f, -1.0f, -0.75f, -0.1f, -0.0f, 0.0f, 0.3f, 1.0f, 2.0f, 2.5f };
	constexpr u32		kCount = 208;
	alignas(32) CFloat2	uv[kCount];
	u32					n = 0;
	for (float u : edges)
		for (float v : edges)
			uv[n++] = CFloat2(u, v);
	const u32			reported = n;		// the UV of the report, and (-1, -0)
	// Index of the pair in the nested loops above: -1.0 is edge 3 and -0.0 is edge 6, with 12
	// values of v for each u. Changing the edge list means changing this too.
	const u32			minusOneMinusZero = 3 * 12 + 6;
	uv[n++] = CFloat2(-1.397171f, -2.004245f);
	// The seed is fixed, but the distribution may give other numbers with another standard
	// library. That does no harm, as the expected IDs are computed from the UVs themselves. 145
	// UVs are set by now, so 63 come from here.
	std::mt19937		rng(149);
	std::uniform_real_distribution<float>	spread(-2.5f, 2.5f);
	while (n < kCount)
		uv[n++] = CFloat2(spread(rng), spread(rng));

	const bool		avx2 = (CPU::Caps()->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2_ALU)) != 0;
	struct SSize { u32 m_W, m_H; };
	for (const SSize &size : { SSize{ 4, 4 }, SSize{ 256, 64 }, SSize{ 1, 8 }, SSize{ 8, 2 }, SSize{ 3, 5 }, SSize{ 6, 4 } })
		for (bool wrap : { false, true })
		{
			alignas(32) s32	packed[kCount];
			s32				strided[2 * kCount];
			typedef void	(*FKernel)(const TStridedMemoryView<s32>&, const TStridedMemoryView<const CFloat2>&, u32, u32, bool);
			struct SKernel { const char *m_Name; FKernel m_Run; bool m_Strided; };
			// The same function is listed twice because its path depends on the view it is given:
			// an 8-byte stride for the IDs takes the scalar loop, a packed one the vector code.
			// The kernels are called directly, so the enabled features play no part and need no
			// restoring.
			const SKernel	kernels[] =
			{
				{ "scalar", ImageSamplerCPU::TexelUVToIDs_SSE2, true },
				{ "SSE2", ImageSamplerCPU::TexelUVToIDs_SSE2, false },
				{ "AVX2", ImageSamplerCPU::TexelUVToIDs_AVX2, false },
			};
			for (const SKernel &kernel : kernels)
			{
				if (kernel.m_Run == ImageSamplerCPU::TexelUVToIDs_AVX2 && !avx2)
					continue;
				s32	*ids = kernel.m_Strided ? strided : packed;
				const u32	step = kernel.m_Strided ? 2 : 1;
				kernel.m_Run(TStridedMemoryView<s32>(ids, kCount, 4 * step), CUVIn(uv, kCount), size.m_W, size.m_H, wrap);
				for (u32 i = 0; i < kCount; ++i)
				{
					// Both axes are already in range, so the sum reaches at most (w - 1) + (h - 1)
					// * w = w * h - 1. The limit is kept to state the full rule.
					const s64	id = std::min(rule(uv[i].x(), size.m_W, wrap) + rule(uv[i].y(), size.m_H, wrap) * size.m_W, s64(size.m_W * size.m_H - 1));
					EXPECT_EQ(ids[step * i], id) << kernel.m_Name << " " << size.m_W << "x" << size.m_H << (wrap ? " wrap" : " clamp") <<
						" uv " << uv[i].x() << " " << uv[i].y();
				}
				if (size.m_W == 4 && size.m_H == 4 && wrap)
				{
					// Traced on 4 x 4: u is -5.59 - 1, truncated to -6 and wrapped to 2; v is
					// -8.02 - 1, truncated to -9 and wrapped to 3. The ID is 2 + 3 * 4 = 14.
					EXPECT_EQ(ids[step * reported], 14) << kernel.m_Name << ": u steps down as v does";
					EXPECT_EQ(ids[step * minusOneMinusZero], 15) << kernel.m_Name << ": (-1, -0) is the last texel";
				}
			}
		}
}

TEST_F(CpuImageTest, SubRectangleUVsToImageUVs)
{
	SBoundImage	plain(GreyImage(4, 4, std::vector<u8>(16, 9)), 4);
	// A rectangle is a scale in the first two components and an offset in the last two, so these
	// are the left and right halves of the top half of the image.
	SBoundImage	atlas(GreyImage(4, 4, std::vector<u8>(16, 9)), 4, { CFloat4(0.5f, 0.5f, 0.0f, 0.0f), CFloat4(0.5f, 0.5f, 0.5f, 0.0f) });
	// The first three all select the last rectangle: 1.7 is truncated to 1, and both -1 and 9 are
	// out of range and end up at 1 too. There, 0.5 * 0.5 + 0.5 = 0.75 in x and 0.5 * 0.5 = 0.25 in
	// y.
	const float		index[5] = { 1.7f, -1.0f, 9.0f, 0.0f, 0.0f };
	const CFloat2	uv[5] = { CFloat2(0.5f), CFloat2(0.5f), CFloat2(0.5f), CFloat2(1.5f, -0.5f), CFloat2(-0.25f, 0.25f) };
	CFloat2			out[5];
	const TStridedMemoryView<const float>	idx(index, 5);
	ASSERT_TRUE(atlas.m_Desc->TexelSubUVToGlobalUV(TStridedMemoryView<CFloat2>(out, 4), idx, CUVIn(uv, 4), 0));
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(out[i], CFloat2(0.75f, 0.25f)) << "index " << index[i] << " uses rectangle 1";
	EXPECT_EQ(out[3], CFloat2(0.5f, 0.0f)) << "clamped into rectangle 0";
	ASSERT_TRUE(atlas.m_Desc->TexelSubUVToGlobalUV(TStridedMemoryView<CFloat2>(out + 4, 1), TStridedMemoryView<const float>(index + 4, 1), CUVIn(uv + 4, 1), 1));
	// The shift is 1 plus 0.125, half a texel of the 4-wide image, applied before the scale: 0.875
	// * 0.5 = 0.4375. The positive v is only scaled, 0.25 * 0.5 = 0.125.
	EXPECT_EQ(out[4], CFloat2((-0.25f + 1.0f + 0.125f) * 0.5f, 0.125f)) << "a negative UV wraps up by one and a half texel";
	// Without sub-rectangles the UVs come back; a stride other than 8 fails.
	ASSERT_TRUE(plain.m_Desc->TexelSubUVToGlobalUV(TStridedMemoryView<CFloat2>(out, 4), idx, CUVIn(uv, 4), 1));
	// The UV returns unchanged even though wrapping was requested and it lies outside [0, 1]; the
	// indices have no effect either.
	EXPECT_EQ(out[3], CFloat2(1.5f, -0.5f));
	CFloat4	wide[1];
	EXPECT_FALSE(atlas.m_Desc->TexelSubUVToGlobalUV(TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(wide), 1, 16), idx, CUVIn(uv, 1), 0));
}
