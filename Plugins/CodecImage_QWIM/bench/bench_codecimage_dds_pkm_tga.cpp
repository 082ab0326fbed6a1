// DDS, PKM and TGA on 3840 x 2160 pictures, in MB/s of the image's bytes:
// DDS loads and saves of BGRA8 and BC3 files with 12 mip levels and PKM loads
// and saves of an ETC2_RGBA file against a plain read and write of the same
// bytes; the BC4 and BC7 level decoders against the tests' plain reference
// decoders (MB/s of decoded texels); TGA decoding and encoding, raw and
// run-length encoded, against stb_image and stb_image_write.
#include "dds_codec.h"
#include "pkm_codec.h"
#include "tga_codec.h"
#include "../../CodecImage_DDS/tests/dds_bc_reference.h"

#include "bench_codec_boot.h"
#include "kr_file.h"

#include <benchmark/benchmark.h>

#if defined(QW_HAVE_STB)
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Twelve levels run down to a single pixel: 3840 >> 11 and 2160 >> 11 are both 1.
	constexpr u32	W = 3840, H = 2160, kMips = 12;
	typedef std::vector<u8>	Bytes;

	using QwCodecBench::Boot;

	// Flat areas, gradients and edges, as textures are: runs for the
	// run-length encoder, but not one long run.
	const Bytes	&PictureBGRA()
	{
		static const Bytes	pixels = []
		{
			Bytes	p(u64(W) * H * 4);
			for (u32 y = 0; y < H; ++y)
				for (u32 x = 0; x < W; ++x)
				{
					u8			*t = &p[(u64(y) * W + x) * 4];
					// Squares of 64 pixels numbered 0 to 3: at x = 64, y = 128 the number is 1 ^ 2
					// = 3.
					const u32	cell = ((x / 64) ^ (y / 64)) & 3;
					// The gradient rises from 0 to 254 across the picture, one step about every 15
					// pixels, so even these squares hold short runs.
					t[0] = cell == 0 ? u8(x * 255 / W) : u8(cell * 60);
					// The wave depends on y alone, so it is constant along a row and doesn't break
					// runs there. It stays within 7 and 247.
					t[1] = cell == 1 ? u8(127.0f + 120.0f * std::sin(float(y) * 0.01f)) : u8(200);
					// Stripes 16 pixels wide cut the flat squares into runs. The largest value is
					// 3 * 50 + 20 = 170, well inside a byte.
					t[2] = u8(cell * 50 + ((x >> 4) & 1) * 20);
					t[3] = 255;
				}
			return p;
		}();
		return pixels;
	}

	// Sums the bytes of the whole mip chain, which is what the DDS benchmarks report as processed.
	// The first level alone is 33,177,600 bytes in BGRA8 and 8,294,400 in BC3, at 16 bytes per 4 x
	// 4 block.
	u64		ChainBytes(u32 format)
	{
		u64	bytes = 0;
		for (u32 m = 0; m < kMips; ++m)
			bytes += CImage::ComputeSurfaceSize(format, CUint3(std::max(W >> m, 1u), std::max(H >> m, 1u), 1));
		return bytes;
	}

	// The picture in a format (levels below the first hold the first's leading
	// bytes: their content does not change what a load or a save costs).
	PImage	ImageOf(u32 format, u32 mips)
	{
		// Booting here covers the callers that build an image before using a codec.
		Boot();
		const Bytes		&bgra = PictureBGRA();
		CImageSurface	surface(CUint3(W, H, 1), CRefCountedMemoryBuffer::Alloc(u32(bgra.size()), 128, bgra.data(), u32(bgra.size())), CImage::Format_BGRA8);
		if (format != CImage::Format_BGRA8)
			surface.Convert(format);
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		image->m_Frames.PushBack(CImageFrame());
		image->m_Frames[0].m_Maps.PushBack(CImageMap(surface.m_Size, surface.m_RawData));
		// Starts at 1 because the first level is already in place; with mips = 1 nothing is added.
		for (u32 m = 1; m < mips; ++m)
		{
			const CUint3	size(std::max(W >> m, 1u), std::max(H >> m, 1u), 1);
			const u32		bytes = CImage::ComputeSurfaceSize(format, size);
			// A smaller level never needs more bytes than the first one holds, so reading from the
			// start of its buffer stays in bounds.
			image->m_Frames[0].m_Maps.PushBack(CImageMap(size, CRefCountedMemoryBuffer::Alloc(bytes, 128, surface.m_RawData->Data(), bytes)));
		}
		return image;
	}

	// The process id keeps the files of parallel runs apart.
	std::string	TempPath(const char *name) { return "/tmp/qw_bench_" + std::to_string(getpid()) + "_" + name; }

	// A file saved once by the codec, removed at exit.
	template<typename TCodec>
	std::string	SavedFile(const char *name, const CImage &image)
	{
		// Each codec type has its own list, as a static in a template belongs to one
		// instantiation. Names therefore need to differ between codecs too.
		static std::vector<std::string>	made;
		const std::string	path = TempPath(name);
		// A path already in the list is returned without saving, which matters because a benchmark
		// function may be entered several times.
		for (const std::string &p : made)
		{
			if (p == path)
				return p;
		}
		TCodec			codec;
		CMessageStream	messages;
		codec.FileSave(File::DefaultFileSystem(), image, CString(path.c_str()), true, SImageSaveRange(), messages);
		// Registered once, on the first file. The handler reads the list at exit, so it also
		// removes files added later, and it runs before the list is destroyed because the list was
		// constructed first.
		if (made.empty())
			atexit([] { for (const std::string &p : made) remove(p.c_str()); });
		made.push_back(path);
		return made.back();
	}

	// The caller states how many bytes one load stands for, so the result is in image bytes, not
	// file size. The file must exist already; making it isn't timed.
	template<typename TCodec>
	void	Load(benchmark::State &state, const std::string &path, u64 bytes)
	{
		TCodec	codec;
		for (auto _ : state)
		{
			CMessageStream	messages;
			const PImage	image = codec.FileLoad(File::DefaultFileSystem(), CString(path.c_str()), true, SImageLoadOptions(), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		state.SetBytesProcessed(state.iterations() * bytes);
	}

	// Does the input part of a load alone: open, ask for the size, allocate, read. The allocation
	// is inside the loop because a loader needs one per image as well.
	void	PlainRead(benchmark::State &state, const std::string &path, u64 bytes)
	{
		for (auto _ : state)
		{
			const PFileStream	stream = File::DefaultFileSystem()->OpenStream(CString(path.c_str()), Open_Read, true);
			const u64			size = stream->SizeInBytes();
			const PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(u32(size), 128);
			benchmark::DoNotOptimize(stream->Read(buffer->Data(), size));
		}
		state.SetBytesProcessed(state.iterations() * bytes);
	}

	// Overwrites one path in each iteration and removes it afterwards, so the name must not be one
	// that SavedFile keeps for the loading benchmarks.
	template<typename TCodec>
	void	Save(benchmark::State &state, const CImage &image, const char *name, u64 bytes)
	{
		const std::string	path = TempPath(name);
		TCodec	codec;
		for (auto _ : state)
		{
			CMessageStream	messages;
			benchmark::DoNotOptimize(codec.FileSave(File::DefaultFileSystem(), image, CString(path.c_str()), true, SImageSaveRange(), messages));
		}
		remove(path.c_str());
		state.SetBytesProcessed(state.iterations() * bytes);
	}

	// The same bytes written in one piece per level, as the codec does.
	void	PlainWrite(benchmark::State &state, const CImage &image, const char *name, u64 bytes)
	{
		const std::string	path = TempPath(name);
		for (auto _ : state)
		{
			// Each level's size is computed from the image's format, not taken from its buffer,
			// which may be larger, as in PkmImage.
			const PFileStream	stream = File::DefaultFileSystem()->OpenStream(CString(path.c_str()), Open_Write, true);
			for (const CImageMap &map : image.m_Frames[0].m_Maps)
				benchmark::DoNotOptimize(stream->Write(map.m_RawData->Data(), CImage::ComputeSurfaceSize(image.m_Format, map.m_Size)));
		}
		remove(path.c_str());
		state.SetBytesProcessed(state.iterations() * bytes);
	}

	// Formats and names are indexed together by the benchmark argument: 0 is BGRA8, 1 is BC3. The
	// two arrays must keep the same order.
	const u32	kDdsFormats[2] = { CImage::Format_BGRA8, CImage::Format_BC3 };
	const char	*kDdsNames[2] = { "bgra8.dds", "bc3.dds" };

	const CImage	&DdsImage(u32 which)
	{
		// The first call builds both images, BC3 compression included, whichever one is asked for.
		// Callers get them before their timed loops.
		static const PImage	images[2] = { ImageOf(kDdsFormats[0], kMips), ImageOf(kDdsFormats[1], kMips) };
		return *images[which];
	}

	void	BM_DdsLoad(benchmark::State &state)
	{
		const u32	i = u32(state.range(0));
		// The arguments are evaluated before Load starts, so making the image and saving the file
		// stay out of the timing.
		Load<CImageDDSCodec>(state, SavedFile<CImageDDSCodec>(kDdsNames[i], DdsImage(i)), ChainBytes(kDdsFormats[i]));
	}
	void	BM_DdsPlainRead(benchmark::State &state)
	{
		const u32	i = u32(state.range(0));
		// Uses the same codec and name as BM_DdsLoad, so both read the same file, and whichever
		// runs first creates it.
		PlainRead(state, SavedFile<CImageDDSCodec>(kDdsNames[i], DdsImage(i)), ChainBytes(kDdsFormats[i]));
	}
	void	BM_DdsSave(benchmark::State &state)
	{
		const u32	i = u32(state.range(0));
		Save<CImageDDSCodec>(state, DdsImage(i), "save.dds", ChainBytes(kDdsFormats[i]));
	}
	void	BM_DdsPlainWrite(benchmark::State &state)
	{
		const u32	i = u32(state.range(0));
		PlainWrite(state, DdsImage(i), "plain.dds", ChainBytes(kDdsFormats[i]));
	}

	const CImage	&PkmImage()
	{
		// ETC2 blocks: any bytes decode, so a ramp stands in for an encoder's.
		static const PImage	image = []
		{
			// Only the format label changes. ETC2_RGBA takes one byte a pixel, so the
			// 33,177,600-byte BGRA8 buffer is four times larger than the 8,294,400 bytes the new
			// format needs.
			PImage	i = ImageOf(CImage::Format_BGRA8, 1);
			i->m_Format = CImage::Format_ETC2_RGBA;
			return i;
		}();
		return *image;
	}
	// Sixteen bytes per 4 x 4 block make one byte per pixel; both sides are multiples of 4, so no
	// partial blocks add to it.
	const u64	kPkmBytes = u64(W) * H;

	void	BM_PkmLoad(benchmark::State &state) { Load<CImagePKMCodec>(state, SavedFile<CImagePKMCodec>("etc2.pkm", PkmImage()), kPkmBytes); }
	void	BM_PkmPlainRead(benchmark::State &state) { PlainRead(state, SavedFile<CImagePKMCodec>("etc2.pkm", PkmImage()), kPkmBytes); }
	void	BM_PkmSave(benchmark::State &state) { Save<CImagePKMCodec>(state, PkmImage(), "save.pkm", kPkmBytes); }
	void	BM_PkmPlainWrite(benchmark::State &state) { PlainWrite(state, PkmImage(), "plain.pkm", kPkmBytes); }

	//----------------------------------------------------------------------------
	// Block decoders on a 1024 x 1024 level of random blocks (BC7: every mode).

	constexpr u32	kBlockSide = 1024;
	// 256 * 256 = 65,536 blocks.
	constexpr u32	kBlocks = (kBlockSide / 4) * (kBlockSide / 4);

	// Fills a block array once for each of the two sizes in use, 8 and 16; any size other than 8
	// selects the second cache. For 16-byte blocks the first byte is patched to choose the mode:
	// for i = 3 the mask (2 << 3) - 1 = 15 clears the low four bits and 1 << 3 sets bit 3, so 0xB7
	// becomes 0xB8. Each of the eight modes gets 8,192 blocks.
	const Bytes	&RandomBlocks(u32 blockBytes)
	{
		static Bytes	bc4, bc7;
		Bytes			&blocks = blockBytes == 8 ? bc4 : bc7;
		if (blocks.empty())
		{
			// A fixed seed gives the same blocks in every run, so timings can be compared between
			// runs.
			std::mt19937	rng(7);
			blocks.resize(u64(kBlocks) * blockBytes);
			for (u8 &b : blocks)
				b = u8(rng());
			// BC7: modes in turn, from their lowest set bit.
			for (u32 i = 0; blockBytes == 16 && i < kBlocks; ++i)
				blocks[u64(i) * 16] = u8((blocks[u64(i) * 16] & ~((2u << (i % 8)) - 1)) | (1u << (i % 8)));
		}
		return blocks;
	}

	void	BM_BC4Decode(benchmark::State &state)
	{
		const Bytes	&blocks = RandomBlocks(8);
		Bytes		out(u64(kBlockSide) * kBlockSide);
		// Carries only the level's size; it has no pixel buffer, as source and destination are
		// passed separately.
		const CImageMap	map(CUint3(kBlockSide, kBlockSide, 1), PRefCountedMemoryBuffer());
		for (auto _ : state)
		{
			DDS::_DecompressBC4(out.data(), blocks.data(), out.size(), blocks.size(), map, u32(state.range(0)));
			benchmark::DoNotOptimize(out.data());
		}
		// Counts decoded texels at one byte each, 1,048,576 per iteration, not the compressed
		// blocks.
		state.SetBytesProcessed(state.iterations() * out.size());
	}
	void	BM_BC4DecodeReference(benchmark::State &state)
	{
		const Bytes	&blocks = RandomBlocks(8);
		Bytes		out(u64(kBlockSide) * kBlockSide);
		for (auto _ : state)
		{
			u8	texels[16];
			for (u32 b = 0; b < kBlocks; ++b)
			{
				QwDdsTest::ReferenceBC4Block(blocks.data() + u64(b) * 8, state.range(0) == 81, texels);
				// Turns a block number into the position of its top left texel. With 256 blocks a
				// row, block 257 is at x = 4, y = 4, and its four rows of 4 bytes are copied one
				// image row apart.
				const u32	x = (b % (kBlockSide / 4)) * 4, y = (b / (kBlockSide / 4)) * 4;
				for (u32 r = 0; r < 4; ++r)
					memcpy(out.data() + u64(y + r) * kBlockSide + x, texels + r * 4, 4);
			}
			benchmark::DoNotOptimize(out.data());
		}
		state.SetBytesProcessed(state.iterations() * out.size());
	}
	void	BM_BC7Decode(benchmark::State &state)
	{
		const Bytes	&blocks = RandomBlocks(16);
		// BC7 decodes to four bytes a texel, so the output and the bytes counted are four times
		// those of BC4.
		Bytes		out(u64(kBlockSide) * kBlockSide * 4);
		const CImageMap	map(CUint3(kBlockSide, kBlockSide, 1), PRefCountedMemoryBuffer());
		for (auto _ : state)
		{
			DDS::_DecompressBC7(out.data(), blocks.data(), out.size(), blocks.size(), map);
			benchmark::DoNotOptimize(out.data());
		}
		state.SetBytesProcessed(state.iterations() * out.size());
	}
	void	BM_BC7DecodeReference(benchmark::State &state)
	{
		const Bytes	&blocks = RandomBlocks(16);
		Bytes		out(u64(kBlockSide) * kBlockSide * 4);
		for (auto _ : state)
		{
			u8	texels[64];
			for (u32 b = 0; b < kBlocks; ++b)
			{
				QwDdsTest::ReferenceBC7Block(blocks.data() + u64(b) * 16, texels);
				// Placed as in the BC4 reference, but offsets are scaled by 4 and each row copies
				// 16 bytes, four texels of four bytes. This copying is part of the reference's
				// time.
				const u32	x = (b % (kBlockSide / 4)) * 4, y = (b / (kBlockSide / 4)) * 4;
				for (u32 r = 0; r < 4; ++r)
					memcpy(out.data() + (u64(y + r) * kBlockSide + x) * 4, texels + r * 16, 16);
			}
			benchmark::DoNotOptimize(out.data());
		}
		state.SetBytesProcessed(state.iterations() * out.size());
	}

	//----------------------------------------------------------------------------
	// TGA in memory: argument 0 raw, 1 run-length encoded.

	const Bytes	&TgaFile(bool runLength)
	{
		// One cached file for raw and one for run-length encoded, each made when first asked for.
		// An empty vector means not made yet.
		static Bytes	files[2];
		Bytes			&file = files[runLength ? 1 : 0];
		if (file.empty())
		{
			SImageSaveRange			range;
			range.m_Flags = runLength ? 1 : 0;
			TGA::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			const PImage	image = ImageOf(CImage::Format_BGRA8, 1);
			TGA::PrepareSave(*image, range, messages, plan);
			TGA::Write(out, plan, CString("bench"), messages);
			// The position after writing is the file's length; the bytes are copied because the
			// stream ends with this block.
			file.assign(out.Data(), out.Data() + out.Position());
		}
		return file;
	}

	void	BM_TgaDecode(benchmark::State &state)
	{
		const Bytes	&file = TgaFile(state.range(0) != 0);
		for (auto _ : state)
		{
			CConstMemoryStream	stream(file.data(), u32(file.size()));
			CMessageStream		messages;
			const PImage		image = TGA::Load(stream, CString("bench"), messages);
			benchmark::DoNotOptimize(image.Get());
		}
		// Both variants are credited with the decoded pixels, so the smaller run-length file
		// doesn't lower its own figure.
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_TgaEncode(benchmark::State &state)
	{
		Boot();
		const PImage	image = ImageOf(CImage::Format_BGRA8, 1);
		SImageSaveRange	range;
		// The argument goes in as the save flags, with the same 0 and 1 that TgaFile uses.
		range.m_Flags = u32(state.range(0));
		for (auto _ : state)
		{
			TGA::SSavePlan			plan;
			CMessageStream			messages;
			CDynamicMemoryStream	out;
			TGA::PrepareSave(*image, range, messages, plan);
			benchmark::DoNotOptimize(TGA::Write(out, plan, CString("bench"), messages));
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

#if defined(QW_HAVE_STB)
	void	BM_StbTgaDecode(benchmark::State &state)
	{
		const Bytes	&file = TgaFile(state.range(0) != 0);
		for (auto _ : state)
		{
			int	w = 0, h = 0, n = 0;
			// Zero requested channels keeps the file's own channel count, so no conversion is
			// added to the decoding time.
			stbi_uc	*pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 0);
			benchmark::DoNotOptimize(pixels);
			stbi_image_free(pixels);
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}

	void	BM_StbTgaEncode(benchmark::State &state)
	{
		Boot();
		const Bytes	&bgra = PictureBGRA();
		// This is a global of stb_image_write that keeps its value between calls, so each run sets
		// it before encoding.
		stbi_write_tga_with_rle = int(state.range(0));
		for (auto _ : state)
		{
			CDynamicMemoryStream	out;
			// The lambda captures nothing, which lets it convert to the plain function pointer stb
			// expects; the stream travels through the context argument instead.
			stbi_write_tga_to_func([](void *context, void *data, int size) { static_cast<CDynamicMemoryStream*>(context)->Write(data, u64(size)); }, &out, int(W), int(H), 4, bgra.data());
			benchmark::DoNotOptimize(out.Data());
		}
		state.SetBytesProcessed(state.iterations() * u64(W) * H * 4);
	}
#endif
}

// The argument indexes kDdsFormats and kDdsNames, so only 0 and 1 are valid.
BENCHMARK(BM_DdsLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsPlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DdsPlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PkmLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PkmPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PkmSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PkmPlainWrite)->Unit(benchmark::kMillisecond);
// The value is handed to the decoder as its last argument, while the reference only tests whether
// it is 81. The two lines must list the same values for their results to pair up.
BENCHMARK(BM_BC4Decode)->Arg(80)->Arg(81)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BC4DecodeReference)->Arg(80)->Arg(81)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BC7Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BC7DecodeReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#if defined(QW_HAVE_STB)
BENCHMARK(BM_StbTgaDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbTgaEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif
