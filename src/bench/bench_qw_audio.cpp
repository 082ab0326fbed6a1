// The manager's audio refresh after each frame, on the main thread: 8
// spectrum and 8 waveform samplers, each of its own channel group, reading
// one full capture. Floor: the same 16 pyramids built from values already at
// hand (no capture, no transform). FFTW is not a dependency here, so the
// transform's share is the difference of the two.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/qw_audio_effect_capture.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "qw_manager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <godot/core/class_db.hpp>
#include <godot/core/memory.hpp>

#include "standin/audio.hpp"

using namespace Flarewisp;

namespace
{
	constexpr int	kSamplersPerKind = 8;

	// Built and torn down by the benchmark, so that the manager's frame after
	// it starts the runtime afresh.
	struct SAudioWorld
	{
		bool	m_StartedRuntime = false;
		bool	m_Ok = false;
		godot::Ref<QWAudioEffectCapture>					m_Capture;
		godot::Ref<QWAudioEffectCaptureInstance>			m_Instance;
		std::vector<godot::Ref<QWAttributeSamplerAudio>>	m_Samplers;
		QWManager	*m_Manager = nullptr;

		SAudioWorld()
		{
			if (!QwGodotTest::EnterGodot())
				return;
			if (!QwGodotTest::AnyLibraryStarted())
			{
				if (!flarewisp_startup())
					return;
				m_StartedRuntime = true;
			}
			static bool	registered = false;
			if (!registered)
			{
				registered = true;
				QwGodotTest::RegisterEmitterClasses();
				godot::ClassDB::register_class<QWAttributeSamplerAudio>();
				godot::ClassDB::register_class<QWAudioEffectCapture>();
				godot::ClassDB::register_class<QWAudioEffectCaptureInstance>();
				godot::ClassDB::register_class<QWManager>();
			}
			m_Capture.instantiate();
			standin::AudioServer	*server = standin::AudioServer::get();
			server->clear_buses();
			const int64_t	bus = server->add_bus("Bench");
			server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(static_cast<standin::AudioEffect *>(m_Capture->_get_owner())));
			m_Instance = godot::Ref<QWAudioEffectCaptureInstance>(m_Capture->_instantiate());
			std::vector<godot::AudioFrame>	in(2047), out(2047);
			for (size_t i = 0; i < in.size(); ++i)
				in[i] = { 0.3f * float(std::sin(0.07 * double(i))), 0.2f * float(std::sin(0.31 * double(i))) };
			m_Instance->_process(in.data(), out.data(), int32_t(in.size()));
			m_Manager = memnew(QWManager);
			for (int i = 0; i < 2 * kSamplersPerKind; ++i)
			{
				godot::Ref<QWAttributeSamplerAudio>	sampler;
				sampler.instantiate();
				sampler->_set_target_flarewisp_channel_group_string(godot::String(("Bench" + std::to_string(i)).c_str()));
				sampler->_set_is_spectrum(i < kSamplersPerKind);
				sampler->_set_bus_name("Bench");
				m_Samplers.push_back(sampler);
			}
			m_Ok = true;
		}

		~SAudioWorld()
		{
			m_Samplers.clear();
			if (m_Manager != nullptr)
				memdelete(m_Manager);
			m_Instance.unref();
			m_Capture.unref();
			standin::AudioServer::get()->clear_buses();
			if (m_StartedRuntime)
				flarewisp_shutdown();
		}
	};

	void	BM_AudioRefresh(benchmark::State &state)
	{
		SAudioWorld	world;
		if (!world.m_Ok)
		{
			state.SkipWithError("no audio world");
			return;
		}
		u32	base = 0;
		for (auto _ : state)
		{
			world.m_Manager->_update_audio_buffers();
			world.m_Manager->publish_audio_buffers();
		}
		world.m_Manager->get_audio_spectrum(world.m_Samplers[0]->channel_group_id(), base);
		if (base != QWManager::kAudioBaseCount)
			state.SkipWithError("the samplers delivered nothing");
	}
	BENCHMARK(BM_AudioRefresh)->Unit(benchmark::kMicrosecond);

	void	BM_AudioPyramidFloor(benchmark::State &state)
	{
		std::vector<std::vector<float>>	data(2 * kSamplersPerKind, std::vector<float>(QWManager::kAudioBufferFloats, 0.25f));
		godot::LocalVector<const float *>	levels;
		for (auto _ : state)
		{
			for (std::vector<float> &d : data)
			{
				QWManager::build_audio_pyramid(d.data(), levels);
				benchmark::DoNotOptimize(d.data());
			}
		}
	}
	BENCHMARK(BM_AudioPyramidFloor)->Unit(benchmark::kMicrosecond);
}
