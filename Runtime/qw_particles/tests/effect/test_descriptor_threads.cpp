// A track changing on one thread while its layer's descriptor is asked and
// rebuilt on another: the change marks the descriptor, never a torn state.
#include "ps_test_scope.h"
#include "ps_test_support.h"

#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	TEST(DescriptorThreads, TrackChangesWhileTheLayerRebuilds)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	file("tests/qw_descriptor_threads.qwfx");
		TRefPtr<CParticleEffect>		effect = file.New<CParticleEffect>();
		PParticleTimelineTrack			track = file.New<CParticleTimelineTrack>();
		track->m_EventChannel = file.New<CResourceDescriptor_EventStream>();
		SDescriptorBuildArgs			args;
		args.m_Track = track.Get();
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(effect.Get());
		EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), args, false));

		std::atomic<bool>	stop{ false };
		std::thread			changer([&]
		{
			for (u32 i = 0; i < 200 && !stop.load(); ++i)
				track->m_OnChanged.Broadcast(track.Get());
		});
		for (u32 i = 0; i < 200; ++i)
		{
			CParticleDescriptor::NeedsRebuild(d.Get(), args, false);
			EXPECT_TRUE(CParticleDescriptor::Rebuild(d.Get(), args, false));
		}
		stop = true;
		changer.join();
		// A last change, heard after the last build.
		track->m_OnChanged.Broadcast(track.Get());
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(d.Get(), args, false));
		d = nullptr;
		EXPECT_TRUE(track->m_OnChanged.Empty());
	}
}
