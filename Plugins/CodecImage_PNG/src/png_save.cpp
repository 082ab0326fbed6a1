// Writing PNG files: the surface in the byte layout of its colour type, then
// one libpng stage (a plain function holding its own return point).
#include "png_codec.h"

#include "kr_mem.h"

#include <png.h>

namespace Flarewisp
{
	namespace PNG
	{
		namespace
		{
			// Turns the selected surface into 8-bit pixels and encodes them with libpng.
			// PrepareSave maps the target format to a layout and converts the surface into the
			// plan; Write then builds the row pointers and text entries and runs StageWrite, the
			// one function errors jump back to. Whatever must outlive such a jump belongs to
			// Write, which frees it afterwards.
			struct SLayout
			{
				u32		m_Format;		// the 8-bit format written through
				int		m_ColorType;
				bool	m_Swap;			// red and blue exchanged
			};

			// The layout a target format is written through; false for none.
			bool	LayoutOf(u32 target, SLayout &out)
			{
				switch (target)
				{
				// These two are refused by name; larger values fall to the check under default.
				case CImage::Format_Invalid:
				case CImage::Format_Count:
					return false;
				case CImage::Format_Lum8:
				case CImage::Format_Fp32Lum:
				case CImage::Format_Fp16Lum:
					out = { CImage::Format_Lum8, PNG_COLOR_TYPE_GRAY, false };
					return true;
				case CImage::Format_LumAlpha8:
				case CImage::Format_Fp32LumAlpha:
				case CImage::Format_Fp16LumAlpha:
					out = { CImage::Format_LumAlpha8, PNG_COLOR_TYPE_GRAY_ALPHA, false };
					return true;
				// Targets without alpha are written as RGB, so no opaque fourth channel is stored.
				case CImage::Format_BGR8:
				case CImage::Format_BC5_UNorm:
				case CImage::Format_BC5_SNorm:
				case CImage::Format_ETC1:
				case CImage::Format_ETC2_RGB:
					out = { CImage::Format_BGR8, PNG_COLOR_TYPE_RGB, true };
					return true;
				default:
					if (target >= CImage::Format_Count)
						return false;
					// Every other valid target, BC1 for instance, goes through four channels.
					out = { CImage::Format_BGRA8, PNG_COLOR_TYPE_RGB_ALPHA, true };
					return true;
				}
			}

			// A write the stream takes only in part is a failed save.
			void	OnWrite(png_structp png, png_bytep data, png_size_t length)
			{
				// png_error does not return: it reaches OnError, which jumps back into StageWrite.
				if (static_cast<CStream*>(png_get_io_ptr(png))->Write(data, length) != length)
					png_error(png, "Write Error");
			}

			// Has to exist although it does nothing: given a null flush function, libpng would use
			// its own, which treats the stream pointer as a C FILE.
			void	OnFlush(png_structp) {}

			// Errors jump back without printing: the save reports its own message.
			void	OnError(png_structp png, png_const_charp)
			{
				// libpng requires that an error handler not return. The 1 makes setjmp yield
				// non-zero, so StageWrite returns false.
				png_longjmp(png, 1);
			}

			void	OnWarning(png_structp, png_const_charp) {}

			// libpng takes keys and texts as non-const char pointers, hence the arrays instead of
			// literals. The entries point into this same object, so a copy would still refer to
			// the original's arrays.
			struct STextEntries
			{
				char		m_Title[6] = "title";
				char		m_Author[7] = "author";
				char		m_Description[12] = "description";
				char		m_AuthorText[21] = "Flarewisp PNG writer";
				char		m_Empty[1] = "";
				png_text	m_Entries[3];

				STextEntries()
				{
					// Clears the fields not set below, such as the lengths and language pointers.
					memset(m_Entries, 0, sizeof(m_Entries));
					m_Entries[0].compression = PNG_TEXT_COMPRESSION_NONE;
					m_Entries[0].key = m_Title;
					m_Entries[0].text = m_Empty;
					m_Entries[1].compression = PNG_TEXT_COMPRESSION_NONE;
					m_Entries[1].key = m_Author;
					m_Entries[1].text = m_AuthorText;
					m_Entries[1].text_length = sizeof(m_AuthorText) - 1;
					m_Entries[2].compression = PNG_TEXT_COMPRESSION_zTXt;
					m_Entries[2].key = m_Description;
					m_Entries[2].text = m_Empty;
				}
			};

			bool	StageWrite(png_structp png, png_infop info, CStream *stream, png_bytepp rows, png_textp text, u32 width, u32 height, int colorType)
			{
				// A jump runs no destructors, so this function keeps no local that has one.
				if (setjmp(png_jmpbuf(png)))
					return false;
				png_set_write_fn(png, stream, &OnWrite, &OnFlush);
				png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
				// The header and texts must be in info before png_write_info, which writes them
				// ahead of the pixels.
				png_set_text(png, info, text, 3);
				png_write_info(png, info);
				png_write_image(png, rows);
				png_write_end(png, info);
				return true;
			}

			struct SWriter
			{
				png_structp	m_Png = nullptr;
				png_infop	m_Info = nullptr;
				~SWriter()
				{
					// Also covers the early return where the write struct exists but the info
					// struct could not be made.
					if (m_Png != nullptr)
						png_destroy_write_struct(&m_Png, m_Info != nullptr ? &m_Info : nullptr);
				}
			};
		}

		bool	PrepareSave(const CImage &image, const SImageSaveRange &range, CMessageStream &messages, SSavePlan &plan)
		{
			CImage::SMipRangeView	view;
			if (!range.IsValid() || !ImageCodec::SelectSaveView(image, range, "PNG writer", messages, view))
				return false;
			// Format 0 in the range means keeping the image's own format.
			const u32	target = range.m_Format != 0 ? range.m_Format : image.m_Format;
			SLayout		layout;
			if (!LayoutOf(target, layout))
			{
				messages.Error("PNG writer: Unsupported image format: %s", CImage::GetFormatName(target));
				return false;
			}
			plan.m_ColorType = u32(layout.m_ColorType);
			return ImageCodec::PrepareSurface(view.Map(0, 0), image.m_Format, layout.m_Format, layout.m_Swap, "PNG writer", messages, plan.m_Surface);
		}

		bool	Write(CStream &stream, const SSavePlan &plan, CMessageStream &messages)
		{
			const CImageSurface	&surface = plan.m_Surface;
			SWriter	writer;
			writer.m_Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
			if (writer.m_Png == nullptr)
			{
				messages.Error("PNG writer: png_create_write_struct failed...");
				return false;
			}
			writer.m_Info = png_create_info_struct(writer.m_Png);
			if (writer.m_Info == nullptr)
			{
				messages.Error("PNG writer: png_create_info_struct failed...");
				return false;
			}
			const u32	width = surface.m_Size.x();
			const u32	height = surface.m_Size.y();
			// Rows are packed without padding: 5 pixels of BGR8 take 15 bytes.
			const u64	rowBytes = u64(width) * CImage::FormatPixelSize(surface.m_Format);
			png_bytepp	rows = static_cast<png_bytepp>(Mem::_RawAlloc(u64(height) * sizeof(png_bytep), 16));
			if (rows == nullptr)
				return false;
			u8	*pixels = surface.m_RawData->Data();
			for (u32 y = 0; y < height; ++y)
				rows[y] = pixels + y * rowBytes;
			STextEntries	text;
			const bool		ok = StageWrite(writer.m_Png, writer.m_Info, &stream, rows, text.m_Entries, width, height, int(plan.m_ColorType));
			// Reached after success and after a jump alike, since both end as a plain return from
			// StageWrite.
			Mem::_RawFree(rows);
			if (!ok)
				messages.Error("PNG writer: png I/O error");
			return ok;
		}
	}
}
