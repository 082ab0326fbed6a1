// The effect functions over 1024 lanes of 8 interleaved instances, each
// against a plain scalar loop of the same arithmetic over plain arrays.
#include "ps_bench_boot.h"
#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_scripts_cpu_debug_effect.h"
#include "ps_updater_cpu_eval_contexts.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kLanes = 1024;
	constexpr u32	kInstances = 8;

	// The data shared by the effect functions and the plain loops. The constructor creates the
	// collection, then the medium on it, sizes the instance rows, writes the instances and sets up
	// the evaluation context last. Members are destroyed in reverse order, so the context goes
	// before the medium and the collection.
	struct SWorld
	{
		// m_Out has four floats per lane, enough for the float3 results, which use three, and for
		// the scalar ones.
		SWorld()
		:	m_IDs(kLanes), m_End(kLanes), m_Scales(kLanes, 1.0f), m_Out(kLanes * 4)
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), TRefPtr<CParticleDescriptor>());
			CEffectInstanceData	&d = m_Collection->EffectData();
			// The resize is done under the write lock, and the rows must exist before the loop
			// below writes to them.
			d.LockWrite();
			d._ResizeToDefaultRows(CEffectInstanceData::kInstancesPerPage);
			d.UnlockWrite();
			for (u32 r = 0; r < kInstances; ++r)
			{
				// Instance r is turned by 0.3 r radians about z and placed at (r, 1, 2), so the
				// instances give different results and a wrong id would show.
				const float	a = 0.3f * float(r);
				m_Current[r] = CFloat4x4::Identity();
				m_Current[r][0] = CFloat4(std::cos(a), std::sin(a), 0.0f, 0.0f);
				m_Current[r][1] = CFloat4(-std::sin(a), std::cos(a), 0.0f, 0.0f);
				m_Current[r][3] = CFloat4(float(r), 1.0f, 2.0f, 1.0f);
				// The previous matrix keeps the rotation and moves the translation back by (1, 1,
				// 0), so positions change within the step while orientations do not.
				m_Previous[r] = m_Current[r];
				m_Previous[r][3] = CFloat4(float(r) - 1.0f, 0.0f, 2.0f, 1.0f);
				m_Velocity[r] = CFloat3(1.0f, 1.0f, 0.0f);
				SEffectInstanceTransforms	t;
				t.m_Transforms = &m_Current[r];
				t.m_PrevTransforms = &m_Previous[r];
				t.m_Velocity = &m_Velocity[r];
				d.SetTransforms(r, t);
				// Ages run from 1 to 8. The largest time subtracted from them is 0.015, so the
				// clamp to zero in BM_PlainAge is evaluated but does not take effect.
				d.ReadGeneration().m_Ages[r] = 1.0f + float(r);
				d.ReadGeneration().m_SpawnOrder[r] = 100 + r;
			}
			// Runs of 16 lanes per instance, as pages of several instances hold them.
			for (u32 i = 0; i < kLanes; ++i)
			{
				// Lanes 0 to 15 belong to instance 0 and 16 to 31 to instance 1; after 128 lanes
				// the pattern starts again.
				m_IDs[i] = (i / 16) % kInstances;
				// Within a run the time rises from 0 to 0.015 in steps of 0.001, so it stays below
				// the time step.
				m_End[i] = 0.016f * float(i % 16) / 16.0f;
			}
			SUpdateSimArgs	args;
			// The same 0.016 appears in m_End above and in the plain loops as 1 / 0.016; changing
			// one alone would make the two sides compute different things.
			args.m_TimeArgs.m_Dt = 0.016f;
			m_Eval.Reset();		// ends the previous evaluation, as the updater's callers do
			// The views are made from the data pointers of the vectors, so those vectors must not
			// be resized while the context is in use.
			m_Eval.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(m_IDs.data(), kLanes), nullptr, nullptr,
							  TStridedMemoryView<const float>(), TStridedMemoryView<const float>(m_End.data(), kLanes),
							  TStridedMemoryView<const float>(m_Scales.data(), kLanes), args, true);
		}

		PParticleMediumCollection	m_Collection;
		TRefPtr<CParticleMedium>	m_Medium;
		CParticleEvaluationContext	m_Eval;
		CFloat4x4					m_Current[kInstances], m_Previous[kInstances];
		CFloat3						m_Velocity[kInstances];
		std::vector<u32>			m_IDs;
		std::vector<float>			m_End, m_Scales, m_Out;
	};

	// Null when the libraries do not start.
	SWorld	*World(benchmark::State &state)
	{
		// Has to succeed before the static below is constructed, because the SWorld constructor
		// already allocates library objects.
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("libraries did not start");
			return nullptr;
		}
		// Constructed on the first successful call and shared by all the benchmarks here. They
		// overwrite m_Out and leave the inputs as they are, so their order does not matter.
		static SWorld	w;
		return &w;
	}

	void	BM_EffectPosition(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		for (auto _ : state)
		{
			// Views the float buffer as 1024 packed float3 values, which use the first 3072 of its
			// 4096 floats.
			CPUFn::_FnEffectPosition(TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(w.m_Out.data()), kLanes), &w.m_Eval.m_ParticleContext);
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_EffectPosition);

	void	BM_PlainPosition(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		for (auto _ : state)
		{
			const float	inv = 1.0f / 0.016f;
			for (u32 i = 0; i < kLanes; ++i)
			{
				const u32	id = w.m_IDs[i];
				// The fraction of the step to go back: 0 is the current transform and 1 would be
				// the previous one. Lane 40 belongs to instance 2 with m = 0.5, so its x lies
				// halfway between 2 and 1, at 1.5.
				const float	m = w.m_End[i] * inv;
				for (u32 k = 0; k < 3; ++k)
				{
					const float	c = w.m_Current[id][3][k];
					w.m_Out[i * 3 + k] = c + (w.m_Previous[id][3][k] - c) * m;
				}
			}
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainPosition);

	void	BM_EffectAxisUp(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		for (auto _ : state)
		{
			CPUFn::_FnEffectAxisUp(TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(w.m_Out.data()), kLanes), &w.m_Eval.m_ParticleContext);
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_EffectAxisUp);

	// The blended orientation turning the unit y axis.
	void	BM_PlainAxisUp(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		const CEffectInstanceData	&d = w.m_Collection->EffectData();
		for (auto _ : state)
		{
			const float	inv = 1.0f / 0.016f;
			for (u32 i = 0; i < kLanes; ++i)
			{
				// The quaternions come from the collection's own records, with the vector part in
				// elements 0 to 2 and the scalar in element 3, as the rotation below uses them.
				const SEffectInstanceOrientations	&o = d.ReadGeneration().m_Orientations[w.m_IDs[i]];
				const float	m = w.m_End[i] * inv;
				float	dot = 0.0f;
				for (u32 k = 0; k < 4; ++k)
					dot += o.m_Current[k] * o.m_Previous[k];
				// q and -q describe the same rotation, so a negative dot product flips the
				// previous one. Without this the blend could take the long way round or pass close
				// to zero.
				const float	s = dot < 0.0f ? -1.0f : 1.0f;
				float	q[4];
				for (u32 k = 0; k < 4; ++k)
					q[k] = o.m_Current[k] + (o.m_Previous[k] * s - o.m_Current[k]) * m;
				// A linear blend of unit quaternions is shorter than one, and the rotation formula
				// below holds only for unit length.
				const float	r = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
				for (u32 k = 0; k < 4; ++k)
					q[k] *= r;
				// v = (0, 1, 0): t = 2 (q x v), v' = v + w t + q x t
				const float	tx = -2.0f * q[2], tz = 2.0f * q[0];
				// The y part of t is zero because v lies on y, so its terms are left out. For a
				// quarter turn about z, q is (0, 0, 0.7071, 0.7071) and tx is -1.4142, which gives
				// (-1, 0, 0).
				w.m_Out[i * 3 + 0] = q[3] * tx + q[1] * tz;
				w.m_Out[i * 3 + 1] = 1.0f + (q[2] * tx - q[0] * tz);
				w.m_Out[i * 3 + 2] = q[3] * tz - q[1] * tx;
			}
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainAxisUp);

	void	BM_EffectAge(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		for (auto _ : state)
		{
			CPUFn::_FnEffectAge(TStridedMemoryView<float>(w.m_Out.data(), kLanes), &w.m_Eval.m_ParticleContext);
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_EffectAge);

	void	BM_PlainAge(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		// Fetched once before the loop, so only the per-lane indexing is timed.
		const float	*ages = w.m_Collection->EffectData().Ages();
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				// Takes the lane's scaled time off the instance's age and stops at zero. Lane 24
				// belongs to instance 1, so it gets 2 - 0.008 = 1.992.
				const float	a = ages[w.m_IDs[i]] - w.m_End[i] * w.m_Scales[i];
				w.m_Out[i] = a > 0.0f ? a : 0.0f;
			}
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainAge);

	void	BM_EffectUniqueId(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		for (auto _ : state)
		{
			// Reuses the float buffer for integers of the same 4-byte size, so it holds bit
			// patterns afterwards and not meaningful floats.
			CPUFn::_FnEffectUniqueId(TStridedMemoryView<s32>(reinterpret_cast<s32*>(w.m_Out.data()), kLanes), &w.m_Eval.m_ParticleContext);
			benchmark::DoNotOptimize(w.m_Out.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_EffectUniqueId);

	void	BM_PlainUniqueId(benchmark::State &state)
	{
		SWorld	*world = World(state);
		if (world == nullptr)
			return;
		SWorld	&w = *world;
		// The constructor stored 100 + r, so the lanes receive the values 100 to 107.
		const u32	*uids = w.m_Collection->EffectData().SpawnOrder();
		u32	*out = reinterpret_cast<u32*>(w.m_Out.data());
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
				out[i] = uids[w.m_IDs[i]];
			benchmark::DoNotOptimize(out);
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainUniqueId);
}
