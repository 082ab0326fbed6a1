// Fuzz entry over object files baked by the object-file oven: the bytes are
// a source asset of a pack, baked for one target with editor objects
// stripped and paths remapped, in the three encodings by turns. Whatever the
// bytes, the bake ends with a result; a successful one leaves an output that
// loads back without editor objects, a failed one no output.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed files of the folders
// named on the command line (text and binary files of the tests' classes),
// then their truncations and bit flips.
#include "qw_fuzz_boot.h"
#include "bake_fuzz_outcome.h"
#include "baker_test_classes.h"

#include "RivudIrede_Classes.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_ObjectFiles.h"
#include "RivudIrede_Oven_HBO.h"

#include "hbo_module.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	// One pack, context and cookery for every input.
	struct SBakeBench
	{
		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		CResourceManager	m_Resources{ &m_FileSystem };
		HBO::CContext		m_Context{ &m_Resources };
		HBO::CContext		m_ReadContext{ &m_Resources };
		CCookery			m_Cookery;
		COvenBakeConfig_HBO	*m_Config = nullptr;
		u32					m_Runs = 0;

		bool	Setup()
		{
			char	root[] = "/tmp/qw_fuzz_hbo_XXXXXX";
			if (mkdtemp(root) == nullptr)
				return false;
			m_Root = root;
			std::filesystem::create_directories(m_Root + "/pack/Anims");
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
			m_Cookery.SetHBOContext(&m_Context);
			m_Cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
			if (!m_Cookery.AddTarget(CString("A"), CString((m_Root + "/out").c_str())) || !m_Cookery.TurnOn())
				return false;
			const u32	oven = m_Cookery.AddOven(Mem::New<COven_HBO>());
			if (!m_Cookery.AddExtension(CString("qwan"), oven))
				return false;
			m_Config = static_cast<COvenBakeConfig_HBO*>(m_Cookery.ConfigFile()->FindFirstObjectOfClass(COvenBakeConfig_HBO::m_Handler).Get());
			HBO::TFieldArray<CString>	remap;
			remap.PushBack(CString("png=dds"));
			return m_Config != nullptr && m_Config->SetField(m_Config->FindFieldIndex("ExtensionsRemap"), &remap);
		}
	};

	SBakeBench	*g_Bench = nullptr;

	bool	Boot()
	{
		if (g_Bench != nullptr)
			return true;
		if (!QwFuzz::BootQuietKernel() || !BaseObject::Startup(CQWBaseObject::Config()) || !RegisterBakerClasses() ||
			!QwBakerTest::CBakeTestObject::RegisterHandler() || !QwBakerTest::CEditorTestNote::RegisterHandler())
			return false;
		g_Bench = new SBakeBench();
		// The pack goes with the process.
		std::atexit([] { std::error_code ec; std::filesystem::remove_all(g_Bench->m_Root, ec); });
		return g_Bench->Setup();
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	SBakeBench	&bench = *g_Bench;
	const std::string	output = bench.m_Root + "/out/Anims/in.qwan";
	QwBakerFuzz::WriteInput(bench.m_Root + "/pack/Anims/in.qwan", data, size);
	bench.m_Config->m_BakeMode = bench.m_Runs++ % 3;
	CMessageStream	messages;
	const bool		ok = bench.m_Cookery.BakeAsset(CString("Anims/in.qwan"), messages);
	const PBaseObjectFile	file = QwBakerFuzz::CheckOutcome(ok, messages, output, bench.m_ReadContext, "read.qwan");
	if (file == nullptr)
		return 0;
	for (const PBaseObject &object : file->Objects())
	{
		if (object != nullptr && BakeObjectFiles::IsEditorOnly(*object))
			abort();
	}
	bench.m_ReadContext.UnloadAllFiles();
	std::filesystem::remove(output);
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	return Boot() ? 0 : 1;
}

#ifndef QW_LIBFUZZER
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	// Every input is a whole bake with its files: a few hundred flips a seed.
	return QwFuzz::SweepSeedFolders(argc, argv, 12345, 600, "no seed files", "object files baked without fault");
}
#endif
