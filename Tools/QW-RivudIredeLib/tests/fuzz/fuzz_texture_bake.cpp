// Fuzz entry over the texture ovens' configurations: the bytes are the
// ".qwcf" file beside a small PNG, a constant-colour generator and an atlas
// of the same name, all three baked for a target and the editor's cache.
// Whatever the configuration says (values beyond their fields' bounds,
// unnamed enumeration values, lookups, grids, mip ranges, trimming), each
// bake ends with a result and leaves nothing outside the output folder.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed files of the folders
// named on the command line, then their truncations and bit flips.
#include "qw_fuzz_boot.h"

#include "RivudIrede_Classes.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_Oven_Texture.h"
#include "RivudIrede_Oven_TextureAtlas.h"

#include "png_codec.h"
#include "qwim_codec.h"
#include "dds_codec.h"
#include "tga_codec.h"

#include "ge_rectangle_list.h"
#include "ge_revududuzu.h"
#include "eu_engine_utils.h"
#include "hbo_module.h"
#include "im_imaging.h"
#include "im_resource.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_plugins.h"
#include "kr_resources.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	struct STextureBench
	{
		std::string						m_Root;
		CFileSystem_LibC				m_FileSystem;
		CResourceManager				m_Resources{ &m_FileSystem };
		HBO::CContext					m_Context{ &m_Resources };
		CResourceHandlerImage			m_Images{ &m_FileSystem };
		CResourceHandlerRectangleList	m_Atlases{ &m_FileSystem };
		CCookery						m_Cookery;

		bool	Setup()
		{
			char	root[] = "/tmp/qw_fuzz_texture_XXXXXX";
			if (mkdtemp(root) == nullptr)
				return false;
			m_Root = root;
			std::filesystem::create_directories(m_Root + "/pack/Textures");
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
			if (!m_Images.Setup() || !m_Atlases.Setup() ||
				!m_Resources.Mapper().RegisterHandler<CImage>(&m_Images) || !m_Resources.Mapper().RegisterHandler<CRectangleList>(&m_Atlases))
				return false;
			// The image: 16 x 8 texels of a gradient with a transparent corner.
			const PImage	image = Mem::New<CImage>();
			image->m_Format = CImage::Format_BGRA8;
			image->m_Frames.PushBack(CImageFrame());
			u8	texels[16 * 8 * 4];
			for (u32 i = 0; i < 16 * 8; ++i)
			{
				texels[i * 4 + 0] = u8(i * 2), texels[i * 4 + 1] = u8(255 - i), texels[i * 4 + 2] = u8(i * 7);
				texels[i * 4 + 3] = (i % 16) < 4 ? 0 : 255;
			}
			image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(16, 8, 1), CRefCountedMemoryBuffer::Alloc(sizeof(texels), 16, texels, sizeof(texels))));
			CMessageStream	messages;
			if (!CImageCodecHandler::Instance()->SaveImage(&m_FileSystem, *image, CString((m_Root + "/pack/Textures/in.png").c_str()), true, SImageSaveRange(), messages))
				return false;
			Write("Textures/in.qwtx", "Version = 2.0.0.1;\nCAssetGeneratorTexture_Constant\t$00000001\n{\n\tDimensions = uint3(8, 8, 1);\n\tColor = float4(0.5, 0.25, 1, 0.75);\n}\n");
			Write("Textures/in.qwat", "0, 0, 0.5, 1\n0.5, 0, 1, 1\n");
			m_Cookery.SetHBOContext(&m_Context);
			m_Cookery.SetFlags(BakeFlag_Quiet);
			if (!m_Cookery.AddTarget(CString("A"), CString((m_Root + "/out/A").c_str())) ||
				!m_Cookery.AddTarget(CString("Editor cache"), CString((m_Root + "/out/Editor cache").c_str())) || !m_Cookery.TurnOn())
				return false;
			const u32	texture = m_Cookery.AddOven(Mem::New<COven_Texture>());
			const u32	atlas = m_Cookery.AddOven(Mem::New<COven_TextureAtlas>());
			return m_Cookery.AddExtension(CString("png"), texture) && m_Cookery.AddExtension(CString("qwtx"), texture) && m_Cookery.AddExtension(CString("qwat"), atlas);
		}

		void	Write(const char *path, const std::string &bytes)
		{
			std::ofstream	file(m_Root + "/pack/" + path, std::ios::binary | std::ios::trunc);
			file.write(bytes.data(), std::streamsize(bytes.size()));
		}
	};

	STextureBench	*g_Bench = nullptr;

	bool	Boot()
	{
		if (g_Bench != nullptr)
			return true;
		if (!QwFuzz::BootQuietKernel() || !BaseObject::Startup(CQWBaseObject::Config()) || !EngineUtils::Startup(CQWEngineUtilsBase::Config()) ||
			!CQWImaging::Startup(CQWImagingBase::Config()) || !CQWRevududuzu::Startup(CQWRevududuzuBase::Config()) || !RegisterBakerClasses())
			return false;
		for (IPluginModule *codec : { StartupPlugin_image_codec_qwim(), StartupPlugin_image_codec_dds(), StartupPlugin_image_codec_png(), StartupPlugin_image_codec_tga() })
		{
			if (codec == nullptr || !CPluginsInternals::AddPlugin(codec, true, CString(), nullptr))
				return false;
		}
		g_Bench = new STextureBench();
		// The pack goes with the process.
		std::atexit([] { std::error_code ec; std::filesystem::remove_all(g_Bench->m_Root, ec); });
		return g_Bench->Setup();
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	STextureBench	&bench = *g_Bench;
	bench.Write("Textures/in.qwcf", std::string(reinterpret_cast<const char*>(data), size));
	// Each input is read afresh: nothing of the previous one stays loaded.
	if (const PBaseObjectFile loaded = bench.m_Context.FindFile(CString("Textures/in.qwcf")))
		loaded->Unload();
	bench.m_Cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	for (const char *asset : { "Textures/in.png", "Textures/in.qwtx", "Textures/in.qwat" })
	{
		CMessageStream	messages;
		const bool		ok = bench.m_Cookery.BakeAsset(CString(asset), messages);
		// A failure always says why.
		if (!ok && !messages.HasErrors())
			abort();
	}
	// Nothing beside the pack and the outputs.
	u32	entries = 0;
	for (const auto &entry : std::filesystem::directory_iterator(bench.m_Root))
	{
		const std::string	name = entry.path().filename().string();
		if (name != "pack" && name != "out")
			abort();
		++entries;
	}
	if (entries == 0)
		abort();
	std::error_code	ec;
	std::filesystem::remove_all(bench.m_Root + "/out", ec);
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
	// Every input is three whole bakes with their files: a hundred flips a seed.
	return QwFuzz::SweepSeedFolders(argc, argv, 12345, 100, "no seed files", "configurations baked without fault");
}
#endif
