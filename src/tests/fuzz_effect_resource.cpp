// Fuzz entry over the effect resource: any bytes in a ".qwb" file under
// res://fx go through QWEffect::load as Godot's ResourceLoader would hand
// them over, inside a started runtime with the plug-in's scene and pack. A
// loaded effect is instantiated, started and killed, and its dependencies
// are listed: each must be a "res://" path that stays in the pack. The file
// is unloaded from the runtime before the next input.
//
// "--write-corpus <folder>" writes the seeds: the baked fixtures and a few
// truncations of them.
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/qw_effect.h"
#include "internal/qw_startup.h"

#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"
#include "hbo_file.h"
#include "kr_kernel.h"
#include "kr_path.h"
#include "qw_fuzz_boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Flarewisp;

namespace
{
	const QwGodotTest::CResourceFolder	*g_Folder = nullptr;

	bool	_Boot()
	{
		static bool	booted = false;
		if (booted)
			return g_Folder != nullptr;
		booted = true;
		if (!QwGodotTest::EnterGodot() || !QWStartup::Startup(QWStartup::DeliverableSteps(), Kernel::BuildVersion().m_Version))
			return false;
		QwGodotTest::RegisterEffectClasses();
		static const QwGodotTest::CResourceFolder	folder;
		static const QwGodotTest::CEffectHostScope	host;
		g_Folder = host.Ok() ? &folder : nullptr;
		return g_Folder != nullptr;
	}

	void	_CheckDependency(const godot::String &text)
	{
		const std::string	path = text.utf8().get_data();
		if (path == godot::QWEffect::kExtensionDescription)
			return;
		if (path.compare(0, 9, "res://fx/") != 0)
			abort();
		CString	rest(path.c_str() + 9);
		CFilePath::Purify(rest);
		if (CFilePath::ClimbsAboveRoot(rest.View()) || CFilePath::IsAbsolute(rest.View()))
			abort();
	}

	// Whether the bytes loaded an effect.
	bool	_LoadEffect(const uint8_t *data, size_t size)
	{
		static u64			count = 0;
		const std::string	path = "res://fx/" + std::to_string(++count) + ".qwb";
		g_Folder->Write(path, std::string(reinterpret_cast<const char*>(data), size));
		bool	loaded = false;
		{
			godot::Ref<godot::QWEffect>	effect;
			effect.instantiate();
			loaded = effect->load(godot::String(path.c_str())) == godot::OK;
			if (const PParticleEffect runtime = effect->get_effect())
			{
				if (const TRefPtr<CParticleEffectInstance> instance = effect->instantiate())
				{
					SEffectStartArgs	args;
					instance->Start(args);
					instance->KillImmediate();
				}
				godot::Ref<godot::ResourceFormatLoaderQWEffect>	loader;
				loader.instantiate();
				const godot::PackedStringArray	dependencies = loader->_get_dependencies(godot::String(path.c_str()), false);
				for (int64_t i = 0; i < dependencies.size(); ++i)
					_CheckDependency(dependencies[i]);
				PBaseObjectFile	file = runtime->File();
				if (file != nullptr)
					file->Unload();
			}
		}
		std::error_code	error;
		std::filesystem::remove(g_Folder->Path(path), error);
		QwGodotTest::TakeErrors();
		QwGodotTest::TakePrinted();
		return loaded;
	}

}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	_Boot();
	return 0;
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (_Boot() && size <= (1u << 20))
		_LoadEffect(data, size);
	return 0;
}

#ifndef QW_LIBFUZZER
static std::vector<std::vector<u8>>	_Fixtures()
{
	std::vector<std::vector<u8>>	seeds = { QwGodotTest::BakedEffectFixture(1), QwGodotTest::BakedEffectFixture(2), QwGodotTest::BakedEffectWithoutMap() };
	std::erase_if(seeds, [](const std::vector<u8> &seed) { return seed.empty(); });
	return seeds;
}

int	main(int argc, char **argv)
{
	if (!_Boot())
	{
		printf("the runtime did not start\n");
		return 1;
	}
	if (argc == 3 && strcmp(argv[1], "--write-corpus") == 0)
	{
		const std::vector<std::vector<u8>>	fixtures = _Fixtures();
		const char	*names[] = { "fixture_v1.qwb", "fixture_v2.qwb", "no_map.qwb" };
		for (size_t i = 0; i < fixtures.size() && i < 3; ++i)
		{
			const std::vector<u8>	&bytes = fixtures[i];
			std::ofstream(std::string(argv[2]) + "/" + names[i], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
			if (i == 0)
			{
				for (size_t cut : { size_t(5), bytes.size() / 3, bytes.size() - 1 })
					std::ofstream(std::string(argv[2]) + "/fixture_v1_cut_" + std::to_string(cut) + ".qwb", std::ios::binary)
						.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(cut));
			}
		}
		QWStartup::Shutdown(QWStartup::DeliverableSteps());
		return 0;
	}
	std::vector<std::vector<u8>>	seeds = _Fixtures();
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	// The mutations start from the success path: the fixtures load.
	if (seeds.empty() || !_LoadEffect(seeds[0].data(), seeds[0].size()))
	{
		printf("the fixture did not load\n");
		return 1;
	}
	std::mt19937	rng(1357);
	QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 200);
	return 0;
}
#endif
