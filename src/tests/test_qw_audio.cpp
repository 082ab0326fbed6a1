// Audio: the bus capture ring, the audio attribute sampler and the manager's
// waveform and spectrum pyramids behind the scene's audio queries, against
// the stand-in's audio server.
#include "qw_emitter_test.h"

#include "core/qw_audio_effect_capture.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "qw_manager.h"

#include "ps_samplers_audio.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include <godot/core/memory.hpp>

#include "standin/audio.hpp"
#include "standin/class_db.hpp"

using namespace Flarewisp;

namespace
{
	// Follows sound from a bus effect to the audio queries. A capture instance writes the bus's
	// frames into a ring, a sampler peeks them and applies its smoothing and scale, the manager's
	// refresh builds the levels in a separate copy, and a publish makes that copy the one queries
	// answer with. The fixture rebuilds the manager and empties the bus list for each test, so
	// Master is bus 0, Music is bus 1 and the capture is effect 1, numbers the tests pass
	// directly. A refresh shows nothing until a publish follows it, and the threaded test joins
	// its readers before publishing.
	constexpr u32	N = QWManager::kAudioBaseCount;

	void	RegisterAudioClasses()
	{
		// Holds the fixture generation of the last registration. The start value ~0u stands for
		// none yet; a new generation makes the classes register again, and a second call within
		// one generation returns early.
		static u32	registered = ~0u;
		if (registered == QwGodotTest::FixtureGeneration())
			return;
		registered = QwGodotTest::FixtureGeneration();
		// The qualification is needed: the bare name would find this function and recurse.
		QwGodotTest::RegisterAudioClasses();
		// After the entry's suites, which register and unregister it themselves.
		godot::ClassDB::register_class<QWManager>();
	}

	// Frames numbered from `first` (left = right = the number).
	std::vector<godot::AudioFrame>	Numbered(int first, int count)
	{
		// Whole numbers of this size are exact in a float, so the tests can compare frames with ==
		// and read a frame's position in the stream from its value.
		std::vector<godot::AudioFrame>	frames{ size_t(count), godot::AudioFrame{ 0, 0 } };
		for (int i = 0; i < count; ++i)
			frames[size_t(i)] = { float(first + i), float(first + i) };
		return frames;
	}

	// Feeds the frames as a mixer would, in blocks of at most `block`: 1000 frames become one call
	// of 512 and one of 488. It then checks that the effect copied its input to its output bit for
	// bit, since a capture must not alter what is heard.
	void	Write(QWAudioEffectCaptureInstance &instance, const std::vector<godot::AudioFrame> &frames, int block = 512)
	{
		std::vector<godot::AudioFrame>	out(frames.size());
		for (size_t i = 0; i < frames.size(); i += size_t(block))
		{
			const int	count = int(std::min(frames.size() - i, size_t(block)));
			instance._process(frames.data() + i, out.data() + i, count);
		}
		for (size_t i = 0; i < frames.size(); ++i)
			ASSERT_TRUE(out[i].left == frames[i].left && out[i].right == frames[i].right) << "the bus's sound passes unchanged, frame " << i;
	}

	class AudioTest : public QwGodotTest::CEmitterTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			CEmitterTest::SetUpTestSuite();
			RegisterAudioClasses();
		}

		void	SetUp() override
		{
			CEmitterTest::SetUp();
			// A manager outside the tree: only its audio part runs.
			m_Manager = memnew(QWManager);
			// Buses live in the server, which outlasts a test. Starting from none is what gives
			// Music index 1 in CaptureBus.
			standin::AudioServer::get()->clear_buses();
		}

		void	TearDown() override
		{
			// One test installs the manager as the singleton. The pointer is cleared before the
			// delete so that nothing reached during the rest of the teardown finds a dead manager;
			// a singleton set by somebody else is left alone.
			if (QWManager::singleton == m_Manager)
				QWManager::singleton = nullptr;
			memdelete(m_Manager);
			standin::AudioServer::get()->clear_buses();
			CEmitterTest::TearDown();
		}

		// A bus "Music" holding a bare effect then a capture; its instance.
		godot::Ref<QWAudioEffectCaptureInstance>	CaptureBus(godot::Ref<QWAudioEffectCapture> &capture)
		{
			standin::AudioServer	*server = standin::AudioServer::get();
			server->add_bus("Master");
			const int64_t	bus = server->add_bus("Music");
			// The bare effect takes index 0 so that the capture sits at 1. Tests can then tell a
			// sampler that honours its effect index from one that takes the first effect.
			server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(standin::create<standin::AudioEffect>()));
			capture.instantiate();
			// The server works with its own effect type, so it is given the capture's owner object
			// rather than the extension instance behind it.
			server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(static_cast<standin::AudioEffect *>(capture->_get_owner())));
			// The server instantiated it; a second instance writes the same ring.
			return godot::Ref<QWAudioEffectCaptureInstance>(capture->_instantiate());
		}

		// The bus name is set last, when the effect index is already in place. While no bus is
		// named the lookup is silent, so a bad combination is reported once, against the final
		// index; the bus selection test counts on exactly one error.
		godot::Ref<QWAttributeSamplerAudio>	Sampler(const char *group, bool spectrum, const char *bus = "Music", int effect = 1)
		{
			godot::Ref<QWAttributeSamplerAudio>	sampler;
			sampler.instantiate();
			sampler->_set_target_flarewisp_channel_group_string(group);
			sampler->_set_is_spectrum(spectrum);
			sampler->_set_effect_index(effect);
			sampler->_set_bus_name(bus);
			return sampler;
		}

		// The published levels of `group` (base count 0: none).
		TMemoryView<const float * const>	Levels(const char *group, bool spectrum, u32 &baseCount)
		{
			// Queries are keyed by the id of the group's name, the same id a sampler reports for a
			// group that is not private.
			const u32	id = CStringId(group).Id();
			return spectrum ? m_Manager->get_audio_spectrum(id, baseCount) : m_Manager->get_audio_waveform(id, baseCount);
		}

		QWManager	*m_Manager = nullptr;
	};
}

TEST_F(AudioTest, CaptureKeepsTheNewestFramesAndPeeksWithoutConsuming)
{
	godot::Ref<QWAudioEffectCapture>	capture;
	capture.instantiate();
	// The ring has its size before any instance exists, but peeking is refused with an error until
	// an instantiation has initialised the buffer.
	EXPECT_EQ(capture->ring().size(), 2048);
	EXPECT_EQ(capture->get_buffer_length(), 1024);
	EXPECT_TRUE(capture->peek_buffer(4).is_empty());
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "Condition \"!buffer_initialized\" is true. Returning: PackedVector2Array()"));

	godot::Ref<QWAudioEffectCaptureInstance>	instance(capture->_instantiate());
	ASSERT_TRUE(instance.is_valid());
	// Returning true asks Godot to keep calling _process on a silent bus, so the ring goes on
	// receiving frames instead of holding old sound.
	EXPECT_TRUE(instance->_process_silence());
	EXPECT_EQ(capture->ring().size(), 2048) << "1024 asks for power 11";

	Write(*instance, Numbered(1, 1000));
	// 1000 unread frames cannot fill a block of 1024. Too few frames is an ordinary state: the
	// peek returns an empty array and reports no error, unlike the oversized request further down.
	EXPECT_FALSE(capture->can_get_buffer(1024));
	EXPECT_TRUE(capture->peek_buffer(1024).is_empty());
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());

	Write(*instance, Numbered(1001, 2072));		// 3072 frames in all
	// One of the 2048 slots stays free, so 2047 frames are kept: of 3072 written, numbers 1026 to
	// 3072. A peek starts at the oldest unread frame, not the newest, hence 1026 to 2049 for a
	// block of 1024.
	EXPECT_EQ(capture->ring().unread(), 2047);
	ASSERT_TRUE(capture->can_get_buffer(1024));
	for (int pass = 0; pass < 2; ++pass)
	{
		const godot::PackedVector2Array	block = capture->peek_buffer(1024);
		ASSERT_EQ(block.size(), 1024);
		EXPECT_EQ(block[0], godot::Vector2(1026, 1026));
		EXPECT_EQ(block[1023], godot::Vector2(2049, 2049)) << "pass " << pass << ": peeking moves nothing";
	}
	EXPECT_TRUE(capture->peek_buffer(0).is_empty());
	EXPECT_TRUE(QwGodotTest::TakeErrors().empty());
	// 2048 is more than the ring can ever hold unread, so this counts as a bad argument and is
	// reported, while a request for 0 frames is simply empty.
	EXPECT_TRUE(capture->peek_buffer(2048).is_empty());
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "p_frames"));

	capture->clear_buffer();
	EXPECT_FALSE(capture->can_get_buffer(1));
	instance.unref();
	instance = godot::Ref<QWAudioEffectCaptureInstance>(capture->_instantiate());
	EXPECT_EQ(capture->ring().unread(), 0) << "every instantiation empties the ring";
}

// Resizing must copy the unread frames in reading order, not slot by slot. After the second write
// the live frames 3, 4 and 5 straddle the end of the 4 slots, so a plain copy of the storage would
// put them in the wrong order.
TEST_F(AudioTest, RingGrowingAcrossTheWrapKeepsTheUnreadOrder)
{
	AudioFrameRing	ring;
	ring.resize(2);											// 4 slots, 3 usable
	const std::vector<godot::AudioFrame>	frames = Numbered(1, 5);
	ring.write(frames.data(), 3);
	ring.write(frames.data() + 3, 2);						// drops 1 and 2, wraps
	ASSERT_EQ(ring.unread(), 3);
	// Power 4 gives 16 slots, 15 of them usable. Growing neither loses unread frames nor invents
	// any.
	ring.resize(4);
	ASSERT_EQ(ring.unread(), 3);
	godot::Vector2	out[3];
	ring.peek(out, 3);
	EXPECT_EQ(out[0].x, 3);
	EXPECT_EQ(out[1].x, 4);
	EXPECT_EQ(out[2].x, 5);
	// A block longer than the ring keeps its newest frames.
	const std::vector<godot::AudioFrame>	many = Numbered(100, 40);
	ring.write(many.data(), 40);
	// Of the frames numbered 100 to 139 the last 15 survive, so the oldest unread one is 125; 3, 4
	// and 5 are gone as well.
	ASSERT_EQ(ring.unread(), 15);
	ring.peek(out, 1);
	EXPECT_EQ(out[0].x, 125);
}

// tsan: the stand-in's audio thread writes the ring while the main thread peeks.
TEST_F(AudioTest, AudioThreadWritesWhileTheMainThreadPeeks)
{
	godot::Ref<QWAudioEffectCapture>	capture;
	// The returned instance is dropped on purpose. Here the server's own instance writes the ring,
	// driven by mix() on the other thread.
	CaptureBus(capture);
	std::vector<standin::AudioFrame>	input(8192);
	for (size_t i = 0; i < input.size(); ++i)
		input[i] = { float(i + 1), 0.0f };
	std::atomic<bool>	done{false};
	std::thread			mixer([&] { standin::AudioServer::get()->mix(1, input, 256); done = true; });
	while (!done.load())
	{
		// Until 512 frames have arrived the block is empty and the inner loop does nothing.
		// Afterwards each value must lie in 1 to 8192 with a right channel of 0, which a slot read
		// before it was filled would fail.
		const godot::PackedVector2Array	block = capture->peek_buffer(512);
		for (int64_t i = 0; i < block.size(); ++i)
			ASSERT_TRUE(block[i].x >= 1.0f && block[i].x <= 8192.0f && block[i].y == 0.0f) << "a frame that was written, at " << i;
	}
	mixer.join();
	const godot::PackedVector2Array	block = capture->peek_buffer(1024);
	ASSERT_EQ(block.size(), 1024);
	// With the mixer finished the ring holds frames 6146 to 8192, the last 2047. The peek starts
	// at 6146, so its last entry is 6146 + 1023 = 7169.
	EXPECT_EQ(block[1023].x, 8192.0f - 1023.0f);
}

// The output's speakers change while the game runs, after the bus and its
// capture exist (stereo to 5.1, 7.1, 3.1, stereo and 5.1 again): Godot
// makes the bus's instances anew, pair by pair, the front pair's first, and
// the ring then holds the front pair's sound alone. Pair k plays frames
// numbered from 1000 k + 1.
TEST_F(AudioTest, AfterASpeakerChangeTheFrontPairWritesTheRing)
{
	godot::Ref<QWAudioEffectCapture>	capture;
	CaptureBus(capture);
	standin::AudioServer	*server = standin::AudioServer::get();
	for (const int64_t mode : { 2, 3, 1, 0, 2 })
	{
		SCOPED_TRACE(::testing::Message() << "speaker mode " << mode);
		server->set_speaker_mode(mode);
		// A mode plays mode + 1 stereo pairs, from one for mode 0 to four for mode 3.
		std::vector<std::vector<standin::AudioFrame>>	pairs(size_t(mode + 1), std::vector<standin::AudioFrame>(1024));
		for (size_t k = 0; k < pairs.size(); ++k)
			for (size_t i = 0; i < 1024; ++i)
				pairs[k][i] = { float(1000 * k + i + 1), float(1000 * k + i + 1) };
		server->mix_pairs(1, pairs);
		// 1024 frames fit in the ring without loss, so the block must be the front pair's numbers
		// 1 to 1024 exactly. If other pairs wrote too, the ring would overflow or mix their
		// numbers in, and the first or last value would differ.
		const godot::PackedVector2Array	block = capture->peek_buffer(1024);
		ASSERT_EQ(block.size(), 1024) << "one pair's frames since the rebuild emptied the ring";
		EXPECT_EQ(block[0].x, 1.0f) << "the front pair's first frame";
		EXPECT_EQ(block[1023].x, 1024.0f) << "the front pair's last frame";
	}
}

TEST_F(AudioTest, PyramidLayoutAndLevels)
{
	// Offsets of each level's first guard. A level takes its value count plus two guards on either
	// side, so level 1 starts at 1024 + 4 = 1028 and level 2 at 1028 + 512 + 4 = 1544, the count
	// halving down to a single value at level 10.
	const int	firstGuards[QWManager::kAudioLevelCount] = { 0, 1028, 1544, 1804, 1936, 2004, 2040, 2060, 2072, 2080, 2086 };
	// The -1 fill marks floats that nobody wrote. A gap between levels or a forgotten guard would
	// keep it and fail the 0.5 check below.
	std::vector<float>					data(QWManager::kAudioBufferFloats, -1.0f);
	godot::LocalVector<const float *>	levels;
	for (u32 i = 0; i < N; ++i)
		data[2 + i] = 0.5f;
	QWManager::build_audio_pyramid(data.data() + 0, levels);
	ASSERT_EQ(levels.size(), QWManager::kAudioLevelCount);
	for (u32 i = 0; i < QWManager::kAudioLevelCount; ++i)
		EXPECT_EQ(levels[i] - data.data(), firstGuards[i]) << "level " << i;
	for (u32 i = 1028; i < QWManager::kAudioBufferFloats; ++i)		// level 0 and its guards are the refresh's
		ASSERT_EQ(data[i], 0.5f) << "float " << i;

	for (u32 i = 0; i < N; ++i)
		data[2 + i] = float(i & 1);
	// The last pair is now 0 and 7, whose mean is 3.5, while the other pairs average 0.5. The odd
	// value at the end shows that the trailing guards copy the last value and the leading ones the
	// first.
	data[2 + N - 1] = 7.0f;
	QWManager::build_audio_pyramid(data.data(), levels);
	for (u32 j = 0; j < 511; ++j)
		ASSERT_EQ(levels[1][2 + j], 0.5f) << j;
	EXPECT_EQ(levels[1][2 + 511], 3.5f);
	EXPECT_EQ(levels[1][514], 3.5f);
	EXPECT_EQ(levels[1][515], 3.5f) << "trailing guards repeat the last value";
	EXPECT_EQ(levels[1][0], 0.5f);
	EXPECT_EQ(&levels[10][2], &data[2088]);
}

TEST_F(AudioTest, SpectrumOfOnesAndOfSilence)
{
	std::vector<float>	scratch(QWManager::kAudioScratchFloats);
	// The tables are prepared once in the scratch buffer, and the same scratch then serves each
	// transform below.
	QWManager::audio_spectrum_tables(scratch.data());
	std::vector<float>					data(QWManager::kAudioBufferFloats, 1.0f);
	godot::LocalVector<const float *>	levels;
	// The transform works in place on the 1024 values after the two leading guards. Its 512 bins
	// are each written twice to fill level 0 again, so level 1, the mean of each pair, has one
	// value per bin.
	QWManager::audio_spectrum(data.data() + 2, scratch.data());
	QWManager::build_audio_pyramid(data.data(), levels);
	// A constant 1 gives 1 in bin 0 and 0.5 in bin 1. The half-height neighbour is the mark of a
	// Hann window with the result scaled by 2/N.
	const float	level0[] = { 1, 1, 0.5f, 0.5f, 0, 0, 0, 0 };
	for (u32 i = 0; i < std::size(level0); ++i)
		EXPECT_NEAR(levels[0][2 + i], level0[i], 1e-6) << i;
	for (u32 i = 8; i < N; ++i)
		ASSERT_NEAR(levels[0][2 + i], 0.0f, 1e-6) << i;
	EXPECT_NEAR(levels[1][2], 1.0f, 1e-6);
	EXPECT_NEAR(levels[1][3], 0.5f, 1e-6);
	EXPECT_NEAR(levels[1][4], 0.0f, 1e-6);

	// A cosine on bin 8: half its amplitude there, a quarter on each side.
	for (u32 k = 0; k < N; ++k)
		data[2 + k] = float(std::cos(2.0 * 3.14159265358979323846 * 8.0 * k / N));
	QWManager::audio_spectrum(data.data() + 2, scratch.data());
	for (u32 bin = 0; bin < N / 2; ++bin)
	{
		const float	expected = bin == 8 ? 0.5f : (bin == 7 || bin == 9 ? 0.25f : 0.0f);
		ASSERT_NEAR(data[2 + 2 * bin], expected, 1e-5) << bin;
		ASSERT_EQ(data[2 + 2 * bin + 1], data[2 + 2 * bin]);
	}

	// Silence must come out as exact zeros, with no rounding residue and no NaN from a division,
	// in the guards as well as in the values.
	std::fill(data.begin(), data.end(), 0.0f);
	QWManager::audio_spectrum(data.data() + 2, scratch.data());
	QWManager::build_audio_pyramid(data.data(), levels);
	for (float v : data)
		ASSERT_EQ(v, 0.0f);
}

// The refresh writes a second copy; the next publish (the scene, before its
// update) makes it what the queries answer.
TEST_F(AudioTest, RefreshThenPublishFeedsTheQueries)
{
	// A value other than 0 shows that the query itself resets the count when it has no levels to
	// give.
	u32	base = 7;
	EXPECT_EQ(Levels("Master", false, base).Count(), 0u);
	EXPECT_EQ(base, 0u) << "no sampler: nothing";
	m_Manager->_update_audio_buffers();
	m_Manager->publish_audio_buffers();
	EXPECT_EQ(Levels("Master", true, base).Count(), 0u);

	godot::Ref<QWAudioEffectCapture>			capture;
	godot::Ref<QWAudioEffectCaptureInstance>	instance = CaptureBus(capture);
	godot::Ref<QWAttributeSamplerAudio>			wave = Sampler("Music", false);
	ASSERT_TRUE(wave->has_capture());
	// 2047 frames fill the ring to the brim without dropping any, so the waveform's 1024 values
	// are frames 0 to 1023: half of them low, half high.
	std::vector<godot::AudioFrame>	frames(2047);
	for (size_t i = 0; i < frames.size(); ++i)
		frames[i] = i < 512 ? godot::AudioFrame{ -0.15f, -0.15f } : godot::AudioFrame{ 0.85f, 0.85f };	// sums -0.3, 1.7
	Write(*instance, frames);

	m_Manager->_update_audio_buffers();
	EXPECT_EQ(Levels("Music", false, base).Count(), 0u) << "not published yet";
	m_Manager->publish_audio_buffers();
	TMemoryView<const float * const>	levels = Levels("Music", false, base);
	ASSERT_EQ(levels.Count(), QWManager::kAudioLevelCount);
	EXPECT_EQ(base, 1024u);
	// The refresh fills level 0's guards, which the pyramid builder leaves alone: the leading ones
	// take the first value and the trailing ones, up to index 1027, the last.
	EXPECT_EQ(levels[0][0], 0.0f);
	EXPECT_EQ(levels[0][2 + 511], 0.0f) << "-0.3 clamps to 0";
	EXPECT_EQ(levels[0][2 + 512], 1.0f) << "1.7 clamps to 1";
	EXPECT_EQ(levels[0][1027], 1.0f);
	// The top level is the mean of the whole waveform after clamping: 512 zeros and 512 ones give
	// 0.5. Averaging before the clamp would give 0.7.
	EXPECT_EQ(levels[10][2], 0.5f);

	// Not refilled (no capture any more): gone at the next publish, the
	// published copy staying until then.
	wave->_set_bus_name("");
	m_Manager->_update_audio_buffers();
	EXPECT_EQ(Levels("Music", false, base).Count(), QWManager::kAudioLevelCount);
	m_Manager->publish_audio_buffers();
	EXPECT_EQ(Levels("Music", false, base).Count(), 0u);
	EXPECT_EQ(base, 0u);

	// Two spectrum samplers of one group, the second without capture: the
	// first one's values stay, filled; unfilled later, the entry stays empty.
	godot::Ref<QWAttributeSamplerAudio>	first = Sampler("Music", true);
	godot::Ref<QWAttributeSamplerAudio>	second = Sampler("Music", true, "Nowhere");
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "Audio bus 'Nowhere' given to QWAttributeSamplerAudio does not exist"));
	std::fill(frames.begin(), frames.end(), godot::AudioFrame{ 0.5f, 0.5f });
	Write(*instance, frames);
	m_Manager->_update_audio_buffers();
	m_Manager->publish_audio_buffers();
	levels = Levels("Music", true, base);
	ASSERT_EQ(base, 1024u);
	// Left and right add up to a constant 1, so these are the values of the spectrum test: bin 0
	// at index 2 and bin 1 at index 4, each bin taking two places.
	EXPECT_NEAR(levels[0][2], 1.0f, 1e-6);
	EXPECT_NEAR(levels[0][4], 0.5f, 1e-6);
	first->_set_bus_name("");
	m_Manager->_update_audio_buffers();
	m_Manager->publish_audio_buffers();
	EXPECT_EQ(Levels("Music", true, base).Count(), 0u);
	EXPECT_TRUE(QwGodotTest::TakeFailures().empty());
}

// tsan: worker threads query and read the published levels while the main
// thread refreshes, as when a refresh overlaps an update; publishing happens
// between updates.
TEST_F(AudioTest, RefreshDuringAnUpdateLeavesTheReadLevelsAlone)
{
	godot::Ref<QWAudioEffectCapture>			capture;
	godot::Ref<QWAudioEffectCaptureInstance>	instance = CaptureBus(capture);
	godot::Ref<QWAttributeSamplerAudio>			wave = Sampler("Music", false);
	godot::Ref<QWAttributeSamplerAudio>			spectrum = Sampler("Music", true);
	Write(*instance, std::vector<godot::AudioFrame>(2047, godot::AudioFrame{ 0.25f, 0.25f }));
	m_Manager->_update_audio_buffers();
	m_Manager->publish_audio_buffers();
	for (int frame = 0; frame < 3; ++frame)
	{
		std::atomic<bool>			stop{false};
		std::vector<std::thread>	workers;
		for (int w = 0; w < 2; ++w)
			workers.emplace_back([&, w]
			{
				while (!stop.load())
				{
					u32	base = 0;
					// One worker reads the waveform and the other the spectrum, so both kinds of
					// levels are queried while the refresh runs.
					const TMemoryView<const float * const>	levels = Levels("Music", w == 1, base);
					ASSERT_EQ(base, 1024u);
					float	sum = 0.0f;
					for (u32 l = 0; l < levels.Count(); ++l)
						sum += levels[l][2];
					ASSERT_TRUE(std::isfinite(sum));
				}
			});
		Write(*instance, std::vector<godot::AudioFrame>(512, godot::AudioFrame{ 0.1f * float(frame), 0.0f }));
		m_Manager->_update_audio_buffers();
		// The workers must be stopped and joined before the publish. A refresh leaves the
		// published copy alone, but a publish replaces it, and the workers hold pointers into it.
		stop = true;
		for (std::thread &t : workers)
			t.join();
		m_Manager->publish_audio_buffers();
	}
}

// tsan: Godot builds a scene's sub-resources on a loader thread
// (ResourceLoader.load_threaded_request): there samplers are made, given
// their stored properties in order, and dropped with the load, while the main
// thread refreshes every frame from the samplers that live. The standing
// sampler's group is filled all along.
TEST_F(AudioTest, SamplersMadeAndDroppedOnALoaderThreadWhileTheMainThreadRefreshes)
{
	godot::Ref<QWAudioEffectCapture>			capture;
	godot::Ref<QWAudioEffectCaptureInstance>	instance = CaptureBus(capture);
	godot::Ref<QWAttributeSamplerAudio>			standing = Sampler("Music", false);
	Write(*instance, std::vector<godot::AudioFrame>(2047, godot::AudioFrame{ 0.25f, 0.25f }));
	std::atomic<bool>	loaded{false};
	std::thread			loader([&]
	{
		std::vector<godot::Ref<QWAttributeSamplerAudio>>	scene;
		// The remainders mix the cases: every third sampler shares the standing sampler's group,
		// every second one moves to the spectrum list and every fifth becomes private. Groups and
		// lists thus change while the main thread goes through them.
		for (int i = 0; i < 300; ++i)
		{
			godot::Ref<QWAttributeSamplerAudio>	sampler;
			sampler.instantiate();
			sampler->set("effect_index", int64_t(1));
			sampler->set("bus_name", godot::StringName("Music"));
			sampler->set("target_flarewisp_channel_group_string", godot::StringName(i % 3 == 0 ? "Music" : "Drums"));
			sampler->set("smoothing_factor", 0.5);
			sampler->set("is_spectrum", i % 2 == 0);
			sampler->set("is_qw_channel_global", i % 5 != 0);
			scene.push_back(sampler);
			// Dropping eight at a time destroys samplers in the middle of the load. The last four
			// of the 300 go when the lambda ends, after `loaded` is set, so the main thread may
			// still be refreshing then.
			if (scene.size() == 8)
				scene.clear();		// the load's result dropped
		}
		loaded = true;
	});
	int	frames = 0;
	// The second condition guarantees three refreshes even if the loader finishes before the loop
	// begins.
	while (!loaded.load() || frames < 3)
	{
		m_Manager->_update_audio_buffers();
		m_Manager->publish_audio_buffers();
		u32	base = 0;
		ASSERT_EQ(Levels("Music", false, base).Count(), QWManager::kAudioLevelCount) << "frame " << frames;
		EXPECT_EQ(base, 1024u);
		++frames;
	}
	loader.join();
	EXPECT_TRUE(QwGodotTest::TakeFailures().empty());
}

TEST_F(AudioTest, SamplerPropertiesGroupsAndLists)
{
	struct SProperty { const char *m_Name; standin::Variant::Type m_Type; u32 m_Hint; const char *m_HintString; };
	// Entries are compared by position, so the order is part of the check. It puts effect_index
	// ahead of bus_name, which lets a loaded sampler look up its bus with the index already set.
	const SProperty	expected[] = {
		{ "source_mode", standin::Variant::INT, 2, "" },
		{ "audiostreamplayer", standin::Variant::NODE_PATH, 34, "AudioStreamPlayer" },
		{ "effect_index", standin::Variant::INT, 0, "" },
		{ "bus_name", standin::Variant::STRING_NAME, 2, "" },
		{ "target_flarewisp_channel_group_string", standin::Variant::STRING_NAME, 2, "" },
		{ "smoothing_factor", standin::Variant::FLOAT, 1, "0, 1" },
		{ "scale_factor", standin::Variant::FLOAT, 0, "" },
		{ "is_spectrum", standin::Variant::BOOL, 0, "" },
		{ "is_qw_channel_global", standin::Variant::BOOL, 0, "" },
	};
	const standin::ClassInfo	*info = standin::ClassDB::find("QWAttributeSamplerAudio");
	ASSERT_NE(info, nullptr);
	ASSERT_EQ(info->properties.size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); ++i)
	{
		EXPECT_EQ(info->properties[i].name.utf8(), expected[i].m_Name);
		EXPECT_EQ(info->properties[i].type, expected[i].m_Type) << expected[i].m_Name;
		EXPECT_EQ(info->properties[i].hint, expected[i].m_Hint) << expected[i].m_Name;
		EXPECT_EQ(info->properties[i].hint_string.utf8(), expected[i].m_HintString);
		EXPECT_EQ(info->properties[i].usage, 524290u);
		EXPECT_EQ(info->properties[i].setter.utf8(), std::string("_set_") + expected[i].m_Name);
	}

	// From an effect's definition: its group and mode.
	const TRefPtr<CResourceDescriptor_Audio>	definition = Mem::New<CResourceDescriptor_Audio>();
	ASSERT_NE(definition, nullptr);
	definition->m_ChannelGroup = CString("Drums");
	definition->m_Mode = CResourceDescriptor_Audio::Mode_Spectrum;
	QWAttributeSamplerAudio	*fromDefinition = memnew(QWAttributeSamplerAudio(*definition));
	// The Ref takes ownership here. The raw pointer stays valid as long as `owned` does and is
	// used at the end to find this sampler in the spectrum list.
	godot::Ref<QWAttributeSamplerAudio>	owned(fromDefinition);
	EXPECT_TRUE(owned->_get_is_spectrum());
	EXPECT_EQ(owned->channel_group_id(), CStringId("Drums").Id());
	const auto	*desc = static_cast<const CParticleSamplerDescriptor_Audio_Default *>(owned->get_sampler_descriptor().Get());
	ASSERT_NE(desc, nullptr);
	EXPECT_EQ(desc->m_ChannelGroupID, CStringId("Drums"));

	// Private groups never meet, even with the same target.
	godot::Ref<QWAttributeSamplerAudio>	a = Sampler("Drums", false, "");
	godot::Ref<QWAttributeSamplerAudio>	b = Sampler("Drums", false, "");
	EXPECT_EQ(a->channel_group_id(), owned->channel_group_id());
	a->_set_is_qw_channel_global(false);
	b->_set_is_qw_channel_global(false);
	EXPECT_NE(a->channel_group_id(), b->channel_group_id());
	// A private group's name is a fixed prefix followed by the sampler's instance id, which makes
	// it unique among living samplers whatever target name they share.
	const std::string	privateA = std::string(QWAttributeSamplerAudio::kPrivateGroupPrefix) + std::to_string(a->get_instance_id());
	EXPECT_EQ(a->channel_group_id(), CStringId(privateA.c_str()).Id());

	// "is_spectrum" moves between the lists; destruction leaves them.
	auto	in = [](const godot::LocalVector<QWAttributeSamplerAudio *> &list, QWAttributeSamplerAudio *s)
	{
		return std::count(list.begin(), list.end(), s);
	};
	// Kept so that the lists can be searched after the sampler is gone. From then on it is
	// compared as an address and not dereferenced.
	QWAttributeSamplerAudio	*raw = a.ptr();
	// Made once, before the moves, and expected to show each of them: the test relies on it
	// referring to the lists themselves and not to a snapshot.
	const QWAttributeSamplerAudio::CLiveSamplers	live;
	EXPECT_EQ(in(live.waveform(), raw), 1);
	a->_set_is_spectrum(true);
	EXPECT_EQ(in(live.waveform(), raw), 0);
	EXPECT_EQ(in(live.spectrum(), raw), 1);
	a.unref();
	EXPECT_EQ(in(live.spectrum(), raw), 0);
	EXPECT_EQ(in(live.spectrum(), fromDefinition), 1);
}

TEST_F(AudioTest, SamplerSmoothsScalesAndFindsItsCapture)
{
	godot::Ref<QWAudioEffectCapture>			capture;
	godot::Ref<QWAudioEffectCaptureInstance>	instance = CaptureBus(capture);
	Write(*instance, std::vector<godot::AudioFrame>(2047, godot::AudioFrame{ 0.5f, 0.5f }));	// s = 1 x scale
	struct SCase { float m_Smoothing; float m_Scale; float m_Expected[3]; };
	const float	inf = std::numeric_limits<float>::infinity();
	// Each call yields previous x smoothing + input x (1 - smoothing), starting from 0. With
	// smoothing 0.5 and scale 2 the input is 2, giving 1, then 1.5, then 1.75. Values above 1 are
	// kept here; the clamp seen in the refresh test comes later.
	const SCase	cases[] = {
		{ 0.5f, 2.0f, { 1.0f, 1.5f, 1.75f } },
		{ 0.0f, 1.0f, { 1.0f, 1.0f, 1.0f } },
		{ 1.0f, 1.0f, { 0.0f, 0.0f, 0.0f } },
		{ 0.0f, inf, { 0.0f, 0.0f, 0.0f } },		// non-finite values become 0
	};
	std::vector<float>	out(N);
	for (const SCase &c : cases)
	{
		// A new sampler per case starts again from zero history. Peeking consumes nothing, so the
		// three calls in a case see the same frames and only the smoothing makes them differ.
		godot::Ref<QWAttributeSamplerAudio>	sampler = Sampler("Music", false);
		sampler->_set_smoothing_factor(c.m_Smoothing);
		sampler->_set_scale_factor(c.m_Scale);
		for (float expected : c.m_Expected)
		{
			ASSERT_TRUE(sampler->UpdateValues(out.data(), N));
			EXPECT_EQ(out[0], expected) << c.m_Smoothing << " " << c.m_Scale;
			EXPECT_EQ(out[N - 1], expected);
		}
		sampler->_set_source_mode(1);
		EXPECT_FALSE(sampler->UpdateValues(out.data(), N)) << "only the bus capture produces values";
	}

	// Bus selection ("Music" holds a bare effect, then the capture): no bus
	// named is silent; a bus of no such name, an index past the bus's
	// effects and a bare effect are each reported, as Godot's own errors
	// are; a capture found emits "changed".
	struct SBus { const char *m_Bus; int m_Index; const char *m_Error; };
	for (const SBus &c : { SBus{ "", 1, nullptr },
						   SBus{ "Nowhere", 1, "Condition \"bus < 0\" is true.|Audio bus 'Nowhere' given to QWAttributeSamplerAudio does not exist; it captures nothing." },
						   SBus{ "Music", 2, "Index effect_index = 2 is out of bounds (effect_count = 2).|Audio bus 'Music' has no effect at that index; the QWAttributeSamplerAudio captures nothing." },
						   SBus{ "Music", -1, "Index effect_index = -1 is out of bounds (effect_count = 2)." },
						   SBus{ "Music", 0, "Method/function failed.|The selected audio capture at index 0 is not a FlarewispAudioCapture." } })
	{
		SCOPED_TRACE(::testing::Message() << "'" << c.m_Bus << "' " << c.m_Index);
		const godot::Ref<QWAttributeSamplerAudio>	sampler = Sampler("Music", false, c.m_Bus, c.m_Index);
		EXPECT_FALSE(sampler->has_capture());
		const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
		if (c.m_Error == nullptr)
		{
			EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
			continue;
		}
		// Exactly one error per bad selection, raised in the bus lookup. A second one would mean
		// that the lookup also ran with half-set properties.
		ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
		EXPECT_TRUE(QwGodotTest::Contains(errors, "_bus_changed|"));
		EXPECT_TRUE(QwGodotTest::Contains(errors, "src/core/samplers/qw_attribute_sampler_audio"));
		EXPECT_TRUE(QwGodotTest::Contains(errors, c.m_Error)) << errors[0];
	}
	godot::Ref<QWAttributeSamplerAudio>	sampler = Sampler("Music", false, "Music", 0);
	// Index 0 is the bare effect, so creating this sampler reports an error. It is discarded,
	// leaving the counter to see only the switch to the real capture.
	QwGodotTest::TakeErrors();
	QwGodotTest::SCounter	changed;
	sampler->connect("changed", QwGodotTest::Counter(&changed));
	sampler->_set_effect_index(1);
	EXPECT_TRUE(sampler->has_capture());
	EXPECT_EQ(changed.m_Calls, 1);
	// 4096 frames can never be unread at once. The call has to refuse before writing, since `out`
	// has room for only N floats.
	EXPECT_FALSE(sampler->UpdateValues(out.data(), 4096)) << "more than the capture holds";
}

// Through the scene: its update publishes the latest refresh, and its audio
// queries answer with it.
TEST_F(AudioTest, SceneQueriesAnswerWithTheIntegratedManager)
{
	godot::Ref<QWAudioEffectCapture>			capture;
	godot::Ref<QWAudioEffectCaptureInstance>	instance = CaptureBus(capture);
	godot::Ref<QWAttributeSamplerAudio>			sampler = Sampler("Music", false);
	std::vector<godot::AudioFrame>	sine(2047);
	// The left channel stays between 0 and 0.5 and the right is 0, so the sum equals the left and
	// no clamp touches it. With smoothing and scale at their defaults the levels must give the
	// sine back.
	for (size_t i = 0; i < sine.size(); ++i)
		sine[i] = { 0.25f + 0.25f * float(std::sin(0.05 * double(i))), 0.0f };
	Write(*instance, sine);
	u32	base = 0;
	// No manager is installed as the singleton yet, so the scene's query answers with no levels
	// instead of failing.
	EXPECT_EQ(m_Host->m_Scene->GetAudioWaveform(CStringId("Music"), base).Count(), 0u);
	QWManager::singleton = m_Manager;
	m_Manager->_update_audio_buffers();
	// The refresh has run but nothing has published it. The Update() that follows does, which is
	// why the same query then succeeds.
	EXPECT_EQ(m_Host->m_Scene->GetAudioWaveform(CStringId("Music"), base).Count(), 0u);
	Update();
	const TMemoryView<const float * const>	levels = m_Host->m_Scene->GetAudioWaveform(CStringId("Music"), base);
	EXPECT_EQ(base, 1024u);
	ASSERT_EQ(levels.Count(), QWManager::kAudioLevelCount);
	EXPECT_FLOAT_EQ(levels[0][2], sine[0].left);
	EXPECT_FLOAT_EQ(levels[0][1025], sine[1023].left);
	// The only sampler is a waveform one. The same group name has no spectrum, since the two kinds
	// are kept apart.
	EXPECT_EQ(m_Host->m_Scene->GetAudioSpectrum(CStringId("Music"), base).Count(), 0u);
}
