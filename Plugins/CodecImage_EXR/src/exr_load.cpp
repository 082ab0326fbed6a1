// Reading OpenEXR files into Fp16RGBA images: the description (cube maps,
// levels), then every level through the library's narrow interface, cut
// into faces.
#include "exr_codec.h"
#include "library/exr_library.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace Exr
	{
		namespace
		{
			// Turns an EXR stream into image maps in two stages. ReadDescription opens the reader
			// and works out size, face count and level count; LoadInfos stops there and copies
			// them out, while Load goes on through the levels one by one. With one face a level is
			// read straight into its map's buffer, with six it is read into a scratch strip that
			// CutFaces divides. SOpenFile owns the reader throughout, so the stream has to outlive
			// it.
			constexpr u64	kMaxBytes = 0xFFFFFFFFull;
			constexpr u32	kTexelBytes = 8;

			struct SDescription
			{
				CUint3	m_Size;
				u32		m_Flags = 0;
				u32		m_Faces = 1;
				u32		m_Levels = 1;
				bool	m_Valid = false;
			};

			// The reader and what it tells, closed on every path.
			struct SOpenFile
			{
				Library::SReader	*m_Reader = nullptr;
				Library::SHeader	m_Header;
				Library::EOpen		m_Result = Library::Open_Failed;
				~SOpenFile() { Library::CloseReader(m_Reader); }
			};

			u32		Clamp32(s64 v) { return v < 0 ? 0u : v > s64(0xFFFFFFFFll) ? 0xFFFFFFFFu : u32(v); }

			// The header's description; false for a deep file or a header that
			// does not read. The description may still be invalid (envmaps).
			bool	ReadDescription(CStreamReadOnly &stream, const CString &path, CMessageStream &messages, SOpenFile &file, SDescription &out)
			{
				file.m_Reader = Library::OpenReader(stream, path.Str(), file.m_Result, file.m_Header);
				if (file.m_Result == Library::Open_NotExr)
					return false;
				if (file.m_Result == Library::Open_Deep)
				{
					messages.Error("EXR loader: Deep image files are not supported");
					return false;
				}
				if (file.m_Result != Library::Open_Ok)
					return false;
				const Library::SHeader	&h = file.m_Header;
				out.m_Size = CUint3(Clamp32(h.m_Width), Clamp32(h.m_Height), 1);
				out.m_Valid = true;
				if (!h.m_Tiled)
					return true;
				if (h.m_CubeMap)
				{
					out.m_Flags |= CImage::Flag_CubeMap;
					out.m_Faces = 6;
					// The six faces are stacked vertically: a 64 x 384 strip gives 64 x 64 faces.
					out.m_Size = CUint3(out.m_Size.x(), out.m_Size.y() / 6, 1);
				}
				else if (h.m_LatLong || h.m_UnknownEnvmap >= 0)
				{
					messages.Error("EXR loader: Unsupported envmap type: %s (%d)", h.m_LatLong ? "ENVMAP_LATLONG" : "UNKNOWN", h.m_LatLong ? 0 : h.m_UnknownEnvmap);
					out.m_Valid = false;
				}
				if (h.m_RipMap)
					messages.Warning("EXR loader: File contains ripmaps. Only mipmaps are currently supported.");
				const u32	wanted = h.m_XLevels > h.m_YLevels ? h.m_XLevels : h.m_YLevels;
				CUint3		size = out.m_Size;
				// The file counts levels from the whole data window, so for a cube map the count
				// can exceed what a face allows; the loop stops at whichever ends first. A 64 x
				// 384 strip may tell 9 levels, its 64 x 64 faces end after 7. Rounding matters
				// too: 5 x 3 goes 2 x 1, 1 x 1 (3 levels) rounding down, but 3 x 2, 2 x 1, 1 x 1
				// (4 levels) rounding up.
				while (out.m_Levels < wanted && (size.x() > 1 || size.y() > 1 || size.z() > 1))
				{
					const u32	round = h.m_RoundUp ? 1 : 0;
					size = CUint3(size.x() > 1 ? (size.x() + round) >> 1 : 1, size.y() > 1 ? (size.y() + round) >> 1 : 1, size.z() > 1 ? (size.z() + round) >> 1 : 1);
					++out.m_Levels;
				}
				return true;
			}

			// Infinities (exponent all ones, mantissa 0) to the largest finite half
			// of their sign: 0x7C00 - 1 keeps the sign bit. Branch-free, so that
			// the compiler runs it wide.
			void	ClampInfinities(u16 *halves, u64 count)
			{
				for (u64 i = 0; i < count; ++i)
				{
					const u16	h = halves[i];
					// 0xFC00 becomes 0xFBFF (-65504). A NaN such as 0x7E00 has mantissa bits set,
					// fails the comparison and is kept.
					halves[i] = u16(h - ((h & 0x7FFF) == 0x7C00 ? 1 : 0));
				}
			}

			// Level l of a strip of W x H texels into its faces' maps.
			bool	CutFaces(const u16 *strip, u32 w, u32 h, u32 faces, u32 levels, u32 level, CImageFrame &frame, CMessageStream &messages)
			{
				// A strip with fewer rows than faces takes its width as the face height. With w =
				// 1 and h = 3 a face is 1 x 1: strip faces 0 to 2 get a texel, 3 to 5 hold none
				// and stay zero.
				const u32	faceHeight = h >= faces ? h / faces : w;
				const u64	faceTexels = u64(w) * faceHeight;
				const u64	stripTexels = u64(w) * h;
				for (u32 f = 0; f < faces; ++f)
				{
					const u32	target = f == 2 ? 3 : f == 3 ? 2 : f;
					const u64	bytes = faceTexels * kTexelBytes;
					PRefCountedMemoryBuffer	buffer = bytes <= kMaxBytes ? CRefCountedMemoryBuffer::Alloc(u32(bytes), 16) : PRefCountedMemoryBuffer();
					if (buffer == nullptr)
					{
						messages.Error("EXR loader: Out of memory");
						return false;
					}
					u16			*dst = reinterpret_cast<u16*>(buffer->Data());
					memset(dst, 0, bytes);
					// Only the rows the strip holds: a short strip leaves the rest zero.
					const u64	first = u64(f) * faceTexels;
					const u64	held = first >= stripTexels ? 0 : (stripTexels - first < faceTexels ? stripTexels - first : faceTexels);
					const u16	*src = strip + first * 4;
					const bool	turned = faces == 6 && (target == 2 || target == 3);
					for (u64 i = 0; i < held; ++i)
					{
						// Reversing the texel order turns the face by 180 degrees: in a 4 x 4 face
						// texel 0 goes to 15, texel 5 to 10.
						const u64	to = turned ? faceTexels - 1 - i : i;
						memcpy(dst + to * 4, src + i * 4, kTexelBytes);
					}
					ClampInfinities(dst, faceTexels * 4);
					// Maps lie face by face, each with its levels in a row: with 7 levels, level 1
					// of face 2 is map 15.
					frame.m_Maps[target * levels + level] = CImageMap(CUint3(w, faceHeight, 1), buffer);
				}
				return true;
			}
		}

		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SOpenFile		file;
			SDescription	description;
			if (!ReadDescription(stream, path, messages, file, description))
			{
				if (file.m_Result != Library::Open_NotExr)
					messages.Error("EXR loader: Failed reading header: \"%s\"", path.Str());
				return false;
			}
			infos.m_Size = description.m_Size;
			infos.m_Format = CImage::Format_Fp16RGBA;
			infos.m_Flags = description.m_Flags;
			infos.m_MipCount = description.m_Levels;
			infos.m_FrameCount = 1;
			return true;
		}

		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages)
		{
			SOpenFile		file;
			SDescription	description;
			if (!ReadDescription(stream, path, messages, file, description))
			{
				// Only a failed open needs a message here: a deep file has had its own and a file
				// that is not EXR stays silent.
				if (file.m_Result == Library::Open_Failed)
					messages.Error("EXR loader: Failed reading header: \"%s\"", path.Str());
				return PImage();
			}
			if (!description.m_Valid)
				return PImage();
			const u32	faces = description.m_Faces;
			const u32	levels = description.m_Levels;
			const PImage	image = ImageCodec::NewImage(description.m_Flags, CImage::Format_Fp16RGBA, u64(faces) * levels);
			if (image == nullptr)
			{
				messages.Error("EXR loader: Out of memory");
				return PImage();
			}
			const Library::SHeader	&header = file.m_Header;
			for (u32 l = 0; l < levels; ++l)
			{
				// Ripmaps give their (l, l) levels, each axis kept within its own count.
				const u32	lx = l < header.m_XLevels ? l : header.m_XLevels - 1;
				const u32	ly = l < header.m_YLevels ? l : header.m_YLevels - 1;
				s64	w = 0;
				s64	h = 0;
				if (!Library::LevelWindow(file.m_Reader, lx, ly, w, h))
				{
					messages.Error(header.m_Tiled ? "EXR loader: Failed reading tiled pixels" : "EXR loader: Failed reading pixels");
					return PImage();
				}
				u64	bytes = 0;
				// The limit keeps the byte count in 32 bits, so the u32 casts further down lose
				// nothing. At 8 bytes a texel, 32768 x 16384 needs 4294967296 bytes, one above it.
				// For a cube map the whole strip is measured, not one face.
				if (w <= 0 || h <= 0 || !ImageCodec::CheckedProduct(u64(w) * u64(h), kTexelBytes, kMaxBytes, bytes))
				{
					messages.Error("EXR loader: Corrupt file: level %u of %lld x %lld texels takes more than an image surface holds (\"%s\")", l, (long long)w, (long long)h, path.Str());
					return PImage();
				}
				// One face: the level is read straight into its map.
				PRefCountedMemoryBuffer	direct;
				u16	*scratch = nullptr;
				if (faces == 1)
				{
					direct = CRefCountedMemoryBuffer::Alloc(u32(bytes), 16);
					scratch = direct != nullptr ? reinterpret_cast<u16*>(direct->Data()) : nullptr;
				}
				else
					scratch = static_cast<u16*>(Mem::_RawAlloc(bytes, 16));
				if (scratch == nullptr)
				{
					messages.Error("EXR loader: Out of memory");
					return PImage();
				}
				memset(scratch, 0, bytes);
				bool	ok = Library::ReadLevel(file.m_Reader, lx, ly, scratch, u32(w), u32(h), messages);
				if (ok && faces == 1)
				{
					ClampInfinities(scratch, u64(w) * u64(h) * 4);
					image->m_Frames[0].m_Maps[l] = CImageMap(CUint3(u32(w), u32(h), 1), direct);
				}
				else if (ok)
					ok = CutFaces(scratch, u32(w), u32(h), faces, levels, l, image->m_Frames[0], messages);
				// The raw strip has no owner, so it is freed here before the result is looked at;
				// returning earlier would leak it.
				if (faces != 1)
					Mem::_RawFree(scratch);
				if (!ok)
					return PImage();
			}
			return image;
		}
	}
}
