// The runtime CPU audio sampler: its bindings, the levels and filters it
// reads from a host scene answering eleven levels (1024 ... 1 samples, each
// the pairwise average of the one above, two guard floats on each side), the
// runs of channel-group overrides, its failures and its four-lane path.
#include "ps_sampler_test_context.h"
#include "resource_world.h"

#include "ps_samplers_audio.h"
#include "ps_particle_scene.h"
#include "ps_scripts_cpu.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwSamplersTest;

namespace
{
	typedef TStridedMemoryView<const float>	CIn;

	// Copies the bits with memcpy, which is defined behaviour where a pointer cast would break
	// aliasing rules. Comparing bits also tells -0 from 0, which == does not.
	float	FloatBits(u32 bits) { float f; memcpy(&f, &bits, 4); return f; }
	u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	// One pyramid: level k holds base >> k samples between two guard floats
	// on each side.
	struct SPyramid
	{
		std::vector<std::vector<float>>	m_Levels;
		// Points into the vectors of m_Levels, at the first guard float and so two floats before
		// sample 0. A copied pyramid would still point into the original, which is why Add builds
		// pyramids in place inside the maps.
		std::vector<const float*>		m_Pointers;
		// Sample count of the finest level, without its guard floats.
		u32								m_Base = 0;

		// Appends to both vectors, so it has to run once per pyramid. Four samples with eleven
		// levels give levels of 4, 2 and 1 samples, then eight empty ones that hold just four zero
		// floats.
		void	Build(const std::vector<float> &finest, u32 levels)
		{
			m_Base = u32(finest.size());
			std::vector<float>	samples = finest;
			for (u32 k = 0; k < levels; ++k)
			{
				// The guards repeat the edge samples: 0, 1, 2, 3 is stored as 0, 0, 0, 1, 2, 3, 3,
				// 3.
				std::vector<float>	level;
				if (!samples.empty())
					level = { samples.front(), samples.front() };
				level.insert(level.end(), samples.begin(), samples.end());
				if (!samples.empty())
				{
					level.push_back(samples.back());
					level.push_back(samples.back());
				}
				else
					level.assign(4, 0.0f);
				m_Levels.push_back(level);
				std::vector<float>	coarser;
				// Averages neighbouring pairs. A lone sample has no partner, so the level after a
				// one-sample level is empty.
				for (size_t i = 0; i + 1 < samples.size(); i += 2)
					coarser.push_back((samples[i] + samples[i + 1]) * 0.5f);
				samples.swap(coarser);
			}
			// Takes the addresses from the kept copies; the local vector of the loop above dies at
			// the end of its pass.
			for (const std::vector<float> &l : m_Levels)
				m_Pointers.push_back(l.data());
		}
		TMemoryView<const float * const>	View(u32 &base) const { base = m_Base; return TMemoryView<const float * const>(m_Pointers.data(), u32(m_Pointers.size())); }
	};

	// The host: a spectrum and a waveform pyramid per channel group it knows.
	class CAudioScene : public IParticleScene
	{
	public:
		void	Add(const char *group, const std::vector<float> &spectrum, const std::vector<float> &waveform, u32 levels = 11)
		{
			m_Spectrum[CStringId(group)].Build(spectrum, levels);
			m_Waveform[CStringId(group)].Build(waveform, levels);
		}
		TMemoryView<const float * const>	GetAudioSpectrum(CStringId group, u32 &base) override { return Find(m_Spectrum, group, base); }
		TMemoryView<const float * const>	GetAudioWaveform(CStringId group, u32 &base) override { return Find(m_Waveform, group, base); }

		std::map<CStringId, SPyramid>	m_Spectrum;
		std::map<CStringId, SPyramid>	m_Waveform;

	private:
		// An unknown group gives an empty view and a base of 0, which the sampler has to answer
		// with zeros. The base is written on both paths, so a caller never reads an old one.
		static TMemoryView<const float * const>	Find(const std::map<CStringId, SPyramid> &m, CStringId group, u32 &base)
		{
			auto	it = m.find(group);
			if (it == m.end())
			{
				base = 0;
				return TMemoryView<const float * const>();
			}
			return it->second.View(base);
		}
	};

	// The value equals the sample's index times the scale, so a result on the unscaled ramp
	// directly shows which position was read.
	std::vector<float>	Ramp(float scale) { std::vector<float> v(1024); for (u32 i = 0; i < 1024; ++i) v[i] = float(i) * scale; return v; }
	// A lone 1 among zeros: Catmull-Rom dips below 0 before and after it.
	std::vector<float>	Spike() { std::vector<float> v(1024, 0.0f); v[512] = 1.0f; return v; }

	// Integer arguments travel by value in the pointer slot. Going through u32 first keeps a
	// negative value within 32 bits: -3 becomes 0xFFFFFFFD and is not sign-extended to 64.
	void	*IntSlot(s32 v) { return reinterpret_cast<void*>(uintptr_t(u32(v))); }

	class AudioSamplerCPU : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Ctx.Setup(2));
			// The waveform is the negated spectrum, so the sign of a result tells which of the two
			// pyramids was read.
			m_Scene.Add("Master", Ramp(1.0f), Ramp(-1.0f));
			m_Scene.Add("Spike", Spike(), Spike());
			m_Scene.Add("Other", std::vector<float>(1024, 7.0f), std::vector<float>(1024, -7.0f));
			m_Ctx.Collection()->SetScene(&m_Scene);
			m_Sampler = Mem::New<CParticleSamplerCPU_Spectrum>(nullptr, nullptr, 0u, 0u);
			m_Sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId("Master"));
			m_Sampler->m_Mode = CResourceDescriptor_Audio::Mode_Spectrum;
		}
		// m_Scene is declared after m_Ctx and so destroyed before it; the collection must let go
		// of the scene pointer first.
		void	TearDown() override { m_Ctx.Collection()->SetScene(nullptr); }

		// "sample" with a level selector through its binding, one cursor per particle.
		std::vector<float>	Sample(const std::vector<float> &cursors, float level, s32 filter, bool perInstance = false)
		{
			std::vector<float>	out(cursors.size(), -100.0f);
			TStridedMemoryView<float>	r(out.data(), u32(out.size()));
			CIn		c(cursors.data(), u32(cursors.size()));
			// Stride 0 repeats the one level for the whole range of cursors.
			CIn		l(&level, u32(cursors.size()), 0);
			const char	*key = perInstance ? "samplerAudio:sample_float_float_int_int_SceneCtx_pCtxI" : "samplerAudio:sample_float_float_int_int_SceneCtx";
			EXPECT_TRUE(CallBinding(key, { &r, m_Sampler.Get(), &c, &l, IntSlot(filter), IntSlot(0), &m_Ctx.m_Scene, m_Ctx.Context() }));
			return out;
		}

		CSamplerTestContext				m_Ctx;
		CBindingTableScope				m_Bindings{ &ParticleScript::CPU::RegisterAudioSamplerFunctions };
		CAudioScene						m_Scene;
		PParticleSamplerCPU_Spectrum	m_Sampler;
	};

	TEST_F(AudioSamplerCPU, BindingsAreTheGoldenList)
	{
		// The order counts, because the entries are compared with this list index by index.
		const char	*golden[] = { "sample_float_int_SceneCtx", "sample_float_int_SceneCtx_pCtxI", "sample_float_float_int_int_SceneCtx", "sample_float_float_int_int_SceneCtx_pCtxI" };
		const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::AudioFunctionEntries();
		ASSERT_EQ(entries.Count(), 4u);
		for (u32 i = 0; i < 4; ++i)
		{
			EXPECT_STREQ(entries[i].m_Prefix, "samplerAudio");
			EXPECT_STREQ(entries[i].m_Name, golden[i]);
			Compiler::SCPUBinding	b;
			EXPECT_TRUE(Compiler::FindCPUBinding(CStringView((std::string("samplerAudio:") + golden[i]).c_str()), b)) << golden[i];
		}
		EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
		// The functions are already registered at this point, so another registration must be
		// refused.
		EXPECT_FALSE(ParticleScript::CPU::RegisterAudioSamplerFunctions());
	}

	TEST_F(AudioSamplerCPU, CursorEndsInEveryFilter)
	{
		// Linear and cubic stop just short of the last sample: the cursor's
		// scale is (count - 1) times the float of bits 0x3F7FFF58.
		EXPECT_EQ(Bits(0.99999f), 0x3F7FFF58u);
		// About 1022.99. On the ramp the value equals the position, so this is also the linear
		// filter's expected result at cursor 1.
		const float	xEnd = 1023.0f * FloatBits(0x3F7FFF58u);
		// The cubic's end is only bounded: its last neighbour is the guard float.
		const float	kBoundOnly = std::nanf("");
		struct SCase { s32 m_Filter; float m_AtOne; };
		// Point reaches the last sample at cursor 1, because 1024 * 0.99999 is about 1023.99 and
		// is cut to 1023.
		const SCase	cases[] = { { 0, 1023.0f }, { 1, xEnd }, { 2, kBoundOnly } };
		for (const SCase &k : cases)
		{
			const std::vector<float>	r = Sample({ 0.0f, 1.0f, 3.0f, -2.0f, std::nanf("") }, 0.0f, k.m_Filter);
			EXPECT_EQ(r[0], 0.0f) << k.m_Filter;
			if (!std::isnan(k.m_AtOne))
			{
				EXPECT_EQ(r[1], k.m_AtOne) << k.m_Filter;
			}
			if (k.m_Filter != 0)
			{
				EXPECT_LT(r[1], 1023.0f) << k.m_Filter;
				EXPECT_GT(r[1], 1022.98f) << k.m_Filter;
			}
			// Cursors clamp to [0, 1]; NaN counts as 0.
			EXPECT_EQ(r[2], r[1]) << k.m_Filter;
			EXPECT_EQ(r[3], r[0]) << k.m_Filter;
			EXPECT_EQ(r[4], r[0]) << k.m_Filter;
		}
		// Mid-level: point takes the cell, linear interpolates.
		EXPECT_EQ(Sample({ 0.5f }, 0.0f, 0)[0], 511.0f);		// trunc(0.5 * 1024 * 0.99999)
		EXPECT_FLOAT_EQ(Sample({ 0.5f }, 0.0f, 1)[0], 0.5f * xEnd);
	}

	TEST_F(AudioSamplerCPU, LevelSelectorPicksOneLevelPerRun)
	{
		// Level k of the ramp: sample j is j * 2^k + (2^k - 1) / 2.
		struct SCase { float m_Level; float m_AtZero; };
		// The selectors behave as level * 10 cut to a whole number: 0.5 picks level 5, whose first
		// sample is (2^5 - 1) / 2 = 15.5, and 0.99 picks level 9 with 255.5. Values above 1,
		// negative ones and NaN all read the coarsest level, unlike cursors, where negative and
		// NaN count as 0.
		const SCase	cases[] =
		{
			{ 0.0f, 0.0f }, { 0.1f, 0.5f }, { 0.5f, 15.5f }, { 0.99f, 255.5f },
			{ 1.0f, 511.5f }, { 7.0f, 511.5f }, { -0.5f, 511.5f }, { -0.01f, 511.5f }, { std::nanf(""), 511.5f },
		};
		for (const SCase &k : cases)
			EXPECT_EQ(Sample({ 0.0f }, k.m_Level, 0)[0], k.m_AtZero) << k.m_Level;
		// The coarsest level holds one sample, which every cursor reads in every filter.
		for (s32 filter = 0; filter < 3; ++filter)
			EXPECT_EQ(Sample({ 0.0f, 0.3f, 1.0f }, 1.0f, filter), std::vector<float>(3, 511.5f)) << filter;
		// The short forms read the finest level.
		const std::vector<float>	cursors = { 0.0f, 1.0f };
		std::vector<float>	out(2, -1.0f);
		TStridedMemoryView<float>	r(out.data(), 2);
		CIn		c(cursors.data(), 2);
		for (const char *key : { "samplerAudio:sample_float_int_SceneCtx", "samplerAudio:sample_float_int_SceneCtx_pCtxI" })
		{
			// The short signatures have no level selector, so the filter follows the cursors
			// directly.
			ASSERT_TRUE(CallBinding(key, { &r, m_Sampler.Get(), &c, IntSlot(0), &m_Ctx.m_Scene, m_Ctx.Context() }));
			EXPECT_EQ(out, (std::vector<float>{ 0.0f, 1023.0f })) << key;
		}
	}

	TEST_F(AudioSamplerCPU, CubicKeepsTheSpectrumAboveZeroAndTheWaveformOvershoots)
	{
		m_Sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId("Spike"));
		// Between samples 510 and 511, next to the spike: the Catmull-Rom dip.
		const float	cursor = 510.5f / (1023.0f * 0.99999f);
		m_Sampler->m_Mode = CResourceDescriptor_Audio::Mode_Waveform;
		// The cursor undoes the sampler's scale and lands on position 510.5. The four neighbours
		// 509 to 512 are 0, 0, 0, 1, and halfway between the middle two Catmull-Rom weighs the
		// last by -1/16, which is -0.0625.
		EXPECT_NEAR(Sample({ cursor }, 0.0f, 2)[0], -0.0625f, 1e-4f);
		m_Sampler->m_Mode = CResourceDescriptor_Audio::Mode_Spectrum;
		// The same dip in spectrum mode is raised to exactly 0, hence the exact comparison.
		EXPECT_EQ(Sample({ cursor }, 0.0f, 2)[0], 0.0f);
		// Linear never leaves the samples' range.
		EXPECT_EQ(Sample({ cursor }, 0.0f, 1)[0], 0.0f);
	}

	TEST_F(AudioSamplerCPU, ModesAndFiltersOutsideTheirValues)
	{
		// Mode: 0 waveform, anything else spectrum. Filter: 1 and 2, else point.
		struct SCase { u32 m_Mode; s32 m_Filter; float m_Expected; };
		// One number checks both choices: the sign gives the mode, and the whole 511 gives the
		// point filter, since linear would read about 511.49 here.
		const SCase	cases[] =
		{
			{ 1, 0, 511.0f }, { 0, 0, -511.0f }, { 5, 0, 511.0f }, { 0xFFFFFFFFu, 0, 511.0f },
			{ 5, 9, 511.0f }, { 0, -3, -511.0f },
		};
		for (const SCase &k : cases)
		{
			m_Sampler->m_Mode = k.m_Mode;
			EXPECT_EQ(Sample({ 0.5f }, 0.0f, k.m_Filter)[0], k.m_Expected) << k.m_Mode << " " << k.m_Filter;
		}
	}

	TEST_F(AudioSamplerCPU, RunsFollowChannelGroupOverrides)
	{
		// Cuts the range into three runs: particles 0 and 1, particles 2 and 3, and particle 4,
		// which returns to instance 0.
		m_Ctx.SetParticles({ 0, 0, 1, 1, 0 });
		// At cursor 0 Master reads 0 and Other reads 7, so the results show which group served
		// each particle.
		const std::vector<float>	cursors(5, 0.0f);
		struct SCase { const char *m_Name; PParticleSamplerDescriptor m_Override; std::vector<float> m_Expected; };
		const SCase	cases[] =
		{
			{ "no override", nullptr, { 0, 0, 0, 0, 0 } },
			{ "instance 1 reads Other", Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId("Other")), { 0, 0, 7, 7, 0 } },
			{ "another kind is ignored", Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Grid)), { 0, 0, 0, 0, 0 } },
		};
		for (const SCase &k : cases)
		{
			ASSERT_TRUE(m_Ctx.Override(1, k.m_Override)) << k.m_Name;
			EXPECT_EQ(Sample(cursors, 0.0f, 0, true), k.m_Expected) << k.m_Name;
			EXPECT_EQ(Sample(cursors, 0.0f, 0, false), k.m_Expected) << "the scene context carries the IDs: " << k.m_Name;
		}
		// A group the host does not know is zeros for its run alone.
		ASSERT_TRUE(m_Ctx.Override(1, Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId("Nobody"))));
		// Uses cursor 1 because Master already reads 0 at cursor 0, where a zeroed run could not
		// be told from a sampled one.
		EXPECT_EQ(Sample(std::vector<float>(5, 1.0f), 0.0f, 0, true), (std::vector<float>{ 1023, 1023, 0, 0, 1023 }));
	}

	TEST_F(AudioSamplerCPU, FailuresAreZerosAndAMissingSceneWarnsEveryCall)
	{
		TRefPtr<QwResourceTest::CParticlesLog>	log = Mem::New<QwResourceTest::CParticlesLog>();
		CLog::AddListener(log.Get());
		m_Ctx.Collection()->SetScene(nullptr);
		// Two cursors but one expected warning: the message comes once per call, not once per
		// particle.
		EXPECT_EQ(Sample({ 1.0f, 1.0f }, 0.0f, 1), std::vector<float>(2, 0.0f));
		EXPECT_EQ(Sample({ 1.0f }, 0.0f, 0), std::vector<float>(1, 0.0f));
		const std::vector<std::string>	lines = log->Take();
		// The listener leaves before the next samples run, so the log holds the lines of the two
		// calls above and nothing later.
		CLog::RemoveListener(log.Get());
		const std::string	warn = "2:medium collection has a <null> particle scene, audio sampler cannot run.";
		EXPECT_EQ(lines, (std::vector<std::string>{ warn, warn }));

		// A host breaking count >= 2^(levels - 1): the coarsest levels are
		// empty; reading one fails instead of reading the guard floats.
		m_Ctx.Collection()->SetScene(&m_Scene);
		// Levels 0 to 2 hold 4, 2 and 1 samples and levels 3 to 10 are empty. Selector 1 asks for
		// level 10 and must give 0, while selector 0 reads the constant 3 even through the cubic
		// filter.
		m_Scene.Add("Short", std::vector<float>(4, 3.0f), std::vector<float>(4, 3.0f));
		m_Sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId("Short"));
		EXPECT_EQ(Sample({ 0.5f }, 0.0f, 2)[0], 3.0f);
		EXPECT_EQ(Sample({ 0.5f }, 1.0f, 2)[0], 0.0f);
		// No scene context, no collection, no descriptor: zeros.
		std::vector<float>	out(3, -1.0f);
		const float			c[3] = { 1.0f, 1.0f, 1.0f };
		// Calls the sampler directly, with mode 1 and filter 0 first. The -1 in the buffer proves
		// that the failure path writes zeros and does not just return.
		m_Sampler->Sample(1, 0, 0, SParticleEvaluationBuffer(out.data(), 3, 4, BaseType_Float), CIn(c, 3), CIn(), nullptr);
		EXPECT_EQ(out, std::vector<float>(3, 0.0f));
		// A scene context does exist here, but it has no collection set, which is a separate
		// failure from passing null.
		CParticleContextScene	noCollection;
		out.assign(3, -1.0f);
		m_Sampler->Sample(1, 0, 0, SParticleEvaluationBuffer(out.data(), 3, 4, BaseType_Float), CIn(c, 3), CIn(), &noCollection);
		EXPECT_EQ(out, std::vector<float>(3, 0.0f));
		m_Sampler->m_SamplerDescriptor = nullptr;
		EXPECT_EQ(Sample({ 1.0f }, 0.0f, 0)[0], 0.0f);
	}

	TEST_F(AudioSamplerCPU, ResultsGoAtTheResultsStride)
	{
		const float	cursors[3] = { 0.0f, 0.5f, 1.0f };
		// Interleaved with other data: only every other float is written.
		std::vector<float>	wide(6, -1.0f);
		// Three results 8 bytes apart land in floats 0, 2 and 4; the -1 values between them must
		// survive.
		m_Sampler->Sample(1, 0, 0, SParticleEvaluationBuffer(wide.data(), 3, 8, BaseType_Float), CIn(cursors, 3), CIn(), &m_Ctx.m_Scene);
		EXPECT_EQ(wide, (std::vector<float>{ 0.0f, -1.0f, 511.0f, -1.0f, 1023.0f, -1.0f }));
		// Stride 0: one value, nothing past it.
		std::vector<float>	one(3, -1.0f);
		// Both strides are 0: the one cursor is the third of the array, 1.0, and the one result is
		// the ramp's last sample, 1023.
		m_Sampler->Sample(1, 0, 0, SParticleEvaluationBuffer(one.data(), 3, 0, BaseType_Float), CIn(cursors + 2, 3, 0), CIn(), &m_Ctx.m_Scene);
		EXPECT_EQ(one, (std::vector<float>{ 1023.0f, -1.0f, -1.0f }));
	}

	TEST_F(AudioSamplerCPU, FourLanePathGivesTheScalarBits)
	{
		// Aligned packed cursors take the lanes; the same cursors interleaved
		// (stride 8) go one by one and count one slow call.
		constexpr u32	n = 67;
		// 67 is sixteen groups of four and three left over, so the remainder after the last full
		// group is covered too.
		alignas(16) float	packed[68];
		std::vector<float>	interleaved(2 * n);
		for (u32 i = 0; i < n; ++i)
		{
			// Runs from -0.1 to about 1.04, so clamping at both ends takes part. The NaN at index
			// 5 sits inside a group of four next to ordinary cursors.
			const float	c = i == 5 ? std::nanf("") : (float(i) * 0.0173f - 0.1f);
			packed[i] = c;
			interleaved[2 * i] = c;
		}
		for (const char *group : { "Master", "Spike" })
		{
			m_Sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId(group));
			for (u32 mode = 0; mode < 2; ++mode)
				for (u32 filter = 0; filter < 3; ++filter)
				{
					alignas(16) float	fast[68];
					std::vector<float>	slow(n, -1.0f);
					m_Sampler->Sample(mode, filter, 0, SParticleEvaluationBuffer(fast, n, 4, BaseType_Float), CIn(packed, n), CIn(), &m_Ctx.m_Scene);
					// The counter is read before and after, since it already carries counts from
					// earlier passes on this thread.
					const u32	before = Profiler::ThreadCounters()->m_Counter0;
					m_Sampler->Sample(mode, filter, 0, SParticleEvaluationBuffer(slow.data(), n, 4, BaseType_Float), CIn(interleaved.data(), n, 8), CIn(), &m_Ctx.m_Scene);
					EXPECT_EQ(Profiler::ThreadCounters()->m_Counter0 - before, 1u);
					// Compares bits and not floats, so even a zero of the other sign would fail.
					for (u32 i = 0; i < n; ++i)
						ASSERT_EQ(Bits(fast[i]), Bits(slow[i])) << group << " mode " << mode << " filter " << filter << " at " << i;
				}
		}
	}

	// Factories and footprints need resource descriptors of a context.
	class AudioSamplerFactories : public QwResourceTest::ResourceDescTest {};

	TEST_F(AudioSamplerFactories, InlineListensToMasterAndResourcesGiveTheirMode)
	{
		PParticleSamplerCPU	inlineSampler;
		const SParticleDeclaration::SSampler	entry(CStringId(), nullptr);
		// The entry carries no resource definition, which makes this an inline sampler: it builds
		// a descriptor of its own and has no resource descriptor.
		CParticleSamplerCPU_Spectrum::Create(inlineSampler, nullptr, 3u, entry, nullptr);
		ASSERT_NE(inlineSampler, nullptr);
		const CParticleSamplerCPU_Spectrum	*s = static_cast<const CParticleSamplerCPU_Spectrum*>(inlineSampler.Get());
		EXPECT_STREQ(s->KindName(), "Spectrum");
		EXPECT_EQ(s->m_Mode, u32(CResourceDescriptor_Audio::Mode_Spectrum));
		EXPECT_EQ(s->ResourceDescriptor(), nullptr);
		ASSERT_NE(s->SamplerDescriptor(), nullptr);
		EXPECT_EQ(s->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_Audio_Default::ClassSamplerKindID());
		EXPECT_EQ(static_cast<const CParticleSamplerDescriptor_Audio_Default*>(s->SamplerDescriptor())->m_ChannelGroupID, CStringId("Master"));
		// Counter 0 takes the sampler object and counter 6 the descriptor that it owns.
		EXPECT_EQ(s->MemoryFootprint().m_Counters[0], sizeof(CParticleSamplerCPU_Spectrum));
		EXPECT_EQ(s->MemoryFootprint().m_Counters[6], sizeof(CParticleSamplerDescriptor_Audio_Default));

		const PResourceDescriptor_Audio	desc = New<CResourceDescriptor_Audio>();
		ASSERT_NE(desc, nullptr);
		Set(desc.Get(), "ChannelGroup", CString("Music"));
		Set(desc.Get(), "Mode", CResourceDescriptor_Audio::Mode_Waveform);
		const PParticleSamplerCPU_Spectrum	fromResource = CParticleSamplerCPU_Spectrum::CreateFromResource(nullptr, desc.Get(), 0u, 1u);
		ASSERT_NE(fromResource, nullptr);
		EXPECT_EQ(fromResource->m_Mode, u32(CResourceDescriptor_Audio::Mode_Waveform));
		// A resource sampler keeps no descriptor of its own; SamplerDescriptor() answers with that
		// of the resource.
		EXPECT_EQ(fromResource->m_SamplerDescriptor, nullptr);
		EXPECT_EQ(fromResource->SamplerDescriptor(), desc->SamplerDescriptor());
		EXPECT_EQ(static_cast<const CParticleSamplerDescriptor_Audio_Default*>(fromResource->SamplerDescriptor())->m_ChannelGroupID, CStringId("Music"));
		// The declaration of an audio definition makes a resource sampler too.
		PParticleSamplerCPU	declared;
		const SParticleDeclaration::SSampler	withDefinition(CStringId("A"), desc.Get());
		CParticleSamplerCPU_Spectrum::Create(declared, nullptr, 0u, withDefinition, nullptr);
		ASSERT_NE(declared, nullptr);
		EXPECT_EQ(declared->ResourceDescriptor(), desc.Get());
		EXPECT_EQ(static_cast<const CParticleSamplerCPU_Spectrum*>(declared.Get())->m_Mode, u32(CResourceDescriptor_Audio::Mode_Waveform));
		// NotifyResourceUsage takes the mode again.
		Set(desc.Get(), "Mode", CResourceDescriptor_Audio::Mode_Spectrum);
		EXPECT_TRUE(fromResource->NotifyResourceUsage(1u));
		EXPECT_EQ(fromResource->m_Mode, u32(CResourceDescriptor_Audio::Mode_Spectrum));
	}
}
