// The preparation of one texture export: the mip chains each MipmapMode
// gives (levels kept and shared, levels made from the right one, in the
// working format, per cube face), their failures, the atlas rectangles the
// density lookups get, and the codec options of the save request.
#include "texture_test_world.h"

#include "RivudIrede_TextureExport.h"

#include "dds_codec.h"
#include "png_codec.h"
#include "qwim_codec.h"

#include "hbo_context.h"
#include "im_downsample.h"
#include "im_test_env.h"

using namespace QwBakerTest;

namespace
{
	typedef COvenBakeConfig_Texture	C;
	typedef COvenBakeConfig_TextureLookup	L;

	// Gives the tests two entry points: Prepare runs the whole preparation of an export, Rebuild
	// runs the mip step alone. The underscore keeps the fixture's name apart from the
	// TextureExport scope both of them call.
	class TextureExport_ : public CTextureBakeTest
	{
	protected:
		// A texture configuration (and its lookups) in a file of the world's context.
		C	&NewConfig(u32 lookups = 0)
		{
			// The configuration needs a file because AddLookupConfig fails without one. The
			// counter makes the path new for each call, so configurations of one test do not share
			// a file.
			const PBaseObjectFile	file = m_World.Context().FindOrCreateFile(CString(("Config/c" + std::to_string(m_Files++) + ".qwcf").c_str()));
			const PBaseObject		object = HBO::CContext::NewObjectFromHandler(C::m_Handler, &m_World.Context(), file.Get());
			C	*config = HBO::Cast<C>(object.Get());
			for (u32 i = 0; i < lookups; ++i)
				EXPECT_TRUE(config->AddLookupConfig());
			// The local pointers end here, so the reference relies on the file, held by the
			// world's context, to keep the object alive.
			return *config;
		}
		bool	Prepare(const C &config, const PImage &image, const IImageCodec *codec, TextureExport::SExport &out, std::vector<std::string> &messages)
		{
			TextureExport::SExportSource	source;
			source.m_Image = image;
			source.m_PhysicalPath = CString("/pack/in.png");
			source.m_Resources = m_World.Context().ResourceManager();
			// This name appears in messages padded to eight characters, which is where the seven
			// spaces in the expected texts come from.
			source.m_TargetName = "A";
			CMessageStream	m;
			const bool		ok = TextureExport::Prepare(config, source, codec, out, m);
			// Replaces the caller's list, so a vector can be reused for several calls without old
			// messages staying in it.
			messages = Messages(m);
			return ok;
		}
		PImage	Rebuild(const C &config, const PImage &image, std::vector<std::string> *messages = nullptr)
		{
			CMessageStream	m;
			// Callers that pass no list state that they expect silence: any message is then a
			// failure, so an unexpected warning cannot go unnoticed.
			PImage	out = TextureExport::RebuildMipChain(image, config, m);
			if (messages != nullptr)
				*messages = Messages(m);
			else
				EXPECT_EQ(m.Count(), 0u);
			return out;
		}

		u32	m_Files = 0;
	};

	std::vector<u8>	SurfaceBytes(const CImageSurface &s) { return Bytes(s); }

	// The map halved from `from` in the working format, stored back in `format`.
	std::vector<u8>	HalvedBytes(const CImageMap &from, u32 format)
	{
		// The independent reference for one mip step: decode to the working format, halve, encode
		// back. Sizes round down and stop at 1, so 25 x 9 gives 12 x 4 and 3 x 1 gives 1 x 1. The
		// depth is fixed at 1, so this does not serve volumes.
		CImageSurface	level(from, format);
		const u32	working = CImageDownsampler::GetMipFormat(format, false);
		EXPECT_TRUE(level.Convert(working));
		const CUint3	size(std::max(level.m_Size.x() / 2, 1u), std::max(level.m_Size.y() / 2, 1u), 1);
		CImageSurface	next = NewSurface(working, size);
		EXPECT_TRUE(CImageDownsampler::Downsample(level, next));
		EXPECT_TRUE(next.Convert(format));
		return SurfaceBytes(next);
	}

	std::vector<u8>	MapBytesOf(const CImage &image, u32 map) { return Bytes(CImageSurface(image.m_Frames[0].m_Maps[map], image.m_Format)); }
}

// Checks for each mode how many levels come out, which of them reuse the source's buffers and what
// the new ones contain.
TEST_F(TextureExport_, MipChainsByMode)
{
	const struct
	{
		const char	*m_Name;
		u32			m_Mode, m_MaxMip;
		bool		m_ForceRegen;
		CUint3		m_Size;
		u32			m_SourceLevels;
		u32			m_Levels;		// in the result
		u32			m_Shared;		// leading levels sharing the source's buffers
	} cases[] =
	{
		{ "All", C::Mipmap_All, 0, false, CUint3(256, 64, 1), 1, 9, 1 },
		{ "Range 2", C::Mipmap_Range, 2, false, CUint3(256, 64, 1), 1, 3, 1 },
		{ "Range past the end", C::Mipmap_Range, 40, false, CUint3(256, 64, 1), 1, 9, 1 },
		{ "None", C::Mipmap_None, 0, false, CUint3(256, 64, 1), 3, 1, 1 },
		{ "All keeps 3 of 9", C::Mipmap_All, 0, false, CUint3(256, 64, 1), 3, 9, 3 },
		{ "All regenerates", C::Mipmap_All, 0, true, CUint3(256, 64, 1), 3, 9, 1 },
		{ "Range below the source's", C::Mipmap_Range, 1, false, CUint3(256, 64, 1), 3, 2, 2 },
		{ "odd sizes", C::Mipmap_All, 0, false, CUint3(100, 37, 1), 1, 7, 1 },
		{ "volume stays", C::Mipmap_All, 0, false, CUint3(8, 8, 4), 1, 1, 1 },
		{ "volume shortened", C::Mipmap_Range, 1, true, CUint3(8, 8, 8), 4, 2, 2 },
	};
	// A 256 x 64 image has 9 levels down to 1 x 1. MaxMip is an index, so 2 gives levels 0 to 2,
	// three in all, and 40 stops at 9. ForceRegen shares level 0 alone. Volumes get no new levels,
	// but can be cut: 4 levels with MaxMip 1 leave 2, both shared despite ForceRegen.
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		C	&config = NewConfig();
		config.m_MipmapMode = c.m_Mode;
		config.m_MaxMip = c.m_MaxMip;
		config.m_ForceRegen = c.m_ForceRegen;
		const PImage	source = QwImagingTest::MakeImage(CImage::Format_BGRA8, c.m_Size, c.m_SourceLevels, 1, 7);
		// A value other than zero, so that losing the frame time while building the new image
		// would show.
		source->m_Frames[0].m_Time = 0.25f;
		const PImage	out = Rebuild(config, source);
		// Even a result whose levels are all shared is a new image, so the source's own list of
		// maps is not touched.
		ASSERT_NE(out, source);
		EXPECT_EQ(out->m_Format, source->m_Format);
		EXPECT_EQ(out->m_Flags, source->m_Flags);
		ASSERT_EQ(out->m_Frames.Count(), 1u);
		EXPECT_EQ(out->m_Frames[0].m_Time, 0.25f);
		ASSERT_EQ(out->m_Frames[0].m_Maps.Count(), c.m_Levels);
		for (u32 k = 0; k < c.m_Levels; ++k)
		{
			const CImageMap	&map = out->m_Frames[0].m_Maps[k];
			const CUint3	expected(std::max(c.m_Size.x() >> k, 1u), std::max(c.m_Size.y() >> k, 1u), std::max(c.m_Size.z() >> k, 1u));
			EXPECT_EQ(map.m_Size, expected) << k;
			// Compares two conditions, so levels below m_Shared must share their buffer and later
			// ones must not. The test on m_SourceLevels comes first to keep SharesMap from being
			// asked about a level the source does not have.
			EXPECT_EQ(k < c.m_Shared, k < c.m_SourceLevels && SharesMap(*out, *source, k)) << k;
			ASSERT_NE(map.m_RawData, nullptr);
			EXPECT_EQ(map.m_RawData->DataSize(), CImage::ComputeSurfaceSize(CImage::Format_BGRA8, expected)) << k;
			// Each made level is halved from the one before it.
			if (k >= c.m_Shared)
			{
				// m_Shared is at least 1 in each row, so level k - 1 exists. Halving starts from
				// the result's own previous level, which for the row that keeps 3 of 9 is the
				// source's level 2 and not its level 0.
				EXPECT_EQ(MapBytesOf(*out, k), HalvedBytes(out->m_Frames[0].m_Maps[k - 1], CImage::Format_BGRA8)) << k;
			}
		}
	}
	// NoChange, and modes without a name, export the source itself.
	for (const u32 mode : { 0u, 4u, 0xFFFFFFFFu })
	{
		C	&config = NewConfig();
		config.m_MipmapMode = mode;
		const PImage	source = NewImage(CImage::Format_BGRA8, 16, 16);
		EXPECT_EQ(Rebuild(config, source), source) << mode;
	}
}

// Formats that cannot be halved directly pass through a working format. The expected levels are
// made here by hand with the same steps and compared byte for byte.
TEST_F(TextureExport_, WorkingFormats)
{
	C	&config = NewConfig();
	config.m_MipmapMode = C::Mipmap_All;
	// Half luminance of a size that is not a power of two is halved in Fp16RGBA.
	const PImage	half = NewImage(CImage::Format_Fp16Lum, 100, 100);
	{
		// Finite halves only: the generated texels are random bits.
		u16	*texels = half->m_Frames[0].m_Maps[0].m_RawData->DataAs<u16>();
		// The values run from 0x3000 to 0x3BFF, which as half floats is 0.125 to just under 1.
		// This stays far below 0x7C00, where infinities and NaNs begin.
		for (u32 i = 0; i < 100 * 100; ++i)
			texels[i] = u16(0x3000 + (i * 37) % 0x0C00);
	}
	const PImage	out = Rebuild(config, half);
	ASSERT_EQ(MapSizes(*out).size(), 7u);
	CImageSurface	level(half->m_Frames[0].m_Maps[0], CImage::Format_Fp16Lum);
	ASSERT_TRUE(level.Convert(CImage::Format_Fp16RGBA));
	CImageSurface	next = NewSurface(CImage::Format_Fp16RGBA, CUint3(50, 50, 1));
	ASSERT_TRUE(CImageDownsampler::Downsample(level, next));
	ASSERT_TRUE(next.Convert(CImage::Format_Fp16Lum));
	EXPECT_EQ(MapBytesOf(*out, 1), Bytes(next));

	// Block-compressed sRGB levels are made in BGRA8_sRGB and encoded again,
	// each level from the one before before its encoding.
	const u32		w = 64;
	std::vector<u8>	gradient(w * w * 4);
	for (u32 y = 0; y < w; ++y)
		for (u32 x = 0; x < w; ++x)
		{
			u8	*p = &gradient[(y * w + x) * 4];
			// With w at 64 the largest values are 63 * 4 = 252 and 126 * 2 = 252, so no channel
			// wraps and the gradient stays smooth for the block encoder.
			p[0] = u8(x * 4), p[1] = u8(y * 4), p[2] = u8((x + y) * 2), p[3] = 255;
		}
	CImageSurface	encoded(CUint3(w, w, 1), CRefCountedMemoryBuffer::Alloc(u32(gradient.size()), 16, gradient.data(), u32(gradient.size())), CImage::Format_BGRA8_sRGB);
	ASSERT_TRUE(encoded.Convert(CImage::Format_BC1_sRGB));
	const PImage	bc = Mem::New<CImage>();
	bc->m_Format = CImage::Format_BC1_sRGB;
	bc->m_Frames.PushBack(CImageFrame());
	bc->m_Frames[0].m_Maps.PushBack(CImageMap(encoded.m_Size, encoded.m_RawData));
	const PImage	chain = Rebuild(config, bc);
	ASSERT_EQ(chain->m_Format, u32(CImage::Format_BC1_sRGB));
	ASSERT_EQ(chain->m_Frames[0].m_Maps.Count(), 7u);
	// Starts from the decoded BC1 map and not from the gradient, because the encoded texels are
	// all that the rebuild has to work with.
	CImageSurface	previous(bc->m_Frames[0].m_Maps[0], CImage::Format_BC1_sRGB);
	ASSERT_TRUE(previous.Convert(CImage::Format_BGRA8_sRGB));
	for (u32 k = 1; k < 7; ++k)
	{
		const CImageMap	&map = chain->m_Frames[0].m_Maps[k];
		ASSERT_EQ(map.m_RawData->DataSize(), CImage::ComputeSurfaceSize(CImage::Format_BC1_sRGB, map.m_Size)) << k;
		CImageSurface	halved = NewSurface(CImage::Format_BGRA8_sRGB, map.m_Size);
		ASSERT_TRUE(CImageDownsampler::Downsample(previous, halved));
		CImageSurface	stored(halved, CImage::Format_BC1_sRGB);
		EXPECT_EQ(Bytes(CImageSurface(map, CImage::Format_BC1_sRGB)), Bytes(stored)) << k;
		// Carries the unencoded level on. Taking the stored one instead would add the loss of a
		// further BC1 encoding at each step and give other bytes.
		previous = halved;
	}
}

// Maps of a cube lie face after face, each with its full chain. Going from 3 to 5 levels per face
// therefore moves the maps: face 1 starts at index 3 in the source and at index 5 in the result.
TEST_F(TextureExport_, CubeFacesKeepTheirChains)
{
	C	&config = NewConfig();
	config.m_MipmapMode = C::Mipmap_All;
	const PImage	cube = QwImagingTest::MakeImage(CImage::Format_BGRA8, CUint3(16, 16, 1), 3, 6, 3);
	const PImage	out = Rebuild(config, cube);
	ASSERT_EQ(out->m_Flags, u32(CImage::Flag_CubeMap));
	ASSERT_EQ(out->m_Frames[0].m_Maps.Count(), 30u);
	for (u32 face = 0; face < 6; ++face)
	{
		for (u32 k = 0; k < 5; ++k)
		{
			const CImageMap	&map = out->m_Frames[0].m_Maps[face * 5 + k];
			EXPECT_EQ(map.m_Size, CUint3(16 >> k, 16 >> k, 1));
			if (k < 3)
			{
				EXPECT_EQ(map.m_RawData.Get(), cube->m_Frames[0].m_Maps[face * 3 + k].m_RawData.Get()) << face << " " << k;
			}
		}
		// The first new level of a face must come from that face's last kept one, level 2. Using a
		// wrong stride would halve a map of another face.
		EXPECT_EQ(MapBytesOf(*out, face * 5 + 3), HalvedBytes(cube->m_Frames[0].m_Maps[face * 3 + 2], CImage::Format_BGRA8)) << face;
	}
	config.m_MipmapMode = C::Mipmap_None;
	const PImage	flat = Rebuild(config, cube);
	ASSERT_EQ(flat->m_Frames[0].m_Maps.Count(), 6u);
	// Face 4 starts at 4 * 3 = 12 in the source, and with one level per face it is map 4 of the
	// result.
	EXPECT_EQ(flat->m_Frames[0].m_Maps[4].m_RawData.Get(), cube->m_Frames[0].m_Maps[12].m_RawData.Get());
}

// A failed rebuild is not fatal for the export: the source image itself is returned, not a partly
// built copy, with a single error message.
TEST_F(TextureExport_, MipChainFailuresExportTheSource)
{
	C	&config = NewConfig();
	config.m_MipmapMode = C::Mipmap_All;
	const PImage	empty = NewImage(CImage::Format_BGRA8, 8, 8);
	// The first frame stays valid and the second has no maps, so all frames have to be looked at,
	// not just the first.
	empty->m_Frames.PushBack(CImageFrame());
	const PImage	badCube = QwImagingTest::MakeImage(CImage::Format_BGRA8, CUint3(8, 8, 1), 1, 6);
	// Five maps cannot be divided among six faces, and this is reported with the same text as an
	// empty frame.
	badCube->m_Frames[0].m_Maps.PopBack();
	const PImage	etc = NewImage(CImage::Format_ETC1, 16, 16);
	const struct { const char *m_Name; PImage m_Image; const char *m_Error; } cases[] =
	{
		{ "a frame without maps", empty, "E:[Texture] Failed creating mipmaps: source image has an invalid frame (empty)" },
		{ "five cube faces", badCube, "E:[Texture] Failed creating mipmaps: source image has an invalid frame (empty)" },
		{ "no ETC encoder", etc, "E:[Texture] Failed creating mipmaps: Unsupported source format" },
	};
	for (const auto &c : cases)
	{
		std::vector<std::string>	messages;
		EXPECT_EQ(Rebuild(config, c.m_Image, &messages), c.m_Image) << c.m_Name;
		EXPECT_EQ(messages, std::vector<std::string>{ c.m_Error }) << c.m_Name;
	}
	{
		const PImage	large = NewImage(CImage::Format_BGRA8, 512, 512);
		std::vector<std::string>	messages;
		// The image is made before the guard begins, so its own memory is not affected. Its level
		// 1 alone needs 256 * 256 * 4 = 262144 bytes, more than the 65536 passed to the guard.
		QwImagingTest::CScopedNoMemory	noMemory(1 << 16);
		EXPECT_EQ(Rebuild(config, large, &messages), large);
		EXPECT_EQ(messages, std::vector<std::string>{ "E:[Texture] Failed creating mipmaps: Out of memory" });
	}
}

// Both lookups must get one sub-result for each atlas rectangle, whether the rectangles come from
// a grid or from an atlas file.
TEST_F(TextureExport_, AtlasRectanglesOfTheLookups)
{
	m_World.Write("Atlases/three.qwat", "0, 0, 0.5, 0.5\n0.5, 0, 1, 0.5\n0, 0.5, 1, 1\n");
	const struct
	{
		const char	*m_Name;
		u32			m_Type;
		CUint2		m_Grid;
		const char	*m_Path;
		u32			m_Rects;
		std::vector<std::string>	m_Messages;
	} cases[] =
	{
		{ "1 x 1", C::Atlas_Subdivision, CUint2(1, 1), "", 0, {} },
		{ "4 x 2", C::Atlas_Subdivision, CUint2(4, 2), "", 8, {} },
		{ "0 x 5 from a file", C::Atlas_Subdivision, CUint2(0, 5), "", 0, {} },
		{ "100 x 2 from a file", C::Atlas_Subdivision, CUint2(100, 2), "", 128, {} },
		{ "atlas file", C::Atlas_AtlasFile, CUint2(4, 2), "Atlases/three.qwat", 3, {} },
		{ "missing atlas", C::Atlas_AtlasFile, CUint2(1, 1), "Atlases/none.qwat", 0, {} },
		{ "outside the pack", C::Atlas_AtlasFile, CUint2(1, 1), "../three.qwat", 0,
		  { "W:[Texture][       A] atlas path \"../three.qwat\" lies outside the pack: ignored" } },
		{ "unnamed type", 2, CUint2(4, 2), "Atlases/three.qwat", 0, {} },
	};
	// A 4 x 2 grid gives 8 rectangles, while 1 x 1 and 0 x 5 give none. In 100 x 2 the first axis
	// is limited to 64, which gives 64 * 2 = 128. A missing atlas file is passed over in silence;
	// a path leading out of the pack is ignored with a warning.
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		C	&config = NewConfig(2);
		config.m_AtlasType = c.m_Type;
		// Written directly to the member, since SetField would refuse grids such as 0 x 5 and 100
		// x 2. The export has to cope with them by itself.
		config.m_AtlasSubDiv = c.m_Grid;
		config.m_AtlasPath = CString(c.m_Path);
		// Makes the two lookups differ in algorithm: the first keeps its rectangles in m_SubPDFs
		// and m_SubPDFs_O1, the wavelet one in m_SubTables.
		config.m_LookupConfigs[1]->m_DensityAlgorithm = L::Algorithm_Wavelet;
		TextureExport::SExport		out;
		std::vector<std::string>	messages;
		ASSERT_TRUE(Prepare(config, NewImage(CImage::Format_BGRA8, 32, 16), static_cast<IImageCodec*>(GetPlugin_image_codec_qwim()), out, messages));
		EXPECT_EQ(messages, c.m_Messages);
		// No atlas at all counts as zero rectangles, so the table does not need a separate column
		// for it.
		EXPECT_EQ(out.m_Atlas == nullptr ? 0u : out.m_Atlas->RectangleCount(), c.m_Rects);
		ASSERT_EQ(out.m_Densities.Count(), 2u);
		EXPECT_EQ(out.m_Densities[0].m_SubPDFs.Count(), c.m_Rects);
		EXPECT_EQ(out.m_Densities[0].m_SubPDFs_O1.Count(), c.m_Rects);
		EXPECT_EQ(out.m_Densities[1].m_SubTables.Count(), c.m_Rects);
		EXPECT_EQ(Text(out.m_Densities[0].m_Name.ToStringView()), "Density");
		EXPECT_EQ(Text(out.m_Densities[1].m_Name.ToStringView()), "Density2");
		EXPECT_EQ(out.m_Densities[0].m_Size, CUint2(32, 16));
	}
}

TEST_F(TextureExport_, SaveRequestByCodec)
{
	IImageCodec	*qwim = static_cast<IImageCodec*>(GetPlugin_image_codec_qwim());
	IImageCodec	*dds = static_cast<IImageCodec*>(GetPlugin_image_codec_dds());
	IImageCodec	*png = static_cast<IImageCodec*>(GetPlugin_image_codec_png());
	const struct
	{
		const char	*m_Name;
		IImageCodec	*m_Codec;
		u32			m_Lookups;
		bool		m_Texels, m_Density, m_DX10;
		u32			m_Flags;
		bool		m_View;
	} cases[] =
	{
		{ "QWIM, lookups written", qwim, 1, true, true, false, 7, true },
		{ "QWIM, nothing written", qwim, 1, false, false, false, 1, false },
		{ "QWIM, density only", qwim, 2, false, true, false, 5, true },
		{ "QWIM without lookups", qwim, 0, true, true, false, 3, false },
		{ "DDS with DX10", dds, 1, true, true, true, 1, false },
		{ "DDS", dds, 0, true, true, false, 0, false },
		{ "PNG", png, 1, true, true, true, 0, false },
	};
	// The flags add up: the QWIM rows have 1, written texels add 2 and written densities add 4,
	// but the last just when there are lookups. So density only gives 1 + 4 = 5, and without
	// lookups 1 + 2 = 3. For DDS the DX10 header is 1, and PNG takes none of these options.
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		C	&config = NewConfig(c.m_Lookups);
		config.m_WriteTexels = c.m_Texels;
		config.m_WriteDensity = c.m_Density;
		config.m_ForceDX10Header = c.m_DX10;
		config.m_ExportPixelFormatStrategy = C::Strategy_BestFitCompressed_BCn;
		TextureExport::SExport		out;
		std::vector<std::string>	messages;
		const PImage				image = NewImage(CImage::Format_BGRA8, 8, 8);
		ASSERT_TRUE(Prepare(config, image, c.m_Codec, out, messages));
		EXPECT_EQ(messages, std::vector<std::string>{});
		EXPECT_EQ(out.m_Image, image);
		// The pixel format is a request to the codec: BGRA8 with the BCn strategy asks for BC3,
		// while out.m_Image is still the unconverted source.
		EXPECT_EQ(out.m_Range.m_Format, u32(CImage::Format_BC3));
		EXPECT_EQ(out.m_Range.m_MipFirst, 0u);
		EXPECT_EQ(out.m_Range.m_MipLast, 0xFFFFFFFFu);
		EXPECT_EQ(out.m_Range.m_Layer, 0xFFFFFFFFu);
		EXPECT_EQ(out.m_Range.m_Flags, c.m_Flags);
		// Fatal on a mismatch, because the count below is read through this pointer.
		ASSERT_EQ(out.m_Range.m_Densities != nullptr, c.m_View);
		if (c.m_View)
		{
			EXPECT_EQ(out.m_Range.m_Densities->Count(), c.m_Lookups);
		}
	}
	// A lookup that cannot be built is said; the others are still built.
	C	&config = NewConfig(2);
	// Renamed after both lookups exist, so the second one keeps the name Density2 that it got when
	// it was added.
	config.m_LookupConfigs[0]->m_Name = CString("Glow");
	TextureExport::SExport		out;
	std::vector<std::string>	messages;
	// Prepare still returns true when no lookup could be built, so a failed density does not stop
	// the export of the texture.
	ASSERT_TRUE(Prepare(config, NewImage(CImage::Format_ETC1, 8, 8), qwim, out, messages));
	EXPECT_EQ(messages, (std::vector<std::string>{ "E:[Texture][       A] failed building density lookup 0: \"Glow\"",
												   "E:[Texture][       A] failed building density lookup 1: \"Density2\"" }));
	EXPECT_TRUE(out.m_Densities[0].IsEmpty());
	const PImage	plain = NewImage(CImage::Format_BGRA8, 8, 8);
	C::CLookupLinks	links;
	// An empty link in the list is skipped without a message but keeps its place: the densities
	// still count 2, with an empty one at index 0, so they stay in step with m_LookupConfigs.
	links.PushBack(HBO::TClassLink<L>());
	links.PushBack(config.m_LookupConfigs[1]);
	ASSERT_TRUE(config.SetField(C::FindFieldIndex("LookupConfigs"), &links));
	TextureExport::SExport	withHole;
	ASSERT_TRUE(Prepare(config, plain, qwim, withHole, messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	ASSERT_EQ(withHole.m_Range.m_Densities->Count(), 2u);
	EXPECT_TRUE(withHole.m_Densities[0].IsEmpty());
	EXPECT_FALSE(withHole.m_Densities[1].IsEmpty());
}
