// Fuzz entry over the file system's path forms: whatever a baked file or a
// project names, a path handed to Godot is "res://" followed by plain
// components (none ".", ".." or empty), or nothing. Also asks FileAccess
// whether such a path exists, which must not reach outside "res://".
#include "qw_godot_env.h"

#include "internal/qw_file_system.h"

#include "kr_kernel.h"
#include "kr_string.h"
#include "qw_fuzz_boot.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Flarewisp;

namespace
{
	QWFileSystemController	*g_FileSystem = nullptr;

	bool	_Boot()
	{
		static bool	booted = false;
		if (booted)
			return g_FileSystem != nullptr;
		booted = true;
		if (!QwGodotTest::EnterGodot())
			return false;
		static const QwGodotTest::CResourceFolder	folder;
		folder.Write("res://fx/a.txt", "a");
		CQWKernelBase::Config	config;
		config.m_LogListenersSetup = &QwFuzz::QuietListeners;
		config.m_FileSystemFactory = &QWFileSystemController::Create;
		if (!Kernel::Startup(config))
			return false;
		g_FileSystem = static_cast<QWFileSystemController*>(File::DefaultFileSystem());
		g_FileSystem->SetPackRoot(godot::String("res://fx"));
		return true;
	}

	// "res://" and components that are neither empty, "." nor "..".
	bool	_Confined(const std::string &path)
	{
		if (path.rfind("res://", 0) != 0)
			return false;
		const std::string	rest = path.substr(6);
		if (rest.find('\\') != std::string::npos)
			return false;
		size_t	start = 0;
		while (start <= rest.size() && !rest.empty())
		{
			const size_t		end = std::min(rest.find('/', start), rest.size());
			const std::string	component = rest.substr(start, end - start);
			if (component.empty() || component == "." || component == "..")
				return false;
			start = end + 1;
		}
		return true;
	}

	void	_Check(const godot::String &godotPath)
	{
		const std::string	text = godotPath.utf8().get_data();
		if (!text.empty() && !_Confined(text))
			abort();
	}
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	_Boot();
	return 0;
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!_Boot() || size > 4096)
		return 0;
	// Up to the first NUL, as a C string of a file would be.
	const std::string	bytes = size != 0 ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
	const CString		path(bytes.c_str());
	if (path.View().Length() >= 5 && memcmp(path.Str(), "res:/", 5) == 0)
		_Check(g_FileSystem->ToGodotPath(path, false));
	_Check(g_FileSystem->ToGodotPath(path, true));
	g_FileSystem->Exists(path, true);
	g_FileSystem->Exists(path, false);
	return 0;
}

#ifndef QW_LIBFUZZER
int	main(int argc, char **argv)
{
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	std::mt19937	rng(4321);
	QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 3000);
	return 0;
}
#endif
