// Fuzz entry over geometry generator files baked by the mesh oven: the bytes
// are a ".qwgo" source of a pack, baked (forced) for one target with the
// default mesh configuration (kd-tree, sampling). Whatever the generator
// says (unnamed source types, counts below their minimums or beyond 32 bits,
// scales that are not finite, paths of missing assets), the bake ends with a
// result; a failure says why, an error is never a success (a generator that
// refuses its mesh, a file that cannot be read, fail the bake), and an
// output that exists loads back through the mesh file reader.
//
// Shapes over 20000 vertices are not baked: they are legal, and their
// kd-trees would take the fuzzer's time (the counts' checks run anyway,
// through the statistics).
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed files of the folders
// named on the command line, then their truncations and bit flips.
#include "qw_fuzz_boot.h"

#include "RivudIrede_AssetGeneratorGeometry_Graph.h"
#include "RivudIrede_Classes.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_Oven_Mesh.h"

#include "ge_mesh_resource_handler.h"
#include "ge_revududuzu.h"
#include "eu_engine_utils.h"
#include "hbo_context.h"
#include "hbo_module.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kMaxBakedVertices = 20000;

	struct SMeshBench
	{
		std::string				m_Root;
		CFileSystem_LibC		m_FileSystem;
		CResourceManager		m_Resources{ &m_FileSystem };
		HBO::CContext			m_Context{ &m_Resources };
		CResourceHandlerMesh	m_Meshes{ &m_FileSystem };
		CCookery				m_Cookery;

		bool	Setup()
		{
			char	root[] = "/tmp/qw_fuzz_mesh_XXXXXX";
			if (mkdtemp(root) == nullptr)
				return false;
			m_Root = root;
			std::filesystem::create_directories(m_Root + "/pack/Meshes");
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
			if (!m_Meshes.Setup() || !m_Resources.Mapper().RegisterHandler<CResourceMesh>(&m_Meshes))
				return false;
			m_Cookery.SetHBOContext(&m_Context);
			m_Cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
			if (!m_Cookery.AddTarget(CString("A"), CString((m_Root + "/out").c_str())) || !m_Cookery.TurnOn())
				return false;
			const u32	oven = m_Cookery.AddOven(Mem::New<COven_Mesh>());
			return oven != kInvalidIndex && m_Cookery.AddExtension(CString("qwgo"), oven);
		}
	};

	SMeshBench	*g_Bench = nullptr;

	bool	Boot()
	{
		if (g_Bench != nullptr)
			return true;
		if (!QwFuzz::BootQuietKernel() || !BaseObject::Startup(CQWBaseObject::Config()) || !EngineUtils::Startup(CQWEngineUtilsBase::Config()) ||
			!CQWRevududuzu::Startup(CQWRevududuzuBase::Config()) || !RegisterBakerClasses())
			return false;
		g_Bench = new SMeshBench();
		// The pack goes with the process.
		std::atexit([] { std::error_code ec; std::filesystem::remove_all(g_Bench->m_Root, ec); });
		return g_Bench->Setup();
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	SMeshBench	&bench = *g_Bench;
	{
		std::ofstream	file(bench.m_Root + "/pack/Meshes/in.qwgo", std::ios::binary | std::ios::trunc);
		file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
	}
	const std::string	output = bench.m_Root + "/out/Meshes/in.qwgo.ruvo";
	std::error_code		ec;
	std::filesystem::remove(output, ec);
	// Read afresh; the oven then bakes the file as loaded here.
	CMessageStream			loadMessages;
	const PBaseObjectFile	file = bench.m_Context.LoadFileFromPath(CString("Meshes/in.qwgo"), true, nullptr, &loadMessages);
	CAssetGeneratorGeometry	*generator = file != nullptr ? HBO::Cast<CAssetGeneratorGeometry>(file->FindFirstObjectOfKind(CAssetGeneratorGeometry::m_Handler).Get()) : nullptr;
	if (generator != nullptr)
	{
		SMeshGeneratorStats	stats;
		if (generator->GetMeshStats(nullptr, stats) && stats.m_VertexCount > kMaxBakedVertices)
			return 0;
	}
	CMessageStream	messages;
	const bool		ok = bench.m_Cookery.BakeAsset(CString("Meshes/in.qwgo"), messages);
	if (ok == messages.HasErrors())
		abort();
	if (std::filesystem::exists(output))
	{
		CMessageStream	readMessages;
		if (CResourceMesh::NewFromFile(&bench.m_FileSystem, SFilePackPath(PFilePack(), CString(output.c_str())), readMessages) == nullptr)
			abort();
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
	// Every input is a whole bake: a few hundred flips a seed.
	return QwFuzz::SweepSeedFolders(argc, argv, 12345, 300, "no seed files", "generator files baked without fault");
}
#endif
