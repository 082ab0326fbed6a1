// Fuzz entry over project files: the bytes (text or binary) are loaded
// through CProjectSettings::LoadFromStream into a context of their own; a
// root that loads is applied to the process (frame, distance unit,
// constants, spatial-layer switch), its LOD parameters are built, its
// ignore list is asked about a few paths, its parsed platforms and build
// versions are walked and parsed again, and the globals are reset before
// the file is dropped.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed folders named on the
// command line and the two forms of a complete project, each truncated at
// every length and with bits flipped; "--write-corpus <folder>" refreshes
// the seed corpus.
#include "qw_fuzz_boot.h"
#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_project_settings.h"
#include "ps_global_constants.h"
#include "ps_units.h"

#include "hbo_context.h"
#include "hbo_module.h"
#include "kr_mem.h"
#include "kr_stream.h"
#include "kr_string_unicode.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwParticlesTest;

namespace
{
	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
			booted = QwFuzz::BootQuietKernel() && BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config());
		return booted;
	}
}

// Whether a root loaded (and was applied).
static bool	LoadProject(const uint8_t *data, size_t size)
{
	bool	loaded = false;
	HBO::CContext	*context = Mem::New<HBO::CContext>();
	if (context == nullptr)
		return false;
	{
		CConstMemoryStream	stream(data, u32(size));
		const PProjectSettings	root = CProjectSettings::LoadFromStream(stream, context, CString("fuzz/FlarewispProject.qwproj"));
		if (root != nullptr)
		{
			loaded = root->HasAllSections();
			root->Apply();
			SLODSettings	*lod = root->m_LOD->CreateLODSettings();
			Mem::Delete(lod);
			u32	seen = 0;
			for (const char *path : { "", "Editor/Cache/a.png", "temp/x.qwfx", "Content" })
				seen += root->m_Assets->IsPathIgnored(CStringView(path)) ? 1 : 0;
			for (const SProjectPlatform &platform : root->m_Baking->ParsedPlatforms())
				seen += platform.m_Name.Length() + platform.m_BakePath.Length();
			for (const SProjectBuildVersion &version : root->m_Baking->ParsedBuildVersions())
				seen += version.m_Tags.Count();
			(void)root->m_Baking->ParseBuildVersions();
			(void)root->m_Baking->ParsePlatformSettings();
			(void)root->m_Assets->RebuildIgnoredPaths();
			(void)seen;
			CProjectSettings::ResetGlobals();
		}
	}
	context->UnloadAllFiles();
	Mem::Delete(context);
	return loaded;
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (Boot() && size <= 0x7FFFFFFF)
		LoadProject(data, size);
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	// A root with a custom-frame Scene, a LOD section and constants of every
	// name family (the other sections left for the loader to create), or,
	// for the full form, every section with values away from its defaults.
	template<typename T>
	bool	Set(CBaseObject *object, const char *field, const T &value)
	{
		return object->SetField(object->FindFieldIndex(CStringView(field)), &value);
	}

	HBO::TFieldArray<CString>	List(std::initializer_list<const char*> items)
	{
		HBO::TFieldArray<CString>	list;
		for (const char *item : items)
			list.PushBack(CString(item));
		return list;
	}

	bool	FillSections(CBaseObjectFile *file, CProjectSettings *root)
	{
		const TRefPtr<CProjectSettingsGeneral>			general = HBO::CContext::NewObject<CProjectSettingsGeneral>(file);
		const TRefPtr<CProjectSettingsFeatures>			features = HBO::CContext::NewObject<CProjectSettingsFeatures>(file);
		const TRefPtr<CProjectSettingsAssets>			assets = HBO::CContext::NewObject<CProjectSettingsAssets>(file);
		const TRefPtr<CProjectSettingsBudgets>			budgets = HBO::CContext::NewObject<CProjectSettingsBudgets>(file);
		const TRefPtr<CProjectSettingsBaking>			baking = HBO::CContext::NewObject<CProjectSettingsBaking>(file);
		const TRefPtr<CProjectSettingsEditor>			editor = HBO::CContext::NewObject<CProjectSettingsEditor>(file);
		const TRefPtr<CProjectSettingsRendering>		rendering = HBO::CContext::NewObject<CProjectSettingsRendering>(file);
		const TRefPtr<CProjectSettingsDocumentation>	documentation = HBO::CContext::NewObject<CProjectSettingsDocumentation>(file);
		if (general == nullptr || features == nullptr || assets == nullptr || budgets == nullptr || baking == nullptr ||
			editor == nullptr || rendering == nullptr || documentation == nullptr)
			return false;
		bool	ok = Set(general.Get(), "RootDir", CString("Content")) && Set(general.Get(), "EnableProjectVersion", true) &&
					 Set(general.Get(), "ProjectVersion", CString("2.1.0.7")) && Set(general.Get(), "ProjectName", CStringUnicode::FromAscii("Fuzz")) &&
					 Set(general.Get(), "ExternalResourcesPathList", List({ "External/A", "External/B" }));
		ok = ok && Set(features.Get(), "EnableRendererMesh", false) && Set(features.Get(), "EnableSamplerText", false) &&
			 Set(features.Get(), "DefaultMaterialMesh", CString("Materials/Mesh.qwma"));
		ok = ok && Set(assets.Get(), "IgnoredPaths", CString("/Editor/Cache;Temp\\nBuild\nOld")) &&
			 Set(assets.Get(), "EffectExtensions", List({ "qwfx" })) && Set(assets.Get(), "AssetPickerIgnoredPaths", List({ "Library" }));
		ok = ok && Set(budgets.Get(), "MeshBudgetsEnabled", true) && Set(budgets.Get(), "VectorFieldBudget_ResolutionHigh", CInt4(128, 128, 128, 64));
		ok = ok && Set(baking.Get(), "PlatformSettingsList", List({ "x64:../../Build_Desktop", "x64:", "Mobile::Bake/Mobile" })) &&
			 Set(baking.Get(), "BuildVersions", List({ "Mobile : android , ios", "Release", "::", "Only:,,," })) &&
			 Set(baking.Get(), "PythonEnvironment", CString("Tools/Python"));
		ok = ok && Set(editor.Get(), "DefaultFrictionCombineMode", s32(4)) && Set(editor.Get(), "CommandlineSwitches", CString("--no-user-debug"));
		ok = ok && Set(rendering.Get(), "ToneMappingType", s32(2)) && Set(rendering.Get(), "BlurPixelRadius", u32(2)) &&
			 Set(rendering.Get(), "ExposureValue", -2.5f);
		ok = ok && Set(documentation.Get(), "InlineStyleSheet", false);
		root->m_General = general.Get();
		root->m_Features = features.Get();
		root->m_Assets = assets.Get();
		root->m_Budgets = budgets.Get();
		root->m_Baking = baking.Get();
		root->m_Editor = editor.Get();
		root->m_Rendering = rendering.Get();
		root->m_Documentation = documentation.Get();
		return ok;
	}

	std::vector<u8>	ProjectBytes(bool binary, bool full)
	{
		CScratchFile		scratch("fuzz/qw_seed.qwproj");
		CBaseObjectFile		*file = scratch.Get();
		if (file == nullptr)
			return {};
		const TRefPtr<CProjectSettings>			root = HBO::CContext::NewObject<CProjectSettings>(file);
		const TRefPtr<CProjectSettingsScene>	scene = HBO::CContext::NewObject<CProjectSettingsScene>(file);
		const TRefPtr<CProjectSettingsLOD>		lod = HBO::CContext::NewObject<CProjectSettingsLOD>(file);
		const TRefPtr<CProjectSettingsConstants>	constants = HBO::CContext::NewObject<CProjectSettingsConstants>(file);
		if (root == nullptr || scene == nullptr || lod == nullptr || constants == nullptr)
			return {};
		scene->m_CoordinateFrame = 4;
		scene->m_CoordinateFrameAxisX = Axis_Forward;
		scene->m_CoordinateFrameAxisY = Axis_Up;
		scene->m_CoordinateFrameAxisZ = Axis_Left;
		scene->m_DistanceUnits = Units::Distance_Centimeter;
		scene->m_MaxDistanceBeforeTeleport = 25.0f;
		lod->m_MinDistance = 300.0f;
		lod->m_MaxDistance = 10.0f;
		const char	*names[] = { "build.tags.qwconsole", "physics.surfaceTypes.Water", "physics.collisionFilters.Player", "gameplay.lives", "bad..name", "" };
		for (u32 i = 0; i < sizeof(names) / sizeof(names[0]); ++i)
		{
			const TRefPtr<CProjectSettingsConstantItem>	item = HBO::CContext::NewObject<CProjectSettingsConstantItem>(file);
			if (item == nullptr)
				return {};
			item->m_Name = CString(names[i]);
			item->m_Value = 20 + i;
			item->m_DisplayName.Set(CStringLocalized::kEnglish, CStringUnicode::FromAscii(names[i]));
			constants->m_Constants.PushBack(HBO::TClassLink<CProjectSettingsConstantItem>(item.Get()));
		}
		root->m_Scene = scene.Get();
		root->m_LOD = lod.Get();
		root->m_Constants = constants.Get();
		if (full && !FillSections(file, root.Get()))
			return {};
		return WriteFile(file, binary);
	}
}

int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::vector<std::vector<u8>>	files = { ProjectBytes(false, false), ProjectBytes(true, false), ProjectBytes(false, true), ProjectBytes(true, true) };
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + ".qwproj"; }))
			return 1;
	}
	else
	{
		// The pristine projects load: the mutations start from the success path.
		for (const std::vector<u8> &seed : files)
		{
			if (!LoadProject(seed.data(), seed.size()))
			{
				printf("a seed project did not load\n");
				return 1;
			}
		}
		QwFuzz::AppendSeedFiles(files, argc, argv);
		std::mt19937	rng(12345);
		const u64		runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 500);
		printf("%llu inputs read without fault\n", (unsigned long long)runs);
	}
	CQWParticles::Shutdown();
	BaseObject::Shutdown();
	Flarewisp::Kernel::Shutdown();
	return 0;
}
#endif
