// The runtime sampler base: which descriptor an instance substitutes for an
// attribute sampler (its own block, else its effect's defaults) and the
// effect-ID view of a particle range.
#include "ps_sampler_test_context.h"

#include "ps_attribute_list.h"
#include "ps_effect.h"

#include <gtest/gtest.h>

namespace
{
	using namespace Flarewisp;
	using namespace QwSamplersTest;

	TEST(SamplerCPUBase, EffectSamplerOverride)
	{
		CSamplerTestContext	t;
		ASSERT_TRUE(t.Setup(2));
		const PParticleSamplerDescriptor	own = Mem::New<CParticleSamplerDescriptor>(5u);
		const PParticleSamplerDescriptor	effectDefault = Mem::New<CParticleSamplerDescriptor>(5u);
		ASSERT_TRUE(t.Override(0, own));
		// Instance 1 keeps no block of its own: its effect's default block answers.
		ASSERT_EQ(t.m_Instances[1]->AttributeOverrides(), nullptr);
		CParticleAttributeList	*list = t.m_World.m_Effect->AttributeFlatList.Get();
		ASSERT_NE(list, nullptr);
		ASSERT_NE(list->m_DefaultAttributes, nullptr);
		TMemoryView<PParticleSamplerDescriptor>	defaults = SAttributesContainer::AttributeSamplers(list->m_DefaultAttributes);
		ASSERT_EQ(defaults.Count(), 1u);
		defaults[0] = effectDefault;

		struct SCase { CEffectID m_ID; u32 m_Index; const CParticleSamplerDescriptor *m_Expected; };
		const SCase	cases[] =
		{
			{ t.ID(0), 0, own.Get() },				// count - 1: the last entry
			{ t.ID(0), 1, nullptr },				// index = count
			{ t.ID(0), kInvalidIndex, nullptr },
			{ t.ID(1), 0, effectDefault.Get() },
			{ t.ID(1), 1, nullptr },
			{ CEffectID(-1), 0, nullptr },
			{ CEffectID(t.ID(1) + 7), 0, nullptr },	// no such instance
		};
		for (const SCase &c : cases)
			EXPECT_EQ(CParticleSamplerCPU::EffectSamplerOverride(t.Collection(), c.m_ID, c.m_Index), c.m_Expected) << c.m_ID << " " << c.m_Index;
		EXPECT_EQ(CParticleSamplerCPU::EffectSamplerOverride(nullptr, t.ID(0), 0), nullptr);
		defaults[0] = nullptr;
	}

	TEST(SamplerCPUBase, EffectIDsView)
	{
		CSamplerTestContext	t;
		ASSERT_TRUE(t.Setup(2));
		t.SetParticles({ 0, 0, 1, 1, 0 });
		const TStridedMemoryView<const u32>	all = CParticleSamplerCPU::EffectIDsView(t.m_Scene, 0, 5);
		ASSERT_EQ(all.Count(), 5u);
		EXPECT_EQ(all[2], u32(t.ID(1)));
		const TStridedMemoryView<const u32>	tail = CParticleSamplerCPU::EffectIDsView(t.m_Scene, 3, 5);
		ASSERT_EQ(tail.Count(), 2u);
		EXPECT_EQ(tail.Data(), &t.m_EffectIDs[3]);
		EXPECT_EQ(tail[1], u32(t.ID(0)));
		// first == last: empty, at particle first.
		const TStridedMemoryView<const u32>	none = CParticleSamplerCPU::EffectIDsView(t.m_Scene, 2, 2);
		EXPECT_EQ(none.Count(), 0u);
		EXPECT_EQ(none.Data(), &t.m_EffectIDs[2]);
	}
}
