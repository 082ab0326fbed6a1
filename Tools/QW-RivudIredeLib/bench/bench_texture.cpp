// Texture bakes.
//
// A 3840 x 2160 PNG baked (forced) by the texture oven into a ".qwim" with
// the whole mip chain and one lattice lookup packed in halves, and into a
// BC3 DDS with the whole mip chain, beside the plain conversion in the same
// codec (the PNG loaded and saved, no mips, no lookup). BM_TexturePhases
// times the parts of the QWIM bake one by one (load, mip chain, density
// lookup, save) and reports each as a share of their sum.
//
// Road overhead: the texture oven copying 1000 small textures (its default
// configuration, forced), to compare with BM_StdCopyFile (bench_bake.cpp).
#include "bench_baker_start.h"

#include "RivudIrede_Classes.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_Oven_Texture.h"
#include "RivudIrede_TextureExport.h"

#include "dds_codec.h"
#include "png_codec.h"
#include "qwim_codec.h"

#include "eu_engine_utils.h"
#include "ge_revududuzu.h"
#include "hbo_context.h"
#include "hbo_module.h"
#include "im_imaging.h"
#include "im_resource.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_plugins.h"
#include "kr_resources.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace Flarewisp;

namespace
{
	bool	StartLibraries() { return QwBakerBench::Start(); }

	std::string	TempDir()
	{
		char	root[] = "/tmp/qw_bench_texture_XXXXXX";
		return mkdtemp(root) != nullptr ? root : "/tmp";
	}

	// A pack with its cookery (texture oven, one target) and image resources.
	struct STexturePack
	{
		std::string				m_Root = TempDir();
		CFileSystem_LibC		m_FileSystem;
		CResourceManager		m_Resources{ &m_FileSystem };
		CResourceHandlerImage	m_Images{ &m_FileSystem };
		std::unique_ptr<HBO::CContext>	m_Context;
		std::unique_ptr<CCookery>		m_Cookery;

		explicit STexturePack(const std::string &config)
		{
			std::filesystem::create_directories(m_Root + "/pack/Config");
			std::ofstream(m_Root + "/pack/Config/RivudIrede.qwcf") << "Version = 2.0.0.1;\n" << config;
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), true);
			m_Images.Setup();
			m_Resources.Mapper().RegisterHandler<CImage>(&m_Images);
			m_Context = std::make_unique<HBO::CContext>(&m_Resources);
			m_Cookery = QwBakerBench::NewCookery(m_Context.get(), m_Root + "/out");
			const u32	oven = m_Cookery->AddOven(Mem::New<COven_Texture>());
			for (const char *extension : { "png", "tga" })
				m_Cookery->AddExtension(CString(extension), oven);
		}
		~STexturePack()
		{
			m_Cookery.reset();
			m_Context->UnloadAllFiles();
			m_Context.reset();
			m_Resources.Mapper().UnregisterHandler<CImage>(&m_Images);
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
		}
		std::string	Pack(const std::string &path) const { return m_Root + "/pack/" + path; }
	};

	// A 3840 x 2160 picture: smooth colours, a noisy alpha.
	PImage	UHDImage()
	{
		const u32	w = 3840, h = 2160;
		const PImage	image = Mem::New<CImage>();
		image->m_Format = CImage::Format_BGRA8;
		image->m_Frames.PushBack(CImageFrame());
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(w * h * 4, 16);
		u8		*p = buffer->Data();
		u32		noise = 12345;
		for (u32 y = 0; y < h; ++y)
			for (u32 x = 0; x < w; ++x, p += 4)
			{
				noise = noise * 1664525u + 1013904223u;
				p[0] = u8(x * 255 / w), p[1] = u8(y * 255 / h), p[2] = u8((x + y) / 24), p[3] = u8(128 + (noise >> 27));
			}
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(w, h, 1), buffer));
		return image;
	}

	void	WriteUHDPng(STexturePack &pack, const char *path)
	{
		CMessageStream	messages;
		std::filesystem::create_directories(std::filesystem::path(pack.Pack(path)).parent_path());
		CImageCodecHandler::Instance()->SaveImage(&pack.m_FileSystem, *UHDImage(), CString(pack.Pack(path).c_str()), true, SImageSaveRange(), messages);
	}

	const char	kQWIMConfig[] =
		"COvenBakeConfig_Texture\t$00000100\n{\n\tExportFormat = QWIM;\n\tMipmapMode = All;\n\tAlsoCopyOriginalFile = false;\n"
		"\tLookupConfigs = {\n\t\t\"$00000101\",\n\t};\n}\n"
		"COvenBakeConfig_TextureLookup\t$00000101\n{\n\tDataPacking = F16;\n}\n";
	const char	kDDSConfig[] =
		"COvenBakeConfig_Texture\t$00000100\n{\n\tExportFormat = DDS;\n\tMipmapMode = All;\n\tExportPixelFormatStrategy = Custom;\n"
		"\tExportPixelFormat = BC3_DXT5;\n\tAlsoCopyOriginalFile = false;\n}\n";

	// range(0): 0 the QWIM bake, 1 the DDS one.
	void	BM_TextureBake(benchmark::State &state)
	{
		if (!StartLibraries())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		STexturePack	pack(state.range(0) == 0 ? kQWIMConfig : kDDSConfig);
		WriteUHDPng(pack, "Textures/uhd.png");
		for (auto _ : state)
		{
			CMessageStream	messages;
			if (!pack.m_Cookery->BakeAsset(CString("Textures/uhd.png"), messages))
				state.SkipWithError("the bake failed");
		}
	}

	// The same codec without mips or lookup: the PNG loaded and saved.
	void	BM_PlainConversion(benchmark::State &state)
	{
		if (!StartLibraries())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		STexturePack	pack("");
		WriteUHDPng(pack, "Textures/uhd.png");
		const bool		dds = state.range(0) != 0;
		IImageCodec		*codec = static_cast<IImageCodec*>(dds ? GetPlugin_image_codec_dds() : GetPlugin_image_codec_qwim());
		SImageSaveRange	range;
		range.m_Format = dds ? u32(CImage::Format_BC3) : 0u;
		const CString	output((pack.m_Root + (dds ? "/plain.dds" : "/plain.qwim")).c_str());
		for (auto _ : state)
		{
			CMessageStream	messages;
			const PImage	image = CImageCodecHandler::Instance()->LoadImage(&pack.m_FileSystem, CString(pack.Pack("Textures/uhd.png").c_str()), true, SImageLoadOptions(), messages);
			if (image == nullptr || !codec->FileSave(&pack.m_FileSystem, *image, output, true, range, messages))
				state.SkipWithError("the conversion failed");
		}
	}

	// The QWIM bake's parts, timed one by one.
	void	BM_TexturePhases(benchmark::State &state)
	{
		if (!StartLibraries())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		// The bake's configuration, and the same without mips for the lookup alone.
		STexturePack	pack(std::string(kQWIMConfig) +
							 "COvenBakeConfig_Texture\t$00000102\n{\n\tExportFormat = QWIM;\n\tLookupConfigs = {\n\t\t\"$00000101\",\n\t};\n}\n");
		WriteUHDPng(pack, "Textures/uhd.png");
		std::vector<const COvenBakeConfig_Texture*>	configs;
		for (const PBaseObject &object : pack.m_Cookery->ConfigFile()->Objects())
			if (const COvenBakeConfig_Texture *c = HBO::Cast<COvenBakeConfig_Texture>(object.Get()))
				configs.push_back(c);
		if (configs.size() != 2)
		{
			state.SkipWithError("the configurations did not load");
			return;
		}
		IImageCodec		*qwim = static_cast<IImageCodec*>(GetPlugin_image_codec_qwim());
		const CString	output((pack.m_Root + "/phases.qwim").c_str());
		typedef std::chrono::steady_clock	clock;
		double			seconds[4] = {};
		for (auto _ : state)
		{
			CMessageStream	messages;
			const clock::time_point	t0 = clock::now();
			const PImage	image = CImageCodecHandler::Instance()->LoadImage(&pack.m_FileSystem, CString(pack.Pack("Textures/uhd.png").c_str()), true, SImageLoadOptions(), messages);
			const clock::time_point	t1 = clock::now();
			if (image == nullptr)
			{
				state.SkipWithError("the load failed");
				break;
			}
			const PImage	chain = TextureExport::RebuildMipChain(image, *configs[0], messages);
			const clock::time_point	t2 = clock::now();
			// The preparation of the chain without a mip step: what remains is the lookup.
			TextureExport::SExport			prepared;
			TextureExport::SExportSource	source;
			source.m_Image = chain;
			TextureExport::Prepare(*configs[1], source, qwim, prepared, messages);
			const clock::time_point	t3 = clock::now();
			if (!qwim->FileSave(&pack.m_FileSystem, *prepared.m_Image, output, true, prepared.m_Range, messages))
				state.SkipWithError("the save failed");
			const clock::time_point	t4 = clock::now();
			seconds[0] += std::chrono::duration<double>(t1 - t0).count();
			seconds[1] += std::chrono::duration<double>(t2 - t1).count();
			seconds[2] += std::chrono::duration<double>(t3 - t2).count();
			seconds[3] += std::chrono::duration<double>(t4 - t3).count();
		}
		const double	total = seconds[0] + seconds[1] + seconds[2] + seconds[3];
		const char		*names[] = { "load_share", "mips_share", "density_share", "save_share" };
		for (u32 i = 0; i < 4; ++i)
			state.counters[names[i]] = total > 0.0 ? seconds[i] / total : 0.0;
	}

	constexpr u32	kFiles = 1000;

	// 1000 small textures copied by the texture oven's default configuration.
	void	BM_TextureCopyRoad(benchmark::State &state)
	{
		if (!StartLibraries())
		{
			state.SkipWithError("the libraries did not start");
			return;
		}
		STexturePack	pack("");
		std::vector<std::string>	names;
		for (u32 i = 0; i < kFiles; ++i)
		{
			char	name[64];
			snprintf(name, sizeof(name), "Assets/d%02u/file%04u.png", i % 20, i);
			names.push_back(name);
			std::filesystem::create_directories(std::filesystem::path(pack.Pack(name)).parent_path());
			std::ofstream(pack.Pack(name)) << "small file " << i << '\n';
		}
		for (auto _ : state)
		{
			for (const std::string &name : names)
			{
				CMessageStream	messages;
				if (!pack.m_Cookery->BakeAsset(CString(name.c_str()), messages))
					state.SkipWithError("a copy failed");
			}
		}
		state.SetItemsProcessed(state.iterations() * kFiles);
	}
}

BENCHMARK(BM_TextureBake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TexturePhases)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureCopyRoad)->Unit(benchmark::kMillisecond);
