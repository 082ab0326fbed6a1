// A material's listener list is shared across threads: another thread
// registers and unregisters renderer nodes while the material notifies the
// built nodes of a graph, which rebuild their pins.
#include "renderer_test_util.h"

#include <atomic>
#include <thread>

using namespace QwNodesTest;

TEST_F(RendererTest, MaterialNotifiesWhileAnotherThreadRegisters)
{
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { { "General.Position", T::DataType_Float3, CParticleNodeTemplateExport::InputType_Link }, { "General.Size", T::DataType_Float } });
	std::vector<PParticleNodeRendererBillboard>	built;
	for (u32 i = 0; i < 8; ++i)
		built.push_back(NewRenderer(material.Path()));
	ASSERT_EQ(material.Material()->Listeners().Count(), 8u);
	const PParticleRendererMaterial	shared(material.Material());

	// Nodes of no file on the other thread: they listen, but are never built.
	std::atomic<bool>	stop{ false };
	std::atomic<u32>	rounds{ 0 };
	std::thread	other([&]()
	{
		PBaseObject	objects[4];
		for (PBaseObject &o : objects)
			o = CParticleNodeRendererLight::m_Handler->CreateObject();
		while (!stop.load() || rounds.load() < 50)
		{
			for (PBaseObject &o : objects)
				HBO::Cast<CParticleNodeRendererBase>(o.Get())->SetMaterial(shared);
			for (PBaseObject &o : objects)
				HBO::Cast<CParticleNodeRendererBase>(o.Get())->SetMaterial(nullptr);
			rounds.fetch_add(1);
		}
	});
	for (u32 i = 0; i < 200; ++i)
		shared->NotifyListeners();
	stop.store(true);
	other.join();
	EXPECT_EQ(shared->Listeners().Count(), 8u);
	for (const PParticleNodeRendererBillboard &node : built)
		EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3", "General.Size:float:hidden" }));
}
