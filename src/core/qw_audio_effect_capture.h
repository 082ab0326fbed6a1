// QWAudioEffectCapture: the audio-bus effect that passes a bus's sound
// through unchanged and keeps its newest stereo frames in a ring, from which
// the audio samplers peek blocks without consuming them. Its instance,
// QWAudioEffectCaptureInstance, runs on Godot's audio thread.
//
// The ring (a power of two in size, one slot always empty) never refuses a
// frame: a block that does not fit drops the oldest unread frames. Once the
// bus has run for longer than the ring, it holds the newest size - 1 frames.
//
// Godot runs one instance of a bus effect per channel pair of its output
// (stereo 1, 3.1 2, 5.1 3, 7.1 4), each on its own pair's frames, and makes
// them pair by pair, the front pair's first, each time it rebuilds the bus,
// which it does for every bus when the output's channel count changes while
// the game runs. Only the front pair's instance writes the ring, so that it
// holds the front speakers' sound, frame after frame; the others pass their
// pair's sound through untouched. The instances are counted from the first
// rebuild under the output's present pairs.
//
// Threads: the audio thread is the only writer of the frames and of the
// write position; the main thread peeks. The positions are published with
// release stores and read with acquire loads, and every frame is one 64-bit
// word moved atomically, so a peek that overlaps a write may mix old and new
// frames of the block being written but never reads outside the storage.
// Resizing (construction, the first _instantiate) happens while no instance
// of this effect processes.
#pragma once

#include <atomic>
#include <cstdint>

#include <godot/classes/audio_effect.hpp>
#include <godot/classes/audio_effect_instance.hpp>
#include <godot/templates/local_vector.hpp>
#include <godot/variant/packed_vector2_array.hpp>

namespace Flarewisp
{
	class AudioFrameRing
	{
	public:
		// 2^power frames; grows keeping the unread frames in order.
		void		resize(uint32_t power);
		int32_t		size() const { return int32_t(frames.size()); }
		int32_t		unread() const;
		int32_t		free_space() const { return size() - 1 - unread(); }
		// The writer's side: all `count` frames, the oldest dropped when needed.
		void		write(const godot::AudioFrame *source, int32_t count);
		// Moves the read position to the write position.
		void		clear();
		// The oldest `count` unread frames (count <= unread, checked by the caller).
		void		peek(godot::Vector2 *out, int32_t count) const;

	private:
		static uint64_t			pack(const godot::AudioFrame &frame);

		godot::LocalVector<uint64_t>	frames;		// left in the low word, right in the high one
		std::atomic<int32_t>	read_pos{0};
		std::atomic<int32_t>	write_pos{0};
		int32_t					size_mask = 0;
	};

	class QWAudioEffectCapture : public godot::AudioEffect
	{
		GDCLASS(QWAudioEffectCapture, godot::AudioEffect)

	public:
		QWAudioEffectCapture();

		godot::Ref<godot::AudioEffectInstance>	_instantiate() override;

		// Bound.
		bool		can_get_buffer(int32_t frames) const;
		void		clear_buffer();
		int32_t		get_buffer_length() const { return buffer_length_samples; }

		// Main thread: the oldest `p_frames` unread frames as (left, right),
		// positions unmoved; empty when fewer are there (or 0 asked).
		godot::PackedVector2Array	peek_buffer(int32_t p_frames) const;

		AudioFrameRing	&ring() { return buffer; }

	protected:
		static void	_bind_methods();

	private:
		// The channel pairs of Godot's output, one instance each (1 without an audio server).
		static uint32_t	channel_pairs();

		AudioFrameRing	buffer;
		int32_t			buffer_length_samples = 1024;
		bool			buffer_initialized = false;
		uint32_t		counted_pairs = 0;		// the output's channel pairs when instances_made started
		uint32_t		instances_made = 0;		// under them: the pair of the next instance is this modulo the pairs
	};

	class QWAudioEffectCaptureInstance : public godot::AudioEffectInstance
	{
		GDCLASS(QWAudioEffectCaptureInstance, godot::AudioEffectInstance)

	public:
		void	_process(const void *p_src_buffer, godot::AudioFrame *p_dst_buffer, int32_t p_frame_count) override;
		// Keeps the ring moving on a silent bus.
		bool	_process_silence() const override { return true; }

		godot::Ref<QWAudioEffectCapture>	capture;
		bool								writes_ring = true;		// the front pair's instance

	protected:
		static void	_bind_methods() {}
	};
}
