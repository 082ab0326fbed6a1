// Frames of the host's samples, played as the host plays them: the source
// read and loaded through the effect model, compiled in memory for the CPU
// VM, installed in a medium collection with the host's renderer, instantiated
// and started (host_scene.h); then, per frame, UpdateDt(1/60) and
// UpdateFence, and for the billboard rows the renderer's RenderFrame into a
// triangle capture (the CPU billboard path of the render helpers). In
// nanoseconds per particle per frame (ns_per_particle), with 1, 2, 4 and 8
// workers (the host's --workers; the calling thread waits in the fence).
// - HostUpdate/<sample>/<workers>: the update alone;
// - HostUpdateBillboards/<sample>/<workers>: the update and the billboards.
//   Samples: 0 fountain100k.qwfx (100,000 particles spawned at once over a
//   sphere, gravity and drag in closed form with one exp, colour over life
//   from a two-key curve), 1 burst100k.qwfx (no evolve script at all),
//   2 drift100k.qwfx (the trivial evolve p = d x t, one colour).
//   The timed frames are the 2nd to the 101st of a run: the spawn frame and
//   the restart of the effect every 100 frames (before the fountain's
//   particles die) are not timed.
// - FountainHandLoop/<particles>: the fountain's frame by hand, one thread:
//   life ratios, the death test, the closed form and the colour ramp over
//   __restrict streams laid out as the particle pages lay them out (float3
//   positions and velocities, float4 colours).
// Goals: the fountain's update within 1.5x of BM_Frame's per particle on
// 1 worker and at most 5.7 ns on 8, with billboards at most 6 ns on 8; a
// layer without evolve (burst100k) at most 1 ns on 1 worker.
#include <benchmark/benchmark.h>

#include "host_boot.h"
#include "host_camera.h"
#include "host_capture.h"
#include "host_scene.h"
#include "host_workers.h"

#include "ps_mediums.h"

#include <cmath>
#include <string>
#include <vector>

using namespace QwHost;

namespace
{
	constexpr float	kDt = 1.0f / 60.0f;
	constexpr u32	kFramesPerRun = 100;

	const char	*const kSamples[] = { "fountain100k.qwfx", "burst100k.qwfx", "drift100k.qwfx" };

	// The runtime, started once and kept to the end of the process.
	bool	Runtime()
	{
		static CHostRuntime	*s_Runtime = nullptr;
		static bool			s_Ok = false;
		if (s_Runtime == nullptr)
		{
			s_Runtime = new CHostRuntime();
			SBootOptions	boot;
			boot.m_VerboseBoot = false;
			boot.m_Console = false;		// the benchmark's table alone
			s_Ok = s_Runtime->Start(boot, stderr);
		}
		return s_Ok;
	}

	class CHostFrames
	{
	public:
		bool	Open(u32 sample, u32 workers, bool billboards, std::string &failure)
		{
			m_Billboards = billboards;
			const std::string	path = std::string(QW_HOST_SAMPLES_DIR) + "/" + kSamples[sample];
			if (!Runtime())
				failure = "the runtime did not start";
			else if (!m_Workers.Setup(workers, stderr))
				failure = "no workers";
			else if (!m_Scene.Read(path.c_str(), stderr) || !m_Scene.Start(stderr))
				failure = "the sample does not play";
			else if (!BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 256, 256, m_Camera))
				failure = "no camera";
			else if (!Frame())		// the spawn
				failure = "the first frame failed";
			return failure.empty();
		}

		bool	Frame()
		{
			m_Scene.Collection().UpdateDt(kDt);
			m_Scene.Collection().UpdateFence(CEvent::Infinite);
			return !m_Billboards || m_Scene.Renderer().RenderFrame(m_Camera, m_Capture);
		}

		// The effect from its start again, its spawn frame played.
		bool	Restart() { return m_Scene.Restart(stderr) && Frame(); }

		u64		Particles() const { return m_Scene.ParticleCount(); }
		u64		Drawn() const
		{
			u64	vertices = 0;
			for (u32 b = 0; b < m_Capture.BatchCount(); ++b)
				vertices += m_Capture.Positions(b).Count();
			return vertices / 4;
		}

	private:
		CHostWorkers		m_Workers;		// outlives the scene
		CHostScene			m_Scene;
		SCamera				m_Camera;
		CTriangleCapture	m_Capture;
		bool				m_Billboards = false;
	};

	void	RunFrames(benchmark::State &state, bool billboards)
	{
		const u32	sample = u32(state.range(0)), workers = u32(state.range(1));
		CHostFrames	frames;
		std::string	failure;
		if (!frames.Open(sample, workers, billboards, failure))
		{
			state.SkipWithError(failure.c_str());
			return;
		}
		const u64	particles = frames.Particles();
		u32			frame = 0;
		bool		ok = true;
		for (auto _ : state)
		{
			if (frame == kFramesPerRun)
			{
				state.PauseTiming();
				ok = frames.Restart();
				frame = 0;
				state.ResumeTiming();
			}
			ok = ok && frames.Frame();
			++frame;
		}
		if (!ok || particles == 0 || (billboards && frames.Drawn() == 0))
		{
			state.SkipWithError("a frame failed, or nothing was drawn");
			return;
		}
		state.counters["particles"] = double(particles);
		if (billboards)
			state.counters["drawn"] = double(frames.Drawn());
		state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * double(particles), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.SetLabel(kSamples[sample]);
	}

	void	BM_HostUpdate(benchmark::State &state) { RunFrames(state, false); }
	void	BM_HostUpdateBillboards(benchmark::State &state) { RunFrames(state, true); }
	BENCHMARK(BM_HostUpdate)->ArgsProduct({ { 0, 1, 2 }, { 1, 2, 4, 8 } })->ArgNames({ "sample", "workers" })
		->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(BM_HostUpdateBillboards)->ArgsProduct({ { 0, 1, 2 }, { 1, 2, 4, 8 } })->ArgNames({ "sample", "workers" })
		->Unit(benchmark::kMillisecond)->UseRealTime();

	//----------------------------------------------------------------------------
	// The fountain by hand

	struct SFountain
	{
		std::vector<float>	m_LifeRatio, m_InvLife, m_P0, m_V0, m_P, m_C;
		explicit SFountain(u32 n) : m_LifeRatio(n, 0.0f), m_InvLife(n, 0.5f), m_P0(3 * size_t(n)), m_V0(3 * size_t(n)), m_P(3 * size_t(n)), m_C(4 * size_t(n))
		{
			for (u32 i = 0; i < n; ++i)
			{
				// The sample's spawn: over a sphere, up and out.
				const float	z = 1.0f - (2.0f * float(i) + 1.0f) / float(n);
				const float	r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
				const float	a = float(i) * 2.3999632f;
				const float	d[3] = { r * std::cos(a), z, r * std::sin(a) };
				for (u32 c = 0; c < 3; ++c)
				{
					m_P0[3 * i + c] = d[c] * 0.5f;
					m_V0[3 * i + c] = d[c] * 1.5f + (c == 1 ? 8.0f : 0.0f);
				}
			}
		}
	};

	// One frame: life ratios, the count of the dead, the closed form, the ramp.
	QW_NOINLINE u32	FountainFrame(float *__restrict lifeRatio, const float *__restrict invLife, const float *__restrict p0, const float *__restrict v0,
								  float *__restrict p, float *__restrict colour, u32 n, float dt)
	{
		static constexpr float	kGravity[3] = { 0.0f, -9.81f, 0.0f };
		static constexpr float	kFrom[4] = { 1.0f, 0.9f, 0.5f, 1.0f };
		static constexpr float	kTo[4] = { 0.2f, 0.3f, 1.0f, 0.0f };
		for (u32 i = 0; i < n; ++i)
			lifeRatio[i] = lifeRatio[i] + invLife[i] * dt;
		u32	dead = 0;
		for (u32 i = 0; i < n; ++i)
			dead += lifeRatio[i] >= 1.0f ? 1u : 0u;
		for (u32 i = 0; i < n; ++i)
		{
			const float	l = lifeRatio[i];
			const float	t = l * 2.0f;
			const float	e = std::exp(-0.5f * t);
			for (u32 c = 0; c < 3; ++c)
				p[3 * i + c] = p0[3 * i + c] + kGravity[c] * (2.0f * t) + (v0[3 * i + c] - kGravity[c] * 2.0f) * ((1.0f - e) * 2.0f);
			const float	f = std::fmin(std::fmax(l, 0.0f), 1.0f);
			for (u32 c = 0; c < 4; ++c)
				colour[4 * i + c] = kFrom[c] + (kTo[c] - kFrom[c]) * f;
		}
		return dead;
	}

	void	BM_FountainHandLoop(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		SFountain	f(n);
		u32			frame = 0, dead = 0;
		for (auto _ : state)
		{
			if (frame == kFramesPerRun)
			{
				state.PauseTiming();
				std::fill(f.m_LifeRatio.begin(), f.m_LifeRatio.end(), 0.0f);
				frame = 0;
				state.ResumeTiming();
			}
			dead += FountainFrame(f.m_LifeRatio.data(), f.m_InvLife.data(), f.m_P0.data(), f.m_V0.data(), f.m_P.data(), f.m_C.data(), n, kDt);
			benchmark::ClobberMemory();
			++frame;
		}
		benchmark::DoNotOptimize(dead);
		state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	BENCHMARK(BM_FountainHandLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}
