// The PVR, Radiance HDR, TIFF and EXR codecs on a 3840 x 2160 picture, in
// MB/s of texels: HDR decoding and encoding (adaptive scheme) against
// stb_image's reader and stb_image_write's writer, TIFF against libtiff
// called directly with the same scanline and strip calls, EXR against
// OpenEXR's RGBA file interface used directly, and the PVR load against a
// plain read of the same bytes.
#include "pvr_codec.h"
#include "hdr_codec.h"
#include "tiff_codec.h"
#include "exr_codec.h"

#include "bench_codec_boot.h"
#include "kr_stream.h"

#include <benchmark/benchmark.h>

#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <Iex.h>
#include <tiffio.h>
#if defined(QW_HAVE_STB)
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#endif

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// One size serves all the benchmarks. Byte counts are widened with u64(W) where they are
	// formed; a picture of 8,294,400 texels takes 33,177,600 bytes at four bytes a texel and
	// 66,355,200 at eight.
	constexpr u32	W = 3840, H = 2160;
	typedef std::vector<u8>	Bytes;

	using QwCodecBench::Boot;

	// Smooth light with flat regions (runs for the run-length schemes), RGBA floats.
	const std::vector<float>	&PictureFloats()
	{
		// Built on the first call and kept for the whole run, so every format is converted from
		// the same floats. Callers fetch it before their timing loop, which keeps the sines and
		// cosines out of the results.
		static const std::vector<float>	texels = []
		{
			std::vector<float>	t(u64(W) * H * 4);
			for (u32 y = 0; y < H; ++y)
				for (u32 x = 0; x < W; ++x)
				{
					float		*p = &t[(u64(y) * W + x) * 4];
					// A checkerboard of 256-texel tiles: at (300, 10) the tile numbers 1 and 0
					// differ and the texel is flat, at (300, 300) they are 1 and 1 and it takes
					// the gradients.
					const bool	flat = ((x / 256) ^ (y / 256)) & 1;
					// Red swings between 0 and 4, so the picture holds values above 1 that an
					// 8-bit format cannot represent.
					p[0] = flat ? 0.5f : 4.0f * (0.5f + 0.5f * std::sin(float(x) * 0.01f));
					p[1] = flat ? 0.25f : float(y) / H;
					p[2] = flat ? 0.125f : 0.5f + 0.5f * std::cos(float(x + y) * 0.003f);
					p[3] = 1.0f;
				}
			return t;
		}();
		return texels;
	}

	// Builds a one-frame, one-map image: the shared floats go into a surface, the surface is
	// converted when another format is asked for, and its buffer becomes the map.
	PImage	ImageOf(u32 format)
	{
		const std::vector<float>	&t = PictureFloats();
		// 33,177,600 floats make 132,710,400 bytes, which still fits in 32 bits.
		const u32		bytes = u32(t.size() * 4);
		CImageSurface	surface(CUint3(W, H, 1), CRefCountedMemoryBuffer::Alloc(bytes, 16, t.data(), bytes), CImage::Format_Fp32RGBA);
		if (format != CImage::Format_Fp32RGBA)
			surface.Convert(format);
		PImage	image = Mem::New<CImage>();
		// The format is set by hand and must name what the surface holds after the conversion,
		// since the map takes only its size and raw data.
		image->m_Format = format;
		image->m_Frames.PushBack(CImageFrame());
		image->m_Frames[0].m_Maps.PushBack(CImageMap(surface.m_Size, surface.m_RawData));
		return image;
	}

	// Indexes the first frame and map without a check, so it suits images from ImageOf, which have
	// exactly one of each.
	const u8	*MapData(const CImage &image) { return image.m_Frames[0].m_Maps[0].m_RawData->Data(); }

	// A memory stream for the writers that seek past what they wrote (libtiff).
	struct SRoom
	{
		// Must stay declared before the stream: members are initialised in this order, and the
		// stream is built on this vector's storage.
		Bytes			m_Bytes;
		CMemoryStream	m_Stream;
		explicit SRoom(u64 size) : m_Bytes(size), m_Stream(m_Bytes.data(), u32(size)) {}
		// Takes the stream position as the file's length, so a writer has to leave the stream at
		// the end of the file, even after seeking back to patch something.
		Bytes	Written() const { return Bytes(m_Bytes.begin(), m_Bytes.begin() + m_Stream.Position()); }
	};

	//----------------------------------------------------------------------------
	// HDR

	const Bytes	&HdrFile()
	{
		static const Bytes	file = []
		{
			// Runs before the image below is made; the benchmarks that only use this file rely on
			// it and do not call Boot themselves.
			Boot();
			HDR::SSavePlan	plan;
			CMessageStream	messages;
			SImageSaveRange	range;
			range.m_Flags = HDR::Scheme_Adaptive;
			const PImage	image = ImageOf(CImage::Format_Fp32RGBA);
			HDR::PrepareSave(*image, range, messages, plan);
			// Radiance texels take four bytes; the fifth leaves slack for run-length counts and
			// the 4096 for the header, 41,476,096 bytes in all.
			SRoom	room(u64(W) * H * 5 + 4096);
			HDR::Write(room.m_Stream, plan, CString("bench.hdr"), messages);
			return room.Written();
		}();
		return file;
	}

	void	BM_HdrDecode(benchmark::State &state)
	{
		const Bytes	&file = HdrFile();
		for (auto _ : state)
		{
			CMessageStream	messages;
			// The image goes out of scope inside the loop, so releasing it is timed along with the
			// decoding.
			const PImage	image = HDR::Load(file.data(), file.size(), CString("bench.hdr"), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		// Counts four bytes a texel whatever the size of the compressed file or of the decoded
		// pixels. The stb variants use the same figure, so the rates compare directly.
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_HdrEncode(benchmark::State &state)
	{
		Boot();
		const PImage	image = ImageOf(CImage::Format_Fp32RGBA);
		SImageSaveRange	range;
		range.m_Flags = HDR::Scheme_Adaptive;
		// Allocated once for all iterations, so the timing covers preparing and writing but not
		// making the output buffer.
		SRoom			room(u64(W) * H * 5 + 4096);
		for (auto _ : state)
		{
			HDR::SSavePlan	plan;
			CMessageStream	messages;
			// Without the rewind each iteration would write after the previous file, until the
			// fixed room ran out.
			room.m_Stream.Seek(0, SeekSet);
			HDR::PrepareSave(*image, range, messages, plan);
			benchmark::DoNotOptimize(HDR::Write(room.m_Stream, plan, CString("bench.hdr"), messages));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

#if defined(QW_HAVE_STB)
	void	BM_HdrDecode_stb(benchmark::State &state)
	{
		const Bytes	&file = HdrFile();
		for (auto _ : state)
		{
			int		w = 0, h = 0, n = 0;
			// The final 4 asks for four floats a texel whatever the file stores; n receives the
			// file's own channel count.
			float	*pixels = stbi_loadf_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
			benchmark::DoNotOptimize(pixels);
			// The pixels belong to the caller, and freeing them here keeps memory flat over the
			// iterations and puts the release in the timing.
			stbi_image_free(pixels);
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_HdrEncode_stb(benchmark::State &state)
	{
		Boot();
		const std::vector<float>	&t = PictureFloats();
		Bytes	out;
		out.reserve(u64(W) * H * 5);
		for (auto _ : state)
		{
			// Clearing keeps the reserved capacity, so later iterations append without
			// reallocating.
			out.clear();
			// The writer hands over its output in pieces, and the callback appends each one to the
			// vector passed as context. The lambda captures nothing, which lets it convert to the
			// plain function pointer stb takes.
			stbi_write_hdr_to_func([](void *context, void *data, int size)
			{
				Bytes	*bytes = static_cast<Bytes*>(context);
				bytes->insert(bytes->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
			}, &out, int(W), int(H), 4, t.data());
			benchmark::DoNotOptimize(out.data());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}
#endif

	//----------------------------------------------------------------------------
	// TIFF

	const PImage	&TiffImage()
	{
		// Boot runs inside the initialiser, ahead of the image, so whichever TIFF benchmark runs
		// first sets up the runtime.
		static const PImage	image = [] { Boot(); return ImageOf(CImage::Format_BGRA8); }();
		return image;
	}

	const Bytes	&TiffFile()
	{
		static const Bytes	file = []
		{
			Tiff::SSavePlan	plan;
			CMessageStream	messages;
			Tiff::PrepareSave(*TiffImage(), SImageSaveRange(), messages, plan);
			SRoom	room(u64(W) * H * 4 + 4096);
			Tiff::Write(room.m_Stream, plan, CString("bench.tif"), messages);
			return room.Written();
		}();
		return file;
	}

	// libtiff's own client over a memory block, for the direct calls.
	struct SMemory { const u8 *m_Read; u8 *m_Write; u64 m_Size, m_Pos, m_End; };
	// Copies what is left at most: with size 100 and position 80, a request for 50 gives 20. The
	// inner minimum keeps the subtraction from wrapping when a seek went past the end; position
	// 120 gives 0 bytes.
	tmsize_t	MemRead(thandle_t h, void *b, tmsize_t n) { SMemory *m = static_cast<SMemory*>(h); const u64 k = std::min<u64>(u64(n), m->m_Size - std::min(m->m_Pos, m->m_Size)); memcpy(b, m->m_Read + m->m_Pos, k); m->m_Pos += k; return tmsize_t(k); }
	// All or nothing: a write that would pass the block's capacity copies nothing and returns 0.
	// m_End keeps the furthest byte written, so going back to patch an offset does not shorten the
	// file.
	tmsize_t	MemWrite(thandle_t h, void *b, tmsize_t n) { SMemory *m = static_cast<SMemory*>(h); if (m->m_Pos + u64(n) > m->m_Size) return 0; memcpy(m->m_Write + m->m_Pos, b, size_t(n)); m->m_Pos += u64(n); m->m_End = std::max(m->m_End, m->m_Pos); return n; }
	// From the end means two things: the furthest byte written when there is a write pointer,
	// since the block is larger than the file, and the block's size when reading. With 1000 bytes
	// written, offset 0 lands on 1000.
	toff_t		MemSeek(thandle_t h, toff_t o, int whence) { SMemory *m = static_cast<SMemory*>(h); m->m_Pos = whence == SEEK_SET ? o : whence == SEEK_CUR ? m->m_Pos + o : (m->m_Write != nullptr ? m->m_End : m->m_Size) + o; return m->m_Pos; }
	// Nothing to release, as the SMemory and its blocks belong to the calling benchmark.
	int			MemClose(thandle_t) { return 0; }
	toff_t		MemSize(thandle_t h) { SMemory *m = static_cast<SMemory*>(h); return m->m_Write != nullptr ? m->m_End : m->m_Size; }
	// Returning 0 declines the mapping, so libtiff goes through MemRead and its copy is part of
	// the measurement.
	int			MemMap(thandle_t, void **, toff_t *) { return 0; }
	void		MemUnmap(thandle_t, void *, toff_t) {}

	void	BM_TiffDecode(benchmark::State &state)
	{
		const Bytes	&file = TiffFile();
		for (auto _ : state)
		{
			CConstMemoryStream	stream(file.data(), u32(file.size()));
			CMessageStream		messages;
			const PImage		image = Tiff::Load(stream, CString("bench.tif"), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_TiffDecode_libtiff(benchmark::State &state)
	{
		const Bytes	&file = TiffFile();
		for (auto _ : state)
		{
			// A buffer of the runtime's a load, as the codec makes.
			const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(W * H * 4, 16);
			u8		*pixels = buffer->Data();
			// The null write pointer marks a reader to MemSeek and MemSize. The struct lives on
			// the stack and has to outlast TIFFClose.
			SMemory	m = { file.data(), nullptr, file.size(), 0, 0 };
			::TIFF	*tif = TIFFClientOpen("bench", "r", &m, &MemRead, &MemWrite, &MemSeek, &MemClose, &MemSize, &MemMap, &MemUnmap);
			for (u32 y = 0; y < H; ++y)
				TIFFReadScanline(tif, pixels + u64(y) * W * 4, y, 0);
			TIFFClose(tif);
			benchmark::DoNotOptimize(pixels);
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_TiffEncode(benchmark::State &state)
	{
		const PImage	&image = TiffImage();
		SRoom			room(u64(W) * H * 4 + 4096);
		for (auto _ : state)
		{
			Tiff::SSavePlan	plan;
			CMessageStream	messages;
			room.m_Stream.Seek(0, SeekSet);
			Tiff::PrepareSave(*image, SImageSaveRange(), messages, plan);
			benchmark::DoNotOptimize(Tiff::Write(room.m_Stream, plan, CString("bench.tif"), messages));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_TiffEncode_libtiff(benchmark::State &state)
	{
		const PImage	&image = TiffImage();
		Bytes			out(u64(W) * H * 4 + 4096);
		Bytes			rgba(MapData(*image), MapData(*image) + u64(W) * H * 4);
		for (auto _ : state)
		{
			// m_End starts at 0, so libtiff sees an empty file each time although the block still
			// holds the previous one.
			SMemory	m = { nullptr, out.data(), out.size(), 0, 0 };
			::TIFF	*tif = TIFFClientOpen("bench", "w", &m, &MemRead, &MemWrite, &MemSeek, &MemClose, &MemSize, &MemMap, &MemUnmap);
			// The layout tags have to be set before the first pixel write, because libtiff sizes
			// its strips from them.
			TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W);
			TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H);
			TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
			TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
			TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
			TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
			TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
			TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
			// No rows-per-strip tag is set, so the whole picture is strip 0 and goes out in a
			// single call of 33,177,600 bytes.
			benchmark::DoNotOptimize(TIFFWriteEncodedStrip(tif, 0, rgba.data(), tmsize_t(rgba.size())));
			// Closing writes the directory through MemWrite, so it belongs in the timing and needs
			// m still alive.
			TIFFClose(tif);
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	//----------------------------------------------------------------------------
	// EXR

	const PImage	&ExrImage()
	{
		// Half floats, eight bytes a texel, so the OpenEXR benchmark can pass this image's memory
		// on without converting it.
		static const PImage	image = [] { Boot(); return ImageOf(CImage::Format_Fp16RGBA); }();
		return image;
	}

	const Bytes	&ExrFile()
	{
		static const Bytes	file = []
		{
			Exr::SSavePlan	plan;
			CMessageStream	messages;
			Exr::PrepareSave(*ExrImage(), SImageSaveRange(), messages, plan);
			SRoom	room(u64(W) * H * 8 + 65536);
			Exr::Write(room.m_Stream, plan, CString("bench.exr"), messages);
			return room.Written();
		}();
		return file;
	}

	// OpenEXR's streams over memory, for the direct calls.
	class CMemoryIStream : public Imf::IStream
	{
	public:
		CMemoryIStream(const Bytes &bytes) : Imf::IStream("bench"), m_Bytes(bytes) {}
		// Follows OpenEXR's contract: throw when fewer than n bytes remain, return false when the
		// read reaches the end exactly. With 100 bytes and position 90, reading 10 succeeds and
		// returns false, reading 11 throws.
		bool		read(char c[], int n) override
		{
			if (m_Pos + u64(n) > m_Bytes.size())
				throw Iex::InputExc("Unexpected end of file.");
			memcpy(c, m_Bytes.data() + m_Pos, size_t(n));
			m_Pos += u64(n);
			return m_Pos < m_Bytes.size();
		}
		uint64_t	tellg() override { return m_Pos; }
		void		seekg(uint64_t p) override { m_Pos = p; }
	private:
		// A reference, so the file's bytes must outlive the stream.
		const Bytes	&m_Bytes;
		u64			m_Pos = 0;
	};

	class CMemoryOStream : public Imf::OStream
	{
	public:
		CMemoryOStream(Bytes &bytes) : Imf::OStream("bench"), m_Bytes(bytes) {}
		// Grows the vector only when a write ends past it: size 100, position 90 and n 20 give
		// 110. After a seek back the bytes are overwritten in place, as OpenEXR needs when it
		// fills in its line offsets.
		void		write(const char c[], int n) override
		{
			if (m_Pos + u64(n) > m_Bytes.size())
				m_Bytes.resize(m_Pos + u64(n));
			memcpy(m_Bytes.data() + m_Pos, c, size_t(n));
			m_Pos += u64(n);
		}
		uint64_t	tellp() override { return m_Pos; }
		void		seekp(uint64_t p) override { m_Pos = p; }
	private:
		Bytes	&m_Bytes;
		u64		m_Pos = 0;
	};

	void	BM_ExrLoad(benchmark::State &state)
	{
		const Bytes	&file = ExrFile();
		for (auto _ : state)
		{
			CConstMemoryStream	stream(file.data(), u32(file.size()));
			CMessageStream		messages;
			const PImage		image = Exr::Load(stream, CString("bench.exr"), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 8);
	}

	void	BM_ExrLoad_OpenEXR(benchmark::State &state)
	{
		const Bytes	&file = ExrFile();
		for (auto _ : state)
		{
			CMemoryIStream			in(file);
			// Keeps using the stream until it is destroyed, hence the declaration after it.
			Imf::RgbaInputFile		input(in);
			std::vector<Imf::Rgba>	pixels(u64(W) * H);
			// Strides count pixels, not bytes: 1 along a row and W between rows, so texel (2, 1)
			// lands at index 3842.
			input.setFrameBuffer(pixels.data(), 1, W);
			// Both bounds are inclusive, hence the minus one.
			input.readPixels(0, int(H) - 1);
			benchmark::DoNotOptimize(pixels.data());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 8);
	}

	void	BM_ExrSave(benchmark::State &state)
	{
		const PImage	&image = ExrImage();
		SRoom			room(u64(W) * H * 8 + 65536);
		for (auto _ : state)
		{
			Exr::SSavePlan	plan;
			CMessageStream	messages;
			room.m_Stream.Seek(0, SeekSet);
			Exr::PrepareSave(*image, SImageSaveRange(), messages, plan);
			benchmark::DoNotOptimize(Exr::Write(room.m_Stream, plan, CString("bench.exr"), messages));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 8);
	}

	void	BM_ExrSave_OpenEXR(benchmark::State &state)
	{
		const PImage	&image = ExrImage();
		// Outlives the iterations and never shrinks, so the first one pays for the growth and
		// later ones, starting again at position 0, write over it.
		Bytes			out;
		for (auto _ : state)
		{
			CMemoryOStream		stream(out);
			Imf::Header			header(int(W), int(H), 1.0f, Imath::V2f(0.0f, 0.0f), 1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
			// Declared after the stream so that it is destroyed first: its destructor still writes
			// the line offset table through the stream.
			Imf::RgbaOutputFile	file(stream, header, Imf::WRITE_RGBA);
			// The cast holds because the image is Fp16RGBA and Imf::Rgba is four 16-bit halves in
			// the order r, g, b, a.
			file.setFrameBuffer(reinterpret_cast<const Imf::Rgba*>(MapData(*image)), 1, W);
			// Takes a number of scan lines, unlike readPixels, which takes the first and last
			// line.
			file.writePixels(int(H));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 8);
	}

	//----------------------------------------------------------------------------
	// PVR

	const Bytes	&PvrFile()
	{
		static const Bytes	file = []
		{
			Boot();
			PVR::SSavePlan			plan;
			CMessageStream			messages;
			// A growing stream, so no upper bound on the file size has to be worked out; its
			// position after Write is taken as the length.
			CDynamicMemoryStream	out;
			const PImage	image = ImageOf(CImage::Format_BGRA8);
			PVR::PrepareSave(*image, SImageSaveRange(), messages, plan);
			PVR::Write(out, plan, CString("bench.pvr"), messages);
			return Bytes(out.Data(), out.Data() + out.Position());
		}();
		return file;
	}

	void	BM_PvrLoad(benchmark::State &state)
	{
		const Bytes	&file = PvrFile();
		for (auto _ : state)
		{
			CConstMemoryStream	stream(file.data(), u32(file.size()));
			CMessageStream		messages;
			const PImage		image = PVR::Load(stream, CString("bench.pvr"), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	// The same bytes read into a new buffer of the runtime's.
	void	BM_PvrLoad_PlainRead(benchmark::State &state)
	{
		const Bytes	&file = PvrFile();
		for (auto _ : state)
		{
			CConstMemoryStream	stream(file.data(), u32(file.size()));
			const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(file.size()), 16);
			// Reads the whole file, header included, while the rate below counts only texel bytes,
			// the same as in BM_PvrLoad.
			stream.Read(buffer->Data(), file.size());
			benchmark::DoNotOptimize(buffer->Data());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}
}

// The library may call a benchmark function several times while it settles the iteration count;
// the static pictures and files are built on the first call and reused by the rest.
BENCHMARK(BM_HdrDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrEncode)->Unit(benchmark::kMillisecond);
#if defined(QW_HAVE_STB)
BENCHMARK(BM_HdrDecode_stb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HdrEncode_stb)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_TiffDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffDecode_libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffEncode_libtiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrLoad_OpenEXR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExrSave_OpenEXR)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PvrLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PvrLoad_PlainRead)->Unit(benchmark::kMillisecond);
