// The image codecs on a 3840 x 2160 picture, in MB/s of pixels: PNG and JPEG
// decoding and encoding against their libraries called directly with the same
// transforms and settings (and stb_image beside them), the ".qwim" container's
// load and save against a plain read and write of the same bytes, and loading
// a 4K image's lattice and O1 lookups against building them.
#include "qwim_codec.h"
#include "png_codec.h"
#include "jpg_codec.h"

#include "bench_codec_boot.h"
#include "kr_file.h"

#include <benchmark/benchmark.h>

#include <png.h>
#include <jpeglib.h>
#if defined(QW_HAVE_STB)
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#endif

#include <cmath>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Buffers, row offsets and throughput figures here are built on this one size. A four-channel
	// picture is 3840 * 2160 * 4 = 33,177,600 bytes, which still fits the u32 sizes passed to the
	// streams and buffers.
	constexpr u32	W = 3840, H = 2160;
	typedef std::vector<u8>	Bytes;

	using QwCodecBench::Boot;

	// Smooth shapes with sharp edges and a faint texture, as rendered textures
	// are (noise in every pixel would time zlib's search, not the codecs).
	const Bytes	&PictureBGRA()
	{
		// Computed on the first call and kept, so later calls cost nothing. The benchmark library
		// may enter a benchmark function several times while it settles the iteration count, and
		// the picture must not be drawn again each time.
		static const Bytes	pixels = []
		{
			Bytes	p(u64(W) * H * 4);
			for (u32 y = 0; y < H; ++y)
				for (u32 x = 0; x < W; ++x)
				{
					u8			*t = &p[(u64(y) * W + x) * 4];
					const float	fx = float(x) / W, fy = float(y) / H;
					// A checkerboard of 96-pixel squares: at x = 100, y = 0 it is 1 ^ 0 = 1, and
					// at x = 100, y = 100 it is 1 ^ 1 = 0.
					const u32	cell = ((x / 96) ^ (y / 96)) & 1;
					// The wave stays between 7 and 247, so the cast to u8 can't go out of range.
					t[0] = u8(127.0f + 120.0f * std::sin(fx * 9.0f + fy * 3.0f));
					// The XOR flips bit 6 of a smooth ramp, a jump of 64 levels at the edges of
					// the squares.
					t[1] = u8(255.0f * fy * fx) ^ u8(cell * 64);
					// The texture adds 0 to 3 on top of a wave that peaks at 247, so the sum
					// reaches 250 at most and doesn't wrap.
					t[2] = u8(127.0f + 120.0f * std::cos(fy * 7.0f)) + u8(((x * 7 + y * 13) >> 3) & 3);
					t[3] = u8(255 - cell * 40);
				}
			return p;
		}();
		return pixels;
	}

	// Wraps the shared picture as an image with one frame and one map. The pixels are converted
	// only when the requested format isn't BGRA8 already, and callers do this before their timed
	// loop.
	PImage	ImageOf(u32 format)
	{
		const Bytes	&bgra = PictureBGRA();
		CImageSurface	surface(CUint3(W, H, 1), CRefCountedMemoryBuffer::Alloc(u32(bgra.size()), 128, bgra.data(), u32(bgra.size())), CImage::Format_BGRA8);
		if (format != CImage::Format_BGRA8)
			surface.Convert(format);
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		image->m_Frames.PushBack(CImageFrame());
		// Size and data are taken from the surface after Convert, so that they match the format
		// stored in the image above.
		image->m_Frames[0].m_Maps.PushBack(CImageMap(surface.m_Size, surface.m_RawData));
		return image;
	}

	// RGB(A) bytes in file order for the libraries called directly.
	Bytes	RGBOf(u32 channels)
	{
		// The source is always four bytes a pixel while the output step is the channel count. With
		// 3 channels, pixel 1 goes to out[3..5] from bgra[6], bgra[5] and bgra[4], and its alpha
		// is dropped.
		const Bytes	&bgra = PictureBGRA();
		Bytes		out(u64(W) * H * channels);
		for (u64 i = 0; i < u64(W) * H; ++i)
		{
			out[i * channels + 0] = bgra[i * 4 + 2];
			out[i * channels + 1] = bgra[i * 4 + 1];
			out[i * channels + 2] = bgra[i * 4 + 0];
			if (channels == 4)
				out[i * channels + 3] = bgra[i * 4 + 3];
		}
		return out;
	}

	// The write position serves as the length, so the stream must still stand at the end of what
	// was written. The bytes are copied out because the callers' streams are locals.
	Bytes	StreamBytes(const CDynamicMemoryStream &stream) { return Bytes(stream.Data(), stream.Data() + stream.Position()); }

	//----------------------------------------------------------------------------
	// PNG

	const Bytes	&PngFile()
	{
		// Encoded once with the codec's own writer, so the codec, libpng and stb_image decoders
		// are timed on identical bytes. Boot has to come before the image and the codec are used.
		static const Bytes	file = []
		{
			Boot();
			PNG::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			const PImage	image = ImageOf(CImage::Format_BGRA8);
			// PrepareSave must come first: Write is given only the plan it fills, not the image.
			PNG::PrepareSave(*image, SImageSaveRange(), messages, plan);
			PNG::Write(out, plan, messages);
			return StreamBytes(out);
		}();
		return file;
	}

	// The file is fetched before the loop, so encoding it isn't timed. Each iteration needs a new
	// stream, since a load starts from the beginning of the file.
	void	BM_PngDecode(benchmark::State &state)
	{
		const Bytes	&file = PngFile();
		for (auto _ : state)
		{
			CConstMemoryStream	stream(file.data(), u32(file.size()));
			CMessageStream		messages;
			const PImage		image = PNG::Load(stream, CString("bench"), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		// Counts decoded pixels, not compressed bytes, so the figure doesn't depend on how well
		// the picture compressed and can be set beside the other four-channel PNG results.
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	// A read cursor over a file in memory, handed to PngRead as libpng's I/O pointer. m_At never
	// passes m_Size, which keeps the unsigned subtraction in PngRead from wrapping.
	struct SPngMemory { const u8 *m_Data; size_t m_Size, m_At; };
	void	PngRead(png_structp png, png_bytep out, png_size_t n)
	{
		SPngMemory	*m = static_cast<SPngMemory*>(png_get_io_ptr(png));
		// Clamps the request to what is left: with 10 bytes remaining a request for 8 takes 8,
		// with 3 remaining it takes 3.
		const size_t	take = n <= m->m_Size - m->m_At ? n : m->m_Size - m->m_At;
		memcpy(out, m->m_Data + m->m_At, take);
		m->m_At += take;
	}

	// Decodes into memory the caller owns: rows needs one entry per image row and pixels needs the
	// image height times the row size. Returns false when libpng reports an error.
	bool	PngDecodeDirect(const Bytes &file, Bytes &pixels, std::vector<png_bytep> &rows)
	{
		png_structp	png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop	info = png_create_info_struct(png);
		SPngMemory	memory = { file.data(), file.size(), 0 };
		// libpng reports errors by jumping back here, where setjmp then returns nonzero. It has to
		// be set before the reading calls below, and this branch frees both structs.
		if (setjmp(png_jmpbuf(png)))
		{
			png_destroy_read_struct(&png, &info, nullptr);
			return false;
		}
		png_set_read_fn(png, &memory, &PngRead);
		png_read_info(png, info);
		// The transforms must be requested before png_read_update_info, which works out the row
		// size that results from them. Strip reduces 16-bit channels to 8, and packing spreads
		// samples smaller than a byte to one byte each.
		png_set_strip_16(png);
		png_set_packing(png);
		png_set_interlace_handling(png);
		png_read_update_info(png, info);
		const png_uint_32	h = png_get_image_height(png, info);
		const size_t		rowBytes = png_get_rowbytes(png, info);
		// The row pointers all lead into one buffer, so png_read_image decodes straight into
		// place. At four bytes a pixel, row 2 starts at 2 * 15360 = 30720.
		for (u32 y = 0; y < h; ++y)
			rows[y] = pixels.data() + y * rowBytes;
		png_read_image(png, rows.data());
		png_read_end(png, nullptr);
		png_destroy_read_struct(&png, &info, nullptr);
		return true;
	}

	void	BM_PngDecodeLibpng(benchmark::State &state)
	{
		const Bytes	&file = PngFile();
		for (auto _ : state)
		{
			// A new buffer each time, as a loader's.
			Bytes	pixels(u64(W) * H * 4);
			// One pointer per row of the known picture height, which is what PngDecodeDirect fills
			// in.
			std::vector<png_bytep>	rows(H);
			benchmark::DoNotOptimize(PngDecodeDirect(file, pixels, rows));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	// The image is made once outside the loop, while the plan and the output stream are new in
	// each iteration, so the timing includes PrepareSave and the growth of the stream.
	void	BM_PngEncode(benchmark::State &state)
	{
		Boot();
		const PImage	image = ImageOf(CImage::Format_BGRA8);
		for (auto _ : state)
		{
			PNG::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			PNG::PrepareSave(*image, SImageSaveRange(), messages, plan);
			benchmark::DoNotOptimize(PNG::Write(out, plan, messages));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	// libpng hands over the file in successive pieces, so each one is appended to the vector given
	// to png_set_write_fn.
	void	PngWrite(png_structp png, png_bytep data, png_size_t n)
	{
		Bytes	*out = static_cast<Bytes*>(png_get_io_ptr(png));
		out->insert(out->end(), data, data + n);
	}
	// Memory needs no flushing, but the function must exist: given a null pointer, libpng falls
	// back to its stdio flush, which would take the vector for a FILE.
	void	PngFlush(png_structp) {}

	// Compression level and filters are not set, so libpng's defaults apply. rgba must hold W * H
	// * 4 bytes and rows at least H entries.
	bool	PngEncodeDirect(const Bytes &rgba, Bytes &out, std::vector<png_bytep> &rows)
	{
		png_structp	png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
		png_infop	info = png_create_info_struct(png);
		if (setjmp(png_jmpbuf(png)))
		{
			png_destroy_write_struct(&png, &info);
			return false;
		}
		png_set_write_fn(png, &out, &PngWrite, &PngFlush);
		png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_write_info(png, info);
		// The const_cast only satisfies libpng's non-const row type; writing an image reads the
		// rows without changing them.
		for (u32 y = 0; y < H; ++y)
			rows[y] = const_cast<png_bytep>(rgba.data() + u64(y) * W * 4);
		png_write_image(png, rows.data());
		png_write_end(png, info);
		png_destroy_write_struct(&png, &info);
		return true;
	}

	void	BM_PngEncodeLibpng(benchmark::State &state)
	{
		// The swap to RGBA order happens before the loop and isn't timed. The row table can be
		// reused because each call overwrites its H entries.
		const Bytes	rgba = RGBOf(4);
		std::vector<png_bytep>	rows(H);
		for (auto _ : state)
		{
			Bytes	out;
			// Reserves 16,777,216 bytes up front, so the appends in PngWrite don't reallocate
			// until the file outgrows that.
			out.reserve(1 << 24);
			benchmark::DoNotOptimize(PngEncodeDirect(rgba, out, rows));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	//----------------------------------------------------------------------------
	// JPEG

	const Bytes	&JpegFile()
	{
		// Saved once from a BGR8 image, as JPEG has no alpha, and shared by the three JPEG
		// decoding benchmarks.
		static const Bytes	file = []
		{
			Boot();
			JPEG::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			const PImage	image = ImageOf(CImage::Format_BGR8);
			JPEG::PrepareSave(*image, SImageSaveRange(), messages, plan);
			JPEG::Write(out, plan, messages);
			return StreamBytes(out);
		}();
		return file;
	}

	void	BM_JpegDecode(benchmark::State &state)
	{
		const Bytes	&file = JpegFile();
		for (auto _ : state)
		{
			CMessageStream	messages;
			const PImage	image = JPEG::Load(file.data(), file.size(), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		// JPEG results count three bytes a pixel, 24,883,200 per picture, so their MB/s can't be
		// set directly beside the four-byte PNG ones.
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 3);
	}

	// The loader's settings: floating-point transform, no fancy upsampling, RGB.
	void	BM_JpegDecodeLibjpeg(benchmark::State &state)
	{
		const Bytes	&file = JpegFile();
		for (auto _ : state)
		{
			Bytes	pixels(u64(W) * H * 3);
			jpeg_decompress_struct	info;
			jpeg_error_mgr			err;
			// The error manager must be in place before the decompressor is created, since
			// creation itself may report an error through it.
			info.err = jpeg_std_error(&err);
			jpeg_create_decompress(&info);
			jpeg_mem_src(&info, file.data(), file.size());
			jpeg_read_header(&info, TRUE);
			// These choices belong between the header and the start: jpeg_read_header resets them
			// to defaults, and jpeg_start_decompress fixes them for the picture.
			info.do_fancy_upsampling = FALSE;
			info.dct_method = JDCT_FLOAT;
			info.out_color_space = JCS_RGB;
			jpeg_start_decompress(&info);
			// jpeg_read_scanlines advances output_scanline, which both ends the loop and gives the
			// next row's address. Row 1 starts at 3840 * 3 = 11520.
			while (info.output_scanline < info.output_height)
			{
				JSAMPROW	row = pixels.data() + u64(info.output_scanline) * W * 3;
				jpeg_read_scanlines(&info, &row, 1);
			}
			jpeg_finish_decompress(&info);
			jpeg_destroy_decompress(&info);
			benchmark::DoNotOptimize(pixels.data());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 3);
	}

	void	BM_JpegEncode(benchmark::State &state)
	{
		Boot();
		const PImage	image = ImageOf(CImage::Format_BGR8);
		for (auto _ : state)
		{
			JPEG::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			JPEG::PrepareSave(*image, SImageSaveRange(), messages, plan);
			benchmark::DoNotOptimize(JPEG::Write(out, plan, messages));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 3);
	}

	// The writer's settings: the library's defaults, RGB rows.
	void	BM_JpegEncodeLibjpeg(benchmark::State &state)
	{
		const Bytes	rgb = RGBOf(3);
		for (auto _ : state)
		{
			jpeg_compress_struct	info;
			jpeg_error_mgr			err;
			info.err = jpeg_std_error(&err);
			jpeg_create_compress(&info);
			// A null buffer and a zero size make jpeg_mem_dest allocate the output itself and
			// enlarge it as needed. The pointer is final only after jpeg_finish_compress.
			unsigned char	*buffer = nullptr;
			unsigned long	size = 0;
			jpeg_mem_dest(&info, &buffer, &size);
			info.image_width = W;
			info.image_height = H;
			info.input_components = 3;
			info.in_color_space = JCS_RGB;
			// in_color_space must be set before this call, which chooses the file's colour space
			// from it. The default quality is 75.
			jpeg_set_defaults(&info);
			jpeg_start_compress(&info, TRUE);
			while (info.next_scanline < H)
			{
				JSAMPROW	row = const_cast<JSAMPROW>(rgb.data() + u64(info.next_scanline) * W * 3);
				jpeg_write_scanlines(&info, &row, 1);
			}
			jpeg_finish_compress(&info);
			jpeg_destroy_compress(&info);
			// The output buffer belongs to the caller and isn't released by jpeg_destroy_compress.
			free(buffer);
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 3);
	}

#if defined(QW_HAVE_STB)
	void	BM_StbPngDecode(benchmark::State &state)
	{
		const Bytes	&file = PngFile();
		for (auto _ : state)
		{
			int	w, h, n;
			// The last argument asks for four channels whatever the file holds, so the output size
			// matches the bytes counted below; n only receives the file's own count.
			stbi_uc	*pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 4);
			benchmark::DoNotOptimize(pixels);
			stbi_image_free(pixels);
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	// Called by stb_image_write for each piece of output, with the vector passed as its context.
	void	StbAppend(void *context, void *data, int size)
	{
		Bytes	*out = static_cast<Bytes*>(context);
		out->insert(out->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
	}

	void	BM_StbPngEncode(benchmark::State &state)
	{
		const Bytes	rgba = RGBOf(4);
		for (auto _ : state)
		{
			Bytes	out;
			benchmark::DoNotOptimize(stbi_write_png_to_func(&StbAppend, &out, W, H, 4, rgba.data(), W * 4));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_StbJpegDecode(benchmark::State &state)
	{
		const Bytes	&file = JpegFile();
		for (auto _ : state)
		{
			int	w, h, n;
			stbi_uc	*pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 3);
			benchmark::DoNotOptimize(pixels);
			stbi_image_free(pixels);
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 3);
	}

	void	BM_StbJpegEncode(benchmark::State &state)
	{
		const Bytes	rgb = RGBOf(3);
		for (auto _ : state)
		{
			Bytes	out;
			// Quality 75 equals the libjpeg default used in BM_JpegEncodeLibjpeg.
			benchmark::DoNotOptimize(stbi_write_jpg_to_func(&StbAppend, &out, W, H, 3, rgb.data(), 75));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 3);
	}
#endif

	//----------------------------------------------------------------------------
	// The container, on disk (the page cache), against a plain read and write.

	const std::string	&QwimPath()
	{
		// The container is saved once and its path kept. The process id in the name keeps two runs
		// at the same time from sharing a file.
		static const std::string	path = []
		{
			Boot();
			const std::string	p = "/tmp/qw_bench_codec_" + std::to_string(getpid()) + ".qwim";
			CImageQWIMCodec	codec;
			CMessageStream	messages;
			codec.FileSave(File::DefaultFileSystem(), *ImageOf(CImage::Format_BGRA8), CString(p.c_str()), true, SImageSaveRange(), messages);
			atexit([] { remove(QwimPath().c_str()); });
			return p;
		}();
		return path;
	}

	void	BM_QwimLoad(benchmark::State &state)
	{
		const CString	path(QwimPath().c_str());
		CImageQWIMCodec	codec;
		for (auto _ : state)
		{
			CMessageStream	messages;
			const PImage	image = codec.FileLoad(File::DefaultFileSystem(), path, true, SImageLoadOptions(), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	// The baseline for BM_QwimLoad: open, size, allocate and read, with no parsing. Both are
	// credited with the picture's bytes rather than the file's, so their figures compare directly.
	void	BM_QwimPlainRead(benchmark::State &state)
	{
		const CString	path(QwimPath().c_str());
		for (auto _ : state)
		{
			const PFileStream	stream = File::DefaultFileSystem()->OpenStream(path, Open_Read, true);
			const u64			size = stream->SizeInBytes();
			const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(size), 128);
			benchmark::DoNotOptimize(stream->Read(buffer->Data(), size));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_QwimSave(benchmark::State &state)
	{
		Boot();
		const PImage	image = ImageOf(CImage::Format_BGRA8);
		// A name of its own, so that repeated saves and the removal below leave the file read by
		// the loading benchmarks alone.
		const CString	path((QwimPath() + ".save").c_str());
		CImageQWIMCodec	codec;
		for (auto _ : state)
		{
			CMessageStream	messages;
			benchmark::DoNotOptimize(codec.FileSave(File::DefaultFileSystem(), *image, path, true, SImageSaveRange(), messages));
		}
		remove(path.Str());
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_QwimPlainWrite(benchmark::State &state)
	{
		Boot();
		const Bytes		&bytes = PictureBGRA();
		const CString	path((QwimPath() + ".plain").c_str());
		for (auto _ : state)
		{
			const PFileStream	stream = File::DefaultFileSystem()->OpenStream(path, Open_Write, true);
			// Writes just the raw pixels in one call, the least work a save of this picture could
			// do.
			benchmark::DoNotOptimize(stream->Write(bytes.data(), bytes.size()));
		}
		remove(path.Str());
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	//----------------------------------------------------------------------------
	// A 4K image's lattice and O1 lookups: built, or loaded from a container.

	SImageDensitySettings	LatticeSettings() { return SImageDensitySettings(); }

	// No byte count is set here or in BM_LookupsLoad, so the two are compared by time per
	// iteration. A new lookup each time means nothing built earlier is reused.
	void	BM_LookupsBuild(benchmark::State &state)
	{
		Boot();
		const PImage	image = ImageOf(CImage::Format_BGRA8);
		const CImageSurface	surface(image->m_Frames[0].m_Maps[0], CImage::Format_BGRA8);
		for (auto _ : state)
		{
			CImageDensityData	lookup;
			benchmark::DoNotOptimize(lookup.Build(surface, LatticeSettings()));
		}
	}

	const std::string	&LookupsPath()
	{
		// Built with the same picture and settings as BM_LookupsBuild, so loading is measured
		// against building the same lookups.
		static const std::string	path = []
		{
			Boot();
			const std::string	p = "/tmp/qw_bench_lookups_" + std::to_string(getpid()) + ".qwim";
			const PImage	image = ImageOf(CImage::Format_BGRA8);
			CImageDensityData	lookup;
			lookup.Build(CImageSurface(image->m_Frames[0].m_Maps[0], CImage::Format_BGRA8), LatticeSettings());
			// The range points at this view and the view at the local lookup, so both must stay
			// alive until FileSave returns.
			const TMemoryView<const CImageDensityData>	view(&lookup, 1);
			SImageSaveRange	range;
			range.m_Densities = &view;
			range.m_Flags = 1 | 4;		// the lookups alone
			CImageQWIMCodec	codec;
			CMessageStream	messages;
			codec.FileSave(File::DefaultFileSystem(), *image, CString(p.c_str()), true, range, messages);
			atexit([] { remove(LookupsPath().c_str()); });
			return p;
		}();
		return path;
	}

	void	BM_LookupsLoad(benchmark::State &state)
	{
		const CString	path(LookupsPath().c_str());
		CImageQWIMCodec	codec;
		for (auto _ : state)
		{
			CMessageStream	messages;
			const PImage	image = codec.FileLoad(File::DefaultFileSystem(), path, true, SImageLoadOptions(), messages);
			benchmark::DoNotOptimize(image.Get());
		}
	}
}

// Each iteration handles a whole 4K picture, hence milliseconds. A codec's benchmark is followed
// by its baseline so that the two lines stand together in the report.
BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncodeLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodeLibjpeg)->Unit(benchmark::kMillisecond);
#if defined(QW_HAVE_STB)
// Registered under the same condition that compiles the functions above.
BENCHMARK(BM_StbPngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbPngEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbJpegEncode)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_QwimLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QwimPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QwimSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QwimPlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupsBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupsLoad)->Unit(benchmark::kMillisecond);
