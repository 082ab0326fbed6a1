// The frame every codec shares, checked from a row of its names: module name,
// description, log class, registration name, extension words, support levels
// and the start-up trio's life (start-up twice, accessor, shutdown twice), and
// the default estimate's refusals.
#pragma once

#include "im_codec.h"
#include "im_test_env.h"

#include "kr_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwImagingTest
{
	struct SCodecRow
	{
		const char		*m_Module;
		const char		*m_Description;
		const char		*m_LogClass;
		const char		*m_Plugin;
		const char		*m_Main;
		std::vector<const char*>	m_Accepted;
		std::vector<const char*>	m_Refused;
		// Support levels of formats 0, 1 (Lum8), 2 (LumAlpha8), 3 (BGR8), 4 (BGRA8), 5, 16 (ETC1), 30 (Fp32RGBA), 33, 34.
		std::vector<Flarewisp::u32>	m_Levels;
		Flarewisp::IPluginModule	*(*m_Startup)();
		Flarewisp::IPluginModule	*(*m_Get)();
		void			(*m_Shutdown)();
		Flarewisp::u32	(*m_LogClassIndex)();
	};

	inline Flarewisp::IImageCodec	*CodecOf(Flarewisp::IPluginModule *module) { return static_cast<Flarewisp::IImageCodec*>(module); }

	// Leaves the codec shut down, as it found it.
	inline void	CheckCodecRow(const SCodecRow &row)
	{
		using namespace Flarewisp;
		static const u32	kLevelFormats[] = { 0, 1, 2, 3, 4, 5, 16, 30, 33, 34 };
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
		EXPECT_EQ(std::string(codec->MainExtension().Data(), codec->MainExtension().Length()), row.m_Main);
		for (const char *word : row.m_Accepted)
			EXPECT_TRUE(codec->CanHandleExtension(CStringView(word))) << row.m_Module << " " << word;
		for (const char *word : row.m_Refused)
			EXPECT_FALSE(codec->CanHandleExtension(CStringView(word))) << row.m_Module << " '" << word << "'";
		for (u32 i = 0; i < row.m_Levels.size(); ++i)
			EXPECT_EQ(codec->FormatSupportLevel(kLevelFormats[i]), row.m_Levels[i]) << row.m_Module << " format " << kLevelFormats[i];
		// The estimate refuses what no codec can write.
		const PImage	image = MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), 2);
		SImageSaveRange	range;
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
