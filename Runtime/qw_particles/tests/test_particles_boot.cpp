// The particles library's start-up: its log class and classes, started once,
// withdrawn at shutdown with every object gone.
#include "ps_test_scope.h"
#include "ps_particles.h"

#include "hbo_internals.h"
#include "hbo_module.h"
#include "kr_log.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

// Takes the particle library through one full life inside the object model: start, a repeated
// start, a look at the registered classes, some objects made and dropped, then shutdown. Handler
// and live-object counts taken before the start are the yardstick, and both must be back at their
// old values at the end. The object model has to be up first and go down last; the closing part
// starts the library again without it and expects a refusal.
TEST(ParticlesBoot, RegistersItsLogClassAndClassesInOrder)
{
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	// Both counts are read after the object model has started, so its own classes are in the
	// baseline and the later differences belong to the particle library alone.
	const u32	handlersBefore = HBO::CInternals::HandlerCount();
	const u32	objectsBefore = HBO::CInternals::LiveObjectCount();
	ASSERT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config()));
	EXPECT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config()));		// already started
	EXPECT_TRUE(CQWParticles::IsStarted());
	EXPECT_STREQ(CLog::LogClassName(Particles::LogClass()), "Particles");
	EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore + Particles::ClassTable().Count());
	for (const HBO::CHandler *core : { CParticleNodePassThrough::m_Handler, CParticleNodeStaticTypeIf::m_Handler, CParticleNodeStaticBuildTagIf::m_Handler,
									   CParticleNodeStaticTest::m_Handler, CParticleNodeSetLife::m_Handler, CParticleNodeScript::m_Handler,
									   CParticleNodeAnnotation::m_Handler, CParticleNodeDebugCheck::m_Handler, CParticleNodeTemplate::m_Handler,
									   CParticleNodeLayer::m_Handler, CParticleNodeEventGraphPortal::m_Handler })
		EXPECT_TRUE(core != nullptr && HBO::IsKindOf(CParticleNode::m_Handler, core));
	EXPECT_TRUE(HBO::IsKindOf(CParticleNode::m_Handler, CParticleNodeTemplateExport::m_Handler));
	EXPECT_TRUE(HBO::IsKindOf(CParticleNodePinAbstract::m_Handler, CParticleNodePinIn::m_Handler));
	EXPECT_TRUE(HBO::IsKindOf(CParticleNodePinAbstract::m_Handler, CParticleNodePinOut::m_Handler));
	EXPECT_NE(CParticleNodeGraph::m_Handler, nullptr);
	EXPECT_NE(CParticleEffect::m_Handler, nullptr);
	EXPECT_NE(CParticleTimeline::m_Handler, nullptr);
	{
		// The block ends the life of the file, the graph, the effect and the template links before
		// the shutdown below. Held any longer, they would still count as live objects when the
		// total is compared with the baseline.
		CScratchFile	file;
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		file.NewNode(graph.Get(), { { "a", Nodegraph::DataType_Float } }, { { "b", Nodegraph::DataType_Float } });
		TRefPtr<CParticleEffect>	effect = file.New<CParticleEffect>();
		HBO::TFieldArray<HBO::PLinkValue>	templates;
		templates.PushBack(HBO::PLinkValue(graph.Get()));
		EXPECT_TRUE(effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &templates));
		EXPECT_GT(HBO::CInternals::LiveObjectCount(), objectsBefore);
	}
	EXPECT_TRUE(CQWParticles::Shutdown());
	EXPECT_FALSE(CQWParticles::IsStarted());
	// Shutdown must set the static handler pointers back to null, not just unregister the classes:
	// code that tests m_Handler would otherwise take a withdrawn class for a registered one.
	EXPECT_EQ(CParticleNodePinAbstract::m_Handler, nullptr);
	EXPECT_EQ(CParticleEffect::m_Handler, nullptr);
	EXPECT_EQ(CParticleNodeDebugCheck::m_Handler, nullptr);
	EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore);
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), objectsBefore);
	BaseObject::Shutdown();

	// Without the object model there is no class registry: the start-up fails
	// and leaves nothing behind.
	EXPECT_FALSE(CQWParticles::Startup(CQWParticlesBase::Config()));
	EXPECT_FALSE(CQWParticles::IsStarted());
	EXPECT_EQ(CParticleNodePinAbstract::m_Handler, nullptr);
}
