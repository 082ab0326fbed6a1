// The codec plug-in frame over every codec: their names and words, the
// start-up trio, the choice of a codec by extension through the imaging
// library's handler, the size estimate's refusals, the 32-byte label
// formatter and the profiler scopes of loads and saves.
#include "qwim_codec.h"
#include "png_codec.h"
#include "jpg_codec.h"
#include "pvr_codec.h"
#include "hdr_codec.h"
#include "tiff_codec.h"
#include "exr_codec.h"
#include "dds_codec.h"
#include "pkm_codec.h"
#include "tga_codec.h"
#include "im_test_codec.h"
#include "im_test_env.h"

#include "kr_log.h"
#include "kr_plugins.h"
#include "kr_string_format.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	// One codec's expected answers together with its entry points, so the tests can loop over
	// codecs instead of repeating themselves. Rows() fills it by position, so the order of the
	// members is part of the contract: a member inserted in the middle shifts the values after it.
	struct SCodecRow
	{
		const char		*m_Module;
		const char		*m_Description;
		const char		*m_LogClass;
		const char		*m_Plugin;
		const char		*m_Main;
		std::vector<const char*>	m_Accepted;
		// Near misses: a listed word with a letter too many, a prefix cut short, and the empty
		// string. Together with the mixed-case words in m_Accepted they pin a match on the whole
		// word that ignores case.
		std::vector<const char*>	m_Refused;
		// Support levels of formats 0, 1 (Lum8), 2 (LumAlpha8), 3 (BGR8), 4 (BGRA8), 5, 16 (ETC1), 30 (Fp32RGBA), 33, 34.
		std::vector<u32>	m_Levels;
		// Plain function pointers to the codec's start-up, getter and shutdown. The getter gives
		// null and m_LogClassIndex gives kInvalidIndex while the codec is not started, which is
		// how the tests tell the two states apart.
		IPluginModule	*(*m_Startup)();
		IPluginModule	*(*m_Get)();
		void			(*m_Shutdown)();
		u32				(*m_LogClassIndex)();
	};

	// Runs parallel to SCodecRow::m_Levels: level i belongs to format kLevelFormats[i]. In the png
	// row, index 3 is format 3 (BGR8) with level 2 and index 6 is format 16 (ETC1) with level 1.
	// Extend both together, or the check reads past this array.
	const u32	kLevelFormats[] = { 0, 1, 2, 3, 4, 5, 16, 30, 33, 34 };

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
			{ "Flarewisp-Image codec PVR", "PVR file", "ImageCodec|PVR", "Plugins/image_codec_pvr", "pvr",
			  { "pvr", "PVR", "pvrt", "pvrtc", "PVRTC" }, { "pvrtcx", "pv", "" }, { 0, 2, 2, 2, 2, 2, 2, 2, 2, 0 },
			  &StartupPlugin_image_codec_pvr, &GetPlugin_image_codec_pvr, &ShutdownPlugin_image_codec_pvr, &ImageCodec::TCodecPlugin<CImagePVRCodec>::LogClass },
			{ "Flarewisp-Image codec hdr", "HDR file", "ImageCodec|HDR", "Plugins/image_codec_hdr", "hdr",
			  { "hdr", "HDR", "pic", "rgbe", "xyze", "XYZE" }, { "hdrx", "hd", "rgb", "" }, { 1, 1, 1, 1, 1, 1, 1, 2, 1, 1 },
			  &StartupPlugin_image_codec_hdr, &GetPlugin_image_codec_hdr, &ShutdownPlugin_image_codec_hdr, &ImageCodec::TCodecPlugin<CImageHDRCodec>::LogClass },
			{ "Flarewisp-Image codec tiff", "TIFF file (Tagged Image File Format)", "ImageCodec|TIFF", "Plugins/image_codec_tiff", "tif",
			  { "tif", "TIF", "tiff", "TiFF" }, { "tiffs", "ti", "" }, { 0, 2, 2, 2, 2, 2, 1, 2, 2, 0 },
			  &StartupPlugin_image_codec_tiff, &GetPlugin_image_codec_tiff, &ShutdownPlugin_image_codec_tiff, &ImageCodec::TCodecPlugin<CImageTIFFCodec>::LogClass },
			{ "Flarewisp-Image codec EXR", "OpenEXR file", "ImageCodec|EXR", "Plugins/image_codec_exr", "exr",
			  { "exr", "EXR" }, { "exrs", "ex", "" }, { 0, 1, 1, 1, 1, 1, 0, 1, 2, 0 },
			  &StartupPlugin_image_codec_exr, &GetPlugin_image_codec_exr, &ShutdownPlugin_image_codec_exr, &ImageCodec::TCodecPlugin<CImageEXRCodec>::LogClass },
			{ "Flarewisp-Image codec dds", "DDS file (Direct Draw Surface)", "ImageCodec|DDS", "Plugins/image_codec_dds", "dds",
			  { "dds", "DDS", "qwt", "QwT" }, { "ddsx", "dd", "qwtx", "" }, { 0, 2, 2, 2, 2, 2, 2, 2, 2, 0 },
			  &StartupPlugin_image_codec_dds, &GetPlugin_image_codec_dds, &ShutdownPlugin_image_codec_dds, &ImageCodec::TCodecPlugin<CImageDDSCodec>::LogClass },
			{ "Flarewisp-Image codec PKM", "PKM file", "ImageCodec|PKM", "Plugins/image_codec_pkm", "pkm",
			  { "pkm", "PKM" }, { "pkmx", "pk", "" }, { 0, 1, 1, 1, 1, 1, 2, 1, 1, 0 },
			  &StartupPlugin_image_codec_pkm, &GetPlugin_image_codec_pkm, &ShutdownPlugin_image_codec_pkm, &ImageCodec::TCodecPlugin<CImagePKMCodec>::LogClass },
			{ "Flarewisp-Image codec targa", "TGA (targa) file: TRUEVISION-XFILE", "ImageCodec|TGA", "Plugins/image_codec_tga", "tga",
			  { "tga", "TGA", "Tga" }, { "tgax", "tg", "" }, { 0, 2, 1, 2, 2, 1, 1, 1, 1, 0 },
			  &StartupPlugin_image_codec_tga, &GetPlugin_image_codec_tga, &ShutdownPlugin_image_codec_tga, &ImageCodec::TCodecPlugin<CImageTGACodec>::LogClass },
		};
	}

	// An unchecked downcast, valid only for modules that really are image codecs. Comparisons with
	// what the handler returns go through it, so that both sides have the same pointer type.
	IImageCodec	*CodecOf(IPluginModule *module) { return static_cast<IImageCodec*>(module); }

	class CodecModules : public CImagingFixture
	{
	protected:
		// Runs even when a failed ASSERT leaves the test body early, so codecs started there do
		// not leak into the next test, whose first check is that no codec is started yet.
		void	TearDown() override
		{
			for (const SCodecRow &row : Rows())
			{
				// The getter gives null for a codec that was not started or is already shut down,
				// so the loop suits both tests that start codecs and those that do not. Unloading
				// comes before the shutdown because it needs the module to still exist.
				if (IPluginModule *module = row.m_Get())
					CPluginsInternals::UnloadPlugin(module);
				// Called for codecs that never started as well; the naming test checks that a
				// surplus shutdown changes nothing.
				row.m_Shutdown();
			}
			CImagingFixture::TearDown();
		}
	};

	// Records the scopes entered, with their colours.
	// Installed as the global profiler for one test. Kernel workers may still
	// be inside a scope they entered through it after the test uninstalls it,
	// so the recorder lives for the whole process and is only reset per test.
	struct SScopeRecorder
	{
		// Name and colour are copied out of the descriptor, so an entry does not depend on how
		// long the descriptor lives.
		struct SEntry { std::string m_Name; float m_Color[4]; };
		// Guards m_Entries, which the enter callback fills from whichever thread opens a scope.
		std::mutex				m_Lock;
		std::vector<SEntry>		m_Entries;
		Profiler::SScopeProfiler	m_Profiler;

		// Empties the one recorder and installs it. Clearing comes first, so that no scope opened
		// after the installation is lost; the inner block lets go of the lock before the profiler
		// becomes visible to other threads.
		static SScopeRecorder	&Start()
		{
			static SScopeRecorder	s_Recorder;
			{
				std::lock_guard<std::mutex>	lock(s_Recorder.m_Lock);
				s_Recorder.m_Entries.clear();
			}
			Profiler::SetGlobalProfiler(&s_Recorder.m_Profiler);
			return s_Recorder;
		}
		// Only stops new scopes from reaching the recorder. The entries stay, so Find() can be
		// called afterwards.
		static void		Stop() { Profiler::SetGlobalProfiler(nullptr); }

		SScopeRecorder()
		{
			m_Profiler.m_Enabled = true;
			// The callbacks capture nothing and get the recorder back through this pointer, so the
			// object must keep its address. The function-local static in Start() sees to that.
			m_Profiler.m_User = this;
			m_Profiler.m_Enter = [](void *user, const Profiler::SNodeDescriptor *desc)
			{
				SScopeRecorder	*self = static_cast<SScopeRecorder*>(user);
				std::lock_guard<std::mutex>	lock(self->m_Lock);
				self->m_Entries.push_back(SEntry{ desc->m_Name, { desc->m_Color[0], desc->m_Color[1], desc->m_Color[2], desc->m_Color[3] } });
				return true;
			};
			m_Profiler.m_Leave = [](void *, const Profiler::SNodeDescriptor *) {};
			// The variants with an argument record nothing, so a scope opened through them will
			// not be found by Find().
			m_Profiler.m_EnterArg = [](void *, const Profiler::SNodeDescriptor *, u64) { return false; };
			m_Profiler.m_LeaveArg = [](void *, const Profiler::SNodeDescriptor *, u64) {};
		}

		// A copy: a late worker may still append while the test reads.
		bool	Find(const char *name, SEntry &found)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			for (const SEntry &e : m_Entries)
			{
				// The first entry of that name wins, so a scope entered several times is judged by
				// its earliest colour. When nothing matches, `found` is left as it was.
				if (e.m_Name == name)
				{
					found = e;
					return true;
				}
			}
			return false;
		}
	};
}

// Takes each codec through a whole life: not started, started twice, questioned, shut down twice.
// Both start-ups are undone by a single shutdown, so start-ups are not counted.
TEST_F(CodecModules, EveryCodecNamesItsFormatAndWords)
{
	for (const SCodecRow &row : Rows())
	{
		EXPECT_EQ(row.m_Get(), nullptr) << row.m_Module << " before start-up";
		EXPECT_EQ(row.m_LogClassIndex(), kInvalidIndex);
		IPluginModule	*module = row.m_Startup();
		ASSERT_NE(module, nullptr) << row.m_Module;
		EXPECT_EQ(row.m_Startup(), module) << "a second start-up gives the same module";
		EXPECT_EQ(row.m_Get(), module);
		EXPECT_STREQ(module->Name(), row.m_Module);
		EXPECT_STREQ(module->Description(), row.m_Description);
		EXPECT_EQ(module->HandlerName(), CString("im_codec"));
		EXPECT_EQ(module->VersionMajor(), 1u);
		EXPECT_EQ(module->VersionMinor(), 0u);
		const u32	logClass = row.m_LogClassIndex();
		ASSERT_NE(logClass, kInvalidIndex) << row.m_LogClass << " registered for the codec's life";
		EXPECT_STREQ(CLog::LogClassName(logClass), row.m_LogClass);
		IImageCodec	*codec = CodecOf(module);
		// Built from pointer and length, so the check does not rely on a terminator after the
		// extension.
		EXPECT_EQ(std::string(codec->MainExtension().Data(), codec->MainExtension().Length()), row.m_Main);
		for (const char *word : row.m_Accepted)
			EXPECT_TRUE(codec->CanHandleExtension(CStringView(word))) << row.m_Module << " " << word;
		for (const char *word : row.m_Refused)
			EXPECT_FALSE(codec->CanHandleExtension(CStringView(word))) << row.m_Module << " '" << word << "'";
		// The index walks the row's levels and kLevelFormats in step.
		for (u32 i = 0; i < row.m_Levels.size(); ++i)
			EXPECT_EQ(codec->FormatSupportLevel(kLevelFormats[i]), row.m_Levels[i]) << row.m_Module << " format " << kLevelFormats[i];
		// The default estimate refuses what no codec can write.
		const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 2);
		SImageSaveRange	range;
		// One past the last format, hence a value that names none. It is replaced by a valid
		// format below, so that the second refusal can come only from the mip range, which is
		// empty because it runs from 1 to 0.
		range.m_Format = CImage::Format_Count;
		EXPECT_EQ(codec->EstimateSaveSize(range, *image), 0u);
		range.m_Format = CImage::Format_BGRA8;
		range.m_MipFirst = 1;
		range.m_MipLast = 0;
		EXPECT_EQ(codec->EstimateSaveSize(range, *image), 0u);

		row.m_Shutdown();
		EXPECT_EQ(row.m_Get(), nullptr) << "after shutdown";
		EXPECT_EQ(row.m_LogClassIndex(), kInvalidIndex);
		row.m_Shutdown();		// a second shutdown does nothing
		EXPECT_EQ(row.m_Get(), nullptr);
	}
}

TEST_F(CodecModules, TheHandlerPicksTheFirstCodecThatTakesTheExtension)
{
	// The codecs are all registered before the first lookup, so an extension is decided with the
	// other nine present. TearDown() unloads and shuts them down, even if one of these assertions
	// ends the test.
	for (const SCodecRow &row : Rows())
		ASSERT_TRUE(CPluginsInternals::AddPlugin(row.m_Startup(), true, CString(row.m_Plugin), nullptr)) << row.m_Plugin;
	const CImageCodecHandler	*handler = CImageCodecHandler::Instance();
	ASSERT_NE(handler, nullptr);
	struct SCase { const char *m_Extension; IPluginModule *m_Codec; };
	// Must be filled after the start-ups above: the getters would give null before them, and null
	// here means that no codec takes the word.
	const SCase	cases[] =
	{
		{ "PNG", GetPlugin_image_codec_png() }, { "pngx", nullptr }, { "pn", nullptr }, { "", nullptr },
		{ "jpe", GetPlugin_image_codec_jpeg() }, { "JPE", GetPlugin_image_codec_jpeg() }, { "jpgx", nullptr },
		{ "qwim", GetPlugin_image_codec_qwim() },
		{ "PVRTC", GetPlugin_image_codec_pvr() }, { "pvrtcx", nullptr }, { "xyze", GetPlugin_image_codec_hdr() },
		{ "TIFF", GetPlugin_image_codec_tiff() }, { "exr", GetPlugin_image_codec_exr() },
		{ "DDS", GetPlugin_image_codec_dds() }, { "qwt", GetPlugin_image_codec_dds() }, { "pkm", GetPlugin_image_codec_pkm() },
		{ "TGA", GetPlugin_image_codec_tga() }, { "tgax", nullptr },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(handler->FindCodec(CStringView(c.m_Extension)), c.m_Codec == nullptr ? nullptr : CodecOf(c.m_Codec)) << c.m_Extension;
}

// The input has 40 characters and the buffer 32 bytes, so 31 characters and the terminator fit.
// The returned count is what was kept, 31, where the standard snprintf would report the 40 it
// wanted to write.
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
	SScopeRecorder	&recorder = SScopeRecorder::Start();
	// Both results are held in variables and asserted after Stop(). An ASSERT returns from the
	// test at once, and would leave the recorder installed for the tests that follow.
	const bool		saved = codec.FileSave(File::DefaultFileSystem(), *image, path, true, SImageSaveRange(), messages);
	const bool		loaded = codec.FileLoad(File::DefaultFileSystem(), path, true, SImageLoadOptions(), messages) != nullptr;
	SScopeRecorder::Stop();
	ASSERT_TRUE(saved);
	ASSERT_TRUE(loaded);
	struct SCase { const char *m_Name; float m_Color[4]; };
	// The expected red, green, blue and alpha of the two scopes; loads and saves differ by
	// swapping the first and third channel.
	const SCase	cases[] = { { "FileLoad", { 1.0f, 0.2f, 0.6f, 1.0f } }, { "FileSave", { 0.6f, 0.2f, 1.0f, 1.0f } } };
	for (const SCase &c : cases)
	{
		SScopeRecorder::SEntry	e;
		ASSERT_TRUE(recorder.Find(c.m_Name, e)) << c.m_Name;
		for (u32 i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(e.m_Color[i], c.m_Color[i]) << c.m_Name << " channel " << i;
	}
}
