// Frames of the host's samples, played as the host plays them: the source
// read and loaded through the effect model, compiled in memory for the CPU
// VM, installed in a medium collection with the host's renderer, instantiated
// and started (host_scene.h); then, per frame, the scene's Update (the
// camera at (0, 0, 10) into its view, UpdateDt(1/60) and UpdateFence), and
// for the billboard rows the renderer's RenderFrame into a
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
// - FountainVM/<particles>: the fountain's evolve program alone, compiled
//   and bound as the host does, run by hand a page (1024 particles) at a time
//   over 100k or 1M particles, one thread;
// - FountainHandLoop/<particles>: the same maths by hand over __restrict
//   streams laid out as particle pages lay them (float3 positions and
//   velocities, float4 colours), the exponential through the VM's own kernel.
// Goals: the fountain's update within 1.5x of BM_Frame's per particle on
// 1 worker and at most 5.7 ns on 8, with billboards at most 6 ns on 8; a
// layer without evolve (burst100k) at most 1 ns on 1 worker; FountainVM
// within 1.5x of FountainHandLoop at 1M particles.
#include <benchmark/benchmark.h>

#include "host_camera.h"
#include "host_capture.h"
#include "host_scene.h"
#include "host_workers.h"

#include "RivudIrede_EditorRuntime.h"

#include "ps_kernels_cpu.h"
#include "ps_mediums.h"
#include "ps_scripts_cpu_evaluator.h"
#include "ps_storage.h"
#include "ps_updater_cpu.h"
#include "cbvm_math_function_kernels.h"
#include "kr_caps_cpu.h"

#include <cmath>
#include <cstring>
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
		static CEditorRuntime	*s_Runtime = nullptr;
		static bool				s_Ok = false;
		if (s_Runtime == nullptr)
		{
			s_Runtime = new CEditorRuntime();
			SEditorRuntimeOptions	boot;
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
			return m_Scene.Update(m_Camera, kDt) && (!m_Billboards || m_Scene.Renderer().RenderFrame(m_Camera, m_Capture));
		}

		// The effect from its start again, its spawn frame played.
		bool	Restart() { return m_Scene.Restart(stderr) && Frame(); }

		u64		Particles() const { return m_Scene.ParticleCount(); }
		// The rate-1 evolve program of the scene's largest layer.
		const CParticleEvaluator_CPU	*LayerEvolve() const
		{
			const CParticleEvaluator_CPU	*found = nullptr;
			u32								most = 0;
			CParticleMediumCollection		&collection = m_Scene.Collection();
			collection.LockMediumsRead();
			for (const PParticleMedium &medium : collection.MediumsLocked())
			{
				const CParticleUpdater_CPU	*updater = medium != nullptr ? static_cast<const CParticleUpdater_CPU*>(medium->Updater()) : nullptr;
				const TRefPtr<CParticleKernelCPU_Evolver_Nodegraph>	kernel = updater != nullptr ? updater->EvolveKernel() : nullptr;
				const u32	count = medium != nullptr && medium->Storage() != nullptr ? medium->Storage()->ParticleCount() : 0;
				if (kernel != nullptr && count > most)
				{
					found = kernel->Program(1, 0);
					most = count;
				}
			}
			collection.UnlockMediumsRead();
			return found;
		}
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
	// The fountain's evolve alone: its compiled program, and the same maths by hand

	constexpr u32	kBatch = 1024;		// the particles of a page
	constexpr u32	kSlack = 64;

	// A stream of `n` elements of `size` bytes, 64-byte aligned with `kSlack`
	// bytes after it, as particle pages lay their streams out.
	struct SStream
	{
		std::vector<u8>	m_Storage;
		u8				*m_Data = nullptr;
		u32				m_Size = 0;

		void	Setup(u32 n, u32 size)
		{
			m_Storage.assign(u64(n) * size + kSlack + 64, 0);
			m_Data = m_Storage.data() + ((64 - (reinterpret_cast<ureg>(m_Storage.data()) & 63)) & 63);
			m_Size = size;
		}
		float	*Floats() const { return reinterpret_cast<float*>(m_Data); }
	};

	// The sample's particles at mid-life: over a sphere, thrown up and out.
	struct SFountain
	{
		SStream	m_LifeRatio, m_P0, m_V0, m_P, m_C;
		u32		m_Count;

		explicit SFountain(u32 n) : m_Count(n)
		{
			m_LifeRatio.Setup(n, 4);
			m_P0.Setup(n, 12);
			m_V0.Setup(n, 12);
			m_P.Setup(n, 12);
			m_C.Setup(n, 16);
			for (u32 i = 0; i < n; ++i)
			{
				const float	z = 1.0f - (2.0f * float(i) + 1.0f) / float(n);
				const float	r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
				const float	a = float(i) * 2.3999632f;
				const float	d[3] = { r * std::cos(a), z, r * std::sin(a) };
				for (u32 c = 0; c < 3; ++c)
				{
					m_P0.Floats()[3 * i + c] = d[c] * 0.5f;
					m_V0.Floats()[3 * i + c] = d[c] * 1.5f + (c == 1 ? 8.0f : 0.0f);
				}
				m_LifeRatio.Floats()[i] = float(i % 1000) * 0.0005f + 0.25f;
			}
		}
	};

	// The evolve of `n` particles, a page at a time: e = exp(-t / 2) at the age
	// t = 2 x life ratio, p = p0 + 2 g t + (v0 - 2 g) (2 - 2 e), the colour
	// ramp at the life ratio; the exponential through the VM's own kernel.
	// The AVX2 build is the same source under the instruction-set attribute.
	template<typename _Exp>
	QW_FORCEINLINE void	FountainEvolve(const float *__restrict lifeRatio, const float *__restrict p0, const float *__restrict v0,
									   float *__restrict p, float *__restrict colour, u32 n, const _Exp &exp)
	{
		constexpr float	g = -9.81f;			// gravity along y
		static constexpr float	kFrom[4] = { 1.0f, 0.9f, 0.5f, 1.0f };
		static constexpr float	kTo[4] = { 0.2f, 0.3f, 1.0f, 0.0f };
		alignas(64) float	x[kBatch], w[kBatch];
		for (u32 first = 0; first < n; first += kBatch)
		{
			const u32	count = n - first < kBatch ? n - first : kBatch;
			const float	*__restrict l = lifeRatio + first;
			const float	*__restrict a0 = p0 + 3 * u64(first);
			const float	*__restrict b0 = v0 + 3 * u64(first);
			float		*__restrict out = p + 3 * u64(first);
			float		*__restrict c = colour + 4 * u64(first);
			for (u32 i = 0; i < count; ++i)
				x[i] = -l[i];
			exp(w, x, count);
			for (u32 i = 0; i < count; ++i)
				w[i] = 2.0f - 2.0f * w[i];
			for (u32 i = 0; i < count; ++i)
			{
				const float	a = l[i] * 4.0f;
				out[3 * i + 0] = b0[3 * i + 0] * w[i] + a0[3 * i + 0];
				out[3 * i + 1] = (b0[3 * i + 1] - 2.0f * g) * w[i] + (a * g + a0[3 * i + 1]);
				out[3 * i + 2] = b0[3 * i + 2] * w[i] + a0[3 * i + 2];
			}
			for (u32 i = 0; i < count; ++i)
			{
				const float	f = l[i] < 0.0f ? 0.0f : l[i] > 1.0f ? 1.0f : l[i];
				for (u32 k = 0; k < 4; ++k)
					c[4 * i + k] = kFrom[k] + (kTo[k] - kFrom[k]) * f;
			}
		}
	}
	struct SExpLP { void operator()(float *dst, const float *src, u32 n) const { CBVM::ExpArrayLP(dst, src, n); } };

	QW_NOINLINE void	FountainEvolveBaseline(const float *lifeRatio, const float *p0, const float *v0, float *p, float *colour, u32 n)
	{
		FountainEvolve(lifeRatio, p0, v0, p, colour, n, SExpLP());
	}
	QW_NOINLINE QW_TARGET_AVX2 void	FountainEvolveAVX2(const float *lifeRatio, const float *p0, const float *v0, float *p, float *colour, u32 n)
	{
		FountainEvolve(lifeRatio, p0, v0, p, colour, n, SExpLP());
	}

	// BM_FountainVM/<particles>: the sample's evolve program, compiled by the
	// host's path and bound as the evaluator binds it (its sampler included),
	// run by hand over pages of 1024 particles of streams laid out as pages
	// lay them, one thread.
	void	BM_FountainVM(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		CHostFrames	frames;
		std::string	failure;
		if (!frames.Open(0, 1, false, failure))
		{
			state.SkipWithError(failure.c_str());
			return;
		}
		const CParticleEvaluator_CPU	*evaluator = frames.LayerEvolve();
		CCompilerBackendCPUProgram_VM	*program = evaluator != nullptr ? evaluator->Program() : nullptr;
		if (program == nullptr)
		{
			state.SkipWithError("no evolve program");
			return;
		}
		// The streams by their role: the life ratio and the two spawn vectors
		// read, the position and the colour written.
		SFountain	f(n);
		std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(evaluator->Bindings().begin(), evaluator->Bindings().end());
		std::vector<std::pair<u32, const SStream*>>	streams;
		u32	read3 = 0;
		for (const CParticleEvaluator_CPU::SStreamBinding &record : evaluator->StreamBindings())
		{
			const SRuntimeExternal	&external = program->Externals()[record.m_ExternalIndex];
			const u32	size = CBVM::kTypeElementSize[external.m_TypeIndex + 1];
			const bool	written = (external.m_Access & 2) != 0;
			const SStream	*stream = size == 4 && !written ? &f.m_LifeRatio : size == 16 ? &f.m_C : size == 12 && written ? &f.m_P :
									  size == 12 ? (read3++ == 0 ? &f.m_P0 : &f.m_V0) : nullptr;
			if (stream == nullptr)
			{
				state.SkipWithError("an evolve stream of an unexpected kind");
				return;
			}
			streams.push_back({ record.m_ExternalIndex, stream });
		}
		CRuntimeCPUBindings	table;
		table.m_Bindings = bindings.data();
		table.m_BindingCount = u32(bindings.size());
		SRunOptions	options;
		auto	evolve = [&]()
		{
			for (u32 first = 0; first < n; first += kBatch)
			{
				const u32	count = n - first < kBatch ? n - first : kBatch;
				for (const std::pair<u32, const SStream*> &s : streams)
				{
					CRuntimeCPUBindings::SExternalBinding	&b = bindings[s.first];
					b.m_Data = s.second->m_Data + u64(first) * s.second->m_Size;
					b.m_StrideWord = (b.m_StrideWord & ~0x3FFFFFFFu) | s.second->m_Size;
					b.m_Word = (n - first - count) * s.second->m_Size + kSlack;
				}
				program->Run(table, options, count);
			}
		};
		// The hand loop computes the same positions, to the bit.
		evolve();
		SFountain	hand(n);
		FountainEvolveBaseline(hand.m_LifeRatio.Floats(), hand.m_P0.Floats(), hand.m_V0.Floats(), hand.m_P.Floats(), hand.m_C.Floats(), n);
		if (memcmp(hand.m_P.m_Data, f.m_P.m_Data, u64(n) * 12) != 0)
		{
			state.SkipWithError("the program's positions differ from the hand loop's");
			return;
		}
		for (auto _ : state)
		{
			evolve();
			benchmark::ClobberMemory();
		}
		state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	}
	BENCHMARK(BM_FountainVM)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

	// BM_FountainHandLoop/<avx2>/<particles>: the same evolve by hand, one
	// thread, in the baseline build and in the AVX2 one.
	void	BM_FountainHandLoop(benchmark::State &state)
	{
		const bool	avx2 = state.range(0) != 0;
		const u32	n = u32(state.range(1));
		if (avx2 && (CPU::Caps()->m_DetectedFeatures & CPU::FeatureBit(CPU::Feature_AVX2)) == 0)
		{
			state.SkipWithError("AVX2 not available");
			return;
		}
		SFountain	f(n);
		for (auto _ : state)
		{
			if (avx2)
				FountainEvolveAVX2(f.m_LifeRatio.Floats(), f.m_P0.Floats(), f.m_V0.Floats(), f.m_P.Floats(), f.m_C.Floats(), n);
			else
				FountainEvolveBaseline(f.m_LifeRatio.Floats(), f.m_P0.Floats(), f.m_V0.Floats(), f.m_P.Floats(), f.m_C.Floats(), n);
			benchmark::ClobberMemory();
		}
		state.counters["ns_per_particle"] = benchmark::Counter(double(state.iterations()) * double(n), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.SetLabel(avx2 ? "AVX2 build" : "baseline build");
	}
	BENCHMARK(BM_FountainHandLoop)->ArgsProduct({ { 0, 1 }, { 100000, 1000000 } })->Unit(benchmark::kMillisecond);
}
