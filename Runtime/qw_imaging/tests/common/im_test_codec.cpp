/*
 * Reads and writes a minimal image format for tests, and supplies the scoped helpers around it.
 * Loads and descriptions share one header parser, so both refuse the same headers; only a load
 * goes on to check and take the pixels. Saving builds the whole file in memory with the encoder
 * that mirrors that parser, then writes it in one call. The scope objects pair plug-in
 * registration with removal, and a temporary folder with its deletion.
 */
#include "im_test_codec.h"

#include "kr_plugins.h"
#include "kr_mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace QwImagingTest
{
	namespace
	{
		constexpr u32	kHeaderSize = 20;

		u32		Read32(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
		// Lowest byte first, the order Read32 expects: 0x0102 is stored as 02 01 00 00.
		void	Put32(std::vector<u8> &out, u32 v) { for (u32 i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i))); }

		bool	ParseHeader(const u8 *data, u64 size, SImageInfos &infos, CMessageStream &messages)
		{
			// The size test comes before memcmp and the field reads, so a short buffer is never
			// read past its end. Callers may pass null data, which is refused here with a message.
			if (data == nullptr || size < kHeaderSize || memcmp(data, "TST0", 4) != 0)
			{
				messages.Error("tst: not a tst file");
				return false;
			}
			// The fields are filled before the format is checked, so after a bad format the
			// caller's infos already hold the file's values.
			infos.m_Format = Read32(data + 4);
			infos.m_Size = CUint3(Read32(data + 8), Read32(data + 12), Read32(data + 16));
			infos.m_MipCount = 1;
			infos.m_FrameCount = 1;
			if (!CImage::IsValidFormat(infos.m_Format))
			{
				messages.Error("tst: bad format %u", infos.m_Format);
				return false;
			}
			return true;
		}
	}

	bool	CTestCodec::CanHandleExtension(CStringView extension) const
	{
		const u32	n = u32(strlen(m_Extension));
		if (extension.Length() != n)
			return false;
		for (u32 i = 0; i < n; ++i)
		{
			// Only the incoming character is lowered, so m_Extension must itself be lower case to
			// match.
			if (tolower(extension.Data()[i]) != m_Extension[i])
				return false;
		}
		return true;
	}

	PImage	CTestCodec::ParseMemory(const u8 *data, u64 size, CMessageStream &messages)
	{
		SImageInfos	infos;
		if (!ParseHeader(data, size, infos, messages))
			return PImage();
		const u64	bytes = CImage::ComputeSurfaceSize64(infos.m_Format, infos.m_Size);
		// ParseHeader guarantees at least 20 bytes, so the subtraction cannot wrap. The 32-bit
		// limit protects the u32 casts below. A 4x4 BGRA8 map needs 64 pixel bytes, hence a file
		// of at least 84; extra trailing bytes are accepted.
		if (bytes == 0 || bytes > 0xFFFFFFFFull || size - kHeaderSize < bytes)
		{
			messages.Error("tst: truncated or oversized pixels");
			return PImage();
		}
		PImage	image = Mem::New<CImage>();
		if (image == nullptr)
			return PImage();
		// FileLoad frees its file buffer as soon as parsing returns, so the image must not keep
		// pointing into data.
		const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(bytes), 16, data + kHeaderSize, u32(bytes));
		if (buffer == nullptr || image->m_Frames.PushBack(CImageFrame()) == kInvalidIndex ||
			image->m_Frames[0].m_Maps.PushBack(CImageMap(infos.m_Size, buffer)) == kInvalidIndex)
			return PImage();
		image->m_Format = infos.m_Format;
		image->m_Flags = infos.m_Size.z() > 1 ? u32(CImage::Flag_Volume) : 0u;
		return image;
	}

	std::vector<u8>	CTestCodec::Encode(u32 format, u32 w, u32 h, u32 d, const std::vector<u8> &pixels)
	{
		std::vector<u8>	out = { 'T', 'S', 'T', '0' };
		Put32(out, format);
		Put32(out, w);
		Put32(out, h);
		Put32(out, d);
		out.insert(out.end(), pixels.begin(), pixels.end());
		return out;
	}

	PImage	CTestCodec::FileLoad(IFileSystem *fileSystem, const CString &path, bool physical, const SImageLoadOptions &, CMessageStream &messages)
	{
		// Counted before anything can fail, so refused loads are included.
		++m_Loads;
		m_LastPhysical = physical;
		if (fileSystem == nullptr)
			return PImage();
		u32	size = 0;
		u8	*data = fileSystem->Bufferize(path, &size, physical);
		if (data == nullptr)
		{
			messages.Error("tst: cannot read \"%s\"", path.Str());
			return PImage();
		}
		PImage	image = ParseMemory(data, size, messages);
		Mem::_RawFree(data);
		return image;
	}

	bool	CTestCodec::FileLoadInfos(IFileSystem *fileSystem, const CString &path, bool physical, SImageInfos &infos, CMessageStream &messages)
	{
		u32	size = 0;
		u8	*data = fileSystem != nullptr ? fileSystem->Bufferize(path, &size, physical) : nullptr;
		const bool	ok = ParseHeader(data, size, infos, messages);
		Mem::_RawFree(data);
		return ok;
	}

	bool	CTestCodec::FileSave(IFileSystem *fileSystem, const CImage &image, const CString &path, bool physical, const SImageSaveRange &range, CMessageStream &messages)
	{
		const CImage::SMipRangeView	view = CImage::MipRangeView(range, image, 0);
		if (view.Empty() || fileSystem == nullptr)
			return false;
		// Only the first map of the range is written, as the format holds a single one.
		const CImageMap	&map = view.Map(0, 0);
		if (map.m_RawData == nullptr)
			return false;
		std::vector<u8>	pixels(map.m_RawData->Data(), map.m_RawData->Data() + map.m_RawData->DataSize());
		const std::vector<u8>	bytes = Encode(image.m_Format, map.m_Size.x(), map.m_Size.y(), map.m_Size.z(), pixels);
		PFileStream	stream = fileSystem->OpenStream(path, Open_Write, physical);
		return stream != nullptr && stream->Write(bytes.data(), bytes.size()) == bytes.size();
	}

	u64		CTestCodec::EstimateSaveSize(const SImageSaveRange &, const CImage::SMipRangeView &view) const
	{
		if (view.Empty())
			return 0;
		const CImageMap	&map = view.Map(0, 0);
		// Equals the length of what Encode produces for the same map.
		return kHeaderSize + (map.m_RawData != nullptr ? map.m_RawData->DataSize() : 0);
	}

	//----------------------------------------------------------------------------

	CScopedCodec::CScopedCodec(CTestCodec &codec) : m_Codec(codec)
	{
		CPluginsInternals::AddPlugin(&m_Codec, true, CString(), nullptr);
	}

	CScopedCodec::~CScopedCodec()
	{
		CPluginsInternals::UnloadPlugin(&m_Codec);
	}

	CTempDir::CTempDir()
	{
		// mkdtemp replaces the X characters in place, so this must be a writable array.
		char	pattern[] = "/tmp/qw_imaging_XXXXXX";
		const char	*dir = mkdtemp(pattern);
		m_Path = dir != nullptr ? dir : "";
	}

	CTempDir::~CTempDir()
	{
		if (!m_Path.empty())
		{
			std::error_code	ec;
			// The error_code overload reports failure without throwing from the destructor.
			std::filesystem::remove_all(m_Path, ec);
		}
	}

	void	WriteBytes(const std::string &path, const std::vector<u8> &bytes)
	{
		FILE	*f = fopen(path.c_str(), "wb");
		if (f == nullptr)
			return;
		fwrite(bytes.data(), 1, bytes.size(), f);
		fclose(f);
	}
}
