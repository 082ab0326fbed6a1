// Reading JPEG files from a whole file in memory. Each stage that calls
// libjpeg is a plain function holding its own return point; the objects that
// must outlive a jump (the decompressor, the image) live in the caller.
#include "jpg_internal.h"

#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace JPEG
	{
		namespace
		{
			const JOCTET	kEndOfImage[2] = { 0xFF, JPEG_EOI };

			// The source manager over the file's bytes; past their end it supplies
			// end-of-image markers, so a truncated file decodes as far as it goes.
			struct SMemorySource
			{
				jpeg_source_mgr	m_Base;
			};

			void	PrematureEnd(j_decompress_ptr cinfo)
			{
				CLog::Log(LogLevel_Warning, CPlugin::LogClass(), "premature end of file...");
				cinfo->src->next_input_byte = kEndOfImage;
				cinfo->src->bytes_in_buffer = sizeof(kEndOfImage);
			}

			void	OnInitSource(j_decompress_ptr) {}
			void	OnTermSource(j_decompress_ptr) {}

			boolean	OnFillInputBuffer(j_decompress_ptr cinfo)
			{
				PrematureEnd(cinfo);
				return TRUE;
			}

			void	OnSkipInputData(j_decompress_ptr cinfo, long count)
			{
				if (count <= 0)
					return;
				jpeg_source_mgr	*src = cinfo->src;
				if (size_t(count) < src->bytes_in_buffer)
				{
					src->next_input_byte += count;
					src->bytes_in_buffer -= size_t(count);
				}
				else
					PrematureEnd(cinfo);
			}

			// A decompressor over `data`, with its error manager and source.
			struct SDecoder
			{
				jpeg_decompress_struct	m_Info;
				SErrorManager			m_Errors;
				SMemorySource			m_Source;
				bool					m_Created;
			};

			bool	StageCreate(SDecoder *d, const u8 *data, u64 size)
			{
				d->m_Info.err = SetupErrorManager(d->m_Errors);
				if (setjmp(d->m_Errors.m_Return))
					return false;
				jpeg_create_decompress(&d->m_Info);
				d->m_Created = true;
				jpeg_source_mgr	&src = d->m_Source.m_Base;
				src.init_source = &OnInitSource;
				src.fill_input_buffer = &OnFillInputBuffer;
				src.skip_input_data = &OnSkipInputData;
				src.resync_to_restart = &jpeg_resync_to_restart;
				src.term_source = &OnTermSource;
				src.next_input_byte = data;
				src.bytes_in_buffer = size_t(size);
				d->m_Info.src = &src;
				return true;
			}

			// The header; YCbCr files are asked for colour output.
			bool	StageHeader(SDecoder *d)
			{
				if (setjmp(d->m_Errors.m_Return))
					return false;
				jpeg_read_header(&d->m_Info, TRUE);
				if (d->m_Info.out_color_space == JCS_YCbCr)
					d->m_Info.out_color_space = JCS_RGB;
				return true;
			}

			bool	StageStart(SDecoder *d)
			{
				if (setjmp(d->m_Errors.m_Return))
					return false;
				d->m_Info.do_fancy_upsampling = FALSE;
				d->m_Info.dct_method = JDCT_FLOAT;
#ifdef JCS_EXTENSIONS
				// The library writes blue first itself.
				if (d->m_Info.out_color_space == JCS_RGB)
					d->m_Info.out_color_space = JCS_EXT_BGR;
#endif
				jpeg_start_decompress(&d->m_Info);
				return true;
			}

			bool	StageRows(SDecoder *d, u8 *pixels, u64 stride)
			{
				if (setjmp(d->m_Errors.m_Return))
					return false;
				jpeg_decompress_struct	&info = d->m_Info;
				while (info.output_scanline < info.output_height)
				{
					JSAMPROW	row = pixels + u64(info.output_scanline) * stride;
					if (jpeg_read_scanlines(&info, &row, 1) != 1)
						return false;
				}
				return true;
			}

			bool	StageFinish(SDecoder *d)
			{
				if (setjmp(d->m_Errors.m_Return))
					return false;
				jpeg_finish_decompress(&d->m_Info);
				return true;
			}

			struct SDecoderScope
			{
				SDecoder	m_Decoder;
				SDecoderScope() { memset(&m_Decoder, 0, sizeof(m_Decoder)); }
				~SDecoderScope()
				{
					if (m_Decoder.m_Created)
						jpeg_destroy_decompress(&m_Decoder.m_Info);
				}
			};

			// Colour output in the runtime's order: the 3-byte pixels swapped when
			// the library gave red first, 4-byte CMYK pixels rewritten in place.
			void	FinishPixels(u8 *pixels, u64 count, int space)
			{
				if (space == JCS_RGB)
				{
					QW_PROFILE_SCOPE("JPG Channel swap");
					ImageCodec::SwapRedBlue(pixels, count, 3);
				}
				else if (space == JCS_CMYK)
				{
					QW_PROFILE_SCOPE("JPG CMYK to RGB conversion");
					// Pixel i is read at 4i and written at 3i: forward order never
					// overwrites a pixel not yet read.
					for (u64 i = 0; i < count; ++i)
					{
						const u8	*src = pixels + i * 4;
						const float	k = float(src[3]) * 0.003921569f;
						const u8	c = src[0], m = src[1], y = src[2];
						u8			*dst = pixels + i * 3;
						dst[0] = u8(float(y) * k + 0.5f);
						dst[1] = u8(float(m) * k + 0.5f);
						dst[2] = u8(float(c) * k + 0.5f);
					}
				}
			}

			u32		FormatOfSpace(int space)
			{
				switch (space)
				{
				case JCS_GRAYSCALE:	return CImage::Format_Lum8;
				case JCS_RGB:
				case JCS_CMYK:
#ifdef JCS_EXTENSIONS
				case JCS_EXT_BGR:
#endif
									return CImage::Format_BGR8;
				default:			return CImage::Format_Invalid;
				}
			}

			// The component count each output space comes in.
			int		ComponentsOfSpace(int space) { return space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3; }
		}

		PImage	Load(const u8 *data, u64 size, CMessageStream &messages)
		{
			SDecoderScope	scope;
			SDecoder		*d = &scope.m_Decoder;
			if (!StageCreate(d, data, size) || !StageHeader(d))
			{
				messages.Error("JPG loader: JPEG read error (longjmp)");
				return PImage();
			}
			const PImage	image = Mem::New<CImage>();
			const CUint3	extent(d->m_Info.image_width, d->m_Info.image_height, 1);
			if (image == nullptr || image->m_Frames.PushBack(CImageFrame()) == kInvalidIndex ||
				image->m_Frames[0].m_Maps.PushBack(CImageMap(extent, PRefCountedMemoryBuffer())) == kInvalidIndex)
			{
				messages.Error("JPG loader: Out of memory");
				return PImage();
			}
			// Whole-image buffers (ours, and the coefficients of progressive
			// files) are refused before the library allocates them.
			if (ImageCodec::PixelBufferSize(extent.x(), extent.y(), 4) == 0)
			{
				messages.Error("JPG loader: Out of memory");
				return PImage();
			}
			if (!StageStart(d))
			{
				messages.Error("JPG loader: JPEG read error (longjmp)");
				return PImage();
			}
			const jpeg_decompress_struct	&info = d->m_Info;
			const u32	format = FormatOfSpace(info.out_color_space);
			if (format == CImage::Format_Invalid || info.output_components != ComponentsOfSpace(info.out_color_space))
			{
				messages.Error("JPG loader: Unsupported color space \"%s\" (%d) from input color-space \"%s\" (%d) : only GRAYSCALE, RGB, or CMYK are supported\n%s",
							   ColorSpaceName(info.out_color_space), s32(info.out_color_space), ColorSpaceName(info.jpeg_color_space), s32(info.jpeg_color_space), ImageCodec::kSupportLine);
				return PImage();
			}
			const u64	stride = u64(info.output_width) * u32(info.output_components);
			const u32	bytes = ImageCodec::PixelBufferSize(info.output_width, info.output_height, u32(info.output_components));
			const PRefCountedMemoryBuffer	buffer = bytes != 0 ? CRefCountedMemoryBuffer::Alloc(bytes, 16) : PRefCountedMemoryBuffer();
			if (buffer == nullptr)
				return PImage();
			if (!StageRows(d, buffer->Data(), stride))
			{
				messages.Error("JPG loader: JPEG read error (longjmp)");
				return PImage();
			}
			FinishPixels(buffer->Data(), u64(info.output_width) * info.output_height, info.out_color_space);
			if (!StageFinish(d))
			{
				messages.Error("JPG loader: JPEG read error (longjmp)");
				return PImage();
			}
			image->m_Format = format;
			image->m_Frames[0].m_Maps[0] = CImageMap(CUint3(info.output_width, info.output_height, 1), buffer);
			return image;
		}

		bool	LoadInfos(const u8 *data, u64 size, SImageInfos &infos, CMessageStream &messages)
		{
			if (data == nullptr)
				return false;
			SDecoderScope	scope;
			SDecoder		*d = &scope.m_Decoder;
			if (!StageCreate(d, data, size) || !StageHeader(d))
			{
				messages.Error("JPG loader: JPEG read error (longjmp)");
				return true;
			}
			infos.m_Size = CUint3(d->m_Info.image_width, d->m_Info.image_height, 1);
			infos.m_Format = FormatOfSpace(d->m_Info.out_color_space);
			infos.m_Flags = 0;
			infos.m_MipCount = 1;
			infos.m_FrameCount = 1;
			return true;
		}
	}
}
