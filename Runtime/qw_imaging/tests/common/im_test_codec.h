// The "tst" codec: a minimal image file format standing in for the file
// codecs in the imaging tests. A file is the magic "TST0", then u32 format,
// width, height and depth (little-endian), then the pixels of one map
// (CImage::ComputeSurfaceSize bytes). Anything else is refused with a message.
#pragma once

#include "im_codec.h"

#include <atomic>
#include <string>
#include <vector>

namespace QwImagingTest
{
	using namespace Flarewisp;

	class CTestCodec : public IImageCodec
	{
	public:
		CTestCodec(const char *name = "Flarewisp-Image codec tst", const char *extension = "tst") : IImageCodec(name, "test image codec", 1, 0), m_Extension(extension) {}

		bool	CanHandleExtension(CStringView extension) const override;
		PImage	FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &options, CMessageStream &messages) override;
		bool	FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages) override;
		CStringView	MainExtension() const override { return CStringView(m_Extension); }
		bool	FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages) override;
		using IImageCodecBase::EstimateSaveSize;
		u64		EstimateSaveSize(const SImageSaveRange &range, const CImage::SMipRangeView &view) const override;
		u32		FormatSupportLevel(u32 format) const override { return CImage::IsValidFormat(format) ? 2 : 0; }

		// Parses a whole file image; null with a message when it is not one.
		static PImage	ParseMemory(const u8 *data, u64 size, CMessageStream &messages);
		// The bytes of a file holding the given pixels.
		static std::vector<u8>	Encode(u32 format, u32 w, u32 h, u32 d, const std::vector<u8> &pixels);

		std::atomic<u32>	m_Loads{0};		// FileLoad calls
		std::atomic<bool>	m_LastPhysical{false};

	private:
		const char	*m_Extension;
	};

	// Registers a codec with the plug-in registry (started) for the scope.
	class CScopedCodec
	{
	public:
		explicit CScopedCodec(CTestCodec &codec);
		~CScopedCodec();
	private:
		CTestCodec	&m_Codec;
	};

	// A fresh temporary directory, removed with its files afterwards.
	class CTempDir
	{
	public:
		CTempDir();
		~CTempDir();
		const std::string	&Path() const { return m_Path; }
		std::string			operator/(const std::string &name) const { return m_Path + "/" + name; }
	private:
		std::string	m_Path;
	};

	void	WriteBytes(const std::string &path, const std::vector<u8> &bytes);

	// `unit` written `times` times.
	inline std::vector<u8>	Repeat(const std::vector<u8> &unit, size_t times)
	{
		std::vector<u8>	out;
		for (size_t i = 0; i < times; ++i)
			out.insert(out.end(), unit.begin(), unit.end());
		return out;
	}

	// `a` followed by `b`.
	inline std::vector<u8>	Concat(std::vector<u8> a, const std::vector<u8> &b)
	{
		a.insert(a.end(), b.begin(), b.end());
		return a;
	}
}
