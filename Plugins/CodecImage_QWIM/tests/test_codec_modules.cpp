// The codec plug-in frame over every codec: their names and words, the
// start-up trio, the choice of a codec by extension through the imaging
// library's handler, the size estimate's refusals, the 32-byte label
// formatter and the profiler scopes of loads and saves.
#include "qwim_codec.h"
#include "png_codec.h"
#include "jpg_codec.h"
#include "dds_codec.h"
#include "pkm_codec.h"
#include "im_test_codec.h"
#include "im_test_codec_rows.h"

#include "kr_log.h"
#include "kr_plugins.h"
#include "kr_string_format.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	std::vector<SCodecRow>	Rows()
	{
		return {
			{ "Flarewisp-Image codec qwim", "QWIM file (Flarewisp Image)", "ImageCodec|QWIM", "Plugins/image_codec_qwim", "qwim",
			  { "qwim", "QWIM" }, { "qwi", "qwimx", "" }, { 0, 2, 2, 2, 2, 2, 2, 2, 2, 0 },
			  &StartupPlugin_image_codec_qwim, &GetPlugin_image_codec_qwim, &ShutdownPlugin_image_codec_qwim, &ImageCodec::TCodecPlugin<CImageQWIMCodec>::LogClass },
			{ "Flarewisp-Image codec png", "PNG file (Portable Network Graphics)", "ImageCodec|PNG", "Plugins/image_codec_png", "png",
			  { "png", "PNG", "Png" }, { "pngx", "pn", "" }, { 0, 2, 2, 2, 2, 1, 1, 1, 1, 0 },
			  &StartupPlugin_image_codec_png, &GetPlugin_image_codec_png, &ShutdownPlugin_image_codec_png, &ImageCodec::TCodecPlugin<CImagePNGCodec>::LogClass },
			{ "Flarewisp-Image codec jpeg", "JPEG file (Joint Photographic Experts Group)", "ImageCodec|JPEG", "Plugins/image_codec_jpeg", "jpg",
			  { "jpg", "jpe", "JPE", "jpeg", "JPEG" }, { "jpgx", "jp", "jpegs", "" }, { 1, 2, 1, 2, 1, 1, 1, 1, 1, 1 },
			  &StartupPlugin_image_codec_jpeg, &GetPlugin_image_codec_jpeg, &ShutdownPlugin_image_codec_jpeg, &ImageCodec::TCodecPlugin<CImageJPEGCodec>::LogClass },
			{ "Flarewisp-Image codec dds", "DDS file (Direct Draw Surface)", "ImageCodec|DDS", "Plugins/image_codec_dds", "dds",
			  { "dds", "DDS", "qwt", "QwT" }, { "ddsx", "dd", "qwtx", "" }, { 0, 2, 2, 2, 2, 2, 2, 2, 2, 0 },
			  &StartupPlugin_image_codec_dds, &GetPlugin_image_codec_dds, &ShutdownPlugin_image_codec_dds, &ImageCodec::TCodecPlugin<CImageDDSCodec>::LogClass },
			{ "Flarewisp-Image codec PKM", "PKM file", "ImageCodec|PKM", "Plugins/image_codec_pkm", "pkm",
			  { "pkm", "PKM" }, { "pkmx", "pk", "" }, { 0, 1, 1, 1, 1, 1, 2, 1, 1, 0 },
			  &StartupPlugin_image_codec_pkm, &GetPlugin_image_codec_pkm, &ShutdownPlugin_image_codec_pkm, &ImageCodec::TCodecPlugin<CImagePKMCodec>::LogClass },
		};
	}

	class CodecModules : public CImagingFixture
	{
	protected:
		void	TearDown() override
		{
			for (const SCodecRow &row : Rows())
			{
				if (IPluginModule *module = row.m_Get())
					CPluginsInternals::UnloadPlugin(module);
				row.m_Shutdown();
			}
			CImagingFixture::TearDown();
		}
	};

	// Records the scopes entered, with their colours. Worker threads enter
	// scopes too, and one entered through the recorder may end after the test:
	// the recorder lives for the whole run and is only uninstalled.
	struct SScopeRecorder
	{
		struct SEntry { std::string m_Name; float m_Color[4]; };
		std::mutex				m_Lock;
		std::vector<SEntry>		m_Entries;
		Profiler::SScopeProfiler	m_Profiler;

		SScopeRecorder()
		{
			m_Profiler.m_Enabled = true;
			m_Profiler.m_User = this;
			m_Profiler.m_Enter = [](void *user, const Profiler::SNodeDescriptor *desc)
			{
				SScopeRecorder	*self = static_cast<SScopeRecorder*>(user);
				std::lock_guard<std::mutex>	lock(self->m_Lock);
				self->m_Entries.push_back(SEntry{ desc->m_Name, { desc->m_Color[0], desc->m_Color[1], desc->m_Color[2], desc->m_Color[3] } });
				return true;
			};
			m_Profiler.m_Leave = [](void *, const Profiler::SNodeDescriptor *) {};
			m_Profiler.m_EnterArg = [](void *, const Profiler::SNodeDescriptor *, u64) { return false; };
			m_Profiler.m_LeaveArg = [](void *, const Profiler::SNodeDescriptor *, u64) {};
		}

		static SScopeRecorder	&Installed()
		{
			static SScopeRecorder	&recorder = *new SScopeRecorder;
			{
				std::lock_guard<std::mutex>	lock(recorder.m_Lock);
				recorder.m_Entries.clear();
			}
			Profiler::SetGlobalProfiler(&recorder.m_Profiler);
			return recorder;
		}

		bool	Find(const char *name, SEntry &out)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			for (const SEntry &e : m_Entries)
			{
				if (e.m_Name == name)
				{
					out = e;
					return true;
				}
			}
			return false;
		}
	};

	struct SScopedRecorder
	{
		SScopeRecorder	&m_Recorder = SScopeRecorder::Installed();
		~SScopedRecorder() { Profiler::SetGlobalProfiler(nullptr); }
	};
}

TEST_F(CodecModules, EveryCodecNamesItsFormatAndWords)
{
	for (const SCodecRow &row : Rows())
		CheckCodecRow(row);
}

TEST_F(CodecModules, TheHandlerPicksTheFirstCodecThatTakesTheExtension)
{
	for (const SCodecRow &row : Rows())
		ASSERT_TRUE(CPluginsInternals::AddPlugin(row.m_Startup(), true, CString(row.m_Plugin), nullptr)) << row.m_Plugin;
	const CImageCodecHandler	*handler = CImageCodecHandler::Instance();
	ASSERT_NE(handler, nullptr);
	struct SCase { const char *m_Extension; IPluginModule *m_Codec; };
	const SCase	cases[] =
	{
		{ "PNG", GetPlugin_image_codec_png() }, { "pngx", nullptr }, { "pn", nullptr }, { "", nullptr },
		{ "jpe", GetPlugin_image_codec_jpeg() }, { "JPE", GetPlugin_image_codec_jpeg() }, { "jpgx", nullptr },
		{ "qwim", GetPlugin_image_codec_qwim() },
		{ "DDS", GetPlugin_image_codec_dds() }, { "qwt", GetPlugin_image_codec_dds() }, { "pkm", GetPlugin_image_codec_pkm() },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(handler->FindCodec(CStringView(c.m_Extension)), c.m_Codec == nullptr ? nullptr : CodecOf(c.m_Codec)) << c.m_Extension;
}

TEST(CodecLabels, ThirtyTwoByteLabelsKeepThirtyOneCharacters)
{
	char		label[32];
	const u32	kept = Strings::SNPrintf(label, sizeof(label), "%s", "0123456789012345678901234567890123456789");
	EXPECT_EQ(kept, 31u);
	EXPECT_EQ(std::string(label), "0123456789012345678901234567890");
}

TEST_F(CodecModules, LoadsAndSavesOpenTheirProfilerScopes)
{
	CTempDir	dir;
	const CString	path((dir / "scopes.qwim").c_str());
	const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1));
	CImageQWIMCodec	codec;
	CMessageStream	messages;
	SScopedRecorder	recording;
	ASSERT_TRUE(codec.FileSave(File::DefaultFileSystem(), *image, path, true, SImageSaveRange(), messages));
	ASSERT_NE(codec.FileLoad(File::DefaultFileSystem(), path, true, SImageLoadOptions(), messages), nullptr);
	struct SCase { const char *m_Name; float m_Color[4]; };
	const SCase	cases[] = { { "FileLoad", { 1.0f, 0.2f, 0.6f, 1.0f } }, { "FileSave", { 0.6f, 0.2f, 1.0f, 1.0f } } };
	for (const SCase &c : cases)
	{
		SScopeRecorder::SEntry	e;
		ASSERT_TRUE(recording.m_Recorder.Find(c.m_Name, e)) << c.m_Name;
		for (u32 i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(e.m_Color[i], c.m_Color[i]) << c.m_Name << " channel " << i;
	}
}
