// Reading PNG files. libpng reports errors by jumping back to the return point
// of the stage in progress, so each stage that calls it is a plain function
// whose frame holds nothing with a destructor; what survives a jump lives in
// the caller.
#include "png_codec.h"

#include "kr_mem.h"

#include <png.h>

#include <cstring>

namespace Flarewisp
{
	namespace PNG
	{
		namespace
		{
			constexpr u32	kSignatureSize = 8;
			// More than libpng reads of the image data at a time.
			constexpr u64	kMaxZeroFill = 64 * 1024;
			// libpng's own bound on what one chunk may allocate.
			constexpr u64	kMaxChunk = PNG_USER_CHUNK_MALLOC_MAX;

			struct SReadContext
			{
				CStreamReadOnly	*m_Stream;
				CMessageStream	*m_Messages;
				bool			m_PastEnd;
				volatile u64	m_RowCalls;			// rows libpng delivered
				volatile u64	m_RowsBeforeEnd;	// rows delivered before the end of the file was reached
			};

			void	OnError(png_structp png, png_const_charp text)
			{
				static_cast<SReadContext*>(png_get_error_ptr(png))->m_Messages->Error("PNG loader: png error: %s", text);
				png_longjmp(png, 1);
			}

			void	OnWarning(png_structp png, png_const_charp text)
			{
				static_cast<SReadContext*>(png_get_error_ptr(png))->m_Messages->Warning("PNG loader: png warning: %s", text);
			}

			// The request that reaches the end of the file is completed with zeros,
			// so that the rows its real bytes hold still decode; a request after
			// that is an error, rather than a walk through invented chunks. Rows
			// delivered from then on may hold invented pixels: the count of those
			// before is kept.
			void	OnRead(png_structp png, png_bytep data, png_size_t length)
			{
				SReadContext	*context = static_cast<SReadContext*>(png_get_io_ptr(png));
				const u64		read = context->m_Stream->Read(data, length);
				if (read == length)
					return;
				// A request far past the end (a chunk announcing more than the file
				// holds) is refused at once too.
				if (context->m_PastEnd || length - read > kMaxZeroFill)
					png_error(png, "Read Error: the file ends early");
				context->m_PastEnd = true;
				context->m_RowsBeforeEnd = context->m_RowCalls;
				memset(data + read, 0, length - read);
			}

			// The reader's contexts, destroyed on every path.
			struct SReader
			{
				SReadContext	m_Context;
				png_structp		m_Png = nullptr;
				png_infop		m_Info = nullptr;

				~SReader()
				{
					if (m_Png != nullptr)
						png_destroy_read_struct(&m_Png, m_Info != nullptr ? &m_Info : nullptr, nullptr);
				}
			};

			struct SLayout
			{
				png_uint_32	m_Width = 0;
				png_uint_32	m_Height = 0;
				int			m_ColorType = 0;
				u32			m_Channels = 0;
				u64			m_RowBytes = 0;
				u32			m_Passes = 1;
			};

			bool	StageReadInfo(png_structp png, png_infop info)
			{
				if (setjmp(png_jmpbuf(png)))
					return false;
				png_set_sig_bytes(png, kSignatureSize);
				png_read_info(png, info);
				return true;
			}

			bool	StageHeader(png_structp png, png_infop info, SLayout *layout)
			{
				if (setjmp(png_jmpbuf(png)))
					return false;
				int	bitDepth = 0;
				png_get_IHDR(png, info, &layout->m_Width, &layout->m_Height, &bitDepth, &layout->m_ColorType, nullptr, nullptr, nullptr);
				return true;
			}

			bool	StageTransforms(png_structp png, png_infop info, SLayout *layout)
			{
				if (setjmp(png_jmpbuf(png)))
					return false;
				int	bitDepth = 0;
				int	colorType = 0;
				png_get_IHDR(png, info, &layout->m_Width, &layout->m_Height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
				layout->m_ColorType = colorType;
				if (colorType == PNG_COLOR_TYPE_PALETTE)
					png_set_palette_to_rgb(png);
				if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
					png_set_expand_gray_1_2_4_to_8(png);
				if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
					png_set_tRNS_to_alpha(png);
				png_set_strip_16(png);
				png_set_packing(png);
				// Every pass of an interlaced file goes through each row in turn.
				layout->m_Passes = u32(png_set_interlace_handling(png));
				png_read_update_info(png, info);
				layout->m_Channels = png_get_channels(png, info);
				layout->m_RowBytes = png_get_rowbytes(png, info);
				return true;
			}

			// Every row of every pass, then the chunks after the image data.
			bool	StageRows(png_structp png, SReadContext *context, png_bytepp rows, u32 height, u32 passes)
			{
				if (setjmp(png_jmpbuf(png)))
					return false;
				for (u32 pass = 0; pass < passes; ++pass)
				{
					for (u32 y = 0; y < height; ++y)
					{
						png_read_row(png, rows[y], nullptr);
						context->m_RowCalls = context->m_RowCalls + 1;
					}
				}
				png_read_end(png, nullptr);
				return true;
			}

			// The Adam7 pass (0-6) of pixel (x, y).
			u32		InterlacePass(u32 x, u32 y)
			{
				static const u8	kPasses[8][8] =
				{
					{ 0, 5, 3, 5, 1, 5, 3, 5 },
					{ 6, 6, 6, 6, 6, 6, 6, 6 },
					{ 4, 5, 4, 5, 4, 5, 4, 5 },
					{ 6, 6, 6, 6, 6, 6, 6, 6 },
					{ 2, 5, 3, 5, 2, 5, 3, 5 },
					{ 6, 6, 6, 6, 6, 6, 6, 6 },
					{ 4, 5, 4, 5, 4, 5, 4, 5 },
					{ 6, 6, 6, 6, 6, 6, 6, 6 },
				};
				return kPasses[y & 7][x & 7];
			}

			// After a failed read, what came from the file stays and the rest is
			// zero: the rows before the first one that may hold invented pixels,
			// or for an interlaced file the passes completed before it. False when
			// nothing came from the file.
			bool	KeepWhatWasRead(u8 *pixels, const SLayout &layout, u64 rowsRead)
			{
				const u64	rowBytes = u64(layout.m_Width) * layout.m_Channels;
				if (layout.m_Passes == 1)
				{
					if (rowsRead < layout.m_Height)
						memset(pixels + rowsRead * rowBytes, 0, (layout.m_Height - rowsRead) * rowBytes);
					return rowsRead != 0;
				}
				const u32	passesRead = u32(rowsRead / layout.m_Height);
				for (u32 y = 0; y < layout.m_Height; ++y)
				{
					for (u32 x = 0; x < layout.m_Width; ++x)
					{
						if (InterlacePass(x, y) >= passesRead)
							memset(pixels + y * rowBytes + x * layout.m_Channels, 0, layout.m_Channels);
					}
				}
				return passesRead != 0;
			}

			// The signature and the header chunks; false with the message given.
			bool	OpenReader(CStreamReadOnly &stream, CMessageStream &messages, SReader &reader)
			{
				png_byte	signature[kSignatureSize];
				if (stream.Read(signature, kSignatureSize) != kSignatureSize || png_sig_cmp(signature, 0, kSignatureSize) != 0)
				{
					messages.Error("PNG loader: Invalid png file...");
					return false;
				}
				reader.m_Context.m_Stream = &stream;
				reader.m_Context.m_Messages = &messages;
				reader.m_Context.m_PastEnd = false;
				reader.m_Context.m_RowCalls = 0;
				reader.m_Context.m_RowsBeforeEnd = ~0ull;
				reader.m_Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader.m_Context, &OnError, &OnWarning);
				if (reader.m_Png == nullptr)
				{
					messages.Error("PNG loader: png_create_read_struct failed...");
					return false;
				}
				reader.m_Info = png_create_info_struct(reader.m_Png);
				if (reader.m_Info == nullptr)
				{
					messages.Error("PNG loader: png_create_info_struct failed...");
					return false;
				}
				png_set_read_fn(reader.m_Png, &reader.m_Context, &OnRead);
				// libpng allocates (and clears) what a text, profile or other
				// variable-size chunk announces before reading it, so that a hostile
				// length costs up to 2 GiB: none of them is used here, they are
				// skipped unread. So are unknown chunks.
				static const png_byte	kSkipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0pCAL\0sCAL\0eXIf\0hIST";
				png_set_keep_unknown_chunks(reader.m_Png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof(kSkipped) / 5));
				png_set_keep_unknown_chunks(reader.m_Png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
				const u64	chunkLimit = stream.SizeInBytes() + kMaxZeroFill;
				png_set_chunk_malloc_max(reader.m_Png, png_alloc_size_t(chunkLimit < kMaxChunk ? chunkLimit : kMaxChunk));
				if (!StageReadInfo(reader.m_Png, reader.m_Info))
				{
					messages.Error("PNG loader: png I/O error...");
					return false;
				}
				return true;
			}

			u32		FormatOfChannels(u32 channels)
			{
				static const u32	kFormats[5] = { CImage::Format_Invalid, CImage::Format_Lum8, CImage::Format_LumAlpha8, CImage::Format_BGR8, CImage::Format_BGRA8 };
				return channels <= 4 ? kFormats[channels] : u32(CImage::Format_Invalid);
			}
		}

		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages)
		{
			SReader	reader;
			SLayout	layout;
			if (!OpenReader(stream, messages, reader))
				return PImage();
			if (!StageTransforms(reader.m_Png, reader.m_Info, &layout))
			{
				messages.Error("PNG loader: png I/O error...");
				return PImage();
			}
			const int	colorType = layout.m_ColorType;
			const u32	format = FormatOfChannels(layout.m_Channels);
			if (colorType > 6 || colorType == 1 || colorType == 5 || format == CImage::Format_Invalid)
			{
				messages.Error("PNG loader: Unsupported PNG color type: %d\n%s", colorType, ImageCodec::kSupportLine);
				return PImage();
			}
			const u32	bytes = ImageCodec::PixelBufferSize(layout.m_Width, layout.m_Height, layout.m_Channels);
			const PImage	image = Mem::New<CImage>();
			if (image == nullptr)
				return PImage();
			image->m_Format = format;
			const CUint3	size(layout.m_Width, layout.m_Height, 1);
			if (bytes == 0 || image->m_Frames.PushBack(CImageFrame()) == kInvalidIndex || image->m_Frames[0].m_Maps.PushBack(CImageMap(size, PRefCountedMemoryBuffer())) == kInvalidIndex)
			{
				messages.Error("PNG loader: Out of memory");
				return PImage();
			}
			const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
			if (buffer == nullptr)
				return PImage();
			const u64	rowBytes = u64(layout.m_Width) * layout.m_Channels;
			if (layout.m_RowBytes != rowBytes)
			{
				messages.Error("PNG loader: Unexpected row size: got %d bytes, expected %d bytes", s32(layout.m_RowBytes), s32(rowBytes));
				return PImage();
			}
			png_bytepp	rows = static_cast<png_bytepp>(Mem::_RawAlloc(u64(layout.m_Height) * sizeof(png_bytep), 16));
			if (rows == nullptr)
			{
				messages.Error("PNG loader: Out of memory");
				return PImage();
			}
			u8	*pixels = buffer->Data();
			for (u32 y = 0; y < layout.m_Height; ++y)
				rows[y] = pixels + y * rowBytes;
			// Passes after the first only fill in their own pixels.
			if (layout.m_Passes > 1)
				memset(pixels, 0, bytes);
			const bool	complete = StageRows(reader.m_Png, &reader.m_Context, rows, layout.m_Height, layout.m_Passes);
			Mem::_RawFree(rows);
			if (!complete)
			{
				messages.Warning("PNG loader: png I/O error: Could not read image");
				const u64	calls = reader.m_Context.m_RowCalls;
				const u64	before = reader.m_Context.m_RowsBeforeEnd;
				if (!KeepWhatWasRead(pixels, layout, calls < before ? calls : before))
					return PImage();
			}
			if (layout.m_Channels >= 3)
			{
				QW_PROFILE_SCOPE("PNG Channel swap");
				ImageCodec::SwapRedBlue(pixels, u64(layout.m_Width) * layout.m_Height, layout.m_Channels);
			}
			image->m_Frames[0].m_Maps[0].m_RawData = buffer;
			return image;
		}

		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages)
		{
			SReader	reader;
			SLayout	layout;
			if (!OpenReader(stream, messages, reader))
				return false;
			if (!StageHeader(reader.m_Png, reader.m_Info, &layout))
			{
				messages.Error("PNG loader: png I/O error...");
				return false;
			}
			// The colour type alone: a transparency chunk is not looked at.
			u32	format = CImage::Format_Invalid;
			switch (layout.m_ColorType)
			{
			case PNG_COLOR_TYPE_GRAY:		format = CImage::Format_Lum8; break;
			case PNG_COLOR_TYPE_GRAY_ALPHA:	format = CImage::Format_LumAlpha8; break;
			case PNG_COLOR_TYPE_RGB:
			case PNG_COLOR_TYPE_PALETTE:	format = CImage::Format_BGR8; break;
			case PNG_COLOR_TYPE_RGB_ALPHA:	format = CImage::Format_BGRA8; break;
			default:						break;
			}
			infos.m_Size = CUint3(layout.m_Width, layout.m_Height, 1);
			infos.m_Format = format;
			infos.m_Flags = 0;
			infos.m_MipCount = 1;
			infos.m_FrameCount = 1;
			return format != CImage::Format_Invalid;
		}
	}
}
