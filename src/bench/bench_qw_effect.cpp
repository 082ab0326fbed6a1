// Loading a baked effect as Godot does: QWEffect::load of the fixture (the
// file read through Godot's files, the parse, the material records and the
// install in the scene) against the effect model's own load of the same
// bytes from memory with the install. The file is unloaded after each load.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/qw_effect.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"
#include "internal/qw_startup.h"

#include "ps_effect.h"
#include "ps_mediums.h"
#include "hbo_file.h"
#include "kr_stream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Times two ways of loading one baked effect and reports both against the same byte count, so
	// their rates compare directly. The benchmarks share one world, built by the first call to
	// _World and kept in g_World until the process ends, which leaves the Godot entry, the
	// runtime's start-up and the making of the fixture outside the timed loops. Each pass loads
	// the effect and then drops its file through _Unload. A null world makes a benchmark skip with
	// an error.
	struct SEffectWorld
	{
		std::unique_ptr<QwGodotTest::CResourceFolder>	m_Folder;
		std::unique_ptr<QwGodotTest::CEffectHostScope>	m_Host;
		std::vector<u8>									m_Bytes;
	};
	SEffectWorld	*g_World = nullptr;

	SEffectWorld	*_World()
	{
		// g_World is set before the start-up is tried, so after a failed start-up the bytes are
		// still empty and later calls return null without starting the runtime again.
		if (g_World != nullptr)
			return g_World->m_Bytes.empty() ? nullptr : g_World;
		g_World = new SEffectWorld;
		if (!QwGodotTest::EnterGodot() || !flarewisp_startup())
			return nullptr;
		QwGodotTest::RegisterEffectClasses();
		g_World->m_Folder = std::make_unique<QwGodotTest::CResourceFolder>();
		g_World->m_Folder->Write(QWRendererMaterial::shader_path(0), "shader_type spatial;\n");
		g_World->m_Host = std::make_unique<QwGodotTest::CEffectHostScope>();
		g_World->m_Bytes = QwGodotTest::BakedEffectFixture(1);
		// The string is built from an iterator range, so zero bytes in the baked data do not cut
		// it short.
		g_World->m_Folder->Write("res://fx/bench.qwb", std::string(g_World->m_Bytes.begin(), g_World->m_Bytes.end()));
		return g_World->m_Bytes.empty() || !g_World->m_Host->Ok() ? nullptr : g_World;
	}

	// Accepts a null effect and an effect without a file, doing nothing for either. Both
	// benchmarks call it inside the timed loop, so its cost is part of both results.
	void	_Unload(const PParticleEffect &effect)
	{
		PBaseObjectFile	file = effect != nullptr ? effect->File() : nullptr;
		if (file != nullptr)
			file->Unload();
	}

	void	BM_QWEffectLoad(benchmark::State &state)
	{
		SEffectWorld	*world = _World();
		if (world == nullptr)
		{
			state.SkipWithError("no runtime or fixture");
			return;
		}
		for (auto _ : state)
		{
			godot::Ref<godot::QWEffect>	effect;
			effect.instantiate();
			if (effect->load("res://fx/bench.qwb") != godot::OK)
			{
				state.SkipWithError("load failed");
				break;
			}
			_Unload(effect->get_effect());
		}
		// The baked size counts once per pass: 300 passes over a 2000-byte file would report
		// 600000 bytes.
		state.SetBytesProcessed(s64(state.iterations()) * s64(world->m_Bytes.size()));
	}
	BENCHMARK(BM_QWEffectLoad)->Unit(benchmark::kMicrosecond)->Iterations(300);

	void	BM_EffectModelLoadFromMemory(benchmark::State &state)
	{
		SEffectWorld	*world = _World();
		if (world == nullptr)
		{
			state.SkipWithError("no runtime or fixture");
			return;
		}
		CParticleMediumCollection	*collection = world->m_Host->m_Scene->MediumCollection();
		for (auto _ : state)
		{
			// A new stream for each pass, so that reading starts at the first byte again.
			CConstMemoryStream	stream(world->m_Bytes.data(), u32(world->m_Bytes.size()));
			PParticleEffect		effect = CParticleEffect::Load(stream, CString("res://fx/bench.qwb"), SEffectLoadCtl::Runtime(), nullptr, CStringView("Default"));
			if (effect == nullptr || !effect->InstallInMediumCollection(collection, false))
			{
				state.SkipWithError("load failed");
				break;
			}
			_Unload(effect);
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(world->m_Bytes.size()));
	}
	BENCHMARK(BM_EffectModelLoadFromMemory)->Unit(benchmark::kMicrosecond)->Iterations(300);
}
