// Writing JPEG files: the surface as grey or colour rows, compressed with the
// library's defaults into the runtime's stream through a destination manager
// of our own (the file system decides where the bytes go).
#include "jpg_internal.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace JPEG
	{
		namespace
		{
			constexpr u32	kOutputBufferSize = 64 * 1024;

			struct SStreamDestination
			{
				// Must stay the first member: libjpeg only knows this base, and Destination casts
				// its address back to the whole struct.
				jpeg_destination_mgr	m_Base;
				CStream					*m_Stream;
				JOCTET					*m_Buffer;
			};

			SStreamDestination	*Destination(j_compress_ptr cinfo) { return reinterpret_cast<SStreamDestination*>(cinfo->dest); }

			// A short write ends the compression through the error exit.
			void	Flush(j_compress_ptr cinfo, size_t bytes)
			{
				SStreamDestination	*dest = Destination(cinfo);
				// ERREXIT does not return; it jumps to the setjmp in StageCompress. With 0 bytes,
				// as at the start, nothing is written and only the two fields below are set.
				if (bytes != 0 && dest->m_Stream->Write(dest->m_Buffer, bytes) != bytes)
					ERREXIT(cinfo, JERR_FILE_WRITE);
				dest->m_Base.next_output_byte = dest->m_Buffer;
				dest->m_Base.free_in_buffer = kOutputBufferSize;
			}

			void	OnInitDestination(j_compress_ptr cinfo) { Flush(cinfo, 0); }
			// libjpeg expects the whole buffer to be written here, whatever free_in_buffer says at
			// that moment, hence the constant.
			boolean	OnEmptyOutputBuffer(j_compress_ptr cinfo) { Flush(cinfo, kOutputBufferSize); return TRUE; }
			// Writes just the filled part of the last buffer: with 60000 of the 65536 bytes still
			// free, 5536 go out.
			void	OnTermDestination(j_compress_ptr cinfo) { Flush(cinfo, kOutputBufferSize - Destination(cinfo)->m_Base.free_in_buffer); }

			struct SEncoder
			{
				jpeg_compress_struct	m_Info;
				SErrorManager			m_Errors;
				SStreamDestination		m_Destination;
				bool					m_Created;
			};

			bool	StageCompress(SEncoder *e, const u8 *pixels, u32 width, u32 height, u32 components, J_COLOR_SPACE space)
			{
				e->m_Info.err = SetupErrorManager(e->m_Errors);
				if (setjmp(e->m_Errors.m_Return))
					return false;
				jpeg_create_compress(&e->m_Info);
				// Set only once creation has succeeded, so the scope's destructor does not destroy
				// a compressor that was never made.
				e->m_Created = true;
				// Comes after jpeg_create_compress, which clears the struct apart from a few
				// fields such as err and would wipe an earlier dest.
				e->m_Info.dest = &e->m_Destination.m_Base;
				e->m_Info.image_width = width;
				e->m_Info.image_height = height;
				e->m_Info.input_components = int(components);
				e->m_Info.in_color_space = space;
				// Reads in_color_space to choose the file's own colour space, so the input fields
				// above have to be set before it.
				jpeg_set_defaults(&e->m_Info);
				jpeg_start_compress(&e->m_Info, TRUE);
				const u64	stride = u64(width) * components;
				while (e->m_Info.next_scanline < e->m_Info.image_height)
				{
					// The library advances next_scanline itself. Rows are taken as tightly packed:
					// at 100 pixels of 3 components, row 2 starts at byte 600. The cast only drops
					// const for the API.
					JSAMPROW	row = const_cast<JSAMPROW>(pixels + u64(e->m_Info.next_scanline) * stride);
					jpeg_write_scanlines(&e->m_Info, &row, 1);
				}
				// Calls OnTermDestination, so a failed write of the last bytes still ends in the
				// setjmp branch above.
				jpeg_finish_compress(&e->m_Info);
				return true;
			}

			struct SEncoderScope
			{
				SEncoder	m_Encoder;
				// Zeroing makes m_Created false and m_Buffer null, the state the destructor relies
				// on when Write leaves early.
				SEncoderScope() { memset(&m_Encoder, 0, sizeof(m_Encoder)); }
				~SEncoderScope()
				{
					if (m_Encoder.m_Created)
						jpeg_destroy_compress(&m_Encoder.m_Info);
					Mem::_RawFree(m_Encoder.m_Destination.m_Buffer);
				}
			};

			// Colour rows are red first for the library unless it takes blue first.
			bool	SwapForLibrary()
			{
#ifdef JCS_EXTENSIONS
				return false;
#else
				return true;
#endif
			}
		}

		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			CImage::SMipRangeView	view;
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "JPG writer", messages, view))
				return false;
			// A range format of 0 means the image's own format decides between grey and colour.
			const u32	target = range.m_Format != 0 ? range.m_Format : image.m_Format;
			bool		grey = false;
			switch (target)
			{
			case CImage::Format_Lum8:
			case CImage::Format_LumAlpha8:
			case CImage::Format_Fp32Lum:
			case CImage::Format_Fp32LumAlpha:
			case CImage::Format_Fp16Lum:
			case CImage::Format_Fp16LumAlpha:
				grey = true;
				break;
			default:
				break;
			}
			plan.m_Components = grey ? 1 : 3;
			const u32	format = grey ? u32(CImage::Format_Lum8) : u32(CImage::Format_BGR8);
			// The swap is asked for colour only, and under the same JCS_EXTENSIONS test that picks
			// the colour space in Write; the two must agree or red and blue trade places.
			return ImageCodec::PrepareSurface(view.Map(0, 0), image.m_Format, format, !grey && SwapForLibrary(), "JPG writer", messages, plan.m_Surface);
		}

		bool	Write(CStream &stream, const SSavePlan &plan, CMessageStream &messages)
		{
			SEncoderScope			scope;
			SEncoder				*e = &scope.m_Encoder;
			SStreamDestination		&dest = e->m_Destination;
			dest.m_Stream = &stream;
			// Stored in the destination at once, so the scope frees it on each return below.
			dest.m_Buffer = static_cast<JOCTET*>(Mem::_RawAlloc(kOutputBufferSize, 64));
			if (dest.m_Buffer == nullptr)
				return false;
			dest.m_Base.init_destination = &OnInitDestination;
			dest.m_Base.empty_output_buffer = &OnEmptyOutputBuffer;
			dest.m_Base.term_destination = &OnTermDestination;
			J_COLOR_SPACE	space = plan.m_Components == 1 ? JCS_GRAYSCALE : JCS_RGB;
#ifdef JCS_EXTENSIONS
			if (plan.m_Components == 3)
				space = JCS_EXT_BGR;
#endif
			const CImageSurface	&surface = plan.m_Surface;
			if (!StageCompress(e, surface.m_RawData->Data(), surface.m_Size.x(), surface.m_Size.y(), plan.m_Components, space))
			{
				// The specific cause has already been logged by OnErrorExit; the caller's messages
				// get this general line.
				messages.Error("JPG writer: JPEG write error (longjmp)");
				return false;
			}
			return true;
		}
	}
}
