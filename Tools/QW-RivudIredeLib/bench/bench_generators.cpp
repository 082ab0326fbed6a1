// Texture generator and trimmer speed, each beside the least its work costs.
//
// Trimming: a 2048 x 2048 BGRA8 atlas of 64 frames of 256 x 256 (a disc in
// each), budget 8, no blending, for each optimization mode (0 relaxation,
// 1 brute force, 2 hybrid, default search limit); beside it a plain Andrew
// monotone-chain hull of the same border texels' corners. Both report the
// time per frame.
//
// Constant fill of a 4096 x 4096 BGRA8 face (GenerateTexels on a ready
// surface) beside std::fill of the same words.
//
// Font: the 512 glyphs of DejaVu Sans cut to its first 512 codes rendered
// into a 2048 x 2048 BGRA8 surface (auto tiling 28 x 19) beside the same 512
// FT_Load_Char renders at the same size alone.
//
// Dynamic atlas packing of 256 Fp32RGBA textures (8 to 71 texels a side, on
// shelves) into 1024 x 1024, placements and drawing, beside copying the same
// rows into the same places.
#include "bench_kernel_boot.h"

#include "RivudIrede_AssetGeneratorTexture_Atlas.h"
#include "RivudIrede_AssetGeneratorTexture_Constant.h"
#include "RivudIrede_AssetGeneratorTexture_Font.h"
#include "RivudIrede_TextureTrimmer.h"

#include "im_imaging.h"
#include "kr_message_stream.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Runs the startup once, at the first call, and keeps its result in a function static: a
	// failed start is not tried again, and later calls return the same false. The && keeps imaging
	// from starting when the kernel did not boot.
	bool	StartImaging()
	{
		static const bool	s_Started = QwBench::BootKernel() && CQWImaging::Startup(CQWImagingBase::Config());
		return s_Started;
	}

	// Returns a surface over a zeroed buffer aligned to 16 bytes. The memset also touches the
	// memory here, outside the timed loops that later write to it.
	CImageSurface	Surface(u32 format, const CUint3 &size)
	{
		const u32	bytes = CImage::ComputeSurfaceSize(format, size);
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
		if (buffer != nullptr)
			memset(buffer->Data(), 0, bytes);
		return CImageSurface(size, buffer, format);
	}

	//----------------------------------------------------------------------------
	// Trimming.

	constexpr u32	kAtlasSide = 2048;
	constexpr u32	kFrameSide = 256;
	// The frame side must divide the atlas side exactly, or a strip at the right and bottom would
	// belong to no frame: 2048 / 256 = 8 frames a row, 8 x 8 = 64 in all.
	constexpr u32	kFramesPerRow = kAtlasSide / kFrameSide;
	constexpr u32	kFrameCount = kFramesPerRow * kFramesPerRow;

	// One atlas in three views that must agree: the texel at index i of m_Mask is the one whose
	// four bytes start at 4 * i in the image, and m_Frames holds the frames in row order.
	struct SAtlas
	{
		PImage									m_Image;
		std::vector<CRectangleList::SCorners>	m_Frames;
		std::vector<u8>							m_Mask;		// one byte per texel, for the reference hull
	};

	// Built at the first call and shared unchanged by both trimming benchmarks. They call it
	// before their timed loops, so the drawing of the discs is never measured.
	const SAtlas	&Atlas()
	{
		static const SAtlas	s_Atlas = []
		{
			SAtlas	a;
			std::vector<u8>	pixels(u64(kAtlasSide) * kAtlasSide * 4, 0);
			a.m_Mask.assign(u64(kAtlasSide) * kAtlasSide, 0);
			u32	seed = 12345;
			// A linear congruential generator that relies on u32 wrapping. The fixed seed gives
			// the same discs at every run; the shift drops the low bits, which repeat after short
			// periods when the modulus is a power of two.
			auto	next = [&seed](u32 range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };
			for (u32 f = 0; f < kFrameCount; ++f)
			{
				// Frame number to its top left texel: f = 10 is column 2, row 1, so fx = 512 and
				// fy = 256.
				const u32	fx = (f % kFramesPerRow) * kFrameSide, fy = (f / kFramesPerRow) * kFrameSide;
				// The radius is 40 to 119 and the centre lies 120 to 135 texels into the frame, so
				// a disc spans at most texels 1 to 254. It never touches the frame's edge or a
				// neighbouring frame, and it is never empty.
				const float	r = float(40 + next(80));
				const float	cx = float(fx) + 128.0f + float(next(16)) - 8.0f, cy = float(fy) + 128.0f + float(next(16)) - 8.0f;
				for (u32 y = fy; y < fy + kFrameSide; ++y)
				{
					for (u32 x = fx; x < fx + kFrameSide; ++x)
					{
						const float	dx = float(x) - cx, dy = float(y) - cy;
						if (dx * dx + dy * dy <= r * r)
						{
							// The image and the mask are set under the same test, so the trimmer
							// and the reference hull work on the same shape.
							memset(&pixels[(u64(y) * kAtlasSide + x) * 4], 255, 4);
							a.m_Mask[u64(y) * kAtlasSide + x] = 1;
						}
					}
				}
				CRectangleList::SCorners	c;
				const float	u0 = float(fx) / kAtlasSide, v0 = float(fy) / kAtlasSide, u1 = float(fx + kFrameSide) / kAtlasSide, v1 = float(fy + kFrameSide) / kAtlasSide;
				// The corners run from (u0, v1) round to (u0, v0), v growing with the row number.
				// Frame 10 has u from 0.25 to 0.375 and v from 0.125 to 0.25.
				c.m_Corners[0] = CFloat2(u0, v1);
				c.m_Corners[1] = CFloat2(u1, v1);
				c.m_Corners[2] = CFloat2(u1, v0);
				c.m_Corners[3] = CFloat2(u0, v0);
				a.m_Frames.push_back(c);
			}
			a.m_Image = Mem::New<CImage>();
			a.m_Image->m_Format = CImage::Format_BGRA8;
			a.m_Image->m_Frames.PushBack(CImageFrame());
			a.m_Image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(kAtlasSide, kAtlasSide, 1),
				CRefCountedMemoryBuffer::Alloc(u32(pixels.size()), 16, pixels.data(), u32(pixels.size()))));
			return a;
		}();
		return s_Atlas;
	}

	void	BM_Trim(benchmark::State &state)
	{
		if (!StartImaging())
		{
			state.SkipWithError("imaging did not start");
			return;
		}
		const SAtlas	&atlas = Atlas();
		const CTextureTrimmer::CFrames	frames(atlas.m_Frames.data(), u32(atlas.m_Frames.size()));
		for (auto _ : state)
		{
			// A new trimmer at each iteration, so no hulls carry over from the one before; its
			// construction is part of the time.
			CTextureTrimmer	trimmer;
			CMessageStream	messages;
			if (!trimmer.Trim(atlas.m_Image, false, 8, 0, u32(state.range(0)), 160000, CUint4(255), frames, messages))
				state.SkipWithError("the trim failed");
			benchmark::DoNotOptimize(trimmer.Hulls().Data());
		}
		// The rate counts 64 frames for each iteration and the inversion turns it into seconds per
		// frame: an iteration of 32 ms reports 0.5 ms.
		state.counters["per_frame"] = benchmark::Counter(double(kFrameCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	// The convex hull of the border texels' corners, sorted and chained.
	void	BM_TrimReferenceMonotoneChain(benchmark::State &state)
	{
		const SAtlas	&atlas = Atlas();
		// Both lists live outside the loop so that their storage is reused, and allocation soon
		// drops out of the timing.
		std::vector<std::pair<float, float>>	points;
		std::vector<std::pair<float, float>>	hull;
		// Twice the signed area of the triangle o, a, b: positive when the path turns from +x
		// towards +y, zero when the three are in line. (0,0), (1,0), (1,1) gives 1.
		auto	cross = [](const std::pair<float, float> &o, const std::pair<float, float> &a, const std::pair<float, float> &b)
		{
			return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
		};
		size_t	vertices = 0;
		for (auto _ : state)
		{
			for (u32 f = 0; f < kFrameCount; ++f)
			{
				const u32	fx = (f % kFramesPerRow) * kFrameSide, fy = (f / kFramesPerRow) * kFrameSide;
				points.clear();
				for (u32 y = fy; y < fy + kFrameSide; ++y)
				{
					const u8	*row = &atlas.m_Mask[u64(y) * kAtlasSide];
					for (u32 x = fx; x < fx + kFrameSide; ++x)
					{
						if (row[x] == 0)
							continue;
						// The frame edge tests come first and cut the evaluation short, which
						// keeps the four neighbour reads inside this frame, and so inside the
						// mask, even in the atlas's first and last rows.
						const bool	border = x == fx || x + 1 == fx + kFrameSide || y == fy || y + 1 == fy + kFrameSide ||
											 row[x - 1] == 0 || row[x + 1] == 0 || (row - kAtlasSide)[x] == 0 || (row + kAtlasSide)[x] == 0;
						if (!border)
							continue;
						// Bit 0 of c steps in x and bit 1 in y: texel (5, 7) gives (5,7), (6,7),
						// (5,8) and (6,8). Taking corners makes the hull enclose whole texels.
						for (u32 c = 0; c < 4; ++c)
							points.emplace_back(float(x + (c & 1)), float(y + (c >> 1)));
					}
				}
				// Pairs sort by x, then y, the order the chain needs. Adjacent texels share
				// corners, and std::unique removes only neighbouring equals, so it has to follow
				// the sort.
				std::sort(points.begin(), points.end());
				points.erase(std::unique(points.begin(), points.end()), points.end());
				// Room for both passes: the first stores at most n points and the second adds at
				// most n - 1.
				hull.assign(2 * points.size(), {});
				size_t	k = 0;
				for (size_t i = 0; i < points.size(); ++i)
				{
					// Drops the last point while it does not make a strict turn. The <= also
					// removes points in line: with (0,0), (1,0), (2,0) the cross product is 0 and
					// the middle one goes.
					while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
						--k;
					hull[k++] = points[i];
				}
				// The way back, from the last point but one. The bound t protects the end of the
				// first chain from being popped. size() - 1 needs a list that is not empty, which
				// the discs guarantee; indexing with i - 1 lets the unsigned counter stop at 0.
				for (size_t i = points.size() - 1, t = k + 1; i > 0; --i)
				{
					while (k >= t && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0)
						--k;
					hull[k++] = points[i - 1];
				}
				// The chain closes on its first point, which k counts twice: a plain square ends
				// with k = 5. Each frame overwrites the value, so the counter shows the last
				// frame's.
				vertices = k;
				benchmark::DoNotOptimize(hull.data());
			}
		}
		state.counters["hull_vertices"] = double(vertices);
		state.counters["per_frame"] = benchmark::Counter(double(kFrameCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	//----------------------------------------------------------------------------
	// Constant fill.

	void	BM_ConstantFill(benchmark::State &state)
	{
		QwBench::BootKernel();
		CImageSurface	surface = Surface(CImage::Format_BGRA8, CUint3(4096, 4096, 1));
		CAssetGeneratorTexture_Constant	generator;
		generator.m_Color = CFloat4(0.25f, 0.5f, 0.75f, 1.0f);
		CMessageStream	messages;
		for (auto _ : state)
		{
			generator.GenerateTexels(surface, 0, 0, nullptr, messages);
			benchmark::DoNotOptimize(surface.m_RawData->Data());
		}
		// One iteration writes 4096 x 4096 x 4 bytes, which is 64 MiB.
		state.SetBytesProcessed(state.iterations() * u64(surface.ByteSize()));
	}

	// The yardstick for BM_ConstantFill: a surface of the same size and format, prepared the same
	// way, filled without the generator.
	void	BM_ConstantFillStdFill(benchmark::State &state)
	{
		QwBench::BootKernel();
		CImageSurface	surface = Surface(CImage::Format_BGRA8, CUint3(4096, 4096, 1));
		u32	*words = reinterpret_cast<u32*>(surface.m_RawData->Data());
		for (auto _ : state)
		{
			std::fill(words, words + 4096 * 4096, 0xFFBF8040u);
			benchmark::DoNotOptimize(words);
		}
		state.SetBytesProcessed(state.iterations() * u64(surface.ByteSize()));
	}

	//----------------------------------------------------------------------------
	// Font.

	std::string	Font()
	{
		// Binary mode keeps the font's bytes unchanged. If the file can't be opened, the result is
		// an empty string.
		std::ifstream		file(std::string(QW_BAKER_FIXTURES) + "/fonts/DejaVuSans-512.ttf", std::ios::binary);
		std::ostringstream	text;
		text << file.rdbuf();
		return text.str();
	}

	// The face's mapped codes as UTF-8, at most 512.
	std::string	CharacterSet(const std::string &font, std::vector<FT_ULong> &outCodes)
	{
		std::string	utf8;
		FT_Library	library;
		FT_Face		face;
		if (FT_Init_FreeType(&library) != 0)
			return utf8;
		if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()), FT_Long(font.size()), 0, &face) == 0)
		{
			FT_UInt		glyph = 0;
			// FreeType walks the codes in ascending order and sets glyph to 0 after the last,
			// which ends the loop when the font has fewer than 512.
			for (FT_ULong code = FT_Get_First_Char(face, &glyph); glyph != 0 && outCodes.size() < 512; code = FT_Get_Next_Char(face, code, &glyph))
			{
				// Control codes are left out, and so are surrogates, which have no valid UTF-8
				// form. Neither counts towards the 512.
				if (code < 0x20 || (code >= 0xD800 && code < 0xE000))
					continue;
				outCodes.push_back(code);
				// One, two or three bytes by range, enough for codes up to 0xFFFF. 0xE9 takes the
				// second form: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
				if (code < 0x80)
					utf8 += char(code);
				else if (code < 0x800)
					utf8 += { char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F)) };
				else
					utf8 += { char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F)) };
			}
			FT_Done_Face(face);
		}
		FT_Done_FreeType(library);
		return utf8;
	}

	void	BM_FontGenerate(benchmark::State &state)
	{
		QwBench::BootKernel();
		const std::string	font = Font();
		std::vector<FT_ULong>	codes;
		CAssetGeneratorTexture_Font	generator;
		const std::string	set = CharacterSet(font, codes);
		// Passing c_str() loses nothing: codes below 0x20 were skipped, so the set holds no zero
		// byte.
		generator.m_CharacterSet = CString(set.c_str());
		generator.m_FontAsset = CString("DejaVuSans-512.ttf");
		generator.m_AlphaMode = CAssetGeneratorTexture_Font::AlphaMode_StandardAlpha;
		CImageSurface	surface = Surface(CImage::Format_BGRA8, CUint3(2048, 2048, 1));
		for (auto _ : state)
		{
			CMessageStream	messages;
			// Any message counts as a failure, even when the call succeeds, so a run with
			// complaints is not reported as a valid time.
			if (!generator.GenerateTexelsFromMemory(surface, reinterpret_cast<const u8*>(font.data()), u32(font.size()), messages) || messages.Count() != 0)
				state.SkipWithError("the glyphs did not render");
		}
		state.counters["glyphs"] = double(codes.size());
	}

	void	BM_FontFreeTypeRendersAlone(benchmark::State &state)
	{
		const std::string	font = Font();
		std::vector<FT_ULong>	codes;
		CharacterSet(font, codes);
		// The generator's size: tiles of 2048 / 28 = 73 texels, 0.75 x 73 x 64 in 26.6 points.
		const FT_F26Dot6	size = FT_F26Dot6(0.75f * float(73 * 64));
		for (auto _ : state)
		{
			// The library and face are opened inside the loop because the generator, too, is
			// handed the raw font bytes at each iteration.
			FT_Library	library;
			FT_Face		face;
			FT_Init_FreeType(&library);
			FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.data()), FT_Long(font.size()), 0, &face);
			// A zero height or resolution takes the other one's value. 0.75 x 4672 = 3504 in 26.6
			// is 54.75 points, about 76 pixels per em at 100 dpi.
			FT_Set_Char_Size(face, size, 0, 100, 0);
			for (FT_ULong code : codes)
			{
				// Each load renders into the face's single glyph slot and replaces the bitmap
				// before it.
				FT_Load_Char(face, code, FT_LOAD_RENDER);
				benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
			}
			FT_Done_Face(face);
			FT_Done_FreeType(library);
		}
		state.counters["glyphs"] = double(codes.size());
	}

	//----------------------------------------------------------------------------
	// Packing.

	TArray<CAssetGeneratorTexture_Atlas::SAtlasSourceTexture>	PackTextures()
	{
		TArray<CAssetGeneratorTexture_Atlas::SAtlasSourceTexture>	textures;
		// The seed is fixed, so both packing benchmarks get the same list of sizes.
		u32	seed = 777;
		auto	next = [&seed](u32 range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };
		for (u32 i = 0; i < 256; ++i)
		{
			CAssetGeneratorTexture_Atlas::SAtlasSourceTexture	t;
			t.m_Index = i;
			t.m_Surface = Surface(CImage::Format_Fp32RGBA, CUint3(8 + next(64), 8 + next(64), 1));
			textures.PushBack(t);
		}
		return textures;
	}

	void	BM_AtlasPackDynamic(benchmark::State &state)
	{
		QwBench::BootKernel();
		const TArray<CAssetGeneratorTexture_Atlas::SAtlasSourceTexture>	source = PackTextures();
		CAssetGeneratorTexture_Atlas	generator;
		generator.m_Dimensions = CUint3(1024, 1024, 1);
		CImageSurface	atlas = Surface(CImage::Format_Fp32RGBA, generator.m_Dimensions);
		for (auto _ : state)
		{
			// ComputePlacements gets a fresh copy of the list each time, so nothing it does to the
			// list reaches the next iteration. The copying is timed.
			TArray<CAssetGeneratorTexture_Atlas::SAtlasSourceTexture>	textures;
			textures.Copy(source);
			TArray<CAssetGeneratorTexture_Atlas::SAtlasPlacement>		placements;
			CMessageStream	messages;
			generator.ComputePlacements(textures, false, false, placements, messages);
			// Placements name their textures by index, so the drawing must be given the same list
			// that ComputePlacements worked on.
			CAssetGeneratorTexture_Atlas::DrawPlacements(atlas, textures.View(), placements.View());
			if (messages.Count() != 0)
				state.SkipWithError("the textures did not fit");
		}
		state.SetItemsProcessed(state.iterations() * 256);
	}

	// The placements are computed once, before the loop; what is timed is only the clearing of the
	// atlas and the row copies.
	void	BM_AtlasPackCopyRows(benchmark::State &state)
	{
		QwBench::BootKernel();
		TArray<CAssetGeneratorTexture_Atlas::SAtlasSourceTexture>	textures = PackTextures();
		CAssetGeneratorTexture_Atlas	generator;
		generator.m_Dimensions = CUint3(1024, 1024, 1);
		TArray<CAssetGeneratorTexture_Atlas::SAtlasPlacement>	placements;
		CMessageStream	messages;
		generator.ComputePlacements(textures, false, false, placements, messages);
		CImageSurface	atlas = Surface(CImage::Format_Fp32RGBA, generator.m_Dimensions);
		u8	*dst = atlas.m_RawData->Data();
		for (auto _ : state)
		{
			memset(dst, 0, atlas.ByteSize());
			for (const auto &p : placements)
			{
				const CImageSurface	&s = textures[p.m_Source].m_Surface;
				// 16 bytes a texel, four 32-bit floats. Source rows follow one another without
				// padding.
				const u32	rowBytes = s.m_Size.x() * 16;
				// Row y of a texture lands at texel (m_Y0 + y) * 1024 + m_X0 of the atlas: with
				// m_X0 = 10, m_Y0 = 2 and y = 1 that is texel 3082, byte 49312.
				for (u32 y = 0; y < s.m_Size.y(); ++y)
					memcpy(dst + (u64(p.m_Y0 + y) * 1024 + p.m_X0) * 16, s.m_RawData->Data() + u64(y) * rowBytes, rowBytes);
			}
			benchmark::DoNotOptimize(dst);
		}
		state.SetItemsProcessed(state.iterations() * 256);
	}
}

// Both ends are included, giving three runs whose argument 0, 1 or 2 reaches Trim as the
// optimization mode.
BENCHMARK(BM_Trim)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrimReferenceMonotoneChain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConstantFillStdFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontGenerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontFreeTypeRendersAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasPackDynamic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtlasPackCopyRows)->Unit(benchmark::kMicrosecond);
