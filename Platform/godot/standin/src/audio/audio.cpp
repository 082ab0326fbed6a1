// AudioServer's buses and mixer, and the effect classes.
#include <algorithm>

#include "../classdb/registration.hpp"
#include "standin/audio.hpp"
#include "standin/error_log.hpp"
#include "standin/native_bind.hpp"
#include "standin/scene.hpp"

namespace standin
{
	namespace api = godot::api;

	void	AudioEffectInstance::process(const AudioFrame *p_source, AudioFrame *r_destination, int64_t p_count)
	{
		if (!call_virtual<api::AudioEffectInstance::_process, void>(this, nullptr, static_cast<const void *>(p_source), r_destination, p_count))
			std::copy(p_source, p_source + p_count, r_destination);
	}

	bool	AudioEffectInstance::process_silence()
	{
		bool	process = false;
		call_virtual<api::AudioEffectInstance::_process_silence>(this, &process);
		return process;
	}

	Ref<AudioEffectInstance>	AudioEffect::instantiate()
	{
		Ref<AudioEffectInstance>	instance;
		call_virtual<api::AudioEffect::_instantiate>(this, &instance);
		return instance;
	}

	AudioServer	*AudioServer::get()
	{
		static AudioServer	*server = static_cast<AudioServer *>(ClassDB::get_singleton("AudioServer"));
		return server;
	}

	bool	AudioServer::valid_bus(int64_t p_bus, const char *p_function) const
	{
		if (p_bus >= 0 && p_bus < static_cast<int64_t>(m_Buses.size()))
			return true;
		report_error(p_function, __FILE__, __LINE__, "Index p_bus = " + std::to_string(p_bus) + " is out of bounds (buses.size() = "
				+ std::to_string(m_Buses.size()) + ").");
		return false;
	}

	int64_t	AudioServer::get_bus_count() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return static_cast<int64_t>(m_Buses.size());
	}

	int64_t	AudioServer::get_bus_index(const StringName &p_name) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		for (size_t i = 0; i < m_Buses.size(); ++i)
			if (StringName(m_Buses[i].name) == p_name)
				return static_cast<int64_t>(i);
		return -1;
	}

	String	AudioServer::get_bus_name(int64_t p_bus) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return valid_bus(p_bus, "get_bus_name") ? m_Buses[static_cast<size_t>(p_bus)].name : String();
	}

	int64_t	AudioServer::get_bus_effect_count(int64_t p_bus) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return valid_bus(p_bus, "get_bus_effect_count") ? static_cast<int64_t>(m_Buses[static_cast<size_t>(p_bus)].effects.size()) : 0;
	}

	Ref<AudioEffect>	AudioServer::get_bus_effect(int64_t p_bus, int64_t p_effect) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (!valid_bus(p_bus, "get_bus_effect"))
			return Ref<AudioEffect>();
		const Bus	&bus = m_Buses[static_cast<size_t>(p_bus)];
		if (p_effect < 0 || p_effect >= static_cast<int64_t>(bus.effects.size()))
		{
			STANDIN_ERROR("Index p_effect = " + std::to_string(p_effect) + " is out of bounds.");
			return Ref<AudioEffect>();
		}
		return bus.effects[static_cast<size_t>(p_effect)];
	}

	int64_t	AudioServer::add_bus(const String &p_name)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Buses.push_back({ p_name, {}, {} });
		return static_cast<int64_t>(m_Buses.size()) - 1;
	}

	void	AudioServer::add_bus_effect(int64_t p_bus, const Ref<AudioEffect> &p_effect)
	{
		if (p_effect.is_null())
		{
			STANDIN_ERROR("Parameter \"p_effect\" is null.");
			return;
		}
		Ref<AudioEffectInstance>	instance = p_effect->instantiate();
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (!valid_bus(p_bus, "add_bus_effect"))
			return;
		m_Buses[static_cast<size_t>(p_bus)].effects.push_back(p_effect);
		m_Buses[static_cast<size_t>(p_bus)].instances.push_back(instance);
	}

	void	AudioServer::clear_buses()
	{
		std::vector<Bus>	buses;
		std::lock_guard<std::mutex>	guard(m_Lock);
		buses.swap(m_Buses);
	}

	ServerThread	&AudioServer::audio_thread()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (!m_AudioThread)
			m_AudioThread = std::make_unique<ServerThread>("audio");
		return *m_AudioThread;
	}

	uint64_t	AudioServer::audio_thread_id()
	{
		return audio_thread().thread_id();
	}

	std::vector<AudioFrame>	AudioServer::mix(int64_t p_bus, const std::vector<AudioFrame> &p_frames, int64_t p_block)
	{
		std::vector<Ref<AudioEffectInstance>>	instances;
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			if (!valid_bus(p_bus, "mix"))
				return {};
			instances = m_Buses[static_cast<size_t>(p_bus)].instances;
		}
		std::vector<AudioFrame>	output(p_frames.size());
		const size_t	block = static_cast<size_t>(std::max<int64_t>(p_block, 1));
		audio_thread().run([&] {
			std::vector<AudioFrame>	source;
			std::vector<AudioFrame>	target;
			for (size_t first = 0; first < p_frames.size(); first += block)
			{
				const size_t	count = std::min(block, p_frames.size() - first);
				source.assign(p_frames.begin() + static_cast<ptrdiff_t>(first), p_frames.begin() + static_cast<ptrdiff_t>(first + count));
				const bool	silent = std::all_of(source.begin(), source.end(), [](const AudioFrame &f) { return f.left == 0 && f.right == 0; });
				for (const Ref<AudioEffectInstance> &instance : instances)
				{
					if (instance.is_null() || (silent && !instance->process_silence()))
						continue;
					target.assign(count, AudioFrame());
					instance->process(source.data(), target.data(), static_cast<int64_t>(count));
					source.swap(target);
				}
				std::copy(source.begin(), source.end(), output.begin() + static_cast<ptrdiff_t>(first));
			}
		});
		return output;
	}

	void	register_audio_classes()
	{
		ClassInfo	*c = ClassDB::register_native_class<AudioEffectInstance>();
		add_virtual<api::AudioEffectInstance::_process>(c);
		add_virtual<api::AudioEffectInstance::_process_silence>(c);
		c = ClassDB::register_native_class<AudioEffect>();
		add_virtual<api::AudioEffect::_instantiate>(c);
		ClassDB::register_native_class<AudioStreamPlayer>();

		c = ClassDB::register_native_class<AudioServer>(false);
		bind_method<api::AudioServer::get_bus_count, &AudioServer::get_bus_count>(c);
		bind_method<api::AudioServer::get_bus_index, &AudioServer::get_bus_index>(c, { "bus_name" });
		bind_method<api::AudioServer::get_bus_name, &AudioServer::get_bus_name>(c, { "bus_idx" });
		bind_method<api::AudioServer::get_bus_effect_count, &AudioServer::get_bus_effect_count>(c, { "bus_idx" });
		bind_method<api::AudioServer::get_bus_effect, &AudioServer::get_bus_effect>(c, { "bus_idx", "effect_idx" });
		ClassDB::register_singleton("AudioServer", create<AudioServer>());
	}
}
