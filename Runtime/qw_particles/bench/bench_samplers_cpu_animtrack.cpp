// The CPU anim-track sampler: "samplePosition_float_int" over 1024 particles
// on 1 and 16 tracks (16: per-particle indices, the bucketed path) against a
// per-particle EvalClamped3 loop over the same tracks, and Transform with
// every flag (scale, rotation, translation and the static placement).
#include "ps_bench_boot.h"
#include "ps_samplers_animtrack.h"
#include "ps_scripts_cpu.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kParticles = 1024;
	constexpr u32	kKeys = 16;

	typedef CParticleSamplerDescriptor_AnimTrack_Default	CDefault;

	struct SSetup
	{
		// The tracks keep the addresses of these curves. A deque does not move its elements when
		// it grows at the end, where a vector would leave the earlier tracks dangling. Declared
		// before the sampler, it is also destroyed after it.
		std::deque<CCurveDescriptor>	m_Curves;
		TRefPtr<CParticleSamplerCPU_AnimTrack>	m_Sampler;
		// Not owning: the sampler's reference keeps the descriptor alive.
		CDefault				*m_Desc = nullptr;
		// 0.38268343 and 0.92387953 are the sine and cosine of 22.5 degrees, so the quaternion has
		// unit length and the placement adds no scale.
		CFloat4x4				m_Placement = CFloat4x4::FromRotationTranslation(CQuaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f), CFloat3(1.0f, 2.0f, 3.0f));
		std::vector<float>		m_Cursors;
		std::vector<s32>		m_Indices;
		std::vector<CFloat3>	m_Points;
		std::vector<CFloat3>	m_Out;

		CCurveDescriptor	*NewCurve(u32 seed, float scale)
		{
			m_Curves.emplace_back();
			CCurveDescriptor	&c = m_Curves.back();
			c.m_Dimension = 3;
			c.Resize(kKeys);
			for (u32 k = 0; k < kKeys; ++k)
			{
				// Spreads the 16 keys evenly from 0 to 4 seconds, both ends included. At least two
				// keys are needed for the division.
				c.m_Times[k] = float(k) / float(kKeys - 1) * 4.0f;
				for (u32 j = 0; j < 3; ++j)
					c.m_FloatValues[k * 3 + j] = scale * float((k * 7 + j * 3 + seed * 5) % 11);
			}
			// Comes after the loop so that it sees the final times and values.
			c.UpdateCachedRange();
			return &c;
		}

		explicit SSetup(u32 tracks)
		{
			const SParticleDeclaration::SSampler	entry(CStringId(), nullptr);
			PParticleSamplerCPU	s;
			CParticleSamplerCPU_AnimTrack::Create(s, nullptr, kInvalidIndex, entry, nullptr);
			// Both casts are unchecked. They rely on Create giving an anim-track sampler with the
			// default descriptor when the entry has no descriptor of its own.
			m_Sampler = static_cast<CParticleSamplerCPU_AnimTrack*>(s.Get());
			m_Desc = static_cast<CDefault*>(m_Sampler->m_SamplerDescriptor.Get());
			// The seeds t, t + 1 and t + 2 give a track three different curves, with values up to
			// 10, 200 and 1.
			for (u32 t = 0; t < tracks; ++t)
				m_Desc->m_Tracks.PushBack(CDefault::STrack(NewCurve(t, 1.0f), NewCurve(t + 1, 20.0f), NewCurve(t + 2, 0.1f), 1.0f));
			// One matrix serves for both pointers because it has no scale to remove. They point
			// into this object, so a setup must not be copied or moved.
			m_Desc->m_Transform = &m_Placement;
			m_Desc->m_TransformNoScale = &m_Placement;
			m_Cursors.resize(kParticles);
			m_Indices.resize(kParticles);
			m_Points.assign(kParticles, CFloat3(1.0f, 0.5f, -0.25f));
			m_Out.resize(kParticles);
			for (u32 i = 0; i < kParticles; ++i)
			{
				// The product wraps at 32 bits, which scatters the cursors while keeping them the
				// same on every run. The remainder is 0 to 10006, so the result covers 0 to 1 with
				// both ends: i = 1 gives 8962 / 10006, about 0.896.
				m_Cursors[i] = float((i * 2654435761u) % 10007u) / 10006.0f;
				// With 16 tracks the index advances by 7 each time (0, 7, 14, 5), so neighbours
				// differ and all tracks are used. With one track it is 0 throughout.
				m_Indices[i] = s32((i * 40503u) % tracks);
			}
		}
	};

	const ParticleScript::CPU::SFunctionEntry	*FindEntry(const char *name)
	{
		for (const ParticleScript::CPU::SFunctionEntry &e : ParticleScript::CPU::AnimTrackFunctionEntries())
			if (strcmp(e.m_Name, name) == 0)
				return &e;
		return nullptr;
	}

	// Arg: track count.
	void	BM_SamplePositionEntry(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot");
			return;
		}
		SSetup	s(u32(state.range(0)));
		// Looked up once before the loop, so the string comparisons are not timed.
		const ParticleScript::CPU::SFunctionEntry	*e = FindEntry("samplePosition_float_int");
		if (e == nullptr)
		{
			state.SkipWithError("no entry");
			return;
		}
		TStridedMemoryView<CFloat3>			out(s.m_Out.data(), kParticles);
		TStridedMemoryView<const float>		cursors(s.m_Cursors.data(), kParticles);
		TStridedMemoryView<const s32>		indices(s.m_Indices.data(), kParticles);
		// The result comes first, then the sampler, then the arguments in order. Views are passed
		// by address and must live as long as the calls; the sampler is passed as the object
		// itself.
		void	*slots[4] = { &out, s.m_Sampler.Get(), &cursors, &indices };
		const Compiler::FCPUCallStub	stub = reinterpret_cast<Compiler::FCPUCallStub>(e->m_Binding.m_CallStub);
		for (auto _ : state)
		{
			stub(slots, 4, e->m_Binding.m_Function, nullptr);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_SamplePositionEntry)->Arg(1)->Arg(16);

	// The same values, one particle at a time: its track's curve, one cursor.
	void	BM_SamplePositionPerParticle(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot");
			return;
		}
		SSetup	s(u32(state.range(0)));
		for (auto _ : state)
		{
			for (u32 i = 0; i < kParticles; ++i)
			{
				// The index is used without a clamp, which holds because the setup keeps it below
				// the track count.
				const CDefault::STrack	&t = s.m_Desc->m_Tracks[u32(s.m_Indices[i])];
				// Maps the cursor from 0..1 onto the track's time range: over 0 to 4 seconds, 0.5
				// becomes 2.
				const float	time = t.m_TimeRange.x() + s.m_Cursors[i] * (t.m_TimeRange.y() - t.m_TimeRange.x());
				t.m_Translation->EvalClamped3(TMemoryView<const float>(&time, 1), TStridedMemoryView<CFloat3>(&s.m_Out[i], 1));
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_SamplePositionPerParticle)->Arg(1)->Arg(16);

	// Arg: track count. Scale, rotation and translation, then the placement.
	void	BM_TransformAllFlags(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot");
			return;
		}
		SSetup	s(u32(state.range(0)));
		for (auto _ : state)
		{
			// Reads the points and writes to a separate array, so the input is the same in every
			// iteration.
			s.m_Desc->Transform(TStridedMemoryView<CFloat3>(s.m_Out.data(), kParticles), TStridedMemoryView<const CFloat3>(s.m_Points.data(), kParticles),
								TStridedMemoryView<const float>(s.m_Cursors.data(), kParticles), TStridedMemoryView<const s32>(s.m_Indices.data(), kParticles),
								CDefault::Transform_All);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_TransformAllFlags)->Arg(1)->Arg(16);
}
