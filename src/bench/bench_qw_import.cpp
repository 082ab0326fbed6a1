// Importing an effect as the editor does: the importer's bake of the fixture
// source through the baker (lock, bake, move of the flat output, unload of
// the stale file) against the cookery's own BakeAsset of the same source.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "internal/editor/qw_baker.h"
#include "internal/editor/qw_effect_importer.h"
#include "internal/qw_startup.h"

#include "kr_mem.h"
#include "kr_message_stream.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Times the editor's import of one effect source against a direct bake of that source by the
	// same baker's cookery. _World prepares the folder, host and baker once and runs a first,
	// untimed import, whose success decides whether either benchmark runs. Both then work with the
	// one baker held in g_World, which is kept until the process ends.
	struct SImportWorld
	{
		std::unique_ptr<QwGodotTest::CResourceFolder>	m_Folder;
		std::unique_ptr<QwGodotTest::CEffectHostScope>	m_Host;
		QWBaker											*m_Baker = nullptr;
		bool											m_Ok = false;
	};
	SImportWorld	*g_World = nullptr;

	SImportWorld	*_World()
	{
		// m_Ok stays false until the whole set-up has succeeded, so a failed attempt is remembered
		// and not repeated by the second benchmark.
		if (g_World != nullptr)
			return g_World->m_Ok ? g_World : nullptr;
		g_World = new SImportWorld;
		if (!QwGodotTest::EnterGodot() || !flarewisp_startup())
			return nullptr;
		QwGodotTest::RegisterEffectClasses();
		g_World->m_Folder = std::make_unique<QwGodotTest::CResourceFolder>();
		g_World->m_Host = std::make_unique<QwGodotTest::CEffectHostScope>();
		const std::vector<u8>	source = QwGodotTest::EffectSourceFixture();
		g_World->m_Folder->Write("res://fx/Smoke.qwfx", std::string(source.begin(), source.end()));
		std::filesystem::create_directories(g_World->m_Folder->Path("res://.godot/imported"));
		g_World->m_Baker = Mem::New<QWBaker>();
		// The import stands last in the chain, so it runs only with a source, a working host and a
		// baker.
		g_World->m_Ok = !source.empty() && g_World->m_Host->Ok() && g_World->m_Baker != nullptr &&
						QWEffectImporter::import_effect(g_World->m_Baker, "res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-0", "qwb") == godot::OK;
		return g_World->m_Ok ? g_World : nullptr;
	}

	void	BM_ImportEffect(benchmark::State &state)
	{
		SImportWorld	*world = _World();
		if (world == nullptr)
		{
			state.SkipWithError("no runtime, fixture or first import");
			return;
		}
		for (auto _ : state)
		{
			// The paths are those of the import in _World, so even the first timed pass meets an
			// output that already exists.
			if (QWEffectImporter::import_effect(world->m_Baker, "res://fx/Smoke.qwfx", "res://.godot/imported/Smoke.qwfx-0", "qwb") != godot::OK)
				state.SkipWithError("import failed");
		}
	}
	BENCHMARK(BM_ImportEffect)->Unit(benchmark::kMillisecond)->Iterations(30);

	void	BM_CookeryBakeAsset(benchmark::State &state)
	{
		SImportWorld	*world = _World();
		if (world == nullptr)
		{
			state.SkipWithError("no runtime, fixture or first import");
			return;
		}
		// Bound by reference: this is the cookery of the baker that has already been through the
		// first import, and no further set-up is done here.
		CCookery	&cookery = world->m_Baker->m_Cookery;
		for (auto _ : state)
		{
			// A new message stream for each bake, so messages do not pile up over the 30 passes.
			CMessageStream	messages;
			if (!cookery.BakeAsset(CString("Smoke.qwfx"), cookery.ConfigFile(), messages, SBakeDependencyDelegate()))
				state.SkipWithError("bake failed");
		}
	}
	BENCHMARK(BM_CookeryBakeAsset)->Unit(benchmark::kMillisecond)->Iterations(30);
}
