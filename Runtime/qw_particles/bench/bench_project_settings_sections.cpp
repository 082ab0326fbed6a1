// The sections' own work: IsPathIgnored over 10k pure paths against 64
// entries, beside a plain std::string prefix loop with the same
// case-insensitive test (the goal: within 1.2x); ParseBuildVersions of 1000
// entries; and a project with all eleven sections loaded and saved through
// CProjectSettings, beside the plain read and write of the same object file
// in the same in-memory file system.
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_project_settings.h"
#include "ps_bench_boot.h"

#include "hbo_context.h"
#include "hbo_fake_file_system.h"
#include "kr_resources.h"
#include "kr_stream.h"

#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	constexpr u32	kPaths = 10000;
	constexpr u32	kEntries = 64;
	constexpr u32	kVersions = 1000;

	// Entry(5) is "Content/Folder_5/Cache". Paths() builds its names to match or just miss this
	// form, so the two have to change together.
	std::string	Entry(u32 i) { return "Content/Folder_" + std::to_string(i) + "/Cache"; }

	// One path in eight is ignored, by an entry in any position.
	std::vector<std::string>	&Paths()
	{
		// Built once and shared, so the library's test and the plain loop scan the same strings
		// and string building stays out of both timings.
		static std::vector<std::string>	s_Paths = []
		{
			std::vector<std::string>	paths;
			for (u32 i = 0; i < kPaths; ++i)
			{
				// i is a multiple of 8 here, so i % 64 gives 0, 8, 16 and so on up to 56. The
				// lower-case spelling differs from Entry(), so these paths match only if case is
				// ignored.
				if (i % 8 == 0)
					paths.push_back("content/folder_" + std::to_string(i % kEntries) + "/cache/f" + std::to_string(i) + ".png");
				else
					paths.push_back("Content/Folder_" + std::to_string(i % 97) + "/Textures/f" + std::to_string(i) + ".png");
			}
			return paths;
		}();
		return s_Paths;
	}

	bool	PlainStartsWith(const std::string &path, const std::string &entry)
	{
		// Rejecting paths shorter than the entry also keeps path[i] in range in the loop below.
		if (path.size() < entry.size())
			return false;
		for (size_t i = 0; i < entry.size(); ++i)
		{
			const char	a = path[i];
			const char	b = entry[i];
			// Setting bit 0x20 brings both cases of an ASCII letter to the same value: 'C' is 0x43
			// and becomes 0x63, which is 'c'. The plain comparison comes first, so equal
			// characters skip the folding.
			if (a != b && (a | 0x20) != (b | 0x20))
				return false;
		}
		return true;
	}

	void	BM_IsPathIgnored(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		CScratchFile	scratch("bench/assets.qwproj");
		const TRefPtr<CProjectSettingsAssets>	assets = scratch.New<CProjectSettingsAssets>();
		std::string	text;
		// Joins the entries with semicolons and none in front of the first, as in
		// "Content/Folder_0/Cache;Content/Folder_1/Cache".
		for (u32 i = 0; i < kEntries; ++i)
			text += (i == 0 ? "" : ";") + Entry(i);
		assets->m_IgnoredPaths = CString(text.c_str());
		// The text was assigned straight to the member, so the prefix list has to be rebuilt by
		// hand. The count of 64 confirms that the text was split into one prefix per entry.
		if (!assets->RebuildIgnoredPaths() || assets->IgnoredPathPrefixes().Count() != kEntries)
		{
			state.SkipWithError("parse failed");
			return;
		}
		const std::vector<std::string>	&paths = Paths();
		u32	ignored = 0;
		for (auto _ : state)
		{
			// Reset in each pass, so the value tested after the loop is the count of the last pass
			// alone.
			ignored = 0;
			for (const std::string &p : paths)
				ignored += assets->IsPathIgnored(CStringView(p.data(), u32(p.size()))) ? 1 : 0;
			benchmark::DoNotOptimize(ignored);
		}
		// One path in eight of 10000 makes 1250. A different count means that the test missed
		// matches or accepted wrong paths, so its speed would say nothing.
		if (ignored != kPaths / 8)
			state.SkipWithError("wrong count");
		state.SetItemsProcessed(state.iterations() * kPaths);
	}

	// Needs no boot because it works on standard strings only. It checks the same expected count
	// as BM_IsPathIgnored, so both are known to give the same number of hits.
	void	BM_PlainPrefixLoop(benchmark::State &state)
	{
		std::vector<std::string>	entries;
		for (u32 i = 0; i < kEntries; ++i)
			entries.push_back(Entry(i));
		const std::vector<std::string>	&paths = Paths();
		u32	ignored = 0;
		for (auto _ : state)
		{
			ignored = 0;
			for (const std::string &p : paths)
			{
				bool	hit = false;
				// Stops at the first matching entry, so a hit on entry 8 takes 9 comparisons while
				// a miss goes through all 64.
				for (const std::string &e : entries)
				{
					if (PlainStartsWith(p, e))
					{
						hit = true;
						break;
					}
				}
				ignored += hit ? 1 : 0;
			}
			benchmark::DoNotOptimize(ignored);
		}
		if (ignored != kPaths / 8)
			state.SkipWithError("wrong count");
		state.SetItemsProcessed(state.iterations() * kPaths);
	}

	void	BM_ParseBuildVersions(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		CScratchFile	scratch("bench/baking.qwproj");
		const TRefPtr<CProjectSettingsBaking>	baking = scratch.New<CProjectSettingsBaking>();
		for (u32 i = 0; i < kVersions; ++i)
		{
			// Already in normal form, so every pass parses the same text.
			const std::string	entry = "Version " + std::to_string(i) + ": tag_" + std::to_string(i % 7) + ", desktop, platform_" + std::to_string(i % 13);
			baking->m_BuildVersions.PushBack(CString(entry.c_str()));
		}
		for (auto _ : state)
		{
			if (!baking->ParseBuildVersions())
			{
				state.SkipWithError("parse failed");
				return;
			}
			benchmark::DoNotOptimize(baking->ParsedBuildVersions().Data());
		}
		// Parsing ran many times on the same object, so a count of exactly 1000 also shows that
		// each parse replaced the earlier records and did not add to them.
		if (baking->ParsedBuildVersions().Count() != kVersions)
			state.SkipWithError("records lost");
		state.SetItemsProcessed(state.iterations() * kVersions);
	}

	template<typename T>
	bool	Set(CBaseObject *object, const char *field, const T &value)
	{
		return object->SetField(object->FindFieldIndex(CStringView(field)), &value);
	}

	// A project whose eleven sections all hold values away from their defaults.
	std::vector<u8>	FullProject(bool binary)
	{
		// The scratch file and the sections live only during this call. What the caller gets is
		// the serialised bytes, so the libraries must be booted before it is called.
		CScratchFile	scratch("bench/FullProject.qwproj");
		const TRefPtr<CProjectSettings>	root = scratch.New<CProjectSettings>();
		const TRefPtr<CProjectSettingsGeneral>			general = scratch.New<CProjectSettingsGeneral>();
		const TRefPtr<CProjectSettingsScene>			scene = scratch.New<CProjectSettingsScene>();
		const TRefPtr<CProjectSettingsLOD>				lod = scratch.New<CProjectSettingsLOD>();
		const TRefPtr<CProjectSettingsConstants>		constants = scratch.New<CProjectSettingsConstants>();
		const TRefPtr<CProjectSettingsFeatures>			features = scratch.New<CProjectSettingsFeatures>();
		const TRefPtr<CProjectSettingsAssets>			assets = scratch.New<CProjectSettingsAssets>();
		const TRefPtr<CProjectSettingsBudgets>			budgets = scratch.New<CProjectSettingsBudgets>();
		const TRefPtr<CProjectSettingsBaking>			baking = scratch.New<CProjectSettingsBaking>();
		const TRefPtr<CProjectSettingsEditor>			editor = scratch.New<CProjectSettingsEditor>();
		const TRefPtr<CProjectSettingsRendering>		rendering = scratch.New<CProjectSettingsRendering>();
		const TRefPtr<CProjectSettingsDocumentation>	documentation = scratch.New<CProjectSettingsDocumentation>();
		for (u32 i = 0; i < 16; ++i)
		{
			const TRefPtr<CProjectSettingsConstantItem>	item = scratch.New<CProjectSettingsConstantItem>();
			item->m_Name = CString(("physics.surfaceTypes.S" + std::to_string(i)).c_str());
			item->m_Value = i;
			constants->m_Constants.PushBack(HBO::TClassLink<CProjectSettingsConstantItem>(item.Get()));
		}
		scene->m_DistanceUnits = 3;
		lod->m_MaxDistance = 80.0f;
		general->m_RootDir = CString("Content");
		general->m_ProjectName = CStringUnicode::FromAscii("Bench project");
		features->m_EnableRendererMesh = false;
		features->m_DefaultMaterialBillboard = CString("Materials/Billboard.qwma");
		std::string	ignored;
		for (u32 i = 0; i < kEntries; ++i)
			ignored += (i == 0 ? "" : ";") + Entry(i);
		assets->m_IgnoredPaths = CString(ignored.c_str());
		for (const char *ext : { "qwfx", "qwb" })
			assets->m_EffectExtensions.PushBack(CString(ext));
		budgets->m_TextureBudgetsEnabled = true;
		// Adds 32 of each, for example "Platform3:Build/P3" and "Version 3: desktop, v3".
		// FullLoadAndSave tests for 32 parsed build versions, so this bound and that number must
		// stay equal.
		for (u32 i = 0; i < 32; ++i)
		{
			baking->m_PlatformSettingsList.PushBack(CString(("Platform" + std::to_string(i) + ":Build/P" + std::to_string(i)).c_str()));
			baking->m_BuildVersions.PushBack(CString(("Version " + std::to_string(i) + ": desktop, v" + std::to_string(i)).c_str()));
		}
		editor->m_WindScale = 2.0f;
		rendering->m_ToneMappingType = 2;
		documentation->m_InlineStyleSheet = false;
		// The sections become part of the project only through these links, so a newly added
		// section needs one here as well as its own object above.
		root->m_General = general.Get();
		root->m_Scene = scene.Get();
		root->m_LOD = lod.Get();
		root->m_Constants = constants.Get();
		root->m_Features = features.Get();
		root->m_Assets = assets.Get();
		root->m_Budgets = budgets.Get();
		root->m_Baking = baking.Get();
		root->m_Editor = editor.Get();
		root->m_Rendering = rendering.Get();
		root->m_Documentation = documentation.Get();
		return WriteFile(scratch.Get(), binary);
	}

	// A private context over an in-memory file system, so loading and saving touch neither the
	// disk nor the default context. The member order matters: m_Manager is given the address of
	// m_Fs, so m_Fs must be declared first and is destroyed after it.
	struct SWorld
	{
		SWorld() { m_Context = Mem::New<HBO::CContext>(&m_Manager); }
		~SWorld()
		{
			// Files are unloaded before the context is deleted, and both happen in the destructor
			// body, while the manager and the file system the context was built on still exist.
			if (m_Context != nullptr)
				m_Context->UnloadAllFiles();
			Mem::Delete(m_Context);
		}
		QwHboTest::CFakeFileSystem	m_Fs;
		CResourceManager			m_Manager{ &m_Fs };
		HBO::CContext				*m_Context = nullptr;
	};

	void	FullLoadAndSave(benchmark::State &state, bool project)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const bool				binary = state.range(0) != 0;
		const std::vector<u8>	bytes = FullProject(binary);
		if (bytes.empty())
		{
			state.SkipWithError("set-up failed");
			return;
		}
		SWorld		world;
		const CString	path("project/FlarewispProject.qwproj");
		// Puts the serialised project under the path that both modes load.
		world.m_Fs.Put(path.Data(), std::string(bytes.begin(), bytes.end()));
		for (auto _ : state)
		{
			PBaseObjectFile	file;
			bool			ok;
			if (project)
			{
				const PProjectSettings	root = CProjectSettings::LoadFromPath(path, world.m_Context);
				// The tests run from left to right, so a null root is not dereferenced and a
				// project with the wrong number of parsed versions is not saved. The 32 records
				// show that loading also parsed the build versions, work the plain read does not
				// do.
				ok = root != nullptr && root->m_Baking->ParsedBuildVersions().Count() == 32 && root->Save(true);
				file = root != nullptr ? root->File() : nullptr;
			}
			else
			{
				file = world.m_Context->LoadFileFromPath(path, true);
				ok = file != nullptr && file->Write(CString(), false);
			}
			// Tested before the unload below, because a failed load leaves file null.
			if (!ok)
			{
				state.SkipWithError("load or save failed");
				return;
			}
			// Without this the next pass could find the file still loaded in the context and would
			// not measure a real load.
			file->Unload();
		}
		// Counted twice because each pass reads the file and writes it. The size is that of the
		// bytes first put into the file system.
		state.SetBytesProcessed(state.iterations() * bytes.size() * 2);
	}

	void	BM_FullProjectLoadAndSave(benchmark::State &state) { FullLoadAndSave(state, true); }
	void	BM_PlainObjectFileReadAndWrite(benchmark::State &state) { FullLoadAndSave(state, false); }
}

BENCHMARK(BM_IsPathIgnored);
BENCHMARK(BM_PlainPrefixLoop);
BENCHMARK(BM_ParseBuildVersions);
// Only these two pairs take the "binary" argument, as the three benchmarks above do not read
// state.range.
BENCHMARK(BM_FullProjectLoadAndSave)->ArgName("binary")->Arg(0)->Arg(1);
BENCHMARK(BM_PlainObjectFileReadAndWrite)->ArgName("binary")->Arg(0)->Arg(1);
