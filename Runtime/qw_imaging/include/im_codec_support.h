// What the image file codecs share: their plug-in start-up trio, extension
// matching, path resolution, the profiler scopes of loads and saves, the
// little-endian field access of file headers, size checks in 64 bits, the
// red/blue swap between the runtime's BGR order and the files' RGB order, and
// the choice and preparation of the surface a single-surface writer writes.
//
// Every file a codec reads is outside input: sizes and offsets are computed in
// 64 bits and checked against the file's size (or what a buffer can hold)
// before anything is allocated.
#pragma once

#include "im_codec.h"
#include "im_surface.h"

#include "kr_boot.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cstring>

// The profiler scopes every codec opens: loads and descriptions in one
// colour, saves in another.
#define QW_IMAGE_CODEC_LOAD_SCOPE()		QW_PROFILE_SCOPE_COLOR("FileLoad", 1.0f, 0.2f, 0.6f, 1.0f, 0)
#define QW_IMAGE_CODEC_INFOS_SCOPE()	QW_PROFILE_SCOPE_COLOR("FileLoadInfos", 1.0f, 0.2f, 0.6f, 1.0f, 0)
#define QW_IMAGE_CODEC_SAVE_SCOPE()		QW_PROFILE_SCOPE_COLOR("FileSave", 0.6f, 0.2f, 1.0f, 1.0f, 0)

namespace Flarewisp
{
	namespace ImageCodec
	{
		// The second line of the messages about file variants no codec reads.
		extern const char	kSupportLine[];

		// True when the extension has exactly the length of one of the words and
		// equals it ignoring letter case; an empty extension matches nothing.
		bool	MatchesExtension(CStringView extension, const char *const *words, u32 wordCount);

		// The path a codec opens and names in its messages: the path itself when
		// it is physical, else the file system's physical path for it (asked in
		// write mode, no pack; the default file system without one). Empty when
		// the file system has no answer.
		CString	ResolvePath(IFileSystem *fileSystem, const CString &path, bool physical);
		// Resolves the path (into `outResolved`) and opens it; null without a
		// message for an empty path, else null after "<loader>: Failed opening
		// file for reading: \"<path>\"". Without a file system the default one
		// is used.
		PFileStream	OpenForReading(IFileSystem *fileSystem, const CString &path, bool physical, const char *loader, CMessageStream &messages, CString &outResolved);
		// Opens a resolved path; null after "<writer>: Cannot open file for
		// writing: \"<path>\"".
		PFileStream	OpenForWriting(IFileSystem *fileSystem, const CString &resolvedPath, const char *writer, CMessageStream &messages);

		//----------------------------------------------------------------------------
		// Sizes

		// a * b, false when the product exceeds `limit` (no wrap in 64 bits).
		inline bool	CheckedProduct(u64 a, u64 b, u64 limit, u64 &out)
		{
			if (a != 0 && b > limit / a)
				return false;
			out = a * b;
			return out <= limit;
		}
		// The byte range [offset, offset + size) lies inside a file of `fileSize` bytes.
		inline bool	RangeInside(u64 offset, u64 size, u64 fileSize) { return offset <= fileSize && size <= fileSize - offset; }
		// Bytes of width x height pixels of `pixelBytes`, 0 when the buffer would
		// not fit 32 bits (the largest a memory buffer holds).
		u32		PixelBufferSize(u64 width, u64 height, u64 pixelBytes);

		//----------------------------------------------------------------------------
		// Little-endian fields of headers (any alignment).

		inline u16	LoadU16(const u8 *p) { return u16(p[0] | (u32(p[1]) << 8)); }
		inline u32	LoadU32(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
		inline float	LoadF32(const u8 *p) { const u32 v = LoadU32(p); float f; memcpy(&f, &v, 4); return f; }
		inline void	StoreU16(u8 *p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); }
		inline void	StoreU32(u8 *p, u32 v) { p[0] = u8(v); p[1] = u8(v >> 8); p[2] = u8(v >> 16); p[3] = u8(v >> 24); }
		inline void	StoreF32(u8 *p, float f) { u32 v; memcpy(&v, &f, 4); StoreU32(p, v); }

		//----------------------------------------------------------------------------
		// Pixels

		// Exchanges bytes 0 and 2 of every 3- or 4-byte pixel (other sizes: nothing).
		void	SwapRedBlue(u8 *pixels, u64 pixelCount, u32 pixelBytes);
		// The same from `src` into `dst` (distinct buffers).
		void	SwapRedBlue(const u8 *src, u8 *dst, u64 pixelCount, u32 pixelBytes);

		// A loader's image: flags, format and one frame of `mapCount` empty maps;
		// null when memory runs out.
		PImage	NewImage(u32 flags, u32 format, u64 mapCount);

		//----------------------------------------------------------------------------
		// Writers of one surface

		// The image's first frame resolved against the range. `writer` prefixes the
		// messages ("PNG writer", ...): "Invalid input image" for an image without
		// a frame, map or pixels, "Invalid mipmap range" for an empty view.
		bool	SelectSaveView(const CImage &image, const SImageSaveRange &range, const char *writer, CMessageStream &messages, CImage::SMipRangeView &outView);

		// The pixels of `map` (of the image's format) in `format`, red and blue
		// exchanged when asked, in `out`: the map's own buffer when nothing
		// changes, else a private copy or a conversion. A map whose buffer does
		// not hold its surface fails with "Invalid input image", a conversion
		// with "Cannot convert from format %s to %s".
		bool	PrepareSurface(const CImageMap &map, u32 imageFormat, u32 format, bool swapRedBlue, const char *writer, CMessageStream &messages, CImageSurface &out);

		//----------------------------------------------------------------------------
		// The start-up, accessor and shutdown of a codec: one singleton per codec
		// class, made through the kernel allocator, with its log class registered
		// for its life. TCodec names kLogClassName; a codec that installs
		// process-wide hooks of its library has static OnPluginStartup and
		// OnPluginShutdown, run between the two phase reports of each.

		template<typename TCodec>
		class TCodecPlugin
		{
		public:
			// The module of the live codec; null when it cannot be allocated.
			static IPluginModule	*Startup()
			{
				if (s_Codec != nullptr)
					return s_Codec;
				TCodec	*codec = Mem::New<TCodec>();
				if (codec == nullptr)
					return nullptr;
				s_Log.BeginStartup();
				if constexpr (requires { TCodec::OnPluginStartup(); })
					TCodec::OnPluginStartup();
				s_Log.EndStartup();
				s_Codec = codec;
				return codec;
			}
			static IPluginModule	*Get() { return s_Codec; }
			static TCodec			*Codec() { return s_Codec; }
			// Destroys the codec if there is one.
			static void	Shutdown()
			{
				if (s_Codec == nullptr)
					return;
				s_Log.BeginShutdown();
				if constexpr (requires { TCodec::OnPluginShutdown(); })
					TCodec::OnPluginShutdown();
				s_Log.EndShutdown();
				Mem::Delete(s_Codec);
				s_Codec = nullptr;
			}
			// kInvalidIndex outside the codec's life.
			static u32	LogClass() { return s_Log.LogClass(); }

		private:
			static inline TCodec			*s_Codec = nullptr;
			static inline CBootModuleLog	s_Log{TCodec::kLogClassName};
		};
	}
}
