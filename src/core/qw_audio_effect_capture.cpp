#include "qw_audio_effect_capture.h"

#include <cstring>

#include <godot/classes/audio_server.hpp>
#include <godot/core/class_db.hpp>
#include <godot/core/error_macros.hpp>

namespace Flarewisp
{
	// The failure texts name the engine's types as the engine writes them.
	using godot::AudioEffectInstance;
	using godot::PackedVector2Array;
	using godot::Ref;

	namespace
	{
		// Ring indices are masked before use, so even a stale position read
		// during a resize stays inside the storage.
		godot::AudioFrame	_Unpack(uint64_t word)
		{
			const uint32_t		left = uint32_t(word);
			const uint32_t		right = uint32_t(word >> 32);
			godot::AudioFrame	frame;
			std::memcpy(&frame.left, &left, 4);
			std::memcpy(&frame.right, &right, 4);
			return frame;
		}
	}

	uint64_t	AudioFrameRing::pack(const godot::AudioFrame &frame)
	{
		uint32_t	left, right;
		std::memcpy(&left, &frame.left, 4);
		std::memcpy(&right, &frame.right, 4);
		return uint64_t(left) | (uint64_t(right) << 32);
	}

	void	AudioFrameRing::resize(uint32_t power)
	{
		const uint32_t	oldSize = frames.size();
		const uint32_t	newSize = 1u << power;
		const int32_t	newMask = int32_t(newSize - 1);
		frames.resize(newSize);
		int32_t			read = read_pos.load(std::memory_order_relaxed);
		int32_t			write = write_pos.load(std::memory_order_relaxed);
		if (newSize > oldSize)
			for (uint32_t i = oldSize; i < newSize; ++i)
				frames[i] = 0;
		if (newSize > oldSize && read > write)
		{
			// The wrapped head moves behind the old end, so the unread frames
			// stay contiguous in order.
			for (int32_t i = 0; i < write; ++i)
				frames[uint32_t((int32_t(oldSize) + i) & newMask)] = frames[uint32_t(i)];
			write = (int32_t(oldSize) + write) & newMask;
		}
		else
		{
			read &= newMask;
			write &= newMask;
		}
		size_mask = newMask;
		read_pos.store(read, std::memory_order_release);
		write_pos.store(write, std::memory_order_release);
	}

	int32_t	AudioFrameRing::unread() const
	{
		const int32_t	read = read_pos.load(std::memory_order_acquire);
		const int32_t	write = write_pos.load(std::memory_order_acquire);
		if (read < write)
			return write - read;
		if (read == write)
			return 0;
		return size() - (read - write);
	}

	void	AudioFrameRing::write(const godot::AudioFrame *source, int32_t count)
	{
		if (count <= 0 || frames.size() == 0)
			return;
		const int32_t	space = free_space();
		int32_t			write = write_pos.load(std::memory_order_relaxed);
		uint64_t		*storage = frames.ptr();
		for (int32_t i = 0; i < count; ++i)
			__atomic_store_n(&storage[(write + i) & size_mask], pack(source[i]), __ATOMIC_RELAXED);
		write = (write + count) & size_mask;
		const int32_t	dropped = count > space ? count - space : 0;
		const int32_t	read = (read_pos.load(std::memory_order_relaxed) + dropped) & size_mask;
		// Read first: a reader seeing the new write position with the old read
		// one would count the overwritten frames as unread.
		read_pos.store(read, std::memory_order_release);
		write_pos.store(write, std::memory_order_release);
	}

	void	AudioFrameRing::clear()
	{
		read_pos.store(write_pos.load(std::memory_order_acquire), std::memory_order_release);
	}

	void	AudioFrameRing::peek(godot::Vector2 *out, int32_t count) const
	{
		const int32_t	read = read_pos.load(std::memory_order_acquire);
		const uint64_t	*storage = frames.ptr();
		for (int32_t i = 0; i < count; ++i)
		{
			const godot::AudioFrame	frame = _Unpack(__atomic_load_n(&storage[(read + i) & size_mask], __ATOMIC_RELAXED));
			out[i] = godot::Vector2(frame.left, frame.right);
		}
	}

	//----------------------------------------------------------------------------

	QWAudioEffectCapture::QWAudioEffectCapture()
	{
		buffer.resize(0);
		buffer.resize(11);
	}

	void	QWAudioEffectCapture::_bind_methods()
	{
		godot::ClassDB::bind_method(godot::D_METHOD("can_get_buffer", "frames"), &QWAudioEffectCapture::can_get_buffer);
		godot::ClassDB::bind_method(godot::D_METHOD("clear_buffer"), &QWAudioEffectCapture::clear_buffer);
		godot::ClassDB::bind_method(godot::D_METHOD("get_buffer_length"), &QWAudioEffectCapture::get_buffer_length);
	}

	godot::Ref<godot::AudioEffectInstance>	QWAudioEffectCapture::_instantiate()
	{
		if (!buffer_initialized)
		{
			ERR_FAIL_COND_V(buffer_length_samples <= 0 || buffer_length_samples >= (1 << 27), Ref<AudioEffectInstance>());
			uint32_t	power = 0;
			while ((uint32_t(buffer_length_samples) >> power) != 0)
				++power;
			buffer.resize(power);
			buffer_initialized = true;
		}
		clear_buffer();
		godot::Ref<QWAudioEffectCaptureInstance>	instance;
		instance.instantiate();
		instance->capture = godot::Ref<QWAudioEffectCapture>(this);
		// Every instance writing would interleave the blocks of all speakers
		// in the one ring, each covering a fraction of the time. A rebuild
		// makes one instance a pair, the front pair's first: the count starts
		// again with the rebuild that follows a change of the output's pairs,
		// which the instances made under the old ones would put out of step.
		const uint32_t	pairs = channel_pairs();
		if (pairs != counted_pairs)
		{
			counted_pairs = pairs;
			instances_made = 0;
		}
		instance->writes_ring = instances_made++ % pairs == 0;
		return instance;
	}

	uint32_t	QWAudioEffectCapture::channel_pairs()
	{
		const godot::AudioServer	*server = godot::AudioServer::get_singleton();
		const int32_t				mode = server != nullptr ? int32_t(server->get_speaker_mode()) : 0;
		return mode >= godot::AudioServer::SPEAKER_MODE_STEREO && mode <= godot::AudioServer::SPEAKER_SURROUND_71 ? uint32_t(mode) + 1 : 1;
	}

	bool	QWAudioEffectCapture::can_get_buffer(int32_t frames) const
	{
		return buffer.unread() >= frames;
	}

	void	QWAudioEffectCapture::clear_buffer()
	{
		buffer.clear();
	}

	godot::PackedVector2Array	QWAudioEffectCapture::peek_buffer(int32_t p_frames) const
	{
		ERR_FAIL_COND_V(!buffer_initialized, PackedVector2Array());
		ERR_FAIL_INDEX_V(p_frames, buffer.size(), PackedVector2Array());
		godot::PackedVector2Array	result;
		if (p_frames == 0 || p_frames > buffer.unread())
			return result;
		result.resize(p_frames);
		buffer.peek(result.ptrw(), p_frames);
		return result;
	}

	void	QWAudioEffectCaptureInstance::_process(const void *p_src_buffer, godot::AudioFrame *p_dst_buffer, int32_t p_frame_count)
	{
		const godot::AudioFrame	*source = static_cast<const godot::AudioFrame *>(p_src_buffer);
		if (p_frame_count <= 0)
			return;
		std::memmove(p_dst_buffer, source, sizeof(godot::AudioFrame) * size_t(p_frame_count));
		if (writes_ring && capture.is_valid())
			capture->ring().write(source, p_frame_count);
	}
}
