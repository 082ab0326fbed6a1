// The CPU updater's set-up: attribute-sampler names, runtime samplers,
// spatial-layer bindings, edits of the effect and the descriptor; and the
// seeding of the particles' random contexts.
#include "updaters_recording.h"
#include "../effect/instance_test_world.h"
#include "qw_test_env.h"

#include "ps_descriptor_spatial.h"
#include "ps_mediums_spatial.h"
#include "ps_samplers_curve.h"
#include "eu_particle_random.h"

#include <cstring>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	class CPUUpdaterSetup : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Libraries.m_Ok); }

		// The medium of `layer` in the world's collection (its updater made).
		CParticleMedium	*Medium(CWorld &w, const TRefPtr<CParticleDescriptor> &layer)
		{
			w.m_Descriptors.push_back(layer);
			CParticleMedium	*medium = w.m_Collection->FindOrCreateCompatibleMedium(layer.Get());
			w.m_Mediums.push_back(medium);
			return medium;
		}

		// A medium of its own bound to `layer`, which keeps the messages of a
		// failed set-up.
		PParticleMedium	LooseMedium(CWorld &w, const TRefPtr<CParticleDescriptor> &layer)
		{
			PParticleMedium	medium = Mem::New<CParticleMedium>(w.m_Collection.Get());
			medium->SetDescriptor(layer.Get());
			return medium;
		}

		static std::string	FirstMessage(const CParticleMedium *medium)
		{
			return medium->Messages() != nullptr && medium->Messages()->Count() != 0 ? std::string((*medium->Messages())[0].m_Text.Data()) : std::string();
		}

		CUpdaterLibraries	m_Libraries;
	};

	TEST_F(CPUUpdaterSetup, AnEmptyLayerSetsUpWithNothing)
	{
		CWorld	w;
		CParticleMedium	*medium = Medium(w, PlainLayer());
		ASSERT_NE(medium, nullptr);
		const CParticleUpdater_CPU	*updater = w.Updater(0);
		ASSERT_NE(updater, nullptr);
		EXPECT_EQ(updater->EvolveKernel(), nullptr);
		EXPECT_TRUE(updater->SpawnEvaluators().Empty());
		EXPECT_TRUE(updater->Evaluators().Empty());
		EXPECT_TRUE(updater->RuntimeSamplers().Empty());
		EXPECT_TRUE(updater->SpatialLayers().Empty());
		EXPECT_EQ(updater->UpdaterClass(), CStringId("CPU"));
	}

	// Declared names compare without their four-character prefix; a plain
	// sampler is never overridden.
	TEST_F(CPUUpdaterSetup, AttributeSamplerNames)
	{
		QwParticlesTest::CInstanceWorld	effectWorld;
		PParticleAttributeSamplerDeclaration	empty = effectWorld.Sampler("", nullptr);
		PParticleAttributeSamplerDeclaration	curve = effectWorld.Sampler("Curve", nullptr);
		effectWorld.SetAttributes({ curve.Get(), empty.Get() });
		const CParticleEffect	*effect = effectWorld.m_Effect.Get();
		const struct { const char *m_Name; u32 m_Flags; u32 m_Index; } cases[] =
		{
			{ "__a_Curve", 0, 0 },
			{ "abcd", 0, 1 },					// four characters: the empty name
			{ "ab", 0, 1 },
			{ "__a_Curv", 0, kInvalidIndex },	// same length only
			{ "__a_Curve", SParticleDeclaration::SSampler::kFlag_Plain, kInvalidIndex },
		};
		SParticleDeclaration	declaration;
		for (const auto &c : cases)
		{
			SParticleDeclaration::SSampler	sampler(CStringId(c.m_Name), nullptr);
			sampler.m_Flags = c.m_Flags;
			EXPECT_EQ(CParticleUpdater_CPU::_FindAttribSamplerIndex(effect, sampler), c.m_Index) << c.m_Name << " " << c.m_Flags;
			const u32	i = declaration.AddSampler(CStringId(c.m_Name), nullptr);
			declaration.m_Samplers[i].m_Flags = c.m_Flags;
		}
		TArray<u32>	remap;
		ASSERT_TRUE(CParticleUpdater_CPU::_BuildAttribSamplerRemap(remap, effect, declaration));
		ASSERT_EQ(remap.Count(), 5u);
		for (u32 i = 0; i < 5; ++i)
			EXPECT_EQ(remap[i], cases[i].m_Index) << i;
		ASSERT_TRUE(CParticleUpdater_CPU::_BuildAttribSamplerRemap(remap, nullptr, declaration));
		EXPECT_EQ(remap[0], kInvalidIndex);
	}

	// A declared sampler without resource gets its kind's default; one with a
	// resource goes through the manager's remapper. An effect edit builds
	// them again, unless the descriptor was edited first; a rebuild that
	// fails keeps the running ones.
	TEST_F(CPUUpdaterSetup, RuntimeSamplersAndEdits)
	{
		CWorld	w;
		TRefPtr<CParticleDescriptor>	layer = PlainLayer();
		QwParticlesTest::CScratchFile	file("tests/qw_samplers.qwfx");
		TRefPtr<CResourceDescriptor_Curve>	resource = file.New<CResourceDescriptor_Curve>();
		SParticleDeclaration	&d = layer->m_Declaration;
		d.m_Samplers[d.AddSampler(CStringId("__a_inline"), nullptr)].m_Type = SParticleDeclaration::SSampler::SamplerType_Curve;
		d.m_Samplers[d.AddSampler(CStringId("__a_resource"), resource.Get())].m_Type = SParticleDeclaration::SSampler::SamplerType_Curve;
		ASSERT_NE(Medium(w, layer), nullptr);
		CParticleUpdater_CPU	*updater = w.Updater(0);
		ASSERT_NE(updater, nullptr);
		ASSERT_EQ(updater->RuntimeSamplers().Count(), 2u);
		EXPECT_STREQ(updater->RuntimeSamplers()[0]->KindName(), "Curve");
		EXPECT_EQ(updater->RuntimeSamplers()[0]->ResourceDescriptor(), nullptr);
		EXPECT_EQ(updater->RuntimeSamplers()[1]->ResourceDescriptor(), resource.Get());
		EXPECT_EQ(updater->RuntimeSamplers()[0]->Updater(), updater);

		const CParticleSamplerCPU	*before = updater->RuntimeSamplers()[0].Get();
		updater->_OnEffectModified(nullptr);
		ASSERT_EQ(updater->RuntimeSamplers().Count(), 2u);
		EXPECT_NE(updater->RuntimeSamplers()[0].Get(), before);

		// A rebuild that cannot make every sampler keeps the running set.
		before = updater->RuntimeSamplers()[0].Get();
		d.m_Samplers[0].m_Type = SParticleDeclaration::SSampler::SamplerType_None;
		{
			QwTest::CScopedCapture	capture;
			updater->_OnEffectModified(nullptr);
			u32	failures = 0;
			for (const std::string &t : capture->Texts())
				failures += t.find("CPU updater: couldn't re-create sampler bindings after effect was modified") != std::string::npos ? 1 : 0;
			EXPECT_EQ(failures, 1u);
		}
		EXPECT_EQ(updater->RuntimeSamplers()[0].Get(), before);
		d.m_Samplers[0].m_Type = SParticleDeclaration::SSampler::SamplerType_Curve;

		// After a descriptor edit the updater awaits its replacement.
		updater->_OnDescriptorModified(layer.Get());
		EXPECT_TRUE(updater->NeedsRebuild());
		updater->_OnEffectModified(nullptr);
		EXPECT_EQ(updater->RuntimeSamplers()[0].Get(), before);

		// A sampler that cannot be made fails the set-up.
		TRefPtr<CParticleDescriptor>	broken = PlainLayer();
		broken->m_Declaration.AddSampler(CStringId("__a_none"), nullptr);
		const PParticleMedium	loose = LooseMedium(w, broken);
		EXPECT_EQ(loose->Updater(), nullptr);
		EXPECT_EQ(FirstMessage(loose.Get()), "CPU updater: failed creating runtime CPU sampler \"<inline>\"");
		w.m_Descriptors.push_back(broken);
	}

	// The effect's attribute sampler takes the place of the layer's: its
	// default resource, or none (an inline sampler the instances feed), stands
	// for the layer's own; a plain sampler keeps its own.
	TEST_F(CPUUpdaterSetup, AttributeSamplerDefaultsReplaceTheLayers)
	{
		QwParticlesTest::CScratchFile	file("tests/qw_attribute_defaults.qwfx");
		TRefPtr<CResourceDescriptor_Curve>	own = file.New<CResourceDescriptor_Curve>();
		TRefPtr<CResourceDescriptor_Curve>	given = file.New<CResourceDescriptor_Curve>();
		QwParticlesTest::CInstanceWorld	effectWorld;
		PParticleAttributeSamplerDeclaration	none = effectWorld.Sampler("None", nullptr);
		PParticleAttributeSamplerDeclaration	some = effectWorld.Sampler("Some", given.Get());
		effectWorld.SetAttributes({ none.Get(), some.Get() });
		CWorld	w;
		TRefPtr<CParticleDescriptor>	layer = PlainLayer();
		layer->m_Effect = effectWorld.m_Effect.Get();
		SParticleDeclaration	&d = layer->m_Declaration;
		const struct { const char *m_Name; u32 m_Flags; const CResourceDescriptor *m_Resource; u32 m_Index; } cases[] =
		{
			{ "__a_None", 0, nullptr, 0 },
			{ "__a_Some", 0, given.Get(), 1 },
			{ "__a_None", SParticleDeclaration::SSampler::kFlag_Plain, own.Get(), kInvalidIndex },
			{ "__a_Else", 0, own.Get(), kInvalidIndex },
		};
		for (const auto &c : cases)
		{
			SParticleDeclaration::SSampler	&sampler = d.m_Samplers[d.AddSampler(CStringId(c.m_Name), own.Get())];
			sampler.m_Type = SParticleDeclaration::SSampler::SamplerType_Curve;
			sampler.m_Flags = c.m_Flags;
		}
		ASSERT_NE(Medium(w, layer), nullptr);
		const CParticleUpdater_CPU	*updater = w.Updater(0);
		ASSERT_NE(updater, nullptr);
		ASSERT_EQ(updater->RuntimeSamplers().Count(), QW_ARRAY_COUNT(cases));
		for (u32 i = 0; i < QW_ARRAY_COUNT(cases); ++i)
		{
			const CParticleSamplerCPU	&runtime = *updater->RuntimeSamplers()[i];
			EXPECT_STREQ(runtime.KindName(), "Curve") << i;
			EXPECT_EQ(runtime.ResourceDescriptor(), cases[i].m_Resource) << i;
			EXPECT_EQ(runtime.SamplerIndex(), cases[i].m_Index) << i;
		}
		// The inline one samples zeros until an instance feeds it.
		float	out = -1.0f;
		const float	cursor = 0.5f;
		static_cast<const CParticleSamplerCPU_Curve&>(*updater->RuntimeSamplers()[0]).Sample(w.m_Collection.Get(), -1, SParticleEvaluationBuffer(&out, 1, 4, BaseType_Float),
																							  TStridedMemoryView<const float>(&cursor, 1));
		EXPECT_EQ(out, 0.0f);
	}

	// Only the last spatial layer decides: a missing first medium leaves its
	// binding empty, a missing last one fails the set-up. A payload of name 0
	// maps to nothing.
	TEST_F(CPUUpdaterSetup, SpatialLayerBindings)
	{
		QwParticlesTest::CScratchFile	file("tests/qw_spatial.qwfx");
		TRefPtr<CParticleEffect>		effect = file.New<CParticleEffect>();
		for (u32 missing = 0; missing < 2; ++missing)
		{
			CWorld	w;
			TRefPtr<CParticleDescriptor>	layer = PlainLayer();
			layer->m_Effect = effect.Get();
			SParticleDeclaration	&d = layer->m_Declaration;
			for (const char *name : { "qw_near", "qw_far" })
			{
				SParticleDeclaration::SSpatialLayer	&spatial = d.m_SpatialLayers[d.AddSpatialLayer(CStringId(name))];
				spatial.m_Name = CString(name);
				spatial.m_CellSize = 1.0f;
				spatial.m_Payloads.PushBack(SParticleDeclaration::SSpatialLayer::SPayload{ CStringId("qw_heat"), BaseType_Float });
				spatial.m_Payloads.PushBack(SParticleDeclaration::SSpatialLayer::SPayload{ CStringId(), BaseType_Float });
			}
			ASSERT_TRUE(layer->CreateSpatialDescriptors());
			layer->m_SpatialDescriptors[missing] = nullptr;
			const PParticleMedium	medium = LooseMedium(w, layer);
			w.m_Descriptors.push_back(layer);
			if (missing == 1)
			{
				EXPECT_EQ(medium->Updater(), nullptr);
				continue;
			}
			ASSERT_NE(medium->Updater(), nullptr) << FirstMessage(medium.Get());
			const TMemoryView<SParticleImplementationSpatial * const>	bindings = static_cast<CParticleUpdater_CPU*>(medium->Updater())->SpatialLayers();
			ASSERT_EQ(bindings.Count(), 2u);
			EXPECT_EQ(bindings[0]->m_Layer, nullptr);
			ASSERT_NE(bindings[1]->m_Layer, nullptr);
			EXPECT_EQ(bindings[1]->m_LayerIndex, 1u);
			EXPECT_EQ(bindings[1]->m_Self, bindings[1]);
			ASSERT_EQ(bindings[1]->m_PayloadStreamIds.Count(), 2u);
			EXPECT_GE(bindings[1]->m_PayloadStreamIds[0], 1);		// after "SpatialKey"
			EXPECT_EQ(bindings[1]->m_PayloadStreamIds[1], -1);
		}
	}

	//----------------------------------------------------------------------------
	// Seeding

	// Lanes seeded in sequence, and with the successive states of one kick
	// chain, draw independently once their seeds are mixed; the plain sum of
	// seed and modifier leaves them in lockstep.
	TEST_F(CPUUpdaterSetup, SeededLanesDrawIndependently)
	{
		constexpr double	kBound = kPairChiSquareBound;
		constexpr u32		kLanes = 4096;
		std::vector<u32>	linear(kLanes), chain(kLanes);
		u32	state = 12345u;
		for (u32 i = 0; i < kLanes; ++i)
		{
			linear[i] = i;
			chain[i] = state;
			state = state * 855957u + 13737667u;
		}
		CWorld	w;
		TRefPtr<CParticleDescriptor>	layer = PlainLayer();
		layer->SetSimulationPreferences(CParticleDescriptor::SimLocation_CPU, CParticleStorage_MainMemory::SizeHint_Large, 0);
		ASSERT_NE(Medium(w, layer), nullptr);
		const CEffectID	id = w.Register();
		const u32	s = layer->m_Declaration.m_RandomSeedModifier + 111u;
		for (const std::vector<u32> *seeds : { &linear, &chain })
		{
			std::vector<float>	times(kLanes, 0.001f);
			std::vector<u32>	ids(kLanes, id);
			w.m_Collection->IncrementEffectIDRefs(id, kLanes, true);
			w.Updater(0)->SpawnStream(TStridedMemoryView<const float>(times.data(), kLanes), TStridedMemoryView<const u32>(ids.data(), kLanes),
									   TStridedMemoryView<const u32>(seeds->data(), kLanes));
			w.Frame(0.0f);
			// The lanes of the newborns, in spawn order.
			std::vector<u32>	states;
			CParticleStream_MainMemory	&main = *w.Storage(0)->MainStream();
			main.LockPages();
			for (u32 p = 0; p < main.PageCount(); ++p)
			{
				const CParticlePage	&page = *main.Pages()[p];
				const u32	*ctx = reinterpret_cast<const u32*>(page.StreamData(page.StreamId(CStringId("_DRandCtx"))));
				states.insert(states.end(), ctx, ctx + page.Count());
			}
			main.UnlockPages();
			ASSERT_EQ(states.size(), kLanes);
			for (u32 i = 0; i < kLanes; ++i)
				ASSERT_EQ(states[i], Mix32((*seeds)[i] + s)) << i;
			std::vector<u32>	first, second;
			Draws(states, first, second);
			EXPECT_LT(PairChiSquare(first, first), kBound);
			EXPECT_LT(PairChiSquare(second, first), kBound);
			// The plain form fails.
			std::vector<u32>	plain(kLanes);
			for (u32 i = 0; i < kLanes; ++i)
				plain[i] = (*seeds)[i] + s;
			Draws(plain, first, second);
			const double	a = PairChiSquare(first, first), b = PairChiSquare(second, first);
			EXPECT_GT(a > b ? a : b, kBound);
			w.m_Collection->Clear();
		}
	}
}
