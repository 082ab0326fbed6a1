// A layer's sampler through the updater's bindings: the compiled call of an
// effect attribute sampler stays a call (what it samples is not fixed when
// the layer compiles), and on the VM it gives what the runtime sampler's
// entry gives, an instance's override included.
#include "updaters_recording.h"
#include "../samplers/ps_sampler_test_context.h"
#include "ps_script_compile.h"
#include "scripts_groups_fixture.h"

#include "ps_samplers.h"
#include "ps_samplers_curve.h"

#include <map>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	TEST(UpdaterSamplers, AttributeSamplerCallsFollowTheInstanceOverride)
	{
		CUpdaterLibraries	libraries;
		ASSERT_TRUE(libraries.m_Ok);
		QwScriptsTest::CScriptHarness	harness;
		ASSERT_TRUE(harness.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } }));
		CCompilerASTContext	declarations;
		declarations.SetTypeLibrary(harness.m_Env.m_TypeLibrary);
		// Makes the name __a_S known to the script as a curve sampler, so that the sample call in
		// the script below can be compiled.
		CParticleNodeSamplerData::_AddSamplerSymbol(declarations, true, harness.m_Script.Get(), CStringId("__a_S"), true, CStringView("samplerCurve1"), nullptr);
		const char	kScript[] = "self.invLife = 1.0; Position = float3(__a_S.sample(0.5), 0.0, 0.0);";
		ASSERT_TRUE(harness.Lower(kScript)) << harness.MessageText();
		// The argument 0.5 is constant, so a sampler with known content could have been folded
		// away. Exactly one call must be left after optimization.
		const std::vector<std::string>	keys = QwScriptCompile::CallKeys(*harness.Optimized(QwScriptsTest::kAllStages));
		ASSERT_EQ(keys.size(), 1u);
		EXPECT_EQ(keys[0].rfind("samplerCurve1:sample", 0), 0u) << keys[0];

		// The effect's attribute sampler "S" overrides the layer's "__a_S".
		QwParticlesTest::CInstanceWorld	effectWorld;
		const PParticleAttributeSamplerDeclaration	attribute = effectWorld.Sampler("S", nullptr);
		effectWorld.SetAttributes({ attribute.Get() });
		TRefPtr<CParticleDescriptor>	layer = PlainLayer();
		layer->m_Effect = effectWorld.m_Effect.Get();
		// AddSampler returns the index of the new entry, which is used at once to fill in its type
		// and usage. This has to be done before the medium is created from the layer.
		SParticleDeclaration::SSampler	&sampler = layer->m_Declaration.m_Samplers[layer->m_Declaration.AddSampler(CStringId("__a_S"), nullptr)];
		sampler.m_Type = SParticleDeclaration::SSampler::SamplerType_Curve;
		sampler.m_UsageFlags = SParticleDeclaration::SSampler::Usage_CurveSample;
		std::string	failure;
		ASSERT_TRUE(AddLayerProgram(harness, *layer, kScript, 0, 0, failure)) << failure;
		{
			// The world lives in an inner scope so that its mediums and updaters are gone before
			// the script is released at the end.
			CWorld	w;
			w.m_Descriptors.push_back(layer);
			w.m_Mediums.push_back(w.m_Collection->FindOrCreateCompatibleMedium(layer.Get()));
			ASSERT_NE(w.Medium(0), nullptr);
			ASSERT_NE(w.Updater(0), nullptr);
			ASSERT_EQ(w.Updater(0)->RuntimeSamplers().Count(), 1u);
			CParticleSamplerCPU_Curve	*runtime = static_cast<CParticleSamplerCPU_Curve*>(w.Updater(0)->RuntimeSamplers()[0].Get());
			EXPECT_EQ(runtime->SamplerIndex(), 0u);

			// Instance B samples a curve of its own: 5 everywhere.
			CCurveDescriptor	curve;
			// Both keys hold 5, so the curve gives 5 at any cursor between them and the check does
			// not depend on interpolation.
			QwSamplersTest::FillCurve(curve, 1, { { 0.0f, 5.0f }, { 1.0f, 5.0f } });
			PParticleSamplerDescriptor_Curve_Default	five = Mem::New<CParticleSamplerDescriptor_Curve_Default>(&curve, nullptr);
			five->Rebuild();
			std::vector<PParticleEffectInstance>	instances;
			CEffectID	ids[2];
			for (u32 i = 0; i < 2; ++i)
			{
				instances.push_back(CParticleEffectInstance::Create(effectWorld.m_Effect.Get(), w.m_Collection.Get()));
				ids[i] = w.m_Collection->RegisterEffectInstance(instances.back().Get(), false, 0.0f, 0.0f);
			}
			// Only the second instance gets the override, in slot 0, the effect's single attribute
			// sampler. The first keeps the default.
			ASSERT_TRUE(instances[1]->SetAttributeSampler(0, five));
			w.Spawn(0, ids[0], 3, 0.001f, 1);
			w.Spawn(0, ids[1], 3, 0.001f, 9);
			w.Frame(0.01f);

			// What the runtime sampler's entry gives each instance directly.
			std::map<CEffectID, float>	expected;
			const float	cursor = 0.5f;
			for (CEffectID id : ids)
			{
				// Starts at -1 so that a call that writes nothing is not mistaken for a sampled 5.
				float	out = -1.0f;
				runtime->Sample(w.m_Collection.Get(), id, SParticleEvaluationBuffer(&out, 1, 4, BaseType_Float), TStridedMemoryView<const float>(&cursor, 1));
				expected[id] = out;
			}
			EXPECT_EQ(expected[ids[1]], 5.0f);
			// The two instances must differ, or the particle check below would also pass if the
			// override were ignored.
			EXPECT_NE(expected[ids[0]], 5.0f);
			CParticleStream_MainMemory	&main = *w.Storage(0)->MainStream();
			// The pages stay locked while raw stream pointers into them are in use.
			main.LockPages();
			u32	checked = 0;
			for (u32 p = 0; p < main.PageCount(); ++p)
			{
				const CParticlePage	&page = *main.Pages()[p];
				const CEffectID	*pid = reinterpret_cast<const CEffectID*>(page.StreamData(page.StreamId(CStringId("EffectID"))));
				const CFloat3	*pos = reinterpret_cast<const CFloat3*>(page.StreamData(page.StreamId(CStringId("Position"))));
				for (u32 i = 0; i < page.Count(); ++i, ++checked)
					EXPECT_EQ(pos[i].x(), expected[pid[i]]) << pid[i];
			}
			main.UnlockPages();
			// Three particles for each of two instances. Without this count, empty pages would let
			// the loop pass with nothing compared.
			EXPECT_EQ(checked, 6u);
			w.m_Collection->Clear();
		}
		// The compiler context was declared after the harness and is destroyed before it, so the
		// harness drops its script here, while that context still exists.
		harness.m_Script = nullptr;
	}
}
