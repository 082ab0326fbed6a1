// The file codecs' test fixture: imaging booted around each test, one codec,
// a temporary folder, and loads, descriptions and saves through the codec
// that hand back their messages; files and command output as bytes, and
// ImageMagick's reading of a file beside ours.
#pragma once

#include "im_codec.h"
#include "im_codec_support.h"
#include "im_test_codec.h"
#include "im_test_env.h"
#include "qw_test_env.h"

#include "kr_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace QwImagingTest
{
	typedef std::vector<std::string>	CTexts;

	inline std::vector<Flarewisp::u8>	ReadFile(const std::string &path)
	{
		std::ifstream	file(path, std::ios::binary);
		return std::vector<Flarewisp::u8>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	}

	// What a shell command writes to its standard output (its errors dropped).
	inline std::vector<Flarewisp::u8>	CommandOutput(const std::string &command)
	{
		std::vector<Flarewisp::u8>	out;
		FILE	*pipe = popen((command + " 2>/dev/null").c_str(), "r");
		if (pipe == nullptr)
			return out;
		Flarewisp::u8	buffer[4096];
		size_t			n;
		while ((n = fread(buffer, 1, sizeof(buffer), pipe)) != 0)
			out.insert(out.end(), buffer, buffer + n);
		pclose(pipe);
		return out;
	}

	// ImageMagick 6 (a test tool of scripts/setup.sh): whether it is there, and
	// its decoding of a file as 8-bit RGBA (empty without the tool).
	inline bool	HasMagick() { return system("convert-im6.q16 -version > /dev/null 2>&1") == 0; }
	inline std::vector<Flarewisp::u8>	MagickRGBA(const std::string &path) { return CommandOutput("convert-im6.q16 '" + path + "' -depth 8 rgba:-"); }

	// The first map of an 8-bit image as RGBA bytes.
	inline std::vector<Flarewisp::u8>	ToRGBA(const Flarewisp::CImage &image)
	{
		using namespace Flarewisp;
		CImageSurface	surface(image.m_Frames[0].m_Maps[0], image.m_Format);
		EXPECT_TRUE(surface.Convert(CImage::Format_BGRA8));
		const u64	n = u64(surface.m_Size.x()) * surface.m_Size.y();
		std::vector<u8>	out(surface.m_RawData->Data(), surface.m_RawData->Data() + n * 4);
		ImageCodec::SwapRedBlue(out.data(), n, 4);
		return out;
	}

	template<typename TCodec>
	class TCodecFixture : public CImagingFixture
	{
	protected:
		TCodec		m_Codec;
		CTempDir	m_Dir;

		Flarewisp::CString	Path(const std::string &name) const { return Flarewisp::CString((m_Dir / name).c_str()); }

		// A load of the file, and its description when asked.
		Flarewisp::PImage	Load(const Flarewisp::CString &path, CTexts *texts = nullptr, Flarewisp::SImageInfos *infos = nullptr)
		{
			using namespace Flarewisp;
			CMessageStream	messages;
			PImage	image = m_Codec.FileLoad(File::DefaultFileSystem(), path, true, SImageLoadOptions(), messages);
			if (infos != nullptr)
				m_Codec.FileLoadInfos(File::DefaultFileSystem(), path, true, *infos, messages);
			if (texts != nullptr)
				*texts = MessageTexts(messages);
			return image;
		}
		Flarewisp::PImage	LoadFile(const std::string &path, CTexts *texts = nullptr, Flarewisp::SImageInfos *infos = nullptr) { return Load(Flarewisp::CString(path.c_str()), texts, infos); }

		// The bytes as the file "in.bin" of the folder, loaded.
		Flarewisp::PImage	LoadBytes(const std::vector<Flarewisp::u8> &bytes, CTexts *texts = nullptr, Flarewisp::SImageInfos *infos = nullptr)
		{
			WriteBytes(m_Dir / "in.bin", bytes);
			return Load(Path("in.bin"), texts, infos);
		}

		bool	Save(const Flarewisp::CImage &image, const Flarewisp::CString &path, const Flarewisp::SImageSaveRange &range = Flarewisp::SImageSaveRange(), CTexts *texts = nullptr)
		{
			using namespace Flarewisp;
			CMessageStream	messages;
			const bool		ok = m_Codec.FileSave(File::DefaultFileSystem(), image, path, true, range, messages);
			if (texts != nullptr)
				*texts = MessageTexts(messages);
			return ok;
		}

		// The refusals every writer shares, for an image it can write: an invalid
		// range and an empty path say nothing; a range past the image's levels
		// says "<writer>: Invalid mipmap range", an image without frames or with a
		// buffer short of its surface "<writer>: Invalid input image", a folder
		// that does not exist "<writer>: Cannot open file for writing:
		// \"<path>\"" (or "<writer>: <openFailure>" for a writer whose library
		// opens the file and says it its own way).
		void	ExpectSharedSaveRefusals(const Flarewisp::CImage &writable, const std::string &writer, const std::string &extension, const std::string &openFailure = std::string())
		{
			using namespace Flarewisp;
			CTexts			texts;
			SImageSaveRange	range;
			range.m_Format = CImage::Format_Count;
			EXPECT_FALSE(Save(writable, Path("a." + extension), range, &texts));
			EXPECT_TRUE(texts.empty()) << "an invalid range says nothing";
			EXPECT_FALSE(Save(writable, CString(), SImageSaveRange(), &texts));
			EXPECT_TRUE(texts.empty()) << "an empty path says nothing";
			range = SImageSaveRange();
			range.m_MipFirst = writable.m_Frames[0].m_Maps.Count();
			EXPECT_FALSE(Save(writable, Path("a." + extension), range, &texts));
			EXPECT_EQ(texts, CTexts{ writer + ": Invalid mipmap range" });
			EXPECT_FALSE(Save(CImage(), Path("a." + extension), SImageSaveRange(), &texts));
			EXPECT_EQ(texts, CTexts{ writer + ": Invalid input image" });
			const PImage	shortMap = MakeImage(writable.m_Format, writable.m_Frames[0].m_Maps[0].m_Size);
			shortMap->m_Frames[0].m_Maps[0].m_RawData = CRefCountedMemoryBuffer::Alloc(8, 16);
			EXPECT_FALSE(Save(*shortMap, Path("a." + extension), SImageSaveRange(), &texts));
			EXPECT_EQ(texts, CTexts{ writer + ": Invalid input image" });
			EXPECT_FALSE(Save(writable, Path("no/folder/a." + extension), SImageSaveRange(), &texts));
			const std::string	opening = openFailure.empty() ? "Cannot open file for writing: \"" + m_Dir / ("no/folder/a." + extension) + "\"" : openFailure;
			EXPECT_EQ(texts, CTexts{ writer + ": " + opening });
		}

		// A save of the file `name` with debug logging on: whether it succeeded
		// and logged "saving image to <kind> file \"<path>\"" under `logClass`
		// (the codec's plug-in must be started for its class to be registered).
		bool	SavesLoggingItsLine(const Flarewisp::CImage &image, const std::string &name, const char *logClass, const char *kind)
		{
			using namespace Flarewisp;
			const s32	level = CLog::MinimumLevel();
			CLog::SetMinimumLevel(LogLevel_Debug);
			QwTest::CScopedCapture	capture;
			const bool	saved = Save(image, Path(name));
			CLog::SetMinimumLevel(level);
			const std::string	line = std::string("saving image to ") + kind + " file \"" + m_Dir / name + "\"";
			bool	logged = false;
			for (const auto &m : capture->Messages())
				logged |= m.m_Level == LogLevel_Debug && m.m_ClassName == logClass && m.m_Text == line;
			return saved && logged;
		}
	};
}
