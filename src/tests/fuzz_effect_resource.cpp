// Fuzz entry over the effect resource: any bytes in a ".qwb" file under
// res://fx go through QWEffect::load as Godot's ResourceLoader would hand
// them over, inside the plug-in as the editor runs it (its manager in the
// tree, the source pack "res://fx" holding the host's sample materials, a
// camera in the editor's viewport). A loaded effect is played for two frames
// by a QWEmitter3D in the scene tree, simulated and drawn by the plug-in's
// renderer as a game's would be; then the emitter is freed and the
// effect's dependencies are listed: each must be a "res://" path that stays
// in the pack. The file is unloaded from the runtime before the next input.
//
// "--write-corpus <folder>" writes the seeds: the baked fixtures, a few
// truncations of them, and text bakes of the host's samples, made by the
// editor's importer with "flarewisp/editor/debug_baked_effects" on.
#include "qw_editor_steps.h"
#include "qw_effect_fixture.h"
#include "qw_godot_env.h"

#include "core/qw_effect.h"
#include "scene/qw_emitter_3d.h"

#include "ps_effect.h"
#include "hbo_file.h"
#include "kr_path.h"
#include "qw_fuzz_boot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "standin/files.hpp"
#include "standin/message_queue.hpp"
#include "standin/scene.hpp"

using namespace Flarewisp;

namespace
{
	const QwGodotTest::CResourceFolder	*g_Folder = nullptr;

	// The plug-in entered as the editor runs it, once per process; with
	// `textBakes`, the editor bakes effects as text.
	bool	_Boot(bool textBakes = false)
	{
		static bool	booted = false;
		if (booted)
			return g_Folder != nullptr;
		booted = true;
		if (!QwGodotTest::EnterGodot())
			return false;
		static const QwGodotTest::CResourceFolder	folder;
		QwGodotTest::WriteEditorProject(folder, QwGodotTest::ProjectText());
		for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(QW_HOST_SAMPLES_DIR))
		{
			if (entry.path().extension() == ".qwma")
				folder.Write("res://fx/" + entry.path().filename().string(), QwGodotTest::ReadText(entry.path().string()));
		}
		if (textBakes)
			standin::ProjectSettings::get()->set_setting("flarewisp/editor/debug_baked_effects", standin::Variant(true));
		if (!QwGodotTest::EnterPlugin(true, true))
			return false;
		// Left before the statics go (libFuzzer and the driver end with exit):
		// the runtime's libraries stop while everything they use still lives.
		std::atexit([]() { QwGodotTest::LeavePlugin(); });
		standin::MessageQueue::flush();
		standin::SceneTree::get()->step(1.0 / 60.0);
		standin::Camera3D	*camera = nullptr;
		QwGodotTest::EditorCamera(camera);
		g_Folder = camera != nullptr ? &folder : nullptr;
		QwGodotTest::TakeErrors();
		QwGodotTest::TakePrinted();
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

	// Frames of 1/60 s, one physics tick each.
	void	_Frames(int count)
	{
		for (int i = 0; i < count; ++i)
			standin::SceneTree::get()->step(1.0 / 60.0);
	}

	// What an effect does that loaded: two frames played by an emitter in the
	// tree (its instance started and killed by the emitter itself), then its
	// dependencies listed.
	void	_Play(const godot::Ref<godot::QWEffect> &effect, const std::string &path)
	{
		godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
		standin::Node3D		*node = static_cast<standin::Node3D*>(emitter->_get_owner());
		const uint64_t		id = node->get_instance_id();
		emitter->set_effect(effect);
		standin::SceneTree::get()->get_root()->add_child(node, false, 0);
		_Frames(2);
		if (standin::ObjectDB::get_instance(id) == node)
			standin::destroy(node);
		_Frames(1);

		godot::Ref<godot::ResourceFormatLoaderQWEffect>	loader;
		loader.instantiate();
		const godot::PackedStringArray	dependencies = loader->_get_dependencies(godot::String(path.c_str()), false);
		for (int64_t i = 0; i < dependencies.size(); ++i)
			_CheckDependency(dependencies[i]);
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
				_Play(effect, path);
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

static void	_WriteFile(const std::string &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The text bakes of every sample of the host, as the editor imports them:
// ribbons of every mode, events and their payloads, event streams, samplers,
// spatial layers, view and level-of-detail queries, billboards of every
// mode, bounds. A sample that does not bake here (it reads files this pack
// lacks) is said and left out, and so is a bake larger than 256 KiB (the
// benchmarks' samples of 100,000 particles, whose spawn times make 1.7 MB
// of text): a mutation of it is mostly of those numbers, and a run plays
// far fewer inputs.
static bool	_WriteSampleBakes(const std::string &folder)
{
	std::vector<std::filesystem::path>	samples;
	for (const std::filesystem::directory_entry &entry : std::filesystem::directory_iterator(QW_HOST_SAMPLES_DIR))
	{
		if (entry.path().extension() == ".qwfx")
			samples.push_back(entry.path());
	}
	std::sort(samples.begin(), samples.end());
	u32	written = 0;
	for (const std::filesystem::path &path : samples)
	{
		const std::string	name = path.stem().string();
		const std::string	source = "res://fx/" + name + ".qwfx";
		const std::string	save = "res://.godot/imported/" + name + ".qwfx-0123abcd";
		g_Folder->Write(source, QwGodotTest::ReadText(path.string()));
		const std::string	bake = QwGodotTest::EditorImportResult(source, save) == 0 ? g_Folder->Read(save + ".qwb") : std::string();
		if (bake.rfind("Version = ", 0) != 0)
		{
			printf("the sample %s did not bake as text: left out\n", name.c_str());
			continue;
		}
		if (bake.size() > 256 * 1024)
		{
			printf("the sample %s baked into %zu bytes: left out\n", name.c_str(), bake.size());
			continue;
		}
		_WriteFile(folder + "/" + name + "_text.qwb", bake);
		++written;
	}
	return written != 0;
}

int	main(int argc, char **argv)
{
	const bool	writeCorpus = argc == 3 && strcmp(argv[1], "--write-corpus") == 0;
	if (!_Boot(writeCorpus))
	{
		printf("the plug-in did not start\n");
		return 1;
	}
	if (writeCorpus)
	{
		const std::vector<std::vector<u8>>	fixtures = _Fixtures();
		const char	*names[] = { "fixture_v1.qwb", "fixture_v2.qwb", "no_map.qwb" };
		for (size_t i = 0; i < fixtures.size() && i < 3; ++i)
		{
			const std::vector<u8>	&bytes = fixtures[i];
			_WriteFile(std::string(argv[2]) + "/" + names[i], std::string(bytes.begin(), bytes.end()));
			if (i == 0)
			{
				for (size_t cut : { size_t(5), bytes.size() / 3, bytes.size() - 1 })
					_WriteFile(std::string(argv[2]) + "/fixture_v1_cut_" + std::to_string(cut) + ".qwb", std::string(bytes.begin(), bytes.begin() + cut));
			}
		}
		return _WriteSampleBakes(argv[2]) ? 0 : 1;
	}
	std::vector<std::vector<u8>>	seeds = _Fixtures();
	std::vector<std::vector<u8>>	files;
	QwFuzz::AppendSeedFiles(files, argc, argv);
	// The text bakes are tens of kilobytes, each of whose prefixes loads and
	// plays: they are cut at every line's end (and changed by the bit flips
	// anywhere); the binary seeds at every length.
	std::vector<std::vector<u8>>	text;
	for (std::vector<u8> &file : files)
		(file.size() > 10 && memcmp(file.data(), "Version = ", 10) == 0 ? text : seeds).push_back(std::move(file));
	// The mutations start from the success path: the fixtures load.
	if (seeds.empty() || !_LoadEffect(seeds[0].data(), seeds[0].size()))
	{
		printf("the fixture did not load\n");
		return 1;
	}
	std::mt19937	rng(1357);
	QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 200);
	const QwFuzz::CSweepBudget	budget;
	for (size_t s = 0; s < text.size() && !budget.Over(); ++s)
	{
		const std::vector<u8>	&bake = text[s];
		_LoadEffect(bake.data(), bake.size());
		for (size_t end = 0; end < bake.size() && !budget.Over(double(s + 1) / double(text.size())); ++end)
		{
			if (bake[end] == '\n')
				_LoadEffect(bake.data(), end + 1);
		}
		std::vector<u8>	flipped;
		for (u32 round = 0; round < 50 && !budget.Over(double(s + 1) / double(text.size())); ++round)
		{
			flipped = bake;
			flipped[rng() % flipped.size()] ^= u8(1u << (rng() % 8));
			_LoadEffect(flipped.data(), flipped.size());
		}
	}
	return 0;
}
#endif
