// Reading TIFF files: the first image's tags, then its scanlines (contiguous,
// or the first four planes of a planar file, interleaved afterwards), cut to
// four samples, 16-bit integers rounded to 8 bits, red and blue exchanged.
#include "tiff_internal.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace Tiff
	{
		namespace
		{
			// A tag TIFFGetField does not find leaves its field at the default set here. A missing
			// sample format therefore counts as integer, while 0 samples or 0 bits lead FormatOf
			// to Invalid.
			struct STags
			{
				u32		m_Width = 0;
				u32		m_Height = 0;
				u16		m_Samples = 0;
				u16		m_SampleFormat = SAMPLEFORMAT_VOID;
				u16		m_Bits = 0;
				u16		m_Photometric = PHOTOMETRIC_RGB;	// read, not used: the sample count decides
				u16		m_Planar = PLANARCONFIG_CONTIG;
			};

			// TIFFGetField is variadic, so the compiler checks none of these pointers: libtiff
			// stores 32 bits for width and length and 16 bits for the others, and the field types
			// must match. The results are ignored because the defaults of STags stand in.
			void	ReadTags(::TIFF *tif, STags &tags)
			{
				TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &tags.m_Width);
				TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &tags.m_Height);
				TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &tags.m_Samples);
				TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &tags.m_SampleFormat);
				TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &tags.m_Bits);
				TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &tags.m_Photometric);
				TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &tags.m_Planar);
			}

			// Keeps the index into kFormats within 0 to 4 and sets how many planes Load reads: 2
			// samples stay 2, 5 become 4.
			u32		Counted(const STags &tags) { return tags.m_Samples < 4 ? tags.m_Samples : 4u; }

			// The loaded format; Invalid when none.
			u32		FormatOf(const STags &tags, bool &outSwap)
			{
				const u32	samples = Counted(tags);
				const u32	bits = tags.m_Bits;
				outSwap = false;
				// Signed integers share the path of unsigned ones: their bytes are taken as they
				// are, with no offset added.
				if (tags.m_SampleFormat == SAMPLEFORMAT_UINT || tags.m_SampleFormat == SAMPLEFORMAT_INT || tags.m_SampleFormat == SAMPLEFORMAT_VOID)
				{
					if (bits == 4)
					{
						outSwap = true;
						return samples == 4 ? u32(CImage::Format_BGRA4) : u32(CImage::Format_Invalid);
					}
					if (bits != 8 && bits != 16)
						return CImage::Format_Invalid;
					// Indexed by the counted samples. 16-bit integers take the same entries
					// because Load rounds them to bytes before the image is made.
					static const u32	kFormats[5] = { CImage::Format_Invalid, CImage::Format_Lum8, CImage::Format_LumAlpha8, CImage::Format_BGR8, CImage::Format_BGRA8 };
					// The three- and four-sample formats store blue first while the file stores
					// red first; grey has nothing to exchange.
					outSwap = samples >= 3;
					return kFormats[samples];
				}
				if (tags.m_SampleFormat == SAMPLEFORMAT_IEEEFP && (bits == 16 || bits == 32))
				{
					const bool	half = bits == 16;
					// Float formats keep the file's red-first order, so outSwap stays false. Three
					// float samples have no case here and end as Invalid.
					switch (samples)
					{
					case 1:	return half ? CImage::Format_Fp16Lum : CImage::Format_Fp32Lum;
					case 2:	return half ? CImage::Format_Fp16LumAlpha : CImage::Format_Fp32LumAlpha;
					case 4:	return half ? CImage::Format_Fp16RGBA : CImage::Format_Fp32RGBA;
					default:	break;
					}
				}
				return CImage::Format_Invalid;
			}

			void	Unsupported(const STags &tags, const CString &path, CMessageStream &messages)
			{
				messages.Error("TIFF loader: Unsupported color space : {%d,%d,%d(%d)} (when loading file \"%s\")\n%s",
							   tags.m_SampleFormat, tags.m_Bits, tags.m_Samples, tags.m_Samples, path.Str(), ImageCodec::kSupportLine);
			}

			// A handle closed on every path.
			struct SHandle
			{
				SClient	m_Client;
				::TIFF	*m_Tif = nullptr;
				~SHandle() { Close(); }
				// Clearing the pointer makes a second call harmless, so Load can close early and
				// the destructor still runs afterwards.
				void	Close()
				{
					if (m_Tif != nullptr)
						TIFFClose(m_Tif);
					m_Tif = nullptr;
				}
			};

			bool	OpenForReading(CStreamReadOnly &stream, const CString &path, u64 maxAllocation, CMessageStream &messages, SHandle &handle)
			{
				// The client keeps raw pointers to the stream and to the path's characters, so
				// both must outlive the handle. It is filled first because Open receives it by
				// reference.
				handle.m_Client = { &stream, nullptr, path.Str() };
				handle.m_Tif = Open(handle.m_Client, "Memory", "r", maxAllocation);
				if (handle.m_Tif == nullptr)
					messages.Error("TIFF loader: Failed loading TIFF library");
				return handle.m_Tif != nullptr;
			}

			// The first `samples` samples of every pixel, packed in place.
			void	Narrow(u8 *pixels, u64 count, u32 bytesPerSample, u32 from, u32 to)
			{
				const u32	keep = to * bytesPerSample;
				// Pixel 0 is already in place. Going forward works because a pixel never moves to
				// a higher address (`to` must not exceed `from`): with 5 one-byte samples cut to
				// 4, pixel 1 moves from byte 5 to byte 4. The two ranges overlap, hence memmove.
				for (u64 i = 1; i < count; ++i)
					memmove(pixels + i * keep, pixels + i * u64(from) * bytesPerSample, keep);
			}

			// 16-bit samples to 8 bits, rounded, in place.
			void	NarrowTo8(u8 *pixels, u64 count)
			{
				// `count` is in samples, not pixels. The write at i never passes the read at 2 *
				// i, so no unread sample is overwritten.
				for (u64 i = 0; i < count; ++i)
				{
					u16	v;
					memcpy(&v, pixels + i * 2, 2);
					// 128 gives 255 / 256 = 0 and 129 gives 256 / 256 = 1. 0xFF80 still gives 255,
					// but from 0xFF81 on the quotient would be 256, which a byte cannot hold,
					// hence the clamp.
					pixels[i] = v > 0xFF80 ? 255 : u8((u32(v) + 127) / 256);
				}
			}

			// Planes one after another to pixels of `planes` samples.
			PRefCountedMemoryBuffer	Interleave(const u8 *planarData, u64 pixelCount, u32 planes, u32 bytesPerSample, u32 size)
			{
				PRefCountedMemoryBuffer	out = CRefCountedMemoryBuffer::Alloc(size, 16);
				if (out == nullptr)
					return out;
				// `size` can exceed what the planes fill, since the caller counts every sample of
				// the file: five planes are counted but four are copied, and the rest must not
				// stay uninitialised.
				memset(out->Data(), 0, size);
				u8	*dst = out->Data();
				for (u32 p = 0; p < planes; ++p)
				{
					// For a 2 x 2 image of 8-bit RGB the planes start at bytes 0, 4 and 8; the
					// blue of pixel 1 goes from byte 9 to byte 1 * 3 + 2 = 5.
					const u8	*plane = planarData + u64(p) * pixelCount * bytesPerSample;
					for (u64 i = 0; i < pixelCount; ++i)
						memcpy(dst + (i * planes + p) * bytesPerSample, plane + i * bytesPerSample, bytesPerSample);
				}
				return out;
			}
		}

		bool	LoadInfos(CStreamReadOnly &stream, const CString &path, SImageInfos &infos, CMessageStream &messages, u64 maxAllocation)
		{
			SHandle	handle;
			if (!OpenForReading(stream, path, maxAllocation, messages, handle))
				return false;
			STags	tags;
			ReadTags(handle.m_Tif, tags);
			// The tags are copies, so libtiff is done here. Unlike Load, this leaves the stream
			// open.
			handle.Close();
			bool		swap = false;
			const u32	format = FormatOf(tags, swap);
			// An unsupported layout is reported but still described: the result is true with
			// format Invalid, and callers must look at the format.
			if (format == CImage::Format_Invalid)
				Unsupported(tags, path, messages);
			infos.m_Size = CUint3(tags.m_Width, tags.m_Height, 1);
			infos.m_Format = format;
			infos.m_Flags = 0;
			infos.m_MipCount = 1;
			infos.m_FrameCount = 1;
			return true;
		}

		PImage	Load(CStreamReadOnly &stream, const CString &path, CMessageStream &messages, u64 maxAllocation)
		{
			SHandle	handle;
			if (!OpenForReading(stream, path, maxAllocation, messages, handle))
				return PImage();
			::TIFF	*tif = handle.m_Tif;
			STags	tags;
			ReadTags(tif, tags);
			bool		swap = false;
			const u32	format = FormatOf(tags, swap);
			if (format == CImage::Format_Invalid)
			{
				Unsupported(tags, path, messages);
				return PImage();
			}
			const bool	planar = tags.m_Planar != PLANARCONFIG_CONTIG;
			// Interleave moves whole bytes, and 4 / 8 would make its sample size 0.
			if (planar && tags.m_Bits == 4)
			{
				messages.Error("TIFF loader: 4 bpc layered TIFF images are not supported (%dx%d, %d channels, %d bits per channel)\n%s",
							   s32(tags.m_Width), s32(tags.m_Height), tags.m_Samples, 4, ImageCodec::kSupportLine);
				return PImage();
			}
			const u32	w = tags.m_Width;
			const u32	h = tags.m_Height;
			const u32	samples = tags.m_Samples;
			const u32	planes = planar ? Counted(tags) : 1;
			// What the scanlines take as libtiff reads them (rounded up to bytes),
			// and the pixel buffer counting every sample: the larger, within 32 bits.
			const u64	lineBytes = u64(TIFFScanlineSize64(tif));
			const u64	pixels = u64(w) * h;
			constexpr u64	kLimit = 0xFFFFFFFFull;
			u64			counted = 0;
			u64			read = 0;
			// The first product is in bits, so its limit is eight times the byte limit: 30000 x
			// 30000 pixels of 5 x 8 bits are 36,000,000,000 bits, above 34,359,738,360.
			const bool	fits = ImageCodec::CheckedProduct(pixels, u64(samples) * tags.m_Bits, kLimit * 8, counted) &&
								ImageCodec::CheckedProduct(lineBytes, u64(h) * planes, kLimit, read);
			// Either can be larger. A planar 2 x 1 file of five 8-bit samples counts 10 bytes and
			// reads 8. An overflow becomes the largest u64, which the check below refuses.
			const u64	bytes = !fits ? ~0ull : counted / 8 > read ? counted / 8 : read;
			if (w == 0 || h == 0 || lineBytes == 0 || bytes > maxAllocation || bytes > kLimit)
			{
				messages.Error("TIFF loader: Corrupt file: %u x %u pixels of %u samples of %u bits take %llu bytes, more than an image surface holds (when loading file \"%s\")",
							   w, h, samples, u32(tags.m_Bits), (unsigned long long)(fits ? bytes : pixels * samples), path.Str());
				return PImage();
			}
			const PImage	image = ImageCodec::NewImage(0, format, 1);
			PRefCountedMemoryBuffer	buffer;
			if (image == nullptr || (buffer = CRefCountedMemoryBuffer::Alloc(u32(bytes), 16)) == nullptr)
			{
				messages.Error("TIFF loader: Out of memory");
				return PImage();
			}
			u8	*data = buffer->Data();
			// The scanlines cover what they read; only a buffer counted larger has
			// bytes no read reaches.
			if (bytes > read)
				memset(data + read, 0, bytes - read);
			for (u32 p = 0; p < planes; ++p)
			{
				for (u32 y = 0; y < h; ++y)
				{
					if (TIFFReadScanline(tif, data + (u64(p) * h + y) * lineBytes, y, u16(p)) < 0)
					{
						// libtiff works through the stream, so the handle goes first; left to the
						// destructor, it would be closed after the stream.
						handle.Close();
						stream.Close();
						messages.Error("TIFF loader: Read error");
						return PImage();
					}
				}
			}
			handle.Close();
			stream.Close();
			u32	channels = samples;
			u32	bytesPerSample = tags.m_Bits / 8;
			if (planar)
			{
				// Planes were read with rows of width x bits / 8 bytes, back to back.
				buffer = Interleave(data, pixels, planes, bytesPerSample, u32(bytes));
				if (buffer == nullptr)
				{
					messages.Error("TIFF loader: Out of memory");
					return PImage();
				}
				// The assignment above released this function's hold on the planar buffer, so the
				// old pointer must not be used again.
				data = buffer->Data();
				channels = planes;
			}
			else if (samples > 4)
			{
				if (bytesPerSample != 0)
				{
					Narrow(data, pixels, bytesPerSample, samples, 4);
					channels = 4;
				}
				else
					messages.Warning("TIFF loader: Could not narrow %d -> %d channels @ %d bits-per-channel (when loading file \"%s\")", s32(samples), 4, tags.m_Bits, path.Str());
			}
			// Comes after the cut to four, so the sample count is the narrowed one, and before the
			// exchange, which then works on 8-bit samples. The buffer keeps its 16-bit size.
			if (tags.m_Bits == 16 && tags.m_SampleFormat != SAMPLEFORMAT_IEEEFP)
			{
				NarrowTo8(data, pixels * channels);
				bytesPerSample = 1;
			}
			if (swap)
			{
				if (channels < 3)
					messages.Warning("TIFF loader: Cannot swap RGB channels on %d channels (src=%d) (when loading file \"%s\")", s32(channels), s32(samples), path.Str());
				else
					SwapSamples(data, pixels, bytesPerSample == 0 ? 4 : bytesPerSample * 8, channels);
			}
			image->m_Frames[0].m_Maps[0] = CImageMap(CUint3(w, h, 1), buffer);
			return image;
		}
	}
}
