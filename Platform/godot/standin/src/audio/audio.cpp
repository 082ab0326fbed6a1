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

	// When call_virtual answers false, the source is copied through unchanged, so an instance
	// without its own processing is transparent in the chain. r_destination must have room for
	// p_count frames.
	void	AudioEffectInstance::process(const AudioFrame *p_source, AudioFrame *r_destination, int64_t p_count)
	{
		if (!call_virtual<api::AudioEffectInstance::_process, void>(this, nullptr, static_cast<const void *>(p_source), r_destination, p_count))
			std::copy(p_source, p_source + p_count, r_destination);
	}

	bool	AudioEffectInstance::process_silence()
	{
		// Stays false unless the virtual writes an answer, and mix_pairs then skips the instance
		// for silent blocks.
		bool	process = false;
		call_virtual<api::AudioEffectInstance::_process_silence>(this, &process);
		return process;
	}

	Ref<AudioEffectInstance>	AudioEffect::instantiate()
	{
		// Stays null when the virtual gives no instance; rebuild stores that null and mix_pairs
		// passes over it.
		Ref<AudioEffectInstance>	instance;
		call_virtual<api::AudioEffect::_instantiate>(this, &instance);
		return instance;
	}

	AudioServer	*AudioServer::get()
	{
		// Looked up once, on the first call, and kept from then on, so register_audio_classes must
		// have run before anyone calls this.
		static AudioServer	*server = static_cast<AudioServer *>(ClassDB::get_singleton("AudioServer"));
		return server;
	}

	// The caller must hold m_Lock, since this reads m_Buses without taking it; std::mutex is not
	// recursive, so locking here would deadlock. p_function makes the error name the calling
	// method.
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
		// add_bus accepts a name already in use, so among equal names the lowest index wins.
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
		// The returned Ref is made before the guard unlocks, so the list cannot change while it is
		// being read.
		return bus.effects[static_cast<size_t>(p_effect)];
	}

	int64_t	AudioServer::get_speaker_mode() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_SpeakerMode;
	}

	int64_t	AudioServer::add_bus(const String &p_name)
	{
		int64_t	bus;
		{
			// The inner scope drops the lock before rebuild, which takes it again.
			std::lock_guard<std::mutex>	guard(m_Lock);
			m_Buses.push_back({ p_name, {}, {} });
			bus = static_cast<int64_t>(m_Buses.size()) - 1;
		}
		// Needed even without effects: it gives the bus one empty instance list per pair, and
		// mix_pairs sizes its output by those lists.
		rebuild(bus);
		return bus;
	}

	void	AudioServer::add_bus_effect(int64_t p_bus, const Ref<AudioEffect> &p_effect)
	{
		if (p_effect.is_null())
		{
			STANDIN_ERROR("Parameter \"p_effect\" is null.");
			return;
		}
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			if (!valid_bus(p_bus, "add_bus_effect"))
				return;
			m_Buses[static_cast<size_t>(p_bus)].effects.push_back(p_effect);
		}
		rebuild(p_bus);
	}

	// Replaces all instances of the bus with new ones, so any state the old ones kept is lost. It
	// works in three steps: copy the effects under the lock, instantiate them without it, because
	// _instantiate may run code that calls back into the AudioServer, then swap the result in
	// under the lock.
	void	AudioServer::rebuild(int64_t p_bus)
	{
		std::vector<Ref<AudioEffect>>	effects;
		size_t							pairs;
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			if (p_bus < 0 || p_bus >= static_cast<int64_t>(m_Buses.size()))
				return;
			effects = m_Buses[static_cast<size_t>(p_bus)].effects;
			// One stereo pair for mode 0, up to four for mode 3.
			pairs = static_cast<size_t>(m_SpeakerMode) + 1;
		}
		// The engine's order: pair by pair, each pair's effects in order.
		std::vector<std::vector<Ref<AudioEffectInstance>>>	instances(pairs);
		for (std::vector<Ref<AudioEffectInstance>> &pair : instances)
			for (const Ref<AudioEffect> &effect : effects)
				pair.push_back(effect->instantiate());
		// Declared after instances, so the guard unlocks first and the old instances swapped into
		// that vector are released outside the lock.
		std::lock_guard<std::mutex>	guard(m_Lock);
		// Checked again because clear_buses may have emptied the list while the lock was free.
		if (p_bus < static_cast<int64_t>(m_Buses.size()))
			m_Buses[static_cast<size_t>(p_bus)].instances.swap(instances);
	}

	void	AudioServer::set_speaker_mode(int64_t p_mode)
	{
		if (p_mode < 0 || p_mode > 3)
		{
			STANDIN_ERROR("Unknown speaker mode " + std::to_string(p_mode) + ".");
			return;
		}
		int64_t	buses;
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			m_SpeakerMode = p_mode;
			buses = static_cast<int64_t>(m_Buses.size());
		}
		// The pair count depends on the mode, so each bus needs new instances. A bus cleared
		// meanwhile is harmless: rebuild returns on an index out of range.
		for (int64_t bus = 0; bus < buses; ++bus)
			rebuild(bus);
	}

	void	AudioServer::clear_buses()
	{
		// Declared before the guard so that the buses, with their effects and instances, are
		// destroyed after the lock is released.
		std::vector<Bus>	buses;
		std::lock_guard<std::mutex>	guard(m_Lock);
		buses.swap(m_Buses);
		m_SpeakerMode = 0;
	}

	// Starts the thread on first use. It takes m_Lock, so it must not be called with the lock
	// held.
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

	// Feeds only the first pair and returns only its result; further pairs of the speaker mode
	// still run, on silence. An invalid bus gives an empty vector.
	std::vector<AudioFrame>	AudioServer::mix(int64_t p_bus, const std::vector<AudioFrame> &p_frames, int64_t p_block)
	{
		std::vector<std::vector<AudioFrame>>	output = mix_pairs(p_bus, { p_frames }, p_block);
		return output.empty() ? std::vector<AudioFrame>() : output[0];
	}

	std::vector<std::vector<AudioFrame>>	AudioServer::mix_pairs(int64_t p_bus, const std::vector<std::vector<AudioFrame>> &p_pairs, int64_t p_block)
	{
		std::vector<std::vector<Ref<AudioEffectInstance>>>	instances;
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			if (!valid_bus(p_bus, "mix"))
				return {};
			// Copying the references keeps the instances alive without the lock; a rebuild during
			// the mix shows only in the next one.
			instances = m_Buses[static_cast<size_t>(p_bus)].instances;
		}
		// The first pair sets the length for all: shorter pairs are padded with silence, longer
		// ones cut, and pairs beyond the bus's own are ignored.
		const size_t	length = p_pairs.empty() ? 0 : p_pairs[0].size();
		std::vector<std::vector<AudioFrame>>	input(instances.size(), std::vector<AudioFrame>(length));
		for (size_t k = 0; k < input.size() && k < p_pairs.size(); ++k)
			std::copy_n(p_pairs[k].begin(), std::min(length, p_pairs[k].size()), input[k].begin());
		std::vector<std::vector<AudioFrame>>	output(instances.size(), std::vector<AudioFrame>(length));
		// A block of 0 would never advance the loop below, so the least is 1.
		const size_t	block = static_cast<size_t>(std::max<int64_t>(p_block, 1));
		// The first pair speaks for all, as rebuild fills each pair from the same effect list.
		const size_t	effects = instances.empty() ? 0 : instances[0].size();
		// Capturing locals by reference works because run waits for the job to end. m_Lock is free
		// meanwhile, so an effect may call the AudioServer.
		audio_thread().run([&] {
			std::vector<std::vector<AudioFrame>>	source(instances.size());
			std::vector<AudioFrame>					target;
			for (size_t first = 0; first < length; first += block)
			{
				// The last block may be short: 1000 frames in blocks of 512 run as 512, then 488.
				const size_t	count = std::min(block, length - first);
				std::vector<bool>	silent(instances.size());
				for (size_t k = 0; k < instances.size(); ++k)
				{
					source[k].assign(input[k].begin() + static_cast<ptrdiff_t>(first), input[k].begin() + static_cast<ptrdiff_t>(first + count));
					// Judged on the input before any effect runs and not updated afterwards, so
					// the whole chain uses this one answer for the block.
					silent[k] = std::all_of(source[k].begin(), source[k].end(), [](const AudioFrame &f) { return f.left == 0 && f.right == 0; });
				}
				// Effect j runs on every pair before effect j + 1 starts, each pair with its own
				// instance.
				for (size_t j = 0; j < effects; ++j)
				{
					for (size_t k = 0; k < instances.size(); ++k)
					{
						const Ref<AudioEffectInstance>	&instance = instances[k][j];
						if (instance.is_null() || (silent[k] && !instance->process_silence()))
							continue;
						// Zeroed each time, so frames an instance leaves unwritten come out
						// silent. The swap below makes the result the next effect's source; a
						// skipped effect leaves the source as it was.
						target.assign(count, AudioFrame());
						instance->process(source[k].data(), target.data(), static_cast<int64_t>(count));
						source[k].swap(target);
					}
				}
				for (size_t k = 0; k < instances.size(); ++k)
					std::copy(source[k].begin(), source[k].end(), output[k].begin() + static_cast<ptrdiff_t>(first));
			}
		});
		return output;
	}

	void	register_audio_classes()
	{
		ClassInfo	*c = ClassDB::register_native_class<AudioEffectInstance>();
		// These are the same api entries that process, process_silence and instantiate pass to
		// call_virtual.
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
		bind_method<api::AudioServer::get_speaker_mode, &AudioServer::get_speaker_mode>(c);
		// The name must match the one AudioServer::get looks up.
		ClassDB::register_singleton("AudioServer", create<AudioServer>());
	}
}
