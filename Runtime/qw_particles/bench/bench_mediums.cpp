// The medium collection's per-instance work.
// - EffectDataPass/<n> against PlainDataPass/<n>: the per-frame pass of the
//   per-instance data over n instances (10k, 100k) whose transforms, scales
//   and orientations are dirty every frame (live range, transform records,
//   decomposition, teleport test, ages, copy into the next generation),
//   against a plain loop doing the same to the same columns in std::vector.
//   Time per instance. Goal: within 1.5x.
// - RegisterRemove against FreeListRegisterRemove: registering then removing
//   100k instances (each row written), against a std::vector free list that
//   writes the same row under a mutex. Time per pair. Goal: within 2x.
#include <benchmark/benchmark.h>

#include "ps_bench_boot.h"
#include "ps_mediums.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_mem.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

using namespace Flarewisp;

namespace
{
	// n instances of an effect that uses scales and orientations, each with
	// transforms of its own, turned and scaled.
	struct SInstanceWorld
	{
		// Instance i uses matrices 2i (current) and 2i + 1 (previous). The transforms hold
		// pointers into m_Matrices, so it gets its full size here and must not be resized
		// afterwards.
		explicit SInstanceWorld(u32 count)
		:	m_Matrices(count * 2)
		{
			m_File = HBO::DefaultContext()->FindOrCreateFile(CString("bench/mediums.qwfx"));
			m_Effect = HBO::CContext::NewObject<CParticleEffect>(m_File.Get());
			// Bit 0 asks for scales and orientations; PlainDataPass tests the same bit before it
			// decomposes a transform.
			m_Effect->m_LayersFeatureFlagsAny = 1;
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Instances.reserve(count);
			for (u32 i = 0; i < count; ++i)
			{
				// Angle and scale grow with the index, so the rows differ: instance 1000 is turned
				// by 1 radian and scaled by 1.1.
				const float	a = 0.001f * float(i), s = 1.0f + 0.0001f * float(i);
				CFloat4x4	&m = m_Matrices[i * 2];
				m = CFloat4x4::Identity();
				m[0] = CFloat4(cosf(a) * s, sinf(a) * s, 0.0f, 0.0f);
				m[1] = CFloat4(-sinf(a) * s, cosf(a) * s, 0.0f, 0.0f);
				m[2] = CFloat4(0.0f, 0.0f, s, 0.0f);
				m[3] = CFloat4(float(i), 0.0f, 0.0f, 1.0f);
				// The previous transform equals the current one, so the distance moved is zero.
				m_Matrices[i * 2 + 1] = m;
				PParticleEffectInstance	instance = CParticleEffectInstance::Create(m_Effect.Get(), m_Collection.Get());
				SEffectTransforms	t;
				t.m_WorldTransforms = &m_Matrices[i * 2];
				t.m_WorldTransformsPrevious = &m_Matrices[i * 2 + 1];
				instance->SetTransforms(t);
				m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
				m_Instances.push_back(instance);
			}
		}
		// Drops the collection, the instances and the effect before the file they came from is
		// unloaded. The matrices are a member and are destroyed after this body, so they outlive
		// the instances that point at them.
		~SInstanceWorld()
		{
			m_Collection = nullptr;
			m_Instances.clear();
			m_Effect = nullptr;
			m_File->Unload();
		}

		std::vector<CFloat4x4>					m_Matrices;
		PBaseObjectFile							m_File;
		PParticleEffect							m_Effect;
		PParticleMediumCollection				m_Collection;
		std::vector<PParticleEffectInstance>	m_Instances;
	};

	void	EffectDataPass(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const u32		count = u32(state.range(0));
		// Built before the loop, so creating and registering the instances is not timed.
		SInstanceWorld	world(count);
		CEffectInstanceData	&data = world.m_Collection->EffectData();
		SUpdateTimeArgs	args;
		args.m_Dt = 0.016f;
		for (auto _ : state)
		{
			data.Update(args);
			benchmark::DoNotOptimize(data.Ages());
		}
		state.SetItemsProcessed(state.iterations() * count);
	}

	// The same columns in plain arrays, the same work per row.
	struct SPlainGeneration
	{
		explicit SPlainGeneration(u32 rows)
		:	m_Ages(rows), m_TimeScales(rows, 1.0f), m_LODBiases(rows), m_State(rows), m_SpawnOrder(rows),
			m_Orientations(rows), m_Scales(rows), m_Records(rows) {}

		// Copies whole columns, padding rows included. Both generations must have the same row
		// count, since the sizes come from the destination. The void* casts mark the raw copy over
		// class types as intended.
		void	CopyFrom(const SPlainGeneration &o)
		{
			memcpy(m_Ages.data(), o.m_Ages.data(), m_Ages.size() * sizeof(float));
			memcpy(m_TimeScales.data(), o.m_TimeScales.data(), m_TimeScales.size() * sizeof(float));
			memcpy(m_LODBiases.data(), o.m_LODBiases.data(), m_LODBiases.size() * sizeof(float));
			memcpy(m_State.data(), o.m_State.data(), m_State.size());
			memcpy(m_SpawnOrder.data(), o.m_SpawnOrder.data(), m_SpawnOrder.size() * sizeof(u32));
			memcpy(static_cast<void*>(m_Orientations.data()), o.m_Orientations.data(), m_Orientations.size() * sizeof(SEffectInstanceOrientations));
			memcpy(static_cast<void*>(m_Scales.data()), o.m_Scales.data(), m_Scales.size() * sizeof(SEffectInstanceScales));
			memcpy(static_cast<void*>(m_Records.data()), o.m_Records.data(), m_Records.size() * sizeof(SEffectInstanceTransforms));
		}

		std::vector<float>							m_Ages, m_TimeScales, m_LODBiases;
		std::vector<u8>								m_State;
		std::vector<u32>							m_SpawnOrder;
		std::vector<SEffectInstanceOrientations>	m_Orientations;
		std::vector<SEffectInstanceScales>			m_Scales;
		std::vector<SEffectInstanceTransforms>		m_Records;
	};

	void	PlainDataPass(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const u32		count = u32(state.range(0));
		SInstanceWorld	world(count);
		// Rounds up to full blocks of 512 rows: 10000 becomes 10240 and 100000 becomes 100352. The
		// row loop stops at count, but CopyFrom moves all the rows.
		const u32		rows = (count + 511) / 512 * 512;
		SPlainGeneration	generations[2] = { SPlainGeneration(rows), SPlainGeneration(rows) };
		// Nothing clears these flags, so the test in the loop passes for each row in each frame.
		std::vector<u8>		dirty(rows, 0xFF);
		u32	write = 0;
		// The limit is compared with a squared distance. No finite movement reaches infinity, so
		// the teleport bit stays clear while the cost of the test remains.
		const float	dt = 0.016f, teleport2 = INFINITY;
		for (auto _ : state)
		{
			SPlainGeneration	&g = generations[write];
			for (u32 id = 0; id < count; ++id)
			{
				// Takes the ids to run from 0 to count - 1, in a collection that has only had
				// registrations.
				const CParticleEffectInstance	*instance = world.m_Collection->EffectInstance(id);
				const SEffectTransforms	&t = instance->Transforms();
				g.m_Records[id] = SEffectInstanceTransforms{ t.m_WorldTransforms, t.m_WorldTransformsPrevious, t.m_WorldVelocity, t.m_WorldVelocityPrevious };
				if ((dirty[id] & 0x0E) != 0 && (instance->Effect()->m_LayersFeatureFlagsAny & 1u) != 0)
				{
					CEffectInstanceData::DecomposeTransform(*t.m_WorldTransforms, g.m_Orientations[id].m_Current, g.m_Scales[id].m_Current);
					CEffectInstanceData::DecomposeTransform(*t.m_WorldTransformsPrevious, g.m_Orientations[id].m_Previous, g.m_Scales[id].m_Previous);
				}
				const CFloat4x4	&c = *t.m_WorldTransforms, &p = *t.m_WorldTransformsPrevious;
				const float	dx = c[3][0] - p[3][0], dy = c[3][1] - p[3][1], dz = c[3][2] - p[3][2];
				// Sets or clears bit 4 alone and keeps the other state bits. Comparing squares
				// saves the root.
				g.m_State[id] = dx * dx + dy * dy + dz * dz >= teleport2 ? u8(g.m_State[id] | 4) : u8(g.m_State[id] & ~4);
				g.m_Ages[id] += dt;
			}
			// The next frame writes the other generation and adds to the ages it finds there, so
			// it needs this frame's values first. Without the copy each generation would gain dt
			// only every second frame; with it the ages reach 0.032 after two frames.
			generations[write ^ 1].CopyFrom(g);
			write ^= 1;
			benchmark::DoNotOptimize(generations[0].m_Ages.data());
		}
		state.SetItemsProcessed(state.iterations() * count);
	}

	//--------------------------------------------------------------------------

	constexpr u32	kPairs = 100000;

	void	RegisterRemove(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		PParticleMediumCollection				collection = Mem::New<CParticleMediumCollection>();
		std::vector<PParticleEffectInstance>	instances(kPairs);
		// The instances have no effect and are created ahead of the loop, which leaves just
		// registration and removal in the timing.
		for (PParticleEffectInstance &instance : instances)
			instance = CParticleEffectInstance::Create(nullptr, collection.Get());
		std::vector<CEffectID>	ids(kPairs);
		for (auto _ : state)
		{
			// All 100000 are registered before the first is removed, so the collection holds them
			// all at once instead of cycling through one row.
			for (u32 i = 0; i < kPairs; ++i)
				ids[i] = collection->RegisterEffectInstance(instances[i].Get(), false, 0.0f, 0.0f);
			for (u32 i = 0; i < kPairs; ++i)
				collection->RemoveEffectInstanceImmediate(ids[i]);
		}
		state.SetItemsProcessed(state.iterations() * kPairs);
	}

	// A table of instance pointers with a free list and the same row columns.
	struct SFreeListTable
	{
		// Taken by both Register and Remove. Only one thread runs here, so the baseline pays for
		// an uncontended lock.
		std::mutex			m_Lock;
		std::vector<void*>	m_Slots;
		std::vector<u32>	m_Free;
		std::vector<float>	m_Ages, m_TimeScales, m_LODBiases;
		std::vector<u8>		m_State, m_AlwaysDirty, m_PendingDirty;
		std::vector<u32>	m_SpawnOrder;
		u32					m_Counter = 0;

		// Takes the most recently freed slot, or adds a row when none is free, then writes the
		// row's columns. The id is the row index in each column.
		u32		Register(void *instance, float age)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			u32	id;
			if (!m_Free.empty())
			{
				id = m_Free.back();
				m_Free.pop_back();
			}
			else
			{
				// All columns grow by one together; if one were left out, the id would no longer
				// index it. The zeros are placeholders, overwritten below.
				id = u32(m_Slots.size());
				m_Slots.push_back(nullptr);
				m_Ages.push_back(0.0f), m_TimeScales.push_back(0.0f), m_LODBiases.push_back(0.0f);
				m_State.push_back(0), m_AlwaysDirty.push_back(0), m_PendingDirty.push_back(0), m_SpawnOrder.push_back(0);
			}
			m_Slots[id] = instance;
			m_Ages[id] = age;
			m_TimeScales[id] = 1.0f;
			m_LODBiases[id] = 0.0f;
			m_State[id] = 0x81;
			// The counter keeps rising when slots are reused, so a recycled slot gets a new spawn
			// order.
			m_SpawnOrder[id] = m_Counter++;
			m_AlwaysDirty[id] = 0xFF;
			m_PendingDirty[id] = 0x0E;
			return id;
		}

		// Clears the pointer, state and dirty flags; the other columns keep old values until
		// Register overwrites them. An id may be removed only once per registration, or it would
		// sit in the free list twice and be given to two instances.
		void	Remove(u32 id)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Slots[id] = nullptr;
			m_State[id] = 0;
			m_AlwaysDirty[id] = 0;
			m_PendingDirty[id] = 0;
			m_Free.push_back(id);
		}
	};

	void	FreeListRegisterRemove(benchmark::State &state)
	{
		SFreeListTable		table;
		// The ints only provide distinct addresses to store; the table does not read them.
		std::vector<int>	instances(kPairs);
		std::vector<u32>	ids(kPairs);
		for (auto _ : state)
		{
			// The first iteration grows the table to 100000 rows. Later ones reuse them in
			// reverse, as the free list is last in, first out: instance 0 then gets slot 99999.
			// From then on the vectors no longer grow.
			for (u32 i = 0; i < kPairs; ++i)
				ids[i] = table.Register(&instances[i], 0.0f);
			for (u32 i = 0; i < kPairs; ++i)
				table.Remove(ids[i]);
			benchmark::DoNotOptimize(table.m_Slots.data());
		}
		// One item is a registration and its removal, as in RegisterRemove.
		state.SetItemsProcessed(state.iterations() * kPairs);
	}
}

BENCHMARK(EffectDataPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainDataPass)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(RegisterRemove)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeListRegisterRemove)->Unit(benchmark::kMillisecond);
