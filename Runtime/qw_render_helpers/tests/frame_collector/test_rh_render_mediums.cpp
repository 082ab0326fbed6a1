// The collector's render mediums: following a collection's mediums, their
// caches, pairs and notifications, the walk into a frame, and late culling.
#include "rh_frame_test_world.h"

#include <thread>

using namespace RhFrameTest;

namespace
{
	class RenderMediums : public CWorldTest
	{
	public:
		CParticleDescriptor	*BillboardAndSound() { return m_World->Layer({ { 0, &m_World->m_Billboard }, { 6, &m_World->m_Sound } }); }

		CParticleRenderMedium	*OnlyRenderMedium()
		{
			CParticleRenderMedium	*found = nullptr;
			Fc().ForEachRenderMedium([](CParticleRenderMedium *rm, void *arg) { *static_cast<CParticleRenderMedium**>(arg) = rm; }, &found);
			return found;
		}

	};
}

// Two mediums with a billboard and a sound renderer under mask 7: a cache per
// billboard, one billboard render medium, the sounds ignored; uninstalling
// clears the bounds hook it set.
TEST_F(RenderMediums, InstallFilesCompatibleRenderers)
{
	CParticleMedium	*a = m_World->Medium(BillboardAndSound(), 4);
	CParticleMedium	*b = m_World->Medium(BillboardAndSound(), 6);
	m_World->Install();
	EXPECT_EQ(m_World->m_Factories.m_Caches, 2u);
	EXPECT_EQ(Fc().RenderMediumCount(), 1u);
	EXPECT_EQ(Fc().ActiveRenderMediumCount(), 1u);
	EXPECT_EQ(Fc().TrackedMediumCount(), 2u);
	EXPECT_EQ(m_World->m_Descriptors[0]->m_RendererDatas[1]->m_RendererCache, nullptr);
	CParticleRenderMedium	*rm = OnlyRenderMedium();
	ASSERT_NE(rm, nullptr);
	EXPECT_EQ(rm->Pairs().Count(), 2u);
	EXPECT_EQ(SecondRefs::Count(a), 2u);		// in both pair lists
	EXPECT_EQ(SecondRefs::Count(&Fc()), 1u);
	EXPECT_EQ(m_World->Drawer(0)->m_RenderersAdded, 2u);
	EXPECT_EQ(Fc().DrawerUserCount(), 1u);
	EXPECT_TRUE(m_World->m_Collection->m_BoundsHook.m_Context == &Fc());

	// A frame: one request per medium, each with its cache.
	SFrameData	*frame = m_World->CollectAndPublish();
	ASSERT_EQ(frame->RecordCount(), 1u);
	EXPECT_EQ(frame->Record(0).m_Billboards.m_Count, 2u);
	EXPECT_EQ(frame->Record(0).m_RendererCaches.Count(), 2u);
	EXPECT_EQ(m_World->m_Collector->m_Collected, 2u);
	ASSERT_TRUE(Fc().CollectDrawCalls(m_World->m_Context, true));
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
	ASSERT_EQ(m_World->Drawer(0)->m_Emitted.size(), 1u);
	EXPECT_EQ(m_World->Drawer(0)->DrawPass()->m_TotalParticleCount, 10u);

	Fc().UninstallFromMediumCollection(m_World->m_Collection.Get());
	m_World->m_Installed = false;
	EXPECT_EQ(Fc().TrackedMediumCount(), 0u);
	EXPECT_FALSE(m_World->m_Collection->m_BoundsHook.IsSet());
	(void)b;
}

// Destroying a collector that was not uninstalled leaves no descriptor
// calling it.
TEST_F(RenderMediums, DestroyWithoutUninstallUnsubscribes)
{
	CParticleMedium	*a = m_World->Medium(BillboardAndSound(), 4);
	const u32	listeners = a->Descriptor()->m_OnRebuilt.Count();
	m_World->Install();
	EXPECT_EQ(a->Descriptor()->m_OnRebuilt.Count(), listeners + 1);
	Fc().Destroy();
	EXPECT_EQ(a->Descriptor()->m_OnRebuilt.Count(), listeners);
	EXPECT_EQ(Fc().TrackedMediumCount(), 0u);
	EXPECT_TRUE(a->m_OnActivityChanged.Empty());
}

// Removing a tracked medium drops it everywhere; an untracked one changes
// nothing; the emptied render medium lives on in the queue and in the frame
// holding it until the next collection.
TEST_F(RenderMediums, RemovalAndDeferredRelease)
{
	CParticleMedium	*a = m_World->Medium(BillboardAndSound(), 4);
	m_World->Install();
	SFrameData	*frame = m_World->CollectAndPublish();
	CParticleRenderMedium	*rm = OnlyRenderMedium();
	ASSERT_NE(rm, nullptr);
	const u32	descriptorListeners = a->Descriptor()->m_OnRebuilt.Count();

	TRefPtr<CParticleMedium>	stranger = Mem::New<CParticleMedium>(m_World->m_Collection.Get());
	m_World->m_Collection->m_OnMediumDestroyed.Broadcast(stranger.Get());
	EXPECT_EQ(Fc().TrackedMediumCount(), 1u);

	const TRefPtr<CParticleMedium>	keep(a);
	m_World->m_Collection->RemoveMedium(a);
	EXPECT_EQ(Fc().TrackedMediumCount(), 0u);
	EXPECT_EQ(a->Descriptor()->m_OnRebuilt.Count(), descriptorListeners - 1);
	EXPECT_EQ(Fc().RenderMediumCount(), 0u);
	EXPECT_EQ(Fc().ActiveRenderMediumCount(), 0u);
	EXPECT_EQ(Fc().DeletionQueueCount(), 1u);
	EXPECT_EQ(frame->Record(0).m_RenderMedium.Get(), rm);
	EXPECT_EQ(rm->Pairs().Count(), 0u);
	EXPECT_EQ(SecondRefs::Count(a), 0u);
	EXPECT_TRUE(a->m_OnActivityChanged.Empty());
	ASSERT_TRUE(Fc().CollectDrawCalls(m_World->m_Context, true));
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
	ASSERT_TRUE(Fc().CollectFrame());
	EXPECT_EQ(Fc().DeletionQueueCount(), 0u);
	EXPECT_EQ(Fc().CollectedFrame()->RecordCount(), 0u);
}

// A medium that starts asleep joins the pairs only; its first activity makes
// every one of its pairs active and fires once. Two renderers of one medium
// subscribe once, until the second goes. A pair added twice stays one.
TEST_F(RenderMediums, PairsFollowActivityAndSubscribeOncePerMedium)
{
	CParticleDescriptor	*layer = m_World->Layer({ { 0, &m_World->m_Billboard }, { 0, &m_World->m_Billboard } });
	CParticleMedium	*medium = m_World->Medium(layer, 0);
	ASSERT_TRUE(medium->IsInactive());
	m_World->Install();
	CParticleRenderMedium	*rm = OnlyRenderMedium();
	ASSERT_NE(rm, nullptr);
	EXPECT_EQ(rm->Pairs().Count(), 2u);
	EXPECT_EQ(rm->ActivePairs().Count(), 0u);
	EXPECT_EQ(Fc().ActiveRenderMediumCount(), 0u);
	EXPECT_EQ(medium->m_OnActivityChanged.Count(), 1u);
	EXPECT_EQ(medium->m_OnDestroyed.Count(), 1u);
	EXPECT_EQ(layer->m_OnRendererDataReleased.Count(), 1u);

	u32	fired = 0;
	struct SCounter { u32 *m_N; void On(SRenderMediumActivity a) { *m_N += a.m_Active ? 1 : 100; } } counter{ &fired };
	rm->m_OnActiveChanged.Add(TCallbackChain<SRenderMediumActivity>::Make<SCounter, &SCounter::On>(&counter));
	m_World->AddParticles(medium, 3);
	EXPECT_EQ(rm->ActivePairs().Count(), 2u);
	EXPECT_EQ(fired, 1u);
	EXPECT_EQ(Fc().ActiveRenderMediumCount(), 1u);

	EXPECT_TRUE(rm->AddRenderer(layer->m_RendererDatas[0].Get(), medium));
	EXPECT_EQ(rm->Pairs().Count(), 2u);

	rm->RemoveRenderer(layer->m_RendererDatas[0].Get());
	EXPECT_EQ(rm->Pairs().Count(), 1u);
	EXPECT_EQ(medium->m_OnActivityChanged.Count(), 1u);
	EXPECT_EQ(SecondRefs::Count(layer->m_RendererDatas[0].Get()), 0u);
	rm->m_OnActiveChanged.Remove(TCallbackChain<SRenderMediumActivity>::Make<SCounter, &SCounter::On>(&counter));
	rm->RemoveRenderer(layer->m_RendererDatas[1].Get());
	EXPECT_EQ(medium->m_OnActivityChanged.Count(), 0u);
	EXPECT_EQ(medium->m_OnDestroyed.Count(), 0u);
	EXPECT_EQ(layer->m_OnRendererDataReleased.Count(), 0u);
	EXPECT_EQ(Fc().RenderMediumCount(), 0u);
}

// The walk: kinds past 6, a cache that is not renderable, no active pair,
// a record of another render medium, cull tests.
TEST_F(RenderMediums, WalkCases)
{
	CParticleMedium	*medium = m_World->Medium(BillboardAndSound(), 5);
	m_World->Install();
	CParticleRenderMedium	*rm = OnlyRenderMedium();
	ASSERT_NE(rm, nullptr);
	SMediumFrameData	record;

	// Another render medium's record is switched to this one.
	TRefPtr<CParticleRenderMedium>	other = Mem::New<CParticleRenderMedium>(&Fc(), 7u);
	record.m_RenderMedium = other;
	other->Walk(record);
	EXPECT_EQ(record.m_Billboards.m_StreamContainer.m_PageCullCallback.IsSet(), false);
	rm->Walk(record);
	EXPECT_EQ(record.m_RenderMedium.Get(), rm);
	EXPECT_EQ(record.m_Billboards.m_Count, 1u);
	EXPECT_TRUE(record.m_Billboards.m_StreamContainer.m_PageCullCallback.IsSet());
	record.Clear();

	// Culled: the medium's bounds reach the collector's test.
	m_World->m_Collector->m_CullAll = true;
	const u32	tests = m_World->m_Collector->m_CullTests;
	rm->Walk(record);
	EXPECT_EQ(m_World->m_Collector->m_CullTests, tests + 1);
	EXPECT_EQ(record.m_Billboards.m_Count, 0u);
	m_World->m_Collector->m_CullAll = false;

	// Not renderable: nothing, and the cull callback untouched.
	record.m_Billboards.m_StreamContainer.m_PageCullCallback = SPageCullCallback();
	m_World->m_Descriptors[0]->m_RendererDatas[0]->m_RendererCache->m_Renderable = 0;
	rm->Walk(record);
	EXPECT_EQ(record.m_Billboards.m_Count, 0u);
	EXPECT_FALSE(record.m_Billboards.m_StreamContainer.m_PageCullCallback.IsSet());
	m_World->m_Descriptors[0]->m_RendererDatas[0]->m_RendererCache->m_Renderable = 1;

	// No active pair: the callback is set, no request.
	medium->Clear();
	m_World->m_Collection->SetMediumActive(medium, false);
	EXPECT_EQ(rm->ActivePairs().Count(), 0u);
	rm->Walk(record);
	EXPECT_TRUE(record.m_Billboards.m_StreamContainer.m_PageCullCallback.IsSet());
	EXPECT_EQ(record.m_Billboards.m_Count, 0u);
}

// Renderers changed: the medium is refiled, the walk over the render mediums
// starting again whenever one of them went.
TEST_F(RenderMediums, RenderersChangedRefilesTheMedium)
{
	CParticleDescriptor	*layer = BillboardAndSound();
	m_World->Medium(layer, 5);
	m_World->Install();
	EXPECT_EQ(Fc().RenderMediumCount(), 1u);
	CParticleRenderMedium	*before = OnlyRenderMedium();
	layer->m_OnRebuilt.Broadcast(layer);
	EXPECT_EQ(Fc().RenderMediumCount(), 1u);
	EXPECT_NE(OnlyRenderMedium(), before) << "the emptied render medium was replaced";
	EXPECT_EQ(Fc().DeletionQueueCount(), 1u);
	EXPECT_EQ(m_World->m_Factories.m_Caches, 1u) << "the renderer kept its cache";
	EXPECT_EQ(Fc().ActiveRenderMediumCount(), 1u);
}

// Late culling: a one-page stream that is kept makes no page test; a culled
// stream is nothing to draw.
TEST_F(RenderMediums, LateCull)
{
	m_World->Medium(BillboardAndSound(), 5);
	m_World->Install();
	SFrameData	*frame = m_World->CollectAndPublish();
	SBase_DrawRequest	&request = frame->Record(0).m_Billboards.m_Requests[0];
	ASSERT_EQ(request.StreamToRender_MainMemory()->PageCount(), 1u);
	const u32	tests = m_World->m_Collector->m_LateCullTests;
	EXPECT_FALSE(Fc().LateCull(request));
	EXPECT_EQ(m_World->m_Collector->m_LateCullTests, tests + 1);
	EXPECT_EQ(request.m_EnabledParticleCount, 5u);
	m_World->m_Collector->m_LateCullBeyondX = -1.0f;
	EXPECT_TRUE(Fc().LateCull(request));
	SBase_DrawRequest	none;
	EXPECT_TRUE(Fc().LateCull(none));
}

// Notifications from the simulation side between collections, the render
// thread collecting and releasing frames, workers running the post-render job.
TEST_F(RenderMediums, ThreadsHandOverFrames)
{
	CParticleDescriptor	*layer = BillboardAndSound();
	CParticleMedium	*medium = m_World->Medium(layer, 8);
	m_World->Install();
	std::atomic<bool>	ready{ false };
	std::atomic<bool>	done{ false };
	for (u32 round = 0; round < 20; ++round)
	{
		// The simulation side changes activity while nothing is collected.
		std::thread	simulation([&] {
			m_World->m_Collection->SetMediumActive(medium, round % 3 != 0);
			ready = true;
		});
		simulation.join();
		std::thread	render([&] {
			SFrameData	*frame = nullptr;
			if (Fc().CollectFrame() && (frame = Fc().TakeCollectedFrame()) != nullptr)
			{
				Fc().BuildNewFrame(frame, true);
				if (Fc().BeginCollectingDrawCalls(m_World->m_Context))
					Fc().EndCollectingDrawCalls(m_World->m_Context, true);
				Fc().WaitForPostRenderTasks(10000);
			}
		});
		render.join();
	}
	done = true;
	EXPECT_TRUE(ready.load());
	EXPECT_FALSE(Fc().FrameInUse(0));
	EXPECT_FALSE(Fc().FrameInUse(1));
}
