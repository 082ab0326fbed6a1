// The runtime CPU image sampler's density sampling and remapping (whole
// image and atlas sub-rectangles), and its script bindings: the golden list,
// the runs of the context forms and the fallbacks of each function.
#include "cpu_image_test.h"

#include "kr_profiler.h"

#include <thread>

using namespace QwSamplersTest;

namespace
{
	// Carries a script integer by value inside a pointer-sized argument slot, which is how the
	// bindings below receive their mode. The slot starts as nullptr, so the bytes the four copied
	// ones do not cover stay zero.
	void	*Int(s32 v) { void *slot = nullptr; memcpy(&slot, &v, 4); return slot; }

	typedef TStridedMemoryView<CFloat2>	CUVOut;

	// A 9 x 1 image cut in three sub-rectangles of 3 texels, each bright in
	// another texel (0, 1, 2).
	SBoundImage	ThreeRectAtlas()
	{
		// Each rectangle is its size in xy and its offset in zw, both in UVs of the whole image: a
		// third of the width, starting at 0, 1/3 and 2/3.
		const std::vector<CFloat4>	rects = { CFloat4(1.0f / 3.0f, 1.0f, 0.0f, 0.0f), CFloat4(1.0f / 3.0f, 1.0f, 1.0f / 3.0f, 0.0f),
											  CFloat4(1.0f / 3.0f, 1.0f, 2.0f / 3.0f, 0.0f) };
		// The bright texels are 0, 4 and 8 of the row. Counted from the start of their own
		// rectangles (texels 0, 3 and 6) they are 0, 1 and 2, so a result tells which rectangle's
		// table was used.
		return SBoundImage(GreyImage(9, 1, { 255, 0, 0, 0, 255, 0, 0, 0, 255 }), 12, rects);
	}

	// Records the runs GetterDimensions is called on, relative to `m_Base`.
	class CRecordingDesc : public CImageDesc
	{
	public:
		// Notes the start and length of the run, then lets the base class write the dimensions, so
		// a test can check both the splitting and the values.
		bool	GetterDimensions(const TStridedMemoryView<CFloat2> &result) const override
		{
			// The pointer difference counts CFloat2 elements, not bytes: a view that starts at
			// out[5] and holds five elements is stored as { 5, 5 }. It only makes sense for views
			// into the array `m_Base` points to.
			m_Runs.push_back({ u32(result.Data() - m_Base), result.Count() });
			return CImageDesc::GetterDimensions(result);
		}
		// Mutable because the override that fills it is const.
		mutable std::vector<std::pair<u32, u32>>	m_Runs;
		// Has to be set to the first element of the result array before the first call, or the
		// recorded offsets mean nothing.
		const CFloat2	*m_Base = nullptr;
	};
}

// All the weight lies in the right texel of two, so whatever the random numbers or input UVs are,
// the result must fall there. Mode 0 gives the texel centre, (1 + 0.5) / 2 = 0.75 and 0.5 / 1 =
// 0.5; mode 1 gives a continuous position inside the texel.
TEST_F(CpuImageTest, DensityOfABlackAndWhitePair)
{
	SBoundImage	bw(GreyImage(2, 1, { 0, 255 }), 8);
	ASSERT_NE(bw.m_Desc->m_DensityLookup, nullptr);
	constexpr u32	n = 100;	// more than one batch of random numbers
	SLanes			lanes(n);
	// Filled with -1, a value no correct result has, so an element left unwritten fails the
	// comparison.
	std::vector<CFloat2>	out(n, CFloat2(-1.0f));
	ASSERT_TRUE(bw.m_Desc->SampleDensityField(CUVOut(out.data(), n), 0, &lanes.m_Random, 0));
	for (const CFloat2 &p : out)
		EXPECT_EQ(p, CFloat2(0.75f, 0.5f));
	// Mode 1 spreads the points over the whole bright texel: u covers [0.5, 1) and v the full
	// height of the single row.
	ASSERT_TRUE(bw.m_Desc->SampleDensityField(CUVOut(out.data(), n), 1, &lanes.m_Random, 0));
	for (const CFloat2 &p : out)
	{
		EXPECT_TRUE(p.x() >= 0.5f && p.x() < 1.0f) << p.x();
		EXPECT_TRUE(p.y() >= 0.0f && p.y() < 1.0f) << p.y();
	}
	// A result the batches cannot write packed counts one slow batch per 64 particles.
	std::vector<CFloat4>	wideOut(n);
	// The counter belongs to the calling thread and keeps what earlier work added, so only the
	// difference counts. For 100 particles it is 2: one batch of 64 and one of the remaining 36.
	const u32	before = Profiler::ThreadCounters()->m_Counter0;
	// The view steps 16 bytes per 8-byte result, so each point lands in the first two floats of a
	// CFloat4 and the results are not contiguous.
	ASSERT_TRUE(bw.m_Desc->SampleDensityField(CUVOut(reinterpret_cast<CFloat2*>(wideOut.data()), n, 16), 0, &lanes.m_Random, 0));
	EXPECT_EQ(Profiler::ThreadCounters()->m_Counter0 - before, 2u);
	EXPECT_EQ(wideOut[n - 1].xy(), CFloat2(0.75f, 0.5f));

	// Besides an ordinary UV, the inputs hold both corners, a negative coordinate and a NaN; none
	// of them may lead out of the bright texel in mode 0.
	const CFloat2	uv[4] = { CFloat2(0.3f, 0.5f), CFloat2(0.0f, 0.0f), CFloat2(1.0f, 1.0f), CFloat2(-3.0f, NAN) };
	CFloat2			remapped[4];
	ASSERT_TRUE(bw.m_Desc->RemapDensityField(CUVOut(remapped, 4), CUVIn(uv, 4), 0));
	for (const CFloat2 &p : remapped)
		EXPECT_EQ(p, CFloat2(0.75f, 0.5f));
	ASSERT_TRUE(bw.m_Desc->RemapDensityField(CUVOut(remapped, 4), CUVIn(uv, 4), 1));
	// The bright texel starts at 0.5 and is 0.5 wide, so an input u of 0.3 becomes 0.5 + 0.3 * 0.5
	// = 0.65. The single row leaves v as it was.
	EXPECT_NEAR(remapped[0].x(), 0.65f, 1e-6f) << "the right half, continuous";
	EXPECT_NEAR(remapped[0].y(), 0.5f, 1e-6f);
	// Any layout of the result gives the same values.
	CFloat4	wide[4];
	ASSERT_TRUE(bw.m_Desc->RemapDensityField(CUVOut(reinterpret_cast<CFloat2*>(wide), 4, 16), CUVIn(uv, 4), 1));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(wide[i].xy(), remapped[i]) << i;
}

// Runs the same 38 UVs through 16-byte aligned arrays and through arrays used from their second
// element, 8 bytes further on, and wants identical bits from both. 38 is no multiple of four, so a
// remainder is covered too.
TEST_F(CpuImageTest, WideRemapEqualsTheElementPath)
{
	// Uneven weights with a dark row and dark texels in the others.
	std::vector<u8>	grey(16 * 8);
	// Row 3 (texels 48 to 63) is black, and so is every fifth texel, since i * 7 is divisible by 5
	// only when i is. The others vary without order: texel 1 is 37, texel 7 is 259 % 251 = 8.
	for (u32 i = 0; i < grey.size(); ++i)
		grey[i] = (i / 16 == 3 || (i * 7) % 5 == 0) ? 0 : u8((i * 37) % 251);
	SBoundImage	img(GreyImage(16, 8, grey), 8);
	alignas(16) CFloat2	packed[40];
	CFloat2				shifted[41];
	// u runs from -0.1 to 1.1 to include values outside the image, v stays within 0 to 1, and
	// element 5 has a NaN for v. Both input arrays get the same bits, one element apart.
	for (u32 i = 0; i < 38; ++i)
		packed[i] = shifted[i + 1] = CFloat2(float((i * 7919u) % 1013u) / 1012.0f * 1.2f - 0.1f, i == 5 ? NAN : float((i * 104729u) % 997u) / 996.0f);
	for (u32 mode = 0; mode < 2; ++mode)
	{
		alignas(16) CFloat2	wide[40];
		CFloat2				single[41];
		ASSERT_TRUE(img.m_Desc->RemapDensityField(CUVOut(wide, 38), CUVIn(packed, 38), mode));
		ASSERT_TRUE(img.m_Desc->RemapDensityField(CUVOut(single + 1, 38), CUVIn(shifted + 1, 38), mode));
		// Compares the eight bytes of each point, which is stricter than comparing floats: 0 and
		// -0 would count as different, and equal NaN bits as the same.
		for (u32 i = 0; i < 38; ++i)
			EXPECT_EQ(memcmp(&wide[i], &single[i + 1], 8), 0) << "mode " << mode << " uv " << packed[i].x() << " " << packed[i].y();
	}
}

// Runs the density bindings over images whose tables cannot answer in some modes. The binding call
// still succeeds then, and the refusal shows only in the output: clamped input UVs for the remap,
// plain random numbers for the sampling.
TEST_F(CpuImageTest, DensityWithoutWeightOrWithUniformWeightFallsBack)
{
	// A uniform density (an all-black image is built as one): point mode gives
	// texel centres, linear mode leaves the exact answer to the fallbacks.
	SBoundImage	flat(GreyImage(4, 2, std::vector<u8>(8, 0)), 8);
	ASSERT_TRUE(flat.m_Desc->m_DensityLookup->Uniform());
	// No weight at all: both whole-image operations fail in every mode.
	SBoundImage	none(GreyImage(4, 2, std::vector<u8>(8, 0)), 4);
	CProbabilityFunction2D		zeroPDF;
	CProbabilityFunction2D_O1	zeroLookup;
	std::vector<float>			zeros(8, 0.0f);
	SLinearImportanceFunctor	weights(zeros.data());
	zeroPDF.Setup(4, 2, &weights, 0.0f, 0.0f);
	SLinearWeights	next = { zeros.data() };
	zeroLookup.Setup(4, 2, next.Callback());
	// The descriptor is handed the addresses of locals, so both tables have to live through the
	// loop below.
	none.m_Desc->m_DensityPDF = &zeroPDF;
	none.m_Desc->m_DensityLookup = &zeroLookup;

	constexpr u32	n = 5;
	const CFloat2	uv[n] = { CFloat2(0.3f, 0.6f), CFloat2(-1.0f, 2.0f), CFloat2(0.9f, 0.1f), CFloat2(0.5f), CFloat2(1.0f, 0.0f) };
	const CUVIn		in(uv, n);
	// What the remap fallback must write: the inputs clamped to 0..1 on each axis, so (-1, 2)
	// becomes (0, 1).
	std::vector<CFloat2>	clamped;
	for (const CFloat2 &p : uv)
		clamped.push_back(CFloat2(std::min(std::max(p.x(), 0.0f), 1.0f), std::min(std::max(p.y(), 0.0f), 1.0f)));
	// Built with the same arguments as the `lanes` of each case below, so it yields the numbers
	// their fallback will draw: two per particle, those of particle i at 2i and 2i + 1.
	SLanes			drawn(n, 5);
	std::vector<float>	expectedRandom(2 * n);
	drawn.m_Random.FillRandomFloat(2, TMemoryView<float>(expectedRandom.data(), 2 * n), 0, n);

	// `m_Falls` says whether the fallback must have written the result for this image and mode.
	struct SCase { const char *m_Name; SBoundImage *m_Image; s32 m_Mode; bool m_Falls; };
	const SCase	cases[] = { { "uniform linear", &flat, 1, true }, { "uniform point", &flat, 0, false }, { "no weight point", &none, 0, true }, { "no weight linear", &none, 1, true } };
	for (const SCase &k : cases)
	{
		PParticleSamplerCPU_Texture	s = SamplerOver(k.m_Image->m_Desc);
		std::vector<CFloat2>	out(n, CFloat2(-1.0f));
		CUVOut					r(out.data(), n);
		ASSERT_TRUE(CallBinding("samplerTexture4:remapDensity_float2_int", { &r, s.Get(), const_cast<CUVIn*>(&in), Int(k.m_Mode) }));
		// For the uniform image in point mode, (0.3, 0.6) lies in column floor(0.3 * 4) = 1 and
		// row floor(0.6 * 2) = 1, whose centre is (1.5 / 4, 1.5 / 2) = (0.375, 0.75).
		if (k.m_Falls)
			EXPECT_EQ(out, clamped) << k.m_Name;
		else
			EXPECT_EQ(out[0], CFloat2(0.375f, 0.75f)) << k.m_Name;
		// Made anew for each case so that the random numbers start from the state `expectedRandom`
		// was drawn from.
		SLanes	lanes(n, 5);
		ASSERT_TRUE(CallBinding("samplerTexture4:sampleDensity_int_RandCtx", { &r, s.Get(), Int(k.m_Mode), &lanes.m_Random }));
		for (u32 i = 0; i < n; ++i)
		{
			// In a 4 x 2 image the texel centres are multiples of 1/8 in u and 1/4 in v, so
			// scaling by 8 and 4 has to give whole numbers: 0.375 * 8 = 3.
			if (k.m_Falls)
				EXPECT_EQ(out[i], CFloat2(expectedRandom[2 * i], expectedRandom[2 * i + 1])) << k.m_Name << " " << i;
			else
				EXPECT_TRUE(out[i].x() * 8.0f == std::floor(out[i].x() * 8.0f) && out[i].y() * 4.0f == std::floor(out[i].y() * 4.0f)) << k.m_Name << " texel centres";
		}
	}
}

// The index is cut to a whole number and clamped to the rectangles there are: -2 picks rectangle
// 0, 2.9 and 7 pick rectangle 2. Results are UVs inside the chosen rectangle, not of the whole
// image, so bright texel k of three gives (k + 0.5) / 3.
TEST_F(CpuImageTest, AtlasDensityPicksTheSubRectangleOfEachParticle)
{
	SBoundImage		atlas = ThreeRectAtlas();
	ASSERT_EQ(atlas.m_Desc->m_SubRectDensityLookups.Count(), 3u);
	const float		index[4] = { -2.0f, 2.9f, 7.0f, 1.0f };
	const float		expected[4] = { 0.5f / 3.0f, 2.5f / 3.0f, 2.5f / 3.0f, 1.5f / 3.0f };
	const CFloat2	uv[4] = { CFloat2(0.5f), CFloat2(0.5f), CFloat2(0.5f), CFloat2(0.5f) };
	const TStridedMemoryView<const float>	idx(index, 4);
	CFloat2			out[4];
	ASSERT_TRUE(atlas.m_Desc->RemapDensityFieldAtlas(CUVOut(out, 4), CUVIn(uv, 4), idx, 0));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_FLOAT_EQ(out[i].x(), expected[i]) << "index " << index[i];
	SLanes	lanes(4);
	ASSERT_TRUE(atlas.m_Desc->SampleDensityFieldAtlas(CUVOut(out, 4), idx, 0, &lanes.m_Random, 0));
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_FLOAT_EQ(out[i].x(), expected[i]) << "index " << index[i];
		EXPECT_EQ(out[i].y(), 0.5f);
	}
	ASSERT_TRUE(atlas.m_Desc->SampleDensityFieldAtlas(CUVOut(out, 4), idx, 1, &lanes.m_Random, 0));
	// In linear mode only the texel is fixed: for an expected 2.5 / 3 the floor is 2, so u * 3
	// must lie in [2, 3).
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(out[i].x() * 3.0f >= std::floor(expected[i] * 3.0f) && out[i].x() * 3.0f < std::floor(expected[i] * 3.0f) + 1.0f) << i;

	// A thread without a kernel slot has no scratch: the entry draws uniform UVs.
	bool	fromStranger = true;
	std::thread([&]() { SLanes l(4); fromStranger = atlas.m_Desc->SampleDensityFieldAtlas(CUVOut(out, 4), idx, 0, &l.m_Random, 0); }).join();
	EXPECT_FALSE(fromStranger);

	// Sub-rectangles that do not match the tables fail both operations.
	atlas.m_Desc->m_AtlasRects = TMemoryView<const CFloat4>(atlas.m_Rects.data(), 2);
	EXPECT_FALSE(atlas.m_Desc->RemapDensityFieldAtlas(CUVOut(out, 4), CUVIn(uv, 4), idx, 0));
	EXPECT_FALSE(atlas.m_Desc->SampleDensityFieldAtlas(CUVOut(out, 4), idx, 0, &lanes.m_Random, 0));

	// Without per-rectangle tables the atlas forms are the whole-image ones.
	SBoundImage	bw(GreyImage(2, 1, { 0, 255 }), 8);
	// The indices in `idx`, even -2 and 7, have no effect here: the result is the centre of the
	// bright right texel.
	ASSERT_TRUE(bw.m_Desc->RemapDensityFieldAtlas(CUVOut(out, 4), CUVIn(uv, 4), idx, 0));
	EXPECT_EQ(out[2], CFloat2(0.75f, 0.5f));
}

TEST_F(CpuImageTest, RemapTreesWalkPerAxis)
{
	SBoundImage	bw(GreyImage(2, 1, { 0, 255 }), 8);
	// One cut on u at 0.5 sending each half of the inputs to a quarter and
	// three quarters; a hostile link past the tree ends the walk.
	SDensityCut	cuts[1] = { { 0x1FFFFFFFu, 0.5f, 0.5f, 0.5f, 1.5f } };
	SDensityCut	*items = cuts;
	SDensityTable	table;
	u32	count = 1, capacity = 1;
	// The cuts are copied into a block from the engine's allocator, and the table receives that
	// block; the stack array is only the source of the copy.
	SDensityCut	*owned = static_cast<SDensityCut*>(Mem::_RawAlloc(sizeof(cuts), 0));
	memcpy(owned, cuts, sizeof(cuts));
	items = owned;
	table.Swap(2, 1, items, count, capacity, 1.0f);
	bw.m_Desc->m_DensityRemap = &table;
	const CFloat2	uv[2] = { CFloat2(0.25f, 0.5f), CFloat2(0.75f, 0.2f) };
	CFloat2			out[2];
	ASSERT_TRUE(bw.m_Desc->RemapDensityField(CUVOut(out, 2), CUVIn(uv, 2), 1));
	// Below the cut, u is scaled by 1.5: 0.25 * 1.5 = 0.375. Above it, 0.75 * 0.5 + 0.5 = 0.875.
	// No cut applies to v, which comes back unchanged.
	EXPECT_EQ(out[0], CFloat2(0.375f, 0.5f));
	EXPECT_EQ(out[1], CFloat2(0.875f, 0.2f));
	// `table` is destroyed before `bw`, so the descriptor must let go of it first.
	bw.m_Desc->m_DensityRemap = nullptr;
}

// Pins the names, the order and the sharing of the registered functions: 18 rows, each plain and
// with the context suffix, for two types, make 72 entries.
TEST_F(CpuImageTest, BindingsAreTheGoldenListAndRegisterOnce)
{
	const char	*rows[] =
	{
		"dimensions", "atlasRectCount", "sample_float2_int_int", "sampleChannel_float2_int_int_int", "remapDensity_float2_int", "sampleDensity_int_RandCtx",
		"remapDensity_float_float2_int", "sampleDensity_float_int_RandCtx", "texelSubUVToGlobalUV_float_float2_int", "texelUVToCoords_float2_int",
		"texelUVToFrac_float2_int", "texelUVToID_float2_int", "texelCoordsToUV_int2", "texelCoordsToID_int2", "texelIDToUV_int", "texelIDToCoords_int",
		"read_int", "readChannel_int_int",
	};
	std::vector<std::string>	golden;
	// The order is part of the check, as entry i is compared with golden[i]: for each type first
	// the 18 plain names, then the 18 context forms.
	for (const char *type : { "samplerTexture1", "samplerTexture4" })
	{
		for (const char *row : rows)
			golden.push_back(std::string(type) + ":" + row);
		for (const char *row : rows)
			golden.push_back(std::string(type) + ":" + row + "_pCtxI");
	}
	const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::ImageSamplerFunctionEntries();
	ASSERT_EQ(entries.Count(), 72u);
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		EXPECT_EQ(std::string(entries[i].m_Prefix) + ":" + entries[i].m_Name, golden[i]) << i;
		Compiler::SCPUBinding	b;
		// Looking a name up must lead to the very function the entry table holds.
		ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(golden[i].c_str()), b)) << golden[i];
		EXPECT_EQ(b.m_Function, entries[i].m_Binding.m_Function) << golden[i];
	}
	// The two types share every entry but those of sample and read.
	for (u32 i = 0; i < 36; ++i)
	{
		// A prefix test: the underscore keeps sampleChannel, sampleDensity and readChannel out, so
		// these must be shared. Entry 36 + i is the same row for the other type.
		const bool	typed = std::string(entries[i].m_Name).rfind("sample_", 0) == 0 || std::string(entries[i].m_Name).rfind("read_", 0) == 0;
		EXPECT_EQ(entries[i].m_Binding.m_Function != entries[36 + i].m_Binding.m_Function, typed) << entries[i].m_Name;
	}
	EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
	EXPECT_FALSE(ParticleScript::CPU::RegisterImageSamplerFunctions());
}

// Each stretch of particles whose instances resolve to the same descriptor must reach it in one
// call. The two descriptors differ in size, so the values also show which one answered.
TEST(CpuImageEntries, ContextFormsRunPerResolvedDescriptor)
{
	CSamplerTestContext	ctx;
	ASSERT_TRUE(ctx.Setup(3));
	CBindingTableScope	bindings(&ParticleScript::CPU::RegisterImageSamplerFunctions);
	TRefPtr<CRecordingDesc>	own = Mem::New<CRecordingDesc>();
	TRefPtr<CRecordingDesc>	b = Mem::New<CRecordingDesc>();
	own->m_Dimensions = CUint2(4, 2);
	b->m_Dimensions = CUint2(8, 8);
	PParticleSamplerCPU_Texture	s = SamplerOver(own.Get(), 0);
	// One instance number per particle: two of 0, three of 1, three of 0 again, then two of 2.
	ctx.SetParticles({ 0, 0, 1, 1, 1, 0, 0, 0, 2, 2 });
	std::vector<CFloat2>	out(10);
	own->m_Base = b->m_Base = out.data();
	CUVOut	r(out.data(), 10);
	typedef std::vector<std::pair<u32, u32>>	CRuns;

	// Only instance 1 gets another descriptor. Instances 0 and 2 both keep the sampler's own, so
	// particles 5 to 9 form a single run although their instance changes at 8.
	ASSERT_TRUE(ctx.Override(1, b.Get()));
	ASSERT_TRUE(CallBinding("samplerTexture4:dimensions_pCtxI", { &r, s.Get(), ctx.Context() }));
	EXPECT_EQ(own->m_Runs, (CRuns{ { 0, 2 }, { 5, 5 } })) << "A and C resolve alike: one run";
	EXPECT_EQ(b->m_Runs, (CRuns{ { 2, 3 } }));
	EXPECT_EQ(out[1], CFloat2(4.0f, 2.0f));
	EXPECT_EQ(out[3], CFloat2(8.0f, 8.0f));
	// The plain form never reads the instances.
	own->m_Runs.clear();
	b->m_Runs.clear();
	ASSERT_TRUE(CallBinding("samplerTexture4:dimensions", { &r, s.Get(), ctx.Context() }));
	EXPECT_EQ(own->m_Runs, (CRuns{ { 0, 10 } }));
	EXPECT_TRUE(b->m_Runs.empty());
	// An override of another kind is ignored.
	own->m_Runs.clear();
	// A grid descriptor cannot serve an image function, so instance 1 goes back to the sampler's
	// own descriptor and all ten particles join in one run.
	ASSERT_TRUE(ctx.Override(1, Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Grid))));
	ASSERT_TRUE(CallBinding("samplerTexture4:dimensions_pCtxI", { &r, s.Get(), ctx.Context() }));
	EXPECT_EQ(own->m_Runs, (CRuns{ { 0, 10 } }));
	ctx.Override(1, nullptr);
}

// Nothing was stored under this path, yet the factory returns a sampler, and every binding called
// on it has to write a defined result.
TEST_F(CpuImageTest, FallbacksOfASamplerWithoutImage)
{
	PParticleSamplerCPU_Texture	s = Inline("images/missing.tst");
	ASSERT_NE(s, nullptr);
	constexpr u32	n = 3;
	const CFloat2	uv[n] = { CFloat2(-0.5f, 0.25f), CFloat2(1.5f, 0.5f), CFloat2(0.25f, 2.0f) };
	const float		index[n] = { 0.0f, 1.0f, 2.0f };
	const CUVIn		in(uv, n);
	const TStridedMemoryView<const float>	idx(index, n);
	std::vector<CFloat2>	out(n);
	CUVOut	r(out.data(), n);
	const std::vector<CFloat2>	clamped = { CFloat2(0.0f, 0.25f), CFloat2(1.0f, 0.5f), CFloat2(0.25f, 1.0f) };

	ASSERT_TRUE(CallBinding("samplerTexture4:remapDensity_float2_int_pCtxI", { &r, s.Get(), const_cast<CUVIn*>(&in), Int(1), nullptr }));
	EXPECT_EQ(out, clamped);
	ASSERT_TRUE(CallBinding("samplerTexture4:remapDensity_float_float2_int", { &r, s.Get(), const_cast<TStridedMemoryView<const float>*>(&idx), const_cast<CUVIn*>(&in), Int(0) }));
	EXPECT_EQ(out, clamped);
	// This fallback passes the UVs through unclamped, unlike that of the remap: -0.5 and 1.5 must
	// survive.
	ASSERT_TRUE(CallBinding("samplerTexture1:texelSubUVToGlobalUV_float_float2_int", { &r, s.Get(), const_cast<TStridedMemoryView<const float>*>(&idx), const_cast<CUVIn*>(&in), Int(1) }));
	EXPECT_EQ(out, std::vector<CFloat2>(uv, uv + n)) << "the input UVs";
	// Two objects built alike: one is consumed to learn the expected numbers, the other is given
	// to the binding.
	SLanes	lanes(n, 3), same(n, 3);
	std::vector<float>	expected(2 * n);
	same.m_Random.FillRandomFloat(2, TMemoryView<float>(expected.data(), 2 * n), 0, n);
	ASSERT_TRUE(CallBinding("samplerTexture4:sampleDensity_float_int_RandCtx", { &r, s.Get(), const_cast<TStridedMemoryView<const float>*>(&idx), Int(0), &lanes.m_Random }));
	for (u32 i = 0; i < n; ++i)
		EXPECT_EQ(out[i], CFloat2(expected[2 * i], expected[2 * i + 1])) << i;
	// Zeros for the texel functions, at least one element for a uniform result.
	s32	ids[2] = { 5, 5 };
	// With a stride of 0 both elements share one address, so the zero lands in ids[0] and ids[1]
	// must keep its 5.
	TStridedMemoryView<s32>	ri(ids, 2, 0);
	ASSERT_TRUE(CallBinding("samplerTexture4:atlasRectCount", { &ri, s.Get() }));
	EXPECT_EQ(ids[0], 0);
	EXPECT_EQ(ids[1], 5);
	float	f[n] = { 1.0f, 1.0f, 1.0f };
	TStridedMemoryView<float>	rf(f, n);
	const s32	texel[n] = { 0, 1, 2 };
	TStridedMemoryView<const s32>	t(texel, n);
	ASSERT_TRUE(CallBinding("samplerTexture1:read_int", { &rf, s.Get(), &t }));
	EXPECT_EQ(std::vector<float>(f, f + n), std::vector<float>(n, 0.0f));
	// A link without its sampler still writes its fallback.
	ASSERT_TRUE(CallBinding("samplerTexture4:dimensions_pCtxI", { &r, nullptr, nullptr }));
	EXPECT_EQ(out[2], CFloat2(1.0f));
}
