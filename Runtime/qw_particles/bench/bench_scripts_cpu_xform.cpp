// The transform functions over 1024 lanes of packed float3, local to world
// with translation and rotation (and with scale): a batch of one instance
// and a batch alternating between 16 instances, against a plain scalar loop
// applying one quaternion and translation (or one matrix) per particle.
#include "ps_bench_boot.h"

#include "ps_mediums.h"
#include "ps_scripts_cpu_xform.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Flarewisp;

namespace
{
	// SWorld prepares the instance transforms, one instance id per lane and the input positions,
	// then points an evaluation context at them. BM_XForm runs the masked script function through
	// that context, with the id pattern and mask chosen by its small wrappers. The scalar loops
	// read the same inputs but apply instance 0 directly, which makes them the counterpart of the
	// one-instance batches.
	constexpr u32	kLanes = 1024;
	constexpr u32	kInstances = 16;
	// The low three bits pick the parts and 2 << 3 the direction: 3 + 16 = 19 here, 7 + 16 = 23
	// with scale.
	constexpr u32	kTR = 3u | (2u << 3);		// translation and rotation, local to world
	constexpr u32	kTRS = 7u | (2u << 3);		// the same with scale

	// h is half the angle, and the three equal squares add up to sin(h)^2, so the quaternion has
	// unit length. Instance 0 turns by 0.2 rad and instance 15 by 6.2, all about one axis.
	CQuaternion	Turn(u32 k)
	{
		const float	h = 0.1f + 0.2f * float(k);
		const float	s = std::sin(h) / std::sqrt(3.0f);
		return CQuaternion(s, s, -s, std::cos(h));
	}

	// The context and the transform records hold pointers into this object's own members, so it
	// must stay in place while they are used.
	struct SWorld
	{
		PParticleMediumCollection	m_Collection;
		CFloat4x4					m_Matrices[kInstances];
		CFloat3						m_Velocity;
		CParticleEvaluationContext	m_Ctx;
		std::vector<u32>			m_IDs;
		std::vector<CFloat3>		m_In, m_Out;
		float						m_Dt = 1.0f / 60.0f;
		float						m_Zero = 0.0f;

		explicit SWorld(bool alternating) : m_IDs(kLanes), m_In(kLanes), m_Out(kLanes)
		{
			if (!QwParticlesBench::Boot())
				return;
			m_Collection = Mem::New<CParticleMediumCollection>();
			CEffectInstanceData	&data = m_Collection->EffectData();
			data.LockWrite();
			data._ResizeToDefaultRows(CEffectInstanceData::kInstancesPerPage);
			data.UnlockWrite();
			for (u32 k = 0; k < kInstances; ++k)
			{
				const CQuaternion	q = Turn(k);
				m_Matrices[k] = CFloat4x4::FromRotationTranslation(q, CFloat3(float(k), 2.0f, -3.0f));
				data.ReadGeneration().m_Orientations[k] = SEffectInstanceOrientations{ q, q };
				SEffectInstanceTransforms	record;
				record.m_Transforms = &m_Matrices[k];
				record.m_PrevTransforms = &m_Matrices[k];
				record.m_Velocity = &m_Velocity;
				record.m_PrevVelocity = &m_Velocity;
				data.ReadGeneration().m_TransformRecords[k] = record;
			}
			for (u32 i = 0; i < kLanes; ++i)
			{
				// Alternating ids run 0 to 15 and start again at lane 16, so neighbouring lanes
				// never share an instance.
				m_IDs[i] = alternating ? i % kInstances : 0u;
				m_In[i] = CFloat3(float(i) * 0.01f, 1.0f - float(i % 7), 0.5f * float(i % 13));
			}
			m_Ctx.m_SceneContext.m_MediumCollection = m_Collection.Get();
			m_Ctx.m_SceneContext.m_EffectData = &data;
			m_Ctx.m_SceneContext.m_EffectIDs = TStridedMemoryView<const u32>(m_IDs.data(), kLanes);
			// Derived from the id view, which must therefore be set first.
			m_Ctx.m_SceneContext.m_EffectID = _ContainsSameValue(m_Ctx.m_SceneContext.m_EffectIDs);
			m_Ctx.m_TimeWindowStart = TStridedMemoryView<const float>(&m_Dt, kLanes, 0);
			m_Ctx.m_TimeWindowEnd = TStridedMemoryView<const float>(&m_Zero, kLanes, 0);
			m_Ctx.m_Dt = m_Dt;
		}
	};

	void	SetPerParticle(benchmark::State &state)
	{
		// The inverted rate is in seconds: 2.048 us per pass over 1024 lanes gives 2e-9.
		state.counters["ns/particle"] = benchmark::Counter(double(kLanes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void	BM_XForm(benchmark::State &state, bool alternating, u32 mask)
	{
		SWorld	w(alternating);
		for (auto _ : state)
		{
			// Reset within the timed loop, so its cost is part of the result.
			w.m_Ctx.m_Scratch.ResetBump();
			ParticleScript::CPU::_FnXForm_Float3_Masked(TStridedMemoryView<CFloat3>(w.m_Out.data(), kLanes), TStridedMemoryView<const CFloat3>(w.m_In.data(), kLanes),
														 s32(mask), &w.m_Ctx);
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		SetPerParticle(state);
	}
	void	BM_XFormOneRun(benchmark::State &state) { BM_XForm(state, false, kTR); }
	void	BM_XFormAlternating16(benchmark::State &state) { BM_XForm(state, true, kTR); }
	void	BM_XFormScaledOneRun(benchmark::State &state) { BM_XForm(state, false, kTRS); }
	void	BM_XFormScaledAlternating16(benchmark::State &state) { BM_XForm(state, true, kTRS); }
	BENCHMARK(BM_XFormOneRun);
	BENCHMARK(BM_XFormAlternating16);
	BENCHMARK(BM_XFormScaledOneRun);
	BENCHMARK(BM_XFormScaledAlternating16);

	// The plain loops: one quaternion and translation, or one matrix, per particle.
	void	BM_ScalarQuaternionLoop(benchmark::State &state)
	{
		SWorld	w(false);
		const CQuaternion	q = Turn(0);
		// Row 3 of the matrix holds the translation, (0, 2, -3) for instance 0.
		const CFloat3		t = w.m_Matrices[0][3].xyz();
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
				w.m_Out[i] = CQuaternion::Rotate(q, w.m_In[i]) + t;
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		SetPerParticle(state);
	}
	BENCHMARK(BM_ScalarQuaternionLoop);

	void	BM_ScalarMatrixLoop(benchmark::State &state)
	{
		SWorld	w(false);
		const CFloat4x4	m = w.m_Matrices[0];
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
				w.m_Out[i] = m.TransformPosition(w.m_In[i]).xyz();
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		SetPerParticle(state);
	}
	BENCHMARK(BM_ScalarMatrixLoop);
}

// Defines main(), so no other source linked into this executable may define it.
BENCHMARK_MAIN();
