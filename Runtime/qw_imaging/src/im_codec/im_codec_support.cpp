// The pieces every image file codec shares (see im_codec_support.h).
#include "im_codec_support.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace ImageCodec
	{
		// Supplies the steps that file codecs have in common: matching extensions, opening
		// streams, sizing pixel buffers, swapping red and blue, and creating images. For a save,
		// SelectSaveView checks the first frame and picks its mips, then PrepareSurface brings one
		// map to the wanted format and byte order without touching the image's own pixels.
		// Failures come back as null, false or 0, with the text, where there is one, in the
		// caller's message stream.
		const char	kSupportLine[] = "Please contact support if you need this format. <support@flarewisp.dev>";

		bool	MatchesExtension(CStringView extension, const char *const *words, u32 wordCount)
		{
			if (extension.Empty())
				return false;
			for (u32 w = 0; w < wordCount; ++w)
			{
				const char	*word = words[w];
				u32			i = 0;
				for (; i < extension.Length() && word[i] != '\0'; ++i)
				{
					// Folds the ASCII letters alone, independent of locale, so "PNG" matches
					// "png".
					const char	a = extension[i] >= 'A' && extension[i] <= 'Z' ? char(extension[i] - 'A' + 'a') : extension[i];
					const char	b = word[i] >= 'A' && word[i] <= 'Z' ? char(word[i] - 'A' + 'a') : word[i];
					if (a != b)
						break;
				}
				// Both must end together. Extension "tif" against the word "tiff" stops at i = 3,
				// where the word still has an 'f', so it does not match.
				if (i == extension.Length() && word[i] == '\0')
					return true;
			}
			return false;
		}

		namespace
		{
			// A null argument selects the default file system, which may itself be null; callers
			// test the result again.
			IFileSystem	*FileSystemOrDefault(IFileSystem *fileSystem) { return fileSystem != nullptr ? fileSystem : File::DefaultFileSystem(); }

			PFileStream	Open(IFileSystem *fileSystem, const CString &path, EOpenMode mode)
			{
				IFileSystem	*fs = FileSystemOrDefault(fileSystem);
				// Paths arrive here already resolved, so the last argument is true whatever
				// physical flag the caller started with.
				return fs != nullptr && !path.Empty() ? fs->OpenStream(path, mode, true) : PFileStream();
			}
		}

		CString	ResolvePath(IFileSystem *fileSystem, const CString &path, bool physical)
		{
			// A physical path is returned as it is. A virtual one needs a file system; without one
			// the result is empty, which Open turns into a null stream.
			if (physical || path.Empty())
				return path;
			IFileSystem	*fs = FileSystemOrDefault(fileSystem);
			return fs != nullptr ? fs->PhysicalPath(path, Open_Write, nullptr) : CString();
		}

		PFileStream	OpenForReading(IFileSystem *fileSystem, const CString &path, bool physical, const char *loader, CMessageStream &messages, CString &outResolved)
		{
			outResolved = ResolvePath(fileSystem, path, physical);
			// An empty path fails without a message, unlike a file that cannot be opened.
			if (path.Empty())
				return PFileStream();
			PFileStream	stream = Open(fileSystem, outResolved, Open_Read);
			if (stream == nullptr)
				messages.Error("%s: Failed opening file for reading: \"%s\"", loader, (outResolved.Empty() ? path : outResolved).Str());
			return stream;
		}

		PFileStream	OpenForWriting(IFileSystem *fileSystem, const CString &resolvedPath, const char *writer, CMessageStream &messages)
		{
			PFileStream	stream = Open(fileSystem, resolvedPath, Open_Write);
			if (stream == nullptr)
				messages.Error("%s: Cannot open file for writing: \"%s\"", writer, resolvedPath.Str());
			return stream;
		}

		// Computes the byte count in two checked steps and returns 0 when it does not fit 32 bits.
		// For example, 32768 x 32768 pixels of 4 bytes need 4294967296 bytes, one more than the
		// limit, so the result is 0. Callers must treat 0 as failure.
		u32		PixelBufferSize(u64 width, u64 height, u64 pixelBytes)
		{
			u64	row = 0;
			u64	bytes = 0;
			if (!CheckedProduct(width, pixelBytes, 0xFFFFFFFFull, row) || !CheckedProduct(row, height, 0xFFFFFFFFull, bytes))
				return 0;
			return u32(bytes);
		}

		namespace
		{
			// Bytes 0 and 2 of each 32-bit lane exchanged.
			QW_FORCEINLINE __m128i	Swap4(__m128i v, __m128i keep, __m128i low)
			{
				// Byte 2 moves down to byte 0 and byte 0 up to byte 2, while the mask keeps bytes
				// 1 and 3: 0x44332211 becomes 0x44112233.
				const __m128i	r = _mm_and_si128(_mm_srli_epi32(v, 16), low);
				const __m128i	b = _mm_slli_epi32(_mm_and_si128(v, low), 16);
				return _mm_or_si128(_mm_and_si128(v, keep), _mm_or_si128(r, b));
			}

			// Sixteen pixels (64 bytes) a step, the rest one by one.
			void	Swap4Bytes(const u8 *src, u8 *dst, u64 count)
			{
				const __m128i	keep = _mm_set1_epi32(s32(0xFF00FF00u));
				const __m128i	low = _mm_set1_epi32(0xFF);
				u64				i = 0;
				for (; i + 16 <= count; i += 16)
				{
					const __m128i	*s = reinterpret_cast<const __m128i*>(src + i * 4);
					__m128i			*d = reinterpret_cast<__m128i*>(dst + i * 4);
					// All 64 bytes are read before the first store, so src and dst may be the same
					// buffer.
					const __m128i	a = _mm_loadu_si128(s + 0);
					const __m128i	b = _mm_loadu_si128(s + 1);
					const __m128i	c = _mm_loadu_si128(s + 2);
					const __m128i	e = _mm_loadu_si128(s + 3);
					_mm_storeu_si128(d + 0, Swap4(a, keep, low));
					_mm_storeu_si128(d + 1, Swap4(b, keep, low));
					_mm_storeu_si128(d + 2, Swap4(c, keep, low));
					_mm_storeu_si128(d + 3, Swap4(e, keep, low));
				}
				// Handles the last 0 to 15 pixels: of 21 pixels, 16 go through the registers and 5
				// through here.
				for (; i < count; ++i)
				{
					// The pixel is read in full before it is written; in place, writing byte 0
					// first would lose the red value.
					const u8	r = src[i * 4 + 0];
					const u8	g = src[i * 4 + 1];
					const u8	b = src[i * 4 + 2];
					const u8	a = src[i * 4 + 3];
					dst[i * 4 + 0] = b;
					dst[i * 4 + 1] = g;
					dst[i * 4 + 2] = r;
					dst[i * 4 + 3] = a;
				}
			}

			void	Swap3Bytes(const u8 *src, u8 *dst, u64 count)
			{
				for (u64 i = 0; i < count; ++i)
				{
					const u8	r = src[i * 3 + 0];
					const u8	g = src[i * 3 + 1];
					const u8	b = src[i * 3 + 2];
					dst[i * 3 + 0] = b;
					dst[i * 3 + 1] = g;
					dst[i * 3 + 2] = r;
				}
			}
		}

		void	SwapRedBlue(const u8 *src, u8 *dst, u64 pixelCount, u32 pixelBytes)
		{
			// A pixel size other than 3 or 4 writes nothing, so a separate dst keeps its old
			// content.
			if (pixelBytes == 4)
				Swap4Bytes(src, dst, pixelCount);
			else if (pixelBytes == 3)
				Swap3Bytes(src, dst, pixelCount);
		}

		void	SwapRedBlue(u8 *pixels, u64 pixelCount, u32 pixelBytes)
		{
			SwapRedBlue(pixels, pixels, pixelCount, pixelBytes);
		}

		PImage	NewImage(u32 flags, u32 format, u64 mapCount)
		{
			PImage	image = Mem::New<CImage>();
			// The tests run in order, each relying on the one before. On failure the local
			// reference releases the partly built image.
			if (image == nullptr || image->m_Frames.PushBack(CImageFrame()) == kInvalidIndex || !image->m_Frames[0].m_Maps.Resize(mapCount))
				return PImage();
			image->m_Flags = flags;
			image->m_Format = format;
			return image;
		}

		bool	SelectSaveView(const CImage &image, const SImageSaveRange &range, const char *writer, CMessageStream &messages, CImage::SMipRangeView &outView)
		{
			// Looks at the first map alone; PrepareSurface checks the buffer size of the map it is
			// given.
			if (image.m_Frames.Empty() || image.m_Frames[0].m_Maps.Empty() || image.m_Frames[0].m_Maps[0].m_RawData == nullptr)
			{
				messages.Error("%s: Invalid input image", writer);
				return false;
			}
			outView = CImage::MipRangeView(range, image, 0);
			if (outView.Empty())
			{
				messages.Error("%s: Invalid mipmap range", writer);
				return false;
			}
			return true;
		}

		bool	PrepareSurface(const CImageMap &map, u32 imageFormat, u32 format, bool swapRedBlue, const char *writer, CMessageStream &messages, CImageSurface &out)
		{
			// A missing buffer counts as 0 bytes, so one check covers missing and short buffers.
			const u64	bytes = map.m_RawData != nullptr ? map.m_RawData->DataSize() : 0;
			if (!CImage::SurfaceBufferCovers(imageFormat, map.m_Size, bytes))
			{
				messages.Error("%s: Invalid input image", writer);
				return false;
			}
			CImageSurface	surface(map, imageFormat);
			const u64		pixels = u64(map.m_Size.x()) * map.m_Size.y() * map.m_Size.z();
			// The map keeps its buffer, so a conversion that changes bytes writes a
			// new one; one that only relabels (sRGB twins) still shares it.
			if (imageFormat != format && !surface.Convert(format))
			{
				messages.Error("%s: Cannot convert from format %s to %s", writer, CImage::GetFormatName(imageFormat), CImage::GetFormatName(format));
				return false;
			}
			if (swapRedBlue)
			{
				const u32	pixelBytes = CImage::FormatPixelSize(format);
				// The same pointer means that the surface still shares the image's buffer, either
				// because the formats match or because the conversion just relabelled it. Swapping
				// in place would then change the source image, so the swap writes into a new
				// buffer.
				if (surface.m_RawData == map.m_RawData)
				{
					const PRefCountedMemoryBuffer	copy = CRefCountedMemoryBuffer::Alloc(CImage::ComputeSurfaceSize(format, map.m_Size), 16);
					if (copy == nullptr)
						return false;
					SwapRedBlue(map.m_RawData->Data(), copy->Data(), pixels, pixelBytes);
					surface.m_RawData = copy;
				}
				else
					SwapRedBlue(surface.m_RawData->Data(), pixels, pixelBytes);
			}
			// Assigned at the end, so a failed call leaves the caller's surface as it was.
			out = surface;
			return true;
		}
	}
}
