// The emitter's hot paths against their floor:
// - a physics tick of a playing emitter in the tree (global-transform query,
//   conversion, shifts) against a plain copy of a 4x4 matrix; the tick
//   reports the kernel allocations it made (it must make none);
// - apply_to_instance of the fixture's attributes against the same number
//   of direct SetRawAttribute calls, per attribute.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/qw_attribute_list.h"
#include "core/qw_effect.h"
#include "core/qw_renderer_material.h"
#include "scene/qw_emitter_3d.h"

#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "standin/scene.hpp"

using namespace Flarewisp;

namespace
{
	// Measures an emitter's physics tick and its attribute upload, each beside a cheaper baseline.
	// Three of the four benchmarks use one live emitter that _World builds on its first call: it
	// loads a baked effect, gives it to the emitter, and puts the emitter's owner node in the
	// scene tree. The matrix copy needs no world and runs even when that set-up fails. The world
	// is never freed, so the emitter keeps its state from one benchmark to the next.
	struct SEmitterWorld
	{
		std::unique_ptr<QwGodotTest::CResourceFolder>	m_Folder;
		std::unique_ptr<QwGodotTest::CEffectHostScope>	m_Host;
		godot::Ref<godot::QWEffect>	m_Effect;
		godot::QWEmitter3D			*m_Emitter = nullptr;
	};
	SEmitterWorld	*g_World = nullptr;

	SEmitterWorld	*_World()
	{
		// m_Emitter is assigned last, after every check has passed, so a null here means that an
		// earlier attempt failed at some step. Later calls then return null without trying again.
		if (g_World != nullptr)
			return g_World->m_Emitter != nullptr ? g_World : nullptr;
		g_World = new SEmitterWorld;
		if (!QwGodotTest::EnterGodot() || !flarewisp_startup())
			return nullptr;
		QwGodotTest::RegisterEmitterClasses();
		g_World->m_Folder = std::make_unique<QwGodotTest::CResourceFolder>();
		g_World->m_Folder->Write(QWRendererMaterial::shader_path(0), "shader_type spatial;\n");
		g_World->m_Host = std::make_unique<QwGodotTest::CEffectHostScope>();
		const std::vector<u8>	bytes = QwGodotTest::BakedEffectFixture(1, true);
		g_World->m_Folder->Write("res://fx/bench_emitter.qwb", std::string(bytes.begin(), bytes.end()));
		g_World->m_Effect.instantiate();
		// The order matters: an empty fixture or a failed host ends the test before load is tried
		// on the file.
		if (bytes.empty() || !g_World->m_Host->Ok() || g_World->m_Effect->load("res://fx/bench_emitter.qwb") != godot::OK)
			return nullptr;
		godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
		emitter->set_effect(g_World->m_Effect);
		standin::SceneTree::get()->get_root()->add_child(static_cast<standin::Node*>(emitter->_get_owner()), false, 0);
		// The benchmarks use the instance and the attribute list without null checks of their own,
		// so both must exist before the world is handed out.
		if (emitter->effect_instance() == nullptr || emitter->_get_property_list().is_null())
			return nullptr;
		g_World->m_Emitter = emitter;
		return g_World;
	}

	void	BM_EmitterPhysicsTick(benchmark::State &state)
	{
		SEmitterWorld	*world = _World();
		if (world == nullptr)
		{
			state.SkipWithError("no runtime or emitter");
			return;
		}
		// The previous setting is kept and put back after the loop, so counting does not stay on
		// for later benchmarks. Counting is switched on before the first reading, so both readings
		// are taken with it active.
		const bool	statistics = Mem::StatisticsEnabled();
		Mem::SetStatisticsEnabled(true);
		const u32	before = Mem::Stats().m_AllocCalls;
		for (auto _ : state)
		{
			world->m_Emitter->_physics_process(1.0 / 60.0);
			benchmark::DoNotOptimize(world->m_Emitter->transforms()->m_Velocity);
		}
		// This is the total over all iterations, not an average per tick: one allocation in each
		// of 1000 ticks would show as 1000.
		state.counters["kernel_allocs"] = double(Mem::Stats().m_AllocCalls - before);
		Mem::SetStatisticsEnabled(statistics);
	}
	BENCHMARK(BM_EmitterPhysicsTick)->Unit(benchmark::kNanosecond);

	void	BM_Copy4x4(benchmark::State &state)
	{
		CFloat4x4	from = CFloat4x4::Identity();
		CFloat4x4	to;
		for (auto _ : state)
		{
			// Makes the compiler treat the source as possibly changed on each pass, so the copy
			// cannot be moved out of the loop. The call after the copy keeps its result from being
			// discarded.
			benchmark::DoNotOptimize(from);
			for (u32 r = 0; r < 4; ++r)
				to[r] = from[r];
			benchmark::DoNotOptimize(to);
		}
	}
	BENCHMARK(BM_Copy4x4)->Unit(benchmark::kNanosecond);

	void	BM_ApplyToInstance(benchmark::State &state)
	{
		SEmitterWorld	*world = _World();
		if (world == nullptr)
		{
			state.SkipWithError("no runtime or emitter");
			return;
		}
		const godot::Ref<godot::QWAttributeList>	list = world->m_Emitter->_get_property_list();
		for (auto _ : state)
			list->apply_to_instance();
		// One item is one attribute, so the rate compares with the direct calls: 1000 passes over
		// 8 attributes count as 8000 items.
		state.SetItemsProcessed(s64(state.iterations()) * list->_get_attribute_descs().size());
	}
	BENCHMARK(BM_ApplyToInstance)->Unit(benchmark::kNanosecond);

	void	BM_DirectSetRawAttribute(benchmark::State &state)
	{
		SEmitterWorld	*world = _World();
		if (world == nullptr)
		{
			state.SkipWithError("no runtime or emitter");
			return;
		}
		const godot::Ref<godot::QWAttributeList>	list = world->m_Emitter->_get_property_list();
		CParticleEffectInstance	*instance = world->m_Emitter->effect_instance();
		const s64	count = list->_get_attribute_descs().size();
		// The types are collected before timing starts, so the loop below pays for no descriptor
		// lookups. Entry i belongs to attribute i, which is why a missing descriptor ends the
		// benchmark instead of being passed over.
		std::vector<u32>	types;
		for (s64 i = 0; i < count; ++i)
		{
			const godot::Ref<godot::QWAttributeDesc>	desc = list->_get_attribute_desc(u32(i));
			if (desc.is_null())
			{
				state.SkipWithError("an attribute descriptor is missing");
				return;
			}
			types.push_back(u32(desc->_get_type()));
		}
		const u8	*values = list->raw_values();
		for (auto _ : state)
		{
			// Each attribute's value starts 16 bytes after the one before it, whatever its type,
			// so attribute 3 is read at offset 48.
			for (s64 i = 0; i < count; ++i)
				benchmark::DoNotOptimize(instance->SetRawAttribute(u32(i), types[size_t(i)], values + 16 * i, false));
		}
		state.SetItemsProcessed(s64(state.iterations()) * count);
	}
	BENCHMARK(BM_DirectSetRawAttribute)->Unit(benchmark::kNanosecond);
}
