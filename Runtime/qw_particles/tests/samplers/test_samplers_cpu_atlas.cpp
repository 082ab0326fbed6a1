// The runtime CPU atlas sampler: its bindings, the index rule, rectangles,
// outlines and sub-UVs, the fallbacks without an atlas, the runs of instance
// overrides, and the inline sampler's rectangle list: loading, reloads and
// release.
#include "ps_sampler_test_context.h"
#include "resource_world.h"
#include "kinds_test.h"

#include "ps_samplers_image_atlas.h"
#include "ps_scripts_cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace QwSamplersTest;

namespace
{
	typedef TStridedMemoryView<const s32>		CIndex;
	typedef TStridedMemoryView<const CFloat2>	CUV;
	typedef CParticleSamplerDescriptor_ImageAtlas_Default	CAtlasDesc;

	// A text that does not parse marks the test as failed but does not stop it, so the list is
	// returned either way.
	PRectangleList	Parse(const char *text)
	{
		PRectangleList	list = Mem::New<CRectangleList>();
		CMessageStream	messages;
		EXPECT_TRUE(CRectangleList::_ParseAtlasText(CStringView(text), *list, messages)) << text;
		return list;
	}

	// The descriptor points at the list's rectangles instead of copying them, as the reload test
	// below checks, so the tests keep the list in a variable while they sample.
	TRefPtr<CAtlasDesc>	DescOver(const CRectangleList *list)
	{
		TRefPtr<CAtlasDesc>	desc = Mem::New<CAtlasDesc>();
		desc->BindRectangleList(list);
		return desc;
	}

	// Plain floats let one comparison cover a whole batch and print the numbers that differ. The
	// comparison is exact.
	std::vector<float>	Flat(const std::vector<CFloat4> &v) { std::vector<float> f; for (const CFloat4 &x : v) f.insert(f.end(), { x.x(), x.y(), x.z(), x.w() }); return f; }
	std::vector<float>	Flat(const std::vector<CFloat2> &v) { std::vector<float> f; for (const CFloat2 &x : v) f.insert(f.end(), { x.x(), x.y() }); return f; }

	class AtlasSamplerCPU : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Ctx.Setup(2));
			m_Quad = CRectangleList::CreateFromSubdivisions(CUint2(4, 1));
			// Made without a resource. The descriptor is set by hand, so a test can swap the atlas
			// by assigning another one.
			m_Sampler = Mem::New<CParticleSamplerCPU_TextureAtlas>(nullptr, nullptr, 0u, 0u);
			m_Sampler->m_SamplerDescriptor = DescOver(m_Quad.Get());
		}

		// Through the bindings, the "Static" form unless `perInstance`.
		std::vector<CFloat4>	Sample(const std::vector<s32> &indices, u32 indexStride = 4, bool perInstance = false, CParticleSamplerCPU_TextureAtlas *sampler = nullptr)
		{
			// No expected result holds -9, so an element the binding did not write shows up. The
			// other helpers fill their results for the same reason.
			std::vector<CFloat4>		out(indices.size(), CFloat4(-9.0f));
			TStridedMemoryView<CFloat4>	r(out.data(), u32(out.size()));
			// The count is the number of particles even at stride 0, where all of them read the
			// first index.
			CIndex	i(indices.data(), u32(indices.size()), indexStride);
			sampler = sampler != nullptr ? sampler : m_Sampler.Get();
			EXPECT_TRUE(CallBinding(perInstance ? "samplerAtlas:sample_int_pCtxI" : "samplerAtlas:sample_int", { &r, sampler, &i, m_Ctx.Context() }));
			return out;
		}
		std::vector<CFloat2>	Trim(const std::vector<s32> &indices, CParticleSamplerCPU_TextureAtlas *sampler = nullptr)
		{
			std::vector<CFloat2>		out(indices.size(), CFloat2(-9.0f));
			TStridedMemoryView<CFloat2>	r(out.data(), u32(out.size()));
			CIndex	i(indices.data(), u32(indices.size()));
			EXPECT_TRUE(CallBinding("samplerAtlas:sampleTrim_int", { &r, sampler != nullptr ? sampler : m_Sampler.Get(), &i }));
			return out;
		}
		std::vector<CFloat2>	SubUV(const std::vector<s32> &indices, const std::vector<CFloat2> &uvs, CParticleSamplerCPU_TextureAtlas *sampler = nullptr)
		{
			std::vector<CFloat2>		out(uvs.size(), CFloat2(-9.0f));
			TStridedMemoryView<CFloat2>	r(out.data(), u32(out.size()));
			// A single index is passed at stride 0 and serves all the UVs. Otherwise there must be
			// one index for each UV.
			CIndex	i(indices.data(), u32(indices.size()), indices.size() == 1 ? 0u : 4u);
			CUV		uv(uvs.data(), u32(uvs.size()));
			EXPECT_TRUE(CallBinding("samplerAtlas:subUVToGlobalUV_int_float2", { &r, sampler != nullptr ? sampler : m_Sampler.Get(), &i, &uv }));
			return out;
		}
		std::vector<s32>	Count(const char *key, u32 n, u32 stride, CParticleSamplerCPU_TextureAtlas *sampler = nullptr)
		{
			// Twice n ints leave room for a result stride of 8: three elements then take 24 bytes,
			// which is six ints. What stays at -1 was not written.
			std::vector<s32>	out(n * 2, -1);
			TStridedMemoryView<s32>	r(out.data(), n, stride);
			EXPECT_TRUE(CallBinding(key, { &r, sampler != nullptr ? sampler : m_Sampler.Get(), m_Ctx.Context() }));
			return out;
		}

		CSamplerTestContext					m_Ctx;
		CBindingTableScope					m_Bindings{ &ParticleScript::CPU::RegisterImageAtlasSamplerFunctions };
		PRectangleList						m_Quad;
		PParticleSamplerCPU_TextureAtlas	m_Sampler;
	};

	// Scripts find these functions by name, so a renamed or missing entry would break them. The
	// list is five functions in two forms, the second with the suffix for the particle context.
	TEST_F(AtlasSamplerCPU, BindingsAreTheGoldenList)
	{
		const char	*golden[] =
		{
			"atlasRectCount", "trimmedVertexCount", "sample_int", "sampleTrim_int", "subUVToGlobalUV_int_float2",
			"atlasRectCount_pCtxI", "trimmedVertexCount_pCtxI", "sample_int_pCtxI", "sampleTrim_int_pCtxI", "subUVToGlobalUV_int_float2_pCtxI",
		};
		const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::ImageAtlasFunctionEntries();
		ASSERT_EQ(entries.Count(), 10u);
		for (u32 i = 0; i < 10; ++i)
		{
			EXPECT_STREQ(entries[i].m_Prefix, "samplerAtlas");
			EXPECT_STREQ(entries[i].m_Name, golden[i]);
			Compiler::SCPUBinding	b;
			EXPECT_TRUE(Compiler::FindCPUBinding(CStringView((std::string("samplerAtlas:") + golden[i]).c_str()), b)) << golden[i];
		}
		EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
		// A second registration is turned down, because the functions are already bound.
		EXPECT_FALSE(ParticleScript::CPU::RegisterImageAtlasSamplerFunctions());
		EXPECT_STREQ(m_Sampler->KindName(), "TextureAtlas");
		EXPECT_EQ(m_Sampler->MemoryFootprint().m_Counters[0], sizeof(CParticleSamplerCPU_TextureAtlas));
		EXPECT_EQ(m_Sampler->MemoryFootprint().m_Counters[6], 0u);
	}

	TEST_F(AtlasSamplerCPU, IndicesClampToTheirMagnitude)
	{
		// Rectangle i of the 4 x 1 grid: (0.25, 1, 0.25 i, 0).
		auto	rect = [](u32 i) { return CFloat4(0.25f, 1.0f, 0.25f * float(i), 0.0f); };
		// The sign is dropped and the magnitude clamped to the last rectangle: -2 reads 2, and 7
		// reads 3. The lowest s32 has no positive counterpart, so its magnitude 2147483648 must be
		// taken as unsigned before it is clamped to 3.
		EXPECT_EQ(Flat(Sample({ 0, 3, 7, -2, -1, s32(0x80000000u) })), Flat({ rect(0), rect(3), rect(3), rect(2), rect(1), rect(3) }));
		// One index for every particle, from a stride-0 view.
		EXPECT_EQ(Flat(Sample({ 2, 0, 0 }, 0)), Flat({ rect(2), rect(2), rect(2) }));
		// A view of another stride holding several indices is refused: the whole texture.
		const CFloat4	whole(1.0f, 1.0f, 0.0f, 0.0f);
		EXPECT_EQ(Flat(Sample({ 2, 0, 0 }, 8)), Flat({ whole, whole, whole }));
		// Counts: stride 4 every element, stride 0 one element, other strides zeros.
		EXPECT_EQ(Count("samplerAtlas:atlasRectCount", 3, 4), (std::vector<s32>{ 4, 4, 4, -1, -1, -1 }));
		// Three results are asked for, but at stride 0 they share one place, so only the first int
		// is written.
		EXPECT_EQ(Count("samplerAtlas:atlasRectCount_pCtxI", 3, 0), (std::vector<s32>{ 4, -1, -1, -1, -1, -1 }));
		// The zeros land 8 bytes apart, at ints 0, 2 and 4, and the gaps keep their -1. An
		// unsupported stride is still followed when the zeros are written.
		EXPECT_EQ(Count("samplerAtlas:atlasRectCount", 3, 8), (std::vector<s32>{ 0, -1, 0, -1, 0, -1 }));
	}

	TEST_F(AtlasSamplerCPU, SubUVsMapIntoTheirRectangleUnclamped)
	{
		// The text gives two corners, (0.75, 0) and (1, 0.5). The list stores size, then offset:
		// (0.25, 0.5, 0.75, 0).
		const PRectangleList	one = Parse("0.75, 0, 1, 0.5\n");
		m_Sampler->m_SamplerDescriptor = DescOver(one.Get());
		ASSERT_EQ(Flat({ one->m_Rects[0] }), Flat({ CFloat4(0.25f, 0.5f, 0.75f, 0.0f) }));
		// A UV is multiplied by the size and moved by the offset: 0.5 * 0.25 + 0.75 = 0.875. The
		// UV (2, 2) leaves the rectangle, giving 2 * 0.25 + 0.75 = 1.25, and is not pulled back.
		// Index 5 is clamped to the only rectangle.
		EXPECT_EQ(Flat(SubUV({ 0, 5 }, { CFloat2(0.5f, 0.5f), CFloat2(2.0f, 2.0f) })), Flat({ CFloat2(0.875f, 0.25f), CFloat2(1.25f, 1.0f) }));

		// Past a chunk of clamped indices: 300 particles over the 4 x 1 grid.
		m_Sampler->m_SamplerDescriptor = DescOver(m_Quad.Get());
		std::vector<s32>		indices(300);
		std::vector<CFloat2>	uvs(300), expected(300);
		for (u32 i = 0; i < 300; ++i)
		{
			indices[i] = s32(i % 5) - 1;	// -1 .. 3
			uvs[i] = CFloat2(float(i) / 300.0f, 0.5f);
			const u32	r = indices[i] < 0 ? 1u : u32(indices[i]);
			// Particle 150 has index -1, so rectangle 1, and U is 0.5 * 0.25 + 0.25 = 0.375.
			// Multiplying by 0.25 is exact in floats and only the addition rounds, which is why an
			// exact comparison works.
			expected[i] = CFloat2(uvs[i].x() * 0.25f + 0.25f * float(r), 0.5f);
		}
		EXPECT_EQ(Flat(SubUV(indices, uvs)), Flat(expected));
		// A single index serves every UV.
		EXPECT_EQ(Flat(SubUV({ 3 }, { CFloat2(0.0f), CFloat2(1.0f) })), Flat({ CFloat2(0.75f, 0.0f), CFloat2(1.0f, 1.0f) }));
	}

	TEST_F(AtlasSamplerCPU, OutlinesAndTheUntrimmedQuad)
	{
		// Without trimming: no vertices counted, the quad's corners, index 5 the last.
		EXPECT_EQ(Count("samplerAtlas:trimmedVertexCount", 2, 4), (std::vector<s32>{ 0, 0, -1, -1 }));
		// The corners go around from (-1, -1). Index 5 is clamped to corner 3, and -1 reads corner
		// 1 by its magnitude, the same rule as for rectangles.
		EXPECT_EQ(Flat(Trim({ 0, 1, 2, 3, 5, -1 })),
				  Flat({ CFloat2(-1.0f, -1.0f), CFloat2(1.0f, -1.0f), CFloat2(1.0f, 1.0f), CFloat2(-1.0f, 1.0f), CFloat2(-1.0f, 1.0f), CFloat2(1.0f, -1.0f) }));
		// Three vertices per rectangle: entry r * 3 + k, clamped to the last vertex.
		const PRectangleList	trimmed = Parse("0,0,0.5,0.5 | 0.1,0.1, 0.4,0.1, 0.4,0.4\n0.5,0.5,1,1 | 0.6,0.6, 0.9,0.6, 0.9,0.9\n");
		m_Sampler->m_SamplerDescriptor = DescOver(trimmed.Get());
		// The count is the vertices of one rectangle, 3, and not the 6 of the whole atlas. Scripts
		// need it to work out r * 3 + k.
		EXPECT_EQ(Count("samplerAtlas:trimmedVertexCount_pCtxI", 1, 4), (std::vector<s32>{ 3, -1 }));
		// Index 4 is 1 * 3 + 1, the second vertex of rectangle 1: (0.9, 0.6). Index 99 is clamped
		// to 5, the last vertex of the atlas.
		EXPECT_EQ(Flat(Trim({ 4, 0, 99 })), Flat({ CFloat2(0.9f, 0.6f), CFloat2(0.1f, 0.1f), CFloat2(0.9f, 0.9f) }));
	}

	// Drawing must go on without an atlas. Rectangles become the whole texture, sub-UVs pass
	// through unchanged and counts are zero, so a script that loops over a count does nothing.
	TEST_F(AtlasSamplerCPU, FallbacksWithoutAnAtlas)
	{
		// An empty descriptor (an atlas that did not load) and no descriptor at all.
		const PParticleSamplerCPU_TextureAtlas	empty = Mem::New<CParticleSamplerCPU_TextureAtlas>(nullptr, nullptr, 0u, 0u);
		empty->m_SamplerDescriptor = Mem::New<CAtlasDesc>();
		const PParticleSamplerCPU_TextureAtlas	none = Mem::New<CParticleSamplerCPU_TextureAtlas>(nullptr, nullptr, 0u, 0u);
		const CFloat4	whole(1.0f, 1.0f, 0.0f, 0.0f);
		const std::vector<CFloat2>	uvs = { CFloat2(0.5f, 0.25f), CFloat2(3.0f, -1.0f) };
		for (CParticleSamplerCPU_TextureAtlas *s : { empty.Get(), none.Get() })
		{
			const bool	hasDesc = s == empty.Get();
			EXPECT_EQ(Count("samplerAtlas:atlasRectCount", 2, 4, s), (std::vector<s32>{ 0, 0, -1, -1 })) << hasDesc;
			EXPECT_EQ(Count("samplerAtlas:trimmedVertexCount_pCtxI", 2, 4, s), (std::vector<s32>{ 0, 0, -1, -1 })) << hasDesc;
			EXPECT_EQ(Flat(Sample({ 0, 3, 1 }, 4, false, s)), Flat({ whole, whole, whole })) << hasDesc;
			// The second UV lies outside 0 to 1 and must come back as it is: without a rectangle
			// there is no scaling and no clamping either.
			EXPECT_EQ(Flat(SubUV({ 0, 1 }, uvs, s)), Flat(uvs)) << hasDesc;
			// The outline: the untrimmed quad from an empty atlas, zeros without a descriptor.
			EXPECT_EQ(Flat(Trim({ 3 }, s)), Flat({ hasDesc ? CFloat2(-1.0f, 1.0f) : CFloat2(0.0f) })) << hasDesc;
		}
		// A stride-0 result gets one element.
		std::vector<CFloat4>	out(2, CFloat4(-9.0f));
		const s32	index = 0;
		// Called directly, not through a binding, to hand over a result buffer of two elements at
		// stride 0. The second element keeps its -9.
		none->SampleStatic_Entry(SParticleEvaluationBuffer(out.data(), 2, 0, BaseType_Float4), CIndex(&index, 2, 0));
		EXPECT_EQ(Flat(out), Flat({ whole, CFloat4(-9.0f) }));
	}

	// Particles are sampled in runs of the same instance, and each run looks up the atlas of its
	// instance. An override must reach its own run only and end with it.
	TEST_F(AtlasSamplerCPU, RunsFollowTheInstancesOverrides)
	{
		// Makes three runs: two particles of instance 0, two of instance 1, and one of instance 0
		// again. The last one shows that the sampler's own atlas comes back after an override.
		m_Ctx.SetParticles({ 0, 0, 1, 1, 0 });
		// One column and two rows: index 1 is the lower half, (1, 0.5, 0, 0.5). In the 4 x 1 grid
		// the same index is (0.25, 1, 0.25, 0), so the result tells which atlas was read.
		const PRectangleList	pair = CRectangleList::CreateFromSubdivisions(CUint2(1, 2));
		const CFloat4	own(0.25f, 1.0f, 0.25f, 0.0f);
		const CFloat4	other(1.0f, 0.5f, 0.0f, 0.5f);
		const CFloat4	whole(1.0f, 1.0f, 0.0f, 0.0f);
		// m_B is the rectangle expected for the particles of instance 1. Instance 0 has the same
		// answer in all cases.
		struct SCase { const char *m_Name; PParticleSamplerDescriptor m_Override; CFloat4 m_B; };
		const SCase	cases[] =
		{
			{ "no override", nullptr, own },
			{ "instance 1 reads its atlas", DescOver(pair.Get()), other },
			{ "an empty atlas falls back alone", Mem::New<CAtlasDesc>(), whole },
			{ "another kind is ignored", Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Grid)), own },
		};
		for (const SCase &k : cases)
		{
			// Each case replaces the override of the one before. The last one is a grid
			// descriptor, whose kind has to be checked before it is read as an atlas.
			ASSERT_TRUE(m_Ctx.Override(1, k.m_Override)) << k.m_Name;
			EXPECT_EQ(Flat(Sample(std::vector<s32>(5, 1), 4, true)), Flat({ own, own, k.m_B, k.m_B, own })) << k.m_Name;
			// The "Static" form reads the sampler's own atlas for everyone.
			EXPECT_EQ(Flat(Sample(std::vector<s32>(5, 1), 4, false)), Flat({ own, own, own, own, own })) << k.m_Name;
		}
	}

	// What scripts call is what the table binds: an attribute sampler's calls
	// carry the particle context.
	class AtlasSamplerKeys : public KindsTest {};

	TEST_F(AtlasSamplerKeys, ScriptCallsNameTheBoundFunctions)
	{
		CParticleSamplerCPU	*sampler = CParticleNodeSamplerData::DefaultSampler(Nodegraph::DataType_DataImageAtlas);
		ASSERT_NE(sampler, nullptr);
		const SEffectBuildOptions	options;
		// Declares the sampler under the name the scripts below use, as an attribute, which is
		// what selects the bound names ending in _pCtxI.
		CParticleNodeSamplerData_ImageAtlas::DeclareSamplerSymbol(m_S.m_DeclContext, options, m_S.m_Script.Get(), CStringId("attr"), true, sampler);
		const struct { const char *m_Script; const char *m_Key; }	cases[] =
		{
			{ "outI = attr.atlasRectCount();", "samplerAtlas:atlasRectCount_pCtxI" },
			{ "outI = attr.trimmedVertexCount();", "samplerAtlas:trimmedVertexCount_pCtxI" },
			{ "outF4 = attr.sample(inI);", "samplerAtlas:sample_int_pCtxI" },
			{ "outF2 = attr.sampleTrim(inI);", "samplerAtlas:sampleTrim_int_pCtxI" },
			{ "outF2 = attr.subUVToGlobalUV(inI, inF3.xy);", "samplerAtlas:subUVToGlobalUV_int_float2_pCtxI" },
		};
		for (const auto &c : cases)
		{
			const std::vector<std::string>	keys = KeysAfter(c.m_Script, kAllStagesAndSamplers);
			// Looks for the key anywhere in the list, since a script may call other functions as
			// well.
			EXPECT_NE(std::find(keys.begin(), keys.end(), std::string(c.m_Key)), keys.end()) << c.m_Script;
		}
	}

	//----------------------------------------------------------------------------
	// The inline sampler's list, through a resource manager.

	class AtlasSamplerLoading : public QwResourceTest::ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			QwResourceTest::ResourceDescTest::SetUp();
			// An assertion, because without the handler the samplers below would get no list and
			// the tests would say nothing about loading.
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CRectangleList>(&m_Handler));
			m_Handler.m_Files["atlas/fire.qwat"] = CRectangleList::CreateFromSubdivisions(CUint2(4, 1));
		}
		void	TearDown() override
		{
			// The handler is a member of this class and is destroyed before the base, so it has to
			// leave the mapper here. Its files are dropped last, when the mapper can no longer ask
			// for them.
			QwResourceTest::ResourceDescTest::TearDown();
			m_Manager.Mapper().UnregisterHandler<CRectangleList>(&m_Handler);
			m_Handler.Clear();
		}

		// Makes a sampler from a path, as an inline declaration does, with no resource descriptor
		// behind it. The returned reference is taken before the local one is let go, so the
		// sampler survives the return.
		PParticleSamplerCPU_TextureAtlas	Inline(const char *path, const void *manager)
		{
			PParticleSamplerCPU	sampler;
			const SParticleDeclaration::SSampler	entry(CString(path), SParticleDeclaration::SSampler::SamplerType_ImageAtlas);
			CParticleSamplerCPU_TextureAtlas::Create(sampler, nullptr, kInvalidIndex, entry, manager);
			return static_cast<CParticleSamplerCPU_TextureAtlas*>(sampler.Get());
		}
		// Gives the descriptor that belongs to the sampler itself. The cast relies on atlas
		// samplers holding no other kind, and a null stays null.
		static const CAtlasDesc	*Own(const CParticleSamplerCPU_TextureAtlas &s) { return static_cast<const CAtlasDesc*>(s.m_SamplerDescriptor.Get()); }

		QwResourceTest::TTestHandler<CRectangleList>	m_Handler;
	};

	TEST_F(AtlasSamplerLoading, InlineSamplersListenToTheirListUntilReleased)
	{
		// A plain pointer, so the test itself adds nothing to the counts it checks. The handler's
		// file table keeps the list alive.
		CRectangleList	*list = m_Handler.m_Files["atlas/fire.qwat"].Get();
		PParticleSamplerCPU_TextureAtlas	a = Inline("atlas/fire.qwat", &m_Manager);
		PParticleSamplerCPU_TextureAtlas	b = Inline("atlas/fire.qwat", &m_Manager);
		ASSERT_NE(a, nullptr);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(a->m_Resource.Get(), list);
		EXPECT_EQ(a->RectangleList(), list);
		EXPECT_FALSE(a->HasNoRectangleList());
		EXPECT_STREQ(a->m_AtlasPath.Data(), "atlas/fire.qwat");
		EXPECT_EQ(a->ResourceDescriptor(), nullptr);
		EXPECT_EQ(Own(*a)->m_RectCount, 4u);
		// Both samplers share one list, but each listens for itself and holds its own load, so
		// both counts are 2.
		EXPECT_EQ(list->m_OnReloaded.Count(), 2u);
		EXPECT_EQ(m_Handler.Held(), 2);

		// The file changes: the handler swaps the contents in place and tells the listeners.
		const PRectangleList	fresh = CRectangleList::CreateFromSubdivisions(CUint2(1, 2));
		// The list object stays and only its contents change, so the samplers' references remain
		// good. The rectangles now live in other memory, so each descriptor must be bound again
		// when the broadcast comes, or it would go on pointing at the old ones.
		list->SwapContents(*fresh);
		list->m_OnReloaded.Broadcast(list);
		EXPECT_EQ(Own(*a)->m_RectCount, 2u);
		EXPECT_EQ(Own(*a)->m_Rects, list->m_Rects.Data());
		EXPECT_EQ(Own(*b)->m_RectCount, 2u);

		// A call about another list reports and binds the sampler's own again.
		{
			CAssertCatcher	catcher;
			const PRectangleList	stranger = CRectangleList::CreateFromSubdivisions(CUint2(3, 3));
			// The stranger has 9 rectangles. The count staying at 2 shows that the sampler binds
			// m_Resource and not the list it was called with.
			a->_OnResourceReloaded(stranger.Get());
			EXPECT_EQ(catcher.Caught(), std::vector<std::string>{ "m_Resource == resource" });
			EXPECT_EQ(Own(*a)->m_RectCount, 2u);
		}

		// Released samplers leave the listeners and hand the list back.
		const TRefPtr<CAtlasDesc>	kept = const_cast<CAtlasDesc*>(Own(*a));
		a = nullptr;
		EXPECT_EQ(list->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(kept->m_RectCount, 0u) << "a descriptor outliving its sampler no longer points into the list";
		b = nullptr;
		// Releasing one sampler removed only its own listener. The second brings both counts to
		// zero, so no callback can reach a destroyed sampler.
		EXPECT_EQ(list->m_OnReloaded.Count(), 0u);
		EXPECT_EQ(m_Handler.Held(), 0);
	}

	// A sampler is made in each case, with a descriptor of zero rectangles. Sampling then takes
	// the fallbacks for an empty atlas and needs no null check.
	TEST_F(AtlasSamplerLoading, UnloadableAtlasesGiveAnEmptyDescriptor)
	{
		// m_Held tells whether the sampler is expected to keep a list. Only the missing file gives
		// one: the load was asked for, so there is a list to listen to.
		struct SCase { const char *m_Name; const char *m_Path; bool m_Manager; bool m_Held; };
		const SCase	cases[] =
		{
			{ "missing file: an empty list kept for a later reload", "atlas/missing.qwat", true, true },
			{ "no path", "", true, false },
			{ "no manager", "atlas/fire.qwat", false, false },
		};
		for (const SCase &k : cases)
		{
			PParticleSamplerCPU_TextureAtlas	s = Inline(k.m_Path, k.m_Manager ? &m_Manager : nullptr);
			ASSERT_NE(s, nullptr) << k.m_Name;
			EXPECT_EQ(s->m_Resource.Get() != nullptr, k.m_Held) << k.m_Name;
			ASSERT_NE(Own(*s), nullptr) << k.m_Name;
			EXPECT_EQ(Own(*s)->m_RectCount, 0u) << k.m_Name;
			EXPECT_EQ(Own(*s)->m_Rects, nullptr) << k.m_Name;
			s = nullptr;
			// The empty list of the missing file must be handed back like a loaded one.
			EXPECT_EQ(m_Handler.Held(), 0) << k.m_Name;
		}
		// A manager that never had a rectangle-list handler loads nothing.
		CResourceManager	bare(&m_Fs);
		// The temporary sampler lives until the end of this expression, long enough for its
		// m_Resource to be read.
		EXPECT_EQ(Inline("atlas/fire.qwat", &bare)->m_Resource.Get(), nullptr);
	}

	// A sampler made from a resource descriptor loads nothing itself: its own descriptor and
	// m_Resource stay null, and it reads those of the resource.
	TEST_F(AtlasSamplerLoading, ResourceSamplersReadTheirDescriptor)
	{
		const PResourceDescriptor_ImageAtlas	desc = New<CResourceDescriptor_ImageAtlas>();
		ASSERT_NE(desc, nullptr);
		// Two columns by three rows, so the count read further down is 6.
		Set(desc.Get(), "AtlasSubdiv", CInt2(2, 3));
		const PParticleSamplerCPU_TextureAtlas	s = CParticleSamplerCPU_TextureAtlas::CreateFromResource(nullptr, desc.Get(), 0u, 1u);
		ASSERT_NE(s, nullptr);
		EXPECT_EQ(s->m_SamplerDescriptor, nullptr);
		EXPECT_EQ(s->SamplerDescriptor(), desc->SamplerDescriptor());
		EXPECT_EQ(s->RectangleList(), desc->Atlas());
		EXPECT_EQ(s->m_Resource.Get(), nullptr);
		EXPECT_TRUE(s->NotifyResourceUsage());
		std::vector<s32>	count(1, -1);
		s->GetterAtlasRectCountStatic_Entry(SParticleEvaluationBuffer(count.data(), 1, 4, BaseType_Int));
		EXPECT_EQ(count[0], 6);
		// A declaration of an atlas definition makes the same kind of sampler.
		PParticleSamplerCPU	declared;
		// The entry carries a descriptor and no path, which makes Create build on that resource
		// and not load a list through the manager.
		const SParticleDeclaration::SSampler	entry(CStringId("A"), desc.Get());
		CParticleSamplerCPU_TextureAtlas::Create(declared, nullptr, 0u, entry, &m_Manager);
		ASSERT_NE(declared, nullptr);
		EXPECT_EQ(declared->ResourceDescriptor(), desc.Get());
		// Without a list of either kind.
		EXPECT_TRUE(Inline("", nullptr)->HasNoRectangleList());
	}
}
