// Fuzz entry over the source pack's project file: any bytes in a project
// file under res://fx go through QWProjectSettings::load_ifn as an editor
// build reads them. Whatever they hold, a mounted pack root is a
// "res://" path that does not climb above it; the applied globals are reset
// and the pack unmounted before the next input.
#include "qw_godot_env.h"

#include "internal/qw_project_settings.h"
#include "internal/qw_startup.h"

#include "kr_kernel.h"
#include "kr_path.h"
#include "ps_project_settings.h"
#include "qw_fuzz_boot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
		static const QwGodotTest::CResourceFolder	folder;
		g_Folder = &folder;
		return true;
	}

	void	_CheckRoot(const CString &root)
	{
		if (root.View().Length() < 6 || memcmp(root.Str(), "res://", 6) != 0)
			abort();
		CString	rest(root.Str() + 6);
		CFilePath::Purify(rest);
		if (CFilePath::ClimbsAboveRoot(rest.View()) || CFilePath::IsAbsolute(rest.View()))
			abort();
	}
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	_Boot();
	return 0;
}

// Whether the bytes mounted a pack.
static bool	_LoadProject(const uint8_t *data, size_t size)
{
	// A new file each time: rewriting one in place makes the system flush it.
	static u64			count = 0;
	const std::string	project = "res://fx/" + std::to_string(++count) + ".qwproj";
	g_Folder->Write(project, std::string(reinterpret_cast<const char*>(data), size));
	bool	loaded = false;
	{
		QWProjectSettings	settings(true);
		settings.m_SourcePack = CString(project.c_str());
		loaded = settings.load_ifn();
		if (loaded)
			_CheckRoot(settings.m_PackRoot);
		CProjectSettings::ResetGlobals();
	}
	std::error_code	error;
	std::filesystem::remove(g_Folder->Path(project), error);
	// What Godot was given to print is dropped, or it would pile up.
	QwGodotTest::TakeErrors();
	QwGodotTest::TakePrinted();
	return loaded;
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (_Boot() && size <= 65536)
		_LoadProject(data, size);
	return 0;
}

#ifndef QW_LIBFUZZER
int	main(int argc, char **argv)
{
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	// The mutations start from the success path: some seed mounts.
	u32	mounted = 0;
	for (const std::vector<u8> &seed : seeds)
		mounted += _Boot() && _LoadProject(seed.data(), seed.size()) ? 1 : 0;
	if (mounted == 0)
	{
		printf("no seed project mounted a pack\n");
		return 1;
	}
	std::mt19937	rng(2468);
	QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 400);
	QWStartup::Shutdown(QWStartup::DeliverableSteps());
	QwGodotTest::LeaveGodot();
	return 0;
}
#endif
