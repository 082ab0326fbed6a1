// The CPU audio sampler: cubic "sample" of 1024 cursors on the finest level
// of a 1024-sample spectrum, through the entry (one run, the scene asked once)
// and through the descriptor, against a plain scalar Catmull-Rom loop over
// the same guarded samples; and the descriptor with interleaved cursors (the
// one-by-one path).
#include "ps_bench_boot.h"
#include "ps_samplers_audio.h"
#include "ps_particle_scene.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kCursors = 1024;
	constexpr u32	kSamples = 1024;

	class CScene : public IParticleScene
	{
	public:
		CScene()
		{
			// Two extra samples at each end let the cubic filter read beyond the first and last
			// sample without a test.
			m_Level.resize(kSamples + 4);
			for (u32 i = 0; i < kSamples; ++i)
				m_Level[i + 2] = float((i * 37u) % 101u) / 100.0f;
			// The guards repeat the nearest real sample: indices 0 and 1 copy index 2, and the two
			// at the far end copy index 1025.
			m_Level[0] = m_Level[1] = m_Level[2];
			m_Level[kSamples + 2] = m_Level[kSamples + 3] = m_Level[kSamples + 1];
			// Taken after the resize; resizing the level again would leave this pointer dangling.
			m_Pointer = m_Level.data();
		}
		// Offers a single level. The base count is 1024, without the guards, while the pointer
		// starts at the first guard. The returned view refers to a member, so the scene must
		// outlive its use.
		TMemoryView<const float * const>	GetAudioSpectrum(CStringId, u32 &base) override { base = kSamples; return TMemoryView<const float * const>(&m_Pointer, 1); }

		std::vector<float>	m_Level;
		const float			*m_Pointer = nullptr;
	};

	struct SSetup
	{
		// Declared first and so destroyed last, after the collection that points to it.
		CScene						m_Scene;
		PParticleMediumCollection	m_Collection = Mem::New<CParticleMediumCollection>();
		CParticleContextScene		m_SceneContext;
		PParticleSamplerCPU_Spectrum	m_Sampler = Mem::New<CParticleSamplerCPU_Spectrum>(nullptr, nullptr, kInvalidIndex, 0u);
		std::vector<float>			m_Cursors;
		std::vector<float>			m_Interleaved;
		std::vector<float>			m_Out;

		SSetup()
		{
			m_Collection->SetScene(&m_Scene);
			m_SceneContext.m_MediumCollection = m_Collection.Get();
			m_Sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor_Audio_Default>(CStringId("Master"));
			m_Cursors.resize(kCursors);
			m_Interleaved.resize(kCursors * 2);
			// Both arrays hold the same cursors. In the interleaved one they take the even places
			// and the odd ones stay 0, so only the memory layout differs.
			for (u32 i = 0; i < kCursors; ++i)
				m_Interleaved[2 * i] = m_Cursors[i] = float((i * 2654435761u) % 10007u) / 10006.0f;
			m_Out.resize(kCursors);
		}
		// The collection is reference counted and could outlive this setup, so it must not keep
		// the address of the scene.
		~SSetup() { m_Collection->SetScene(nullptr); }

		SParticleEvaluationBuffer	Result() { return SParticleEvaluationBuffer(m_Out.data(), kCursors, 4, BaseType_Float); }
		// The cast relies on the constructor having installed an audio descriptor of the default
		// kind.
		const CParticleSamplerDescriptor_Audio_Default	&Desc() const { return *static_cast<const CParticleSamplerDescriptor_Audio_Default*>(m_Sampler->m_SamplerDescriptor.Get()); }
	};

	void	BM_AudioSampleCubicEntry(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("particles did not start");
			return;
		}
		SSetup	s;
		const TStridedMemoryView<const float>	cursors(s.m_Cursors.data(), kCursors);
		for (auto _ : state)
		{
			s.m_Sampler->Sample(1, 2, 0, s.Result(), cursors, TStridedMemoryView<const float>(), &s.m_SceneContext);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCursors);
	}
	BENCHMARK(BM_AudioSampleCubicEntry);

	// Arg: cursor stride in floats (1 packed, 2 interleaved).
	void	BM_AudioSampleCubicDescriptor(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("particles did not start");
			return;
		}
		SSetup	s;
		const u32	stride = u32(state.range(0));
		// The stride is given in bytes: 4 for the packed cursors, 8 to step over the unused floats
		// between the interleaved ones.
		const TStridedMemoryView<const float>	cursors(stride == 1 ? s.m_Cursors.data() : s.m_Interleaved.data(), kCursors, 4 * stride);
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(s.Desc().Sample(s.m_Collection.Get(), 1, 2, 0, cursors, TStridedMemoryView<const float>(), s.Result()));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCursors);
	}
	BENCHMARK(BM_AudioSampleCubicDescriptor)->Arg(1)->Arg(2);

	// The reference: clamp, scale, Catmull-Rom, one cursor at a time.
	void	BM_AudioSampleCubicScalarLoop(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("particles did not start");
			return;
		}
		SSetup	s;
		// Skips the two guards, so samples[0] is the first real sample and samples[-1] is still
		// valid memory.
		const float	*samples = s.m_Scene.m_Level.data() + 2;
		// About 1022.99, slightly less than the last index. Cursor 1 therefore gives j = 1022 and
		// t near 0.99 and stays in the last real segment.
		const float	w = float(kSamples - 1) * 0.99999f;
		for (auto _ : state)
		{
			for (u32 i = 0; i < kCursors; ++i)
			{
				const float	c = s.m_Cursors[i] < 0.0f ? 0.0f : s.m_Cursors[i] > 1.0f ? 1.0f : s.m_Cursors[i];
				const float	x = c * w;
				const u32	j = u32(x);
				const float	t = x - float(j);
				// The cast to signed matters at j = 0, where the unsigned subtraction would wrap;
				// index -1 is a guard. At j = 1022, p3 reads samples[1024], the first guard after
				// the end.
				const float	p0 = samples[s32(j) - 1], p1 = samples[j], p2 = samples[j + 1], p3 = samples[j + 2];
				// Passes through the samples: t = 0 gives p1 and t = 1 gives p2.
				const float	r = p1 + 0.5f * t * ((p2 - p0) + t * ((2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) + t * (3.0f * (p1 - p2) + p3 - p0)));
				// The cubic can overshoot below zero between non-negative samples, so the result
				// is cut off at 0.
				s.m_Out[i] = r > 0.0f ? r : 0.0f;
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCursors);
	}
	BENCHMARK(BM_AudioSampleCubicScalarLoop);
}
