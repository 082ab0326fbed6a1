// Fuzz entry over effect sources baked by the effect oven: the bytes are an
// effect file of a pack that also holds a renderer material and its renderer
// interface (tests/fixtures/effects), baked for one target with, by turns,
// NoSource, StandaloneSource and KeepSource, each compiled. Whatever the
// bytes, the bake ends with a result; a successful one leaves an output that
// loads back, a failed one no output and at least one message.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed files of the folders
// named on the command line (a text source and a binary standalone one),
// then their truncations and bit flips.
#include "qw_fuzz_boot.h"
#include "bake_fuzz_outcome.h"

#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_EditorRuntime.h"
#include "RivudIrede_Oven_Particle.h"

#include "im_imaging.h"
#include "im_resource.h"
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
		COvenBakeConfig_Particle	*m_Config = nullptr;
		u32					m_Runs = 0;

		bool	Setup()
		{
			char	root[] = "/tmp/qw_fuzz_fx_XXXXXX";
			if (mkdtemp(root) == nullptr)
				return false;
			m_Root = root;
			std::error_code	ec;
			std::filesystem::create_directories(m_Root + "/pack/fx", ec);
			std::filesystem::create_directories(m_Root + "/pack/Materials", ec);
			for (const char *name : { "Flame.qwma", "Flame.qwri" })
				std::filesystem::copy_file(std::string(QW_EFFECT_FIXTURES) + "/" + name, m_Root + "/pack/Materials/" + name, ec);
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
			if (CImagesInternals::ResourceHandler() != nullptr)
				m_Resources.Mapper().RegisterHandler<CImage>(CImagesInternals::ResourceHandler());
			m_Cookery.SetHBOContext(&m_Context);
			m_Cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
			if (!m_Cookery.AddTarget(CString("A"), CString((m_Root + "/out").c_str())) || !m_Cookery.TurnOn())
				return false;
			const u32	oven = m_Cookery.AddOven(Mem::New<COven_Particle>());
			if (!m_Cookery.AddExtension(CString("qwfx"), oven))
				return false;
			m_Config = static_cast<COvenBakeConfig_Particle*>(m_Cookery.ConfigFile()->FindFirstObjectOfClass(COvenBakeConfig_Particle::m_Handler).Get());
			return m_Config != nullptr;
		}
	};

	SBakeBench		*g_Bench = nullptr;
	CEditorRuntime	*g_Runtime = nullptr;

	bool	Boot()
	{
		if (g_Bench != nullptr)
			return true;
		// The runtime as the editor boots it, over the quiet kernel, left
		// running for the process as the bench is.
		SEditorRuntimeOptions	options;
		options.m_AboveKernel = true;
		g_Runtime = new CEditorRuntime();
		if (!QwFuzz::BootQuietKernel() || !g_Runtime->Start(options, stderr))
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
	const std::string	output = bench.m_Root + "/out/fx/in.qwfx";
	QwBakerFuzz::WriteInput(bench.m_Root + "/pack/fx/in.qwfx", data, size);
	static const COvenBakeConfig_Particle::EBakeSourceConfig	kSources[] = { COvenBakeConfig_Particle::NoSource, COvenBakeConfig_Particle::StandaloneSource, COvenBakeConfig_Particle::KeepSource };
	bench.m_Config->m_SourceConfig = kSources[bench.m_Runs++ % 3];
	CMessageStream	messages;
	const bool		ok = bench.m_Cookery.BakeAsset(CString("fx/in.qwfx"), messages);
	if (QwBakerFuzz::CheckOutcome(ok, messages, output, bench.m_ReadContext, "read.qwfx") != nullptr)
	{
		bench.m_ReadContext.UnloadAllFiles();
		std::filesystem::remove(output);
	}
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
	// Every input is a whole compile: a few hundred flips a seed.
	return QwFuzz::SweepSeedFolders(argc, argv, 12345, 200, "no seed files", "effect sources baked without fault");
}
#endif
