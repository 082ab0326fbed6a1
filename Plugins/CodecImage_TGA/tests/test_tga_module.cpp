// The TGA codec in the frame every codec shares (its row stands here rather
// than beside the others', which sit below it), and the imaging library's
// handler choosing it by extension.
#include "tga_codec.h"
#include "im_test_codec_rows.h"

#include "kr_plugins.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef CImagingFixture	TgaModule;
}

TEST_F(TgaModule, NamesWordsAndTheHandlersChoice)
{
	const SCodecRow	row =
	{
		"Flarewisp-Image codec targa", "TGA (targa) file: TRUEVISION-XFILE", "ImageCodec|TGA", "Plugins/image_codec_tga", "tga",
		{ "tga", "TGA", "Tga" }, { "tgax", "tg", "" }, { 0, 2, 1, 2, 2, 1, 1, 1, 1, 0 },
		&StartupPlugin_image_codec_tga, &GetPlugin_image_codec_tga, &ShutdownPlugin_image_codec_tga, &ImageCodec::TCodecPlugin<CImageTGACodec>::LogClass,
	};
	CheckCodecRow(row);
	ASSERT_TRUE(CPluginsInternals::AddPlugin(StartupPlugin_image_codec_tga(), true, CString(row.m_Plugin), nullptr));
	const CImageCodecHandler	*handler = CImageCodecHandler::Instance();
	ASSERT_NE(handler, nullptr);
	EXPECT_EQ(handler->FindCodec(CStringView("TGA")), CodecOf(GetPlugin_image_codec_tga()));
	EXPECT_EQ(handler->FindCodec(CStringView("tgax")), nullptr);
	CPluginsInternals::UnloadPlugin(GetPlugin_image_codec_tga());
	ShutdownPlugin_image_codec_tga();
}
