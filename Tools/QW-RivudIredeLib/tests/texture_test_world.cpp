#include "texture_test_world.h"

#include "dds_codec.h"
#include "hdr_codec.h"
#include "jpg_codec.h"
#include "pkm_codec.h"
#include "png_codec.h"
#include "pvr_codec.h"
#include "qwim_codec.h"
#include "tga_codec.h"
#include "tiff_codec.h"

#include "im_test_env.h"
#include "kr_plugins.h"

namespace QwBakerTest
{
	namespace
	{
		struct SCodecPlugin
		{
			const char		*m_Name;
			IPluginModule	*(*m_Startup)();
			IPluginModule	*(*m_Get)();
			void			(*m_Shutdown)();
		};
		const SCodecPlugin	kCodecs[] =
		{
			{ CImageQWIMCodec::kPluginName, &StartupPlugin_image_codec_qwim, &GetPlugin_image_codec_qwim, &ShutdownPlugin_image_codec_qwim },
			{ CImageDDSCodec::kPluginName, &StartupPlugin_image_codec_dds, &GetPlugin_image_codec_dds, &ShutdownPlugin_image_codec_dds },
			{ CImagePNGCodec::kPluginName, &StartupPlugin_image_codec_png, &GetPlugin_image_codec_png, &ShutdownPlugin_image_codec_png },
			{ CImageTGACodec::kPluginName, &StartupPlugin_image_codec_tga, &GetPlugin_image_codec_tga, &ShutdownPlugin_image_codec_tga },
			{ CImageJPEGCodec::kPluginName, &StartupPlugin_image_codec_jpeg, &GetPlugin_image_codec_jpeg, &ShutdownPlugin_image_codec_jpeg },
			{ CImagePVRCodec::kPluginName, &StartupPlugin_image_codec_pvr, &GetPlugin_image_codec_pvr, &ShutdownPlugin_image_codec_pvr },
			{ CImagePKMCodec::kPluginName, &StartupPlugin_image_codec_pkm, &GetPlugin_image_codec_pkm, &ShutdownPlugin_image_codec_pkm },
			{ CImageHDRCodec::kPluginName, &StartupPlugin_image_codec_hdr, &GetPlugin_image_codec_hdr, &ShutdownPlugin_image_codec_hdr },
			{ CImageTIFFCodec::kPluginName, &StartupPlugin_image_codec_tiff, &GetPlugin_image_codec_tiff, &ShutdownPlugin_image_codec_tiff },
		};
	}

	void	CTextureBakeTest::SetUp()
	{
		CGeneratorTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		m_Atlases = std::make_unique<CResourceHandlerRectangleList>(&m_World.FileSystem());
		ASSERT_TRUE(m_Atlases->Setup());
		ASSERT_TRUE(m_World.Context().ResourceManager()->Mapper().RegisterHandler<CRectangleList>(m_Atlases.get()));
		for (const SCodecPlugin &codec : kCodecs)
			ASSERT_TRUE(CPluginsInternals::AddPlugin(codec.m_Startup(), true, CString(codec.m_Name), nullptr)) << codec.m_Name;
		m_CodecsStarted = true;
	}

	void	CTextureBakeTest::TearDown()
	{
		for (const SCodecPlugin &codec : kCodecs)
		{
			if (IPluginModule *module = codec.m_Get())
				CPluginsInternals::UnloadPlugin(module);
			codec.m_Shutdown();
		}
		if (m_Atlases != nullptr)
			m_World.Context().ResourceManager()->Mapper().UnregisterHandler<CRectangleList>(m_Atlases.get());
		CGeneratorTest::TearDown();
	}

	void	CTextureBakeTest::WritePackImage(const std::string &virtualPath, const CImage &image, const SImageSaveRange &range)
	{
		WriteFile(m_World.PackPath(virtualPath), "");
		CMessageStream	messages;
		EXPECT_TRUE(CImageCodecHandler::Instance()->SaveImage(&m_World.FileSystem(), image, CString(m_World.PackPath(virtualPath).c_str()), true, range, messages))
			<< virtualPath << ": " << (messages.Count() != 0 ? messages[0].m_Text.Str() : "");
	}

	PImage	CTextureBakeTest::LoadImageFile(const std::string &physicalPath, std::vector<std::string> *messages)
	{
		CMessageStream	m;
		PImage	image = CImageCodecHandler::Instance()->LoadImage(&m_World.FileSystem(), CString(physicalPath.c_str()), true, SImageLoadOptions(), m);
		if (messages != nullptr)
			*messages = Messages(m);
		return image;
	}

	void	CTextureBakeTest::StartBaker(std::initializer_list<const char*> targets)
	{
		for (const char *target : targets)
			m_World.AddTarget(target);
		ASSERT_TRUE(m_World.Start({ "texture", "atlas" }));
		m_World.Cookery().SetBakeCommandsAllowed(true);
	}

	bool	CTextureBakeTest::Bake(const std::string &path, std::vector<std::string> &messages)
	{
		CMessageStream	m;
		const bool		ok = m_World.Bake(path.c_str(), m);
		messages = Messages(m);
		return ok;
	}

	PImage	NewImage(u32 format, u32 w, u32 h, u32 mips, u32 seed)
	{
		return QwImagingTest::MakeImage(format, CUint3(w, h, 1), mips, 1, seed);
	}

	std::vector<std::string>	MapSizes(const CImage &image)
	{
		std::vector<std::string>	sizes;
		if (image.m_Frames.Empty())
			return sizes;
		for (const CImageMap &map : image.m_Frames[0].m_Maps)
			sizes.push_back(std::to_string(map.m_Size.x()) + "x" + std::to_string(map.m_Size.y()) + "x" + std::to_string(map.m_Size.z()));
		return sizes;
	}

	bool	SharesMap(const CImage &a, const CImage &b, u32 map)
	{
		return a.m_Frames[0].m_Maps[map].m_RawData.Get() == b.m_Frames[0].m_Maps[map].m_RawData.Get();
	}
}
