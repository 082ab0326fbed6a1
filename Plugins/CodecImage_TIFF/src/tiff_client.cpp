// The libtiff stream client: every handle reads and writes through a runtime
// stream, never through a file libtiff opens or maps itself.
#include "tiff_internal.h"

namespace Flarewisp
{
	namespace Tiff
	{
		namespace
		{
			// A file being written ends at the furthest byte written (a memory
			// stream's own size is its room).
			u64		Size(const SClient &client) { return client.m_Writable != nullptr ? client.m_WrittenEnd : client.m_Stream->SizeInBytes(); }

			tmsize_t	OnRead(thandle_t handle, void *buffer, tmsize_t size)
			{
				// tmsize_t is signed, so a negative size must stop here; cast to u64 it would ask
				// for an enormous read.
				return size <= 0 ? 0 : tmsize_t(static_cast<SClient*>(handle)->m_Stream->Read(buffer, u64(size)));
			}

			tmsize_t	OnWrite(thandle_t handle, void *buffer, tmsize_t size)
			{
				SClient	*client = static_cast<SClient*>(handle);
				CStream	*stream = client->m_Writable;
				// A client opened for reading has no writable stream, and answering 0 bytes tells
				// libtiff that the write failed.
				if (stream == nullptr || size <= 0)
					return 0;
				const tmsize_t	written = tmsize_t(stream->Write(buffer, u64(size)));
				const u64		end = stream->Tell();
				// The end only moves forward, because libtiff goes back to patch offsets. After
				// 108 bytes, rewriting bytes 4 to 7 leaves the position at 8 but the end at 108.
				client->m_WrittenEnd = end > client->m_WrittenEnd ? end : client->m_WrittenEnd;
				return written;
			}

			toff_t	OnSeek(thandle_t handle, toff_t offset, int whence)
			{
				SClient	*client = static_cast<SClient*>(handle);
				return ClientSeek(*client->m_Stream, Size(*client), offset, whence);
			}

			// The codec closes the stream itself.
			int		OnClose(thandle_t) { return 0; }
			toff_t	OnSize(thandle_t handle) { return Size(*static_cast<SClient*>(handle)); }
			// Answering 0 refuses the mapping, so libtiff falls back to the read and seek
			// callbacks.
			int		OnMap(thandle_t, void **, toff_t *) { return 0; }
			void	OnUnmap(thandle_t, void *, toff_t) {}
		}

		u64		ClientSeek(CStreamReadOnly &stream, u64 size, u64 offset, int whence)
		{
			if (offset == 0xFFFFFFFFull)
				return offset;
			u64	target = offset;
			// Unsigned addition wraps, so a negative offset passed as a huge u64 still works: -4
			// from an end of 100 gives 96.
			if (whence == SEEK_CUR)
				target = stream.Tell() + offset;
			else if (whence == SEEK_END)
				target = size + offset;
			stream.Seek(s64(target), SeekSet);
			return target;
		}

		::TIFF	*Open(SClient &client, const char *name, const char *mode, u64 maxAllocation)
		{
			// The handle keeps the address of the client, which must therefore outlive it. The
			// options are needed only during the open call and are freed whether or not it
			// succeeds.
			TIFFOpenOptions	*options = TIFFOpenOptionsAlloc();
			if (options == nullptr)
				return nullptr;
			TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(maxAllocation));
			::TIFF	*tif = TIFFClientOpenExt(name, mode, &client, &OnRead, &OnWrite, &OnSeek, &OnClose, &OnSize, &OnMap, &OnUnmap, options);
			TIFFOpenOptionsFree(options);
			return tif;
		}

		// Exchanges the first and third samples of 8-bit and wider pixels in place; a second call
		// restores them. `step` is the number of samples in a pixel and must be at least 3, or the
		// third sample would lie in the next pixel.
		void	SwapSamples(u8 *pixels, u64 pixelCount, u32 bits, u32 step)
		{
			if (bits == 4)
			{
				for (u64 i = 0; i < pixelCount; ++i)
				{
					// Four samples share two bytes, and the low halves of the two are exchanged:
					// 0x12 0x34 becomes 0x14 0x32. Both bytes are copied first because p[0] is
					// overwritten before p[1] is worked out. `step` plays no part here.
					u8	*p = pixels + i * 2;
					const u8	a = p[0], b = p[1];
					p[0] = u8((a & 0xF0) | (b & 0x0F));
					p[1] = u8((b & 0xF0) | (a & 0x0F));
				}
				return;
			}
			const u32	bytes = bits / 8;
			if (bytes == 1 && (step == 3 || step == 4))
			{
				ImageCodec::SwapRedBlue(pixels, pixelCount, step);
				return;
			}
			for (u64 i = 0; i < pixelCount; ++i)
			{
				// For 16-bit samples this exchanges bytes 0 and 1 with bytes 4 and 5, which keeps
				// the byte order within each sample.
				u8	*p = pixels + i * step * bytes;
				for (u32 k = 0; k < bytes; ++k)
				{
					const u8	t = p[k];
					p[k] = p[2 * bytes + k];
					p[2 * bytes + k] = t;
				}
			}
		}

		bool	SaveLayout(u32 format, SLayout &out)
		{
			const bool	srgb = CImage::IsSRGB(format);
			// The numbers after the format are the bits per sample and the TIFF sample format, 1
			// for unsigned integers and 3 for floats. The last value is true just for the layouts
			// stored blue first. When the answer is false, `out` is left untouched.
			switch (format)
			{
			case CImage::Format_Lum8:
			case CImage::Format_LumAlpha8:
				out = { format, 8, 1, false };
				return true;
			case CImage::Format_BGR8:
			case CImage::Format_BC5_UNorm:
			case CImage::Format_BC5_SNorm:
			case CImage::Format_ETC1:
			case CImage::Format_ETC2_RGB:
				out = { CImage::Format_BGR8, 8, 1, true };
				return true;
			case CImage::Format_BGRA8:
			case CImage::Format_BGRA8_sRGB:
				out = { format, 8, 1, true };
				return true;
			case CImage::Format_BGRA4:
			case CImage::Format_BGRA4_sRGB:
				out = { format, 4, 1, true };
				return true;
			case CImage::Format_Fp32Lum:
			case CImage::Format_Fp32LumAlpha:
			case CImage::Format_Fp32RGBA:
				out = { format, 32, 3, false };
				return true;
			case CImage::Format_Fp16Lum:
			case CImage::Format_Fp16LumAlpha:
			case CImage::Format_Fp16RGBA:
				out = { format, 16, 3, false };
				return true;
			default:
				if (!CImage::IsValidFormat(format))
					return false;
				// The block formats with alpha (and BC1): 8-bit BGRA, sRGB kept.
				out = { srgb ? u32(CImage::Format_BGRA8_sRGB) : u32(CImage::Format_BGRA8), 8, 1, true };
				return true;
			}
		}
	}
}
