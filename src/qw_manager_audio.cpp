// The manager's audio pyramids: the refresh after each frame, the publish
// before each update, and the queries of the runtime's workers.
#include "qw_manager.h"

#include "core/qw_failed_condition.h"
#include "core/samplers/qw_attribute_sampler_audio.h"

#include "kr_mem.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		const char	kLabel[] = "[Flarewisp] src/qw_manager";
		// N has to be a power of two: the halving of the levels, the bit reversal and the mask by
		// M - 1 in audio_spectrum all depend on it.
		constexpr uint32_t	N = QWManager::kAudioBaseCount;

		// Returns null when either allocation fails, with nothing left allocated. The samples
		// start as zeros, so a buffer no refresh has written yet reads as silence.
		QWManager::AudioBuffer	*_NewAudioBuffer()
		{
			QWManager::AudioBuffer	*buffer = Mem::New<QWManager::AudioBuffer>();
			if (buffer == nullptr)
				return nullptr;
			buffer->data = static_cast<float *>(Mem::_RawRealloc(nullptr, QWManager::kAudioBufferFloats * sizeof(float), 16));
			if (buffer->data == nullptr)
			{
				Mem::Delete(buffer);
				return nullptr;
			}
			std::memset(buffer->data, 0, QWManager::kAudioBufferFloats * sizeof(float));
			buffer->levels.reserve(16);
			buffer->levels.resize(QWManager::kAudioLevelCount);
			// Each level points at the base until build_audio_pyramid sets the real addresses, so
			// no entry is left unset.
			for (uint32_t i = 0; i < QWManager::kAudioLevelCount; ++i)
				buffer->levels[i] = buffer->data;
			return buffer;
		}

		// Takes null, since _refresh_audio_map frees a pair of which one half may not have been
		// allocated.
		void	_FreeAudioBuffer(QWManager::AudioBuffer *buffer)
		{
			if (buffer == nullptr)
				return;
			Mem::_RawFree(buffer->data);
			Mem::Delete(buffer);
		}

		// A level is two guards, count values, two guards; the guards repeat the nearest end
		// value. With count = 4 the values sit at 2 to 5, slots 0 and 1 copy slot 2, and slots 6
		// and 7 copy slot 5.
		void	_SetGuards(float *first, uint32_t count)
		{
			first[0] = first[1] = first[2];
			first[count + 2] = first[count + 3] = first[count + 1];
		}
	}

	// Expects the base values at data + 2 with their guards already set: only the guards of the
	// smaller levels are written here. All levels lie one after another in the same block, which
	// must have room for them.
	void	QWManager::build_audio_pyramid(float *data, godot::LocalVector<const float *> &levels)
	{
		if (!report_failed_condition("build_audio_pyramid", kLabel, __LINE__, data != nullptr, "Condition \"p_buffer != nullptr\" is false."))
			return;
		if (levels.size() != kAudioLevelCount)
		{
			if (levels.capacity() <= 10)
				levels.reserve(16);
			levels.resize(kAudioLevelCount);
		}
		float	*previous = data;
		levels[0] = data;
		for (uint32_t i = 1, count = N >> 1; i < kAudioLevelCount; ++i, count >>= 1)
		{
			// The previous level holds 2 * count values and 4 guards, so this lands just behind
			// it: after a level of 8 values (12 floats), the level of 4 starts at offset 12.
			float	*level = previous + 2 * count + 4;
			// Each value is the mean of a pair below it: 2, 4, 6, 8 become 3, 7.
			for (uint32_t j = 0; j < count; ++j)
				level[2 + j] = (previous[2 + 2 * j] + previous[2 + 2 * j + 1]) * 0.5f;
			_SetGuards(level, count);
			levels[i] = level;
			previous = level;
		}
	}

	// Fills the constant part of the scratch block once; audio_spectrum then only reads it. The
	// twiddles take N floats from 2N, the window N from 3N and the indices N from 4N, so the block
	// must hold at least 5N.
	void	QWManager::audio_spectrum_tables(float *scratch)
	{
		// After the complex work area: exp(-2 pi i k / N) for k < N/2 as
		// (re, im), the Hann window, the bit-reversed index of every k.
		float	*twiddles = scratch + 2 * N;
		float	*window = scratch + 3 * N;
		const double	pi = 3.14159265358979323846;
		for (uint32_t k = 0; k < N / 2; ++k)
		{
			twiddles[2 * k] = float(std::cos(2.0 * pi * k / N));
			twiddles[2 * k + 1] = float(-std::sin(2.0 * pi * k / N));
		}
		for (uint32_t k = 0; k < N; ++k)
			window[k] = float(0.5 - 0.5 * std::cos(2.0 * pi * k / N));
		uint32_t	*reversed = reinterpret_cast<uint32_t *>(scratch + 4 * N);
		uint32_t	bits = 0;
		while ((1u << bits) < N)
			++bits;
		for (uint32_t k = 0; k < N; ++k)
		{
			uint32_t	r = 0;
			// Bit b of k moves to bit (bits - 1 - b). For N = 8, k = 1 (001) gives 4 (100) and k =
			// 3 (011) gives 6 (110).
			for (uint32_t b = 0; b < bits; ++b)
				r |= ((k >> b) & 1u) << (bits - 1 - b);
			reversed[k] = r;
		}
	}

	// The real block is transformed as N/2 complex values (even samples real,
	// odd ones imaginary), whose spectrum splits into the block's N/2 first
	// bins: half the butterflies of a complex transform of N.
	void	QWManager::audio_spectrum(float *x, float *scratch)
	{
		constexpr uint32_t	M = N / 2;
		float			*c = scratch;
		const float		*twiddles = scratch + 2 * N;
		const float		*window = scratch + 3 * N;
		const uint32_t	*reversed = reinterpret_cast<const uint32_t *>(scratch + 4 * N);
		// Windowed pairs straight to their bit-reversed places (over log2 M
		// bits: the N-point reversal of k < M, halved).
		for (uint32_t k = 0; k < M; ++k)
		{
			// k < M has a zero top bit, so its N-point reversal has a zero lowest bit and the
			// shift loses nothing. For N = 8, k = 1: 4 becomes 2, which is 01 reversed over two
			// bits.
			const uint32_t	r = reversed[k] >> 1;
			c[2 * r] = window[2 * k] * x[2 * k];
			c[2 * r + 1] = window[2 * k + 1] * x[2 * k + 1];
		}
		for (uint32_t h = 1; h < M; h <<= 1)
		{
			// The N-point table serves every stage by striding through it. For N = 8 and h = 2 the
			// step is 2, so j = 1 reads entry 2, exp(-i pi / 2).
			const uint32_t	step = N / (2 * h);		// exp(-i pi j / h) = twiddle j * step
			for (uint32_t j = 0; j < h; ++j)
			{
				const float	tr = twiddles[2 * j * step];
				const float	ti = twiddles[2 * j * step + 1];
				for (uint32_t b = j; b < M; b += 2 * h)
				{
					float		*u = c + 2 * b;
					float		*v = c + 2 * (b + h);
					const float	vr = tr * v[0] - ti * v[1];
					const float	vi = tr * v[1] + ti * v[0];
					// v is written first because it needs u as it was before the sum below changes
					// it.
					v[0] = u[0] - vr;
					v[1] = u[1] - vi;
					u[0] += vr;
					u[1] += vi;
				}
			}
		}
		// N / 2 is also the sum of the Hann window, so a constant input of 1 gives 1 in bin 0.
		const float	norm = float(N / 2);
		for (uint32_t i = 0; i < M; ++i)
		{
			const float	*z = c + 2 * i;
			// The mask sends i = 0 to itself instead of to M, one past the transformed values. For
			// M = 4, i = 1 pairs with 3.
			const float	*zm = c + 2 * ((M - i) & (M - 1));
			// Even part (Z[i] + conj Z[M-i]) / 2, odd part (Z[i] - conj Z[M-i]) / 2i.
			const float	er = 0.5f * (z[0] + zm[0]);
			const float	ei = 0.5f * (z[1] - zm[1]);
			const float	orr = 0.5f * (z[1] + zm[1]);
			const float	oi = -0.5f * (z[0] - zm[0]);
			const float	tr = twiddles[2 * i];
			const float	ti = twiddles[2 * i + 1];
			const float	re = er + (tr * orr - ti * oi);
			const float	im = ei + (tr * oi + ti * orr);
			const float	m = std::sqrt(re * re + im * im) / norm;
			// x can be overwritten here, as its samples were all copied to c before. Each of the
			// N/2 bins fills two neighbouring slots, so the result has N values like a waveform
			// and the first halving of the pyramid gives back the bins unchanged.
			x[2 * i] = m;
			x[2 * i + 1] = m;
		}
	}

	template<class L>
	void	QWManager::_refresh_audio_map(AudioMap &map, const L &samplers, bool spectrum)
	{
		// Only the next buffers are reset and written during a refresh; workers go on reading the
		// live ones until publish_audio_buffers swaps them.
		for (auto &entry : map)
		{
			AudioEntry	&e = entry.value;
			if (e.next != nullptr)
				e.next->filled = e.next->cleared = false;
		}
		for (QWAttributeSamplerAudio *sampler : samplers)
		{
			const uint32_t	id = sampler->channel_group_id();
			AudioEntry		*e = map.getptr(id);
			if (e == nullptr)
			{
				AudioEntry	fresh;
				fresh.live = _NewAudioBuffer();
				fresh.next = _NewAudioBuffer();
				if (fresh.live == nullptr || fresh.next == nullptr)
				{
					_FreeAudioBuffer(fresh.live);
					_FreeAudioBuffer(fresh.next);
					continue;	// out of memory: this group has no data this frame
				}
				e = &map.insert(id, fresh);
			}
			AudioBuffer	&b = *e->next;
			// Samplers of one channel group share a buffer. It is zeroed for the first of them
			// only, so that a later one does not wipe what an earlier one wrote.
			if (!b.cleared)
			{
				std::memset(b.data, 0, (N + 4) * sizeof(float));
				b.cleared = true;
			}
			if (sampler->UpdateValues(b.data + 2, N))
				b.filled = true;
		}
		for (auto &entry : map)
		{
			AudioEntry	&e = entry.value;
			AudioBuffer	&b = *e.next;
			e.pending = true;
			// A waveform group that no sampler filled is dropped at the next publish. A spectrum
			// group stays in the map, and its unfilled buffer goes live, for which _find_audio
			// returns an empty view.
			e.drop = !b.filled && !spectrum;
			if (!b.filled)
				continue;
			float	*values = b.data + 2;
			for (uint32_t i = 0; i < N; ++i)
			{
				if (!std::isfinite(values[i]))
					report_failed_condition("_update_audio_buffers", kLabel, __LINE__, false, "Condition \"TNumericTraits<float>::IsFinite(data_ptr[i])\" is false.");
			}
			if (spectrum)
				audio_spectrum(values, spectrum_scratch);
			else
			{
				for (uint32_t i = 0; i < N; ++i)
					values[i] = values[i] < 0.0f ? 0.0f : (values[i] > 1.0f ? 1.0f : values[i]);
			}
			// The base guards come after the transform or the clamp, so that they repeat the final
			// end values.
			_SetGuards(b.data, N);
			build_audio_pyramid(b.data, b.levels);
		}
	}

	void	QWManager::_update_audio_buffers()
	{
		CCriticalSectionScope	lock(audio_lock);
		// Samplers are made, set and dropped on loader threads too: none comes,
		// goes or changes while they are walked.
		const QWAttributeSamplerAudio::CLiveSamplers	live;
		// The scratch block is made when the first spectrum sampler appears and kept until
		// _free_audio. If the allocation fails, spectrum groups are skipped and the next refresh
		// tries again.
		if (spectrum_scratch == nullptr && !live.spectrum().is_empty())
		{
			spectrum_scratch = static_cast<float *>(Mem::_RawRealloc(nullptr, kAudioScratchFloats * sizeof(float), 16));
			if (spectrum_scratch != nullptr)
				audio_spectrum_tables(spectrum_scratch);
		}
		_refresh_audio_map(waveform_buffers, live.waveform(), false);
		if (spectrum_scratch != nullptr)
			_refresh_audio_map(spectrum_buffers, live.spectrum(), true);
	}

	// Without a refresh since the last publish nothing is pending, and the live buffers stay as
	// they are. Two refreshes in a row just rewrite next, so the latest one is published.
	void	QWManager::_publish_audio_map(AudioMap &map)
	{
		// Keys are collected first and erased afterwards, so that the map does not change while it
		// is walked.
		godot::LocalVector<uint32_t>	dropped;
		for (auto &entry : map)
		{
			AudioEntry	&e = entry.value;
			if (!e.pending)
				continue;
			e.pending = false;
			if (e.drop)
			{
				dropped.push_back(entry.key);
				continue;
			}
			std::swap(e.live, e.next);
		}
		for (uint32_t id : dropped)
		{
			AudioEntry	*e = map.getptr(id);
			_FreeAudioBuffer(e->live);
			_FreeAudioBuffer(e->next);
			map.erase(id);
		}
	}

	void	QWManager::publish_audio_buffers()
	{
		CCriticalSectionScope	lock(audio_lock);
		_publish_audio_map(waveform_buffers);
		_publish_audio_map(spectrum_buffers);
	}

	void	QWManager::_free_audio_map(AudioMap &map)
	{
		for (const auto &entry : map)
		{
			_FreeAudioBuffer(entry.value.live);
			_FreeAudioBuffer(entry.value.next);
		}
		map.clear();
	}

	// The caller holds audio_lock, but the view outlives it: it points into the live buffer, which
	// the next publish may free or hand back to the refresh for writing. Readers must be done with
	// it before then.
	TMemoryView<const float * const>	QWManager::_find_audio(const AudioMap &map, uint32_t id, uint32_t &out_base_count)
	{
		const AudioEntry	*e = map.getptr(id);
		if (e == nullptr || !e->live->filled)
		{
			out_base_count = 0;
			return TMemoryView<const float * const>();
		}
		out_base_count = N;
		return TMemoryView<const float * const>(e->live->levels.ptr(), kAudioLevelCount);
	}

	TMemoryView<const float * const>	QWManager::get_audio_waveform(uint32_t channel_group_id, uint32_t &out_base_count)
	{
		CCriticalSectionScope	lock(audio_lock);
		return _find_audio(waveform_buffers, channel_group_id, out_base_count);
	}

	TMemoryView<const float * const>	QWManager::get_audio_spectrum(uint32_t channel_group_id, uint32_t &out_base_count)
	{
		CCriticalSectionScope	lock(audio_lock);
		return _find_audio(spectrum_buffers, channel_group_id, out_base_count);
	}

	// Ends every view handed out before. The scratch pointer goes back to null so that a later
	// refresh allocates the block and fills its tables again.
	void	QWManager::_free_audio()
	{
		CCriticalSectionScope	lock(audio_lock);
		_free_audio_map(waveform_buffers);
		_free_audio_map(spectrum_buffers);
		Mem::_RawFree(spectrum_scratch);
		spectrum_scratch = nullptr;
	}
}
