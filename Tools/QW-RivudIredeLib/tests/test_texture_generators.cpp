// The texture generator base (its Format field, the generation road with its
// layouts, call order and failures) and the constant kind.
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorTexture_BAT.h"
#include "RivudIrede_AssetGeneratorTexture_Constant.h"

#include "hbo_class_definition.h"

#include <cmath>

using namespace QwBakerTest;

namespace
{
	// A kind that records the road's calls and fails where it is told to,
	// with or without an error of its own.
	class CRecordingGenerator : public CAssetGeneratorTexture
	{
	public:
		// Step_None is the default of m_FailAt. No override passes it to _Step, so a generator
		// left at the default succeeds at each step.
		enum EStep { Step_None, Step_Begin, Step_Texels, Step_End };

		// The configuration is stored before the step can fail, so a test can see what the road
		// passed even when this call ends the generation.
		bool	BeginGeneration(CMessageStream &messages, const COvenBakeConfig_Texture *config) override { m_Calls += "B"; m_Config = config; return _Step(Step_Begin, messages); }
		// The letter is written from a const method, which is why m_Calls is mutable.
		u32		GetGenerationFormat() const override { m_Calls += "F"; return m_GenerationFormat; }
		// The size itself stays the base's; the override is there to log when the road asks for
		// it.
		CUint3	GetDimensions() const override { m_Calls += "D"; return CAssetGeneratorTexture::GetDimensions(); }
		// Leaves no letter in m_Calls, so the expected strings do not depend on how often the road
		// asks.
		bool	IsCubemap() const override { return m_Cube; }
		bool	GenerateTexels(CImageSurface &surface, u32 face, u32 mip, const COvenBakeConfig_Texture *, CMessageStream &messages) override
		{
			// The digits are the face, then the mip: "T50" is face 5, mip 0. Both have to stay
			// below ten for the string to be read unambiguously.
			m_Calls += "T" + std::to_string(face) + std::to_string(mip);
			// Kept as a bare address without a reference. It serves for comparing with the
			// finished image's buffers, not for reading through.
			m_Buffers.push_back(surface.m_RawData.Get());
			if (surface.m_RawData != nullptr)
				memset(surface.m_RawData->Data(), 0x40, surface.m_RawData->DataSize());
			// The scripted failure comes after the buffer is filled, so a face that is already
			// written must still be dropped by the road.
			return _Step(Step_Texels, messages);
		}
		bool	EndGeneration(CMessageStream &messages) override { m_Calls += "E"; return _Step(Step_End, messages); }

		mutable std::string		m_Calls;
		std::vector<const CRefCountedMemoryBuffer*>	m_Buffers;
		// Address 1 is a marker that is never dereferenced. Since the tests pass a null
		// configuration, finding null here afterwards proves that BeginGeneration was called and
		// handed that null.
		const COvenBakeConfig_Texture	*m_Config = reinterpret_cast<const COvenBakeConfig_Texture*>(1);
		u32		m_GenerationFormat = CImage::Format_Fp32RGBA;
		bool	m_Cube = false;
		EStep	m_FailAt = Step_None;
		bool	m_OwnError = false;

	private:
		// Fails at the chosen step and passes at the others. With m_OwnError the kind explains
		// itself in the stream; without it the failure is silent, and the road has to supply the
		// message.
		bool	_Step(EStep step, CMessageStream &messages)
		{
			if (step != m_FailAt)
				return true;
			if (m_OwnError)
				messages.Error("kind failed");
			return false;
		}
	};

	class TextureGeneratorRoad : public CGeneratorTest {};
}

TEST_F(TextureGeneratorRoad, FormatNamesAreTheStoredEFormatValues)
{
	// Row order matters: row i is written as object i of the file and compared with Objects()[i]
	// below. The values are stored numbers, so they are spelt out here instead of being taken from
	// the enum, where a renumbering would go unnoticed.
	static const std::pair<const char*, u32>	kFormats[] =
	{
		{ "Lum8", 1 }, { "LumAlpha8", 2 }, { "BGR8", 3 }, { "BGRA8", 4 }, { "BGRA8_sRGB", 5 }, { "BGRA4", 6 }, { "BGRA4_sRGB", 7 },
		{ "BC1_DXT1", 8 }, { "BC1_DXT1_sRGB", 9 }, { "BC2_DXT3", 10 }, { "BC2_DXT3_sRGB", 11 }, { "BC3_DXT5", 12 }, { "BC3_DXT5_sRGB", 13 },
		{ "BC5_UNorm", 14 }, { "BC5_SNorm", 15 }, { "Fp32Lum", 28 }, { "Fp32LumAlpha", 29 }, { "Fp32RGBA", 30 },
		{ "Fp16Lum", 31 }, { "Fp16LumAlpha", 32 }, { "Fp16RGBA", 33 },
	};
	std::string	text;
	u32			uid = 1;
	for (const auto &f : kFormats)
		text += ObjectText("CAssetGeneratorTexture", uid++, std::string("\tFormat = ") + f.first + ";\n");
	// The last object sets no field, so it shows the defaults. It gets uid 22, after the 21 rows,
	// and ends up at index 21.
	text += ObjectText("CAssetGeneratorTexture", uid++, "");
	const PBaseObjectFile	file = LoadObjectFile("Textures/formats.qwtx", text);
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(file->Objects().Count(), 22u);
	for (u32 i = 0; i < 21; ++i)
		EXPECT_EQ(static_cast<CAssetGeneratorTexture*>(file->Objects()[i].Get())->m_Format, kFormats[i].second) << kFormats[i].first;
	const CAssetGeneratorTexture	*defaults = static_cast<CAssetGeneratorTexture*>(file->Objects()[21].Get());
	EXPECT_EQ(defaults->m_Format, u32(CImage::Format_BGRA8));
	EXPECT_EQ(defaults->m_Dimensions, CUint3(128, 128, 1));

	// Exactly these 21 entries, and the Format field is skipped where a kind hides it.
	const HBO::CClassDefinition	*def = CAssetGeneratorTexture::m_ClassDefinition;
	const HBO::CFieldDefinition	*format = def->Field(CAssetGeneratorTexture::FindFieldIndex(CStringView("Format")));
	ASSERT_NE(format, nullptr);
	// The loop above proves that the listed names work; this count catches an entry added to the
	// enum without a row in the table.
	EXPECT_EQ(static_cast<const TArray<HBO::SFieldEnumValue<u32>>*>(format->Properties().m_EnumValues)->Count(), 21u);
	EXPECT_STREQ(def->Field(0)->Name(), "Description");
	EXPECT_EQ(def->DescriptionIndex(), 0);
	CAssetGeneratorTexture_BAT	bat;
	// IsIgnored is asked about an object, not a class alone: the same field definition is hidden
	// for a BAT generator and shown for a plain one.
	EXPECT_TRUE(format->IsIgnored(&bat));
	EXPECT_FALSE(format->IsIgnored(defaults));
}

TEST_F(TextureGeneratorRoad, PlainBaseGeneratesNothing)
{
	// A file may hold an object of the base class itself, so generating from it must end in an
	// ordinary error and not in an image.
	CAssetGeneratorTexture	*generator = LoadGenerator<CAssetGeneratorTexture>("Textures/plain.qwtx", ObjectText("CAssetGeneratorTexture", 1, ""));
	ASSERT_NE(generator, nullptr);
	CMessageStream	messages;
	EXPECT_EQ(generator->Generate(messages, nullptr), nullptr);
	EXPECT_EQ(Messages(messages), std::vector<std::string>({ "E:Failed generating texels" }));
}

TEST_F(TextureGeneratorRoad, RoadCallsTheKindInOrderAndKeepsItsBuffer)
{
	CRecordingGenerator	generator;
	// The generation format and the output format are made equal so that no conversion takes
	// place, which the buffer comparison below depends on.
	generator.m_GenerationFormat = CImage::Format_BGRA8;
	generator.m_Format = CImage::Format_BGRA8;
	generator.m_Dimensions = CUint3(4, 2, 1);
	generator.m_Cube = true;
	CMessageStream	messages;
	const PImage	image = generator.Generate(messages, nullptr);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(messages.Count(), 0u);
	// Begin and format are asked once, then the dimensions before each of the six faces' texels,
	// and the end once after the last face.
	EXPECT_EQ(generator.m_Calls, "BFDT00DT10DT20DT30DT40DT50E");
	EXPECT_EQ(generator.m_Config, nullptr);
	// No conversion: the buffer each face was written in is the image's.
	ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), 6u);
	for (u32 f = 0; f < 6; ++f)
	{
		// The same address means that the surface handed to the kind was moved into the image
		// without a copy.
		EXPECT_EQ(image->m_Frames[0].m_Maps[f].m_RawData.Get(), generator.m_Buffers[f]);
		// A cube's faces are square, with the larger side winning: 4x2 becomes 4x4.
		EXPECT_EQ(image->m_Frames[0].m_Maps[f].m_Size, CUint3(4, 4, 1));
	}
}

TEST_F(TextureGeneratorRoad, FailuresGiveNoImageAndOneError)
{
	struct SCase
	{
		CRecordingGenerator::EStep	m_FailAt;
		bool						m_OwnError;
		u32							m_Format;
		CUint3						m_Dimensions;
		const char					*m_Calls;
		const char					*m_Message;
	};
	// The call string shows where the road stopped. A failed conversion leaves "BFDT00" without an
	// E, so converting comes before EndGeneration. The last size has about 2^96 texels, more than
	// 64 bits can count, and must be refused as well instead of wrapping to a small buffer.
	const SCase	kCases[] =
	{
		{ CRecordingGenerator::Step_Begin, false, CImage::Format_Fp32RGBA, CUint3(4, 4, 1), "B", "E:Failed generating texels" },
		{ CRecordingGenerator::Step_Begin, true, CImage::Format_Fp32RGBA, CUint3(4, 4, 1), "B", "E:kind failed" },
		{ CRecordingGenerator::Step_Texels, false, CImage::Format_Fp32RGBA, CUint3(4, 4, 1), "BFDT00", "E:Failed generating texels" },
		{ CRecordingGenerator::Step_Texels, true, CImage::Format_Fp32RGBA, CUint3(4, 4, 1), "BFDT00", "E:kind failed" },
		{ CRecordingGenerator::Step_End, false, CImage::Format_Fp32RGBA, CUint3(4, 4, 1), "BFDT00E", "E:Failed generating texels" },
		{ CRecordingGenerator::Step_End, true, CImage::Format_Fp32RGBA, CUint3(4, 4, 1), "BFDT00E", "E:kind failed" },
		// The surface's format is named first, the output format second.
		{ CRecordingGenerator::Step_None, false, CImage::Format_ETC1, CUint3(4, 4, 1), "BFDT00", "E:Failed converting image from Fp32RGBA to ETC1" },
		{ CRecordingGenerator::Step_None, false, 99, CUint3(4, 4, 1), "BFDT00", "E:Failed converting image from Fp32RGBA to Invalid" },
		// 2^35 bytes of Fp32RGBA: refused before any buffer is made, the kind never asked to write.
		{ CRecordingGenerator::Step_None, false, CImage::Format_Fp32RGBA, CUint3(65536, 65536, 2), "BFD", "E:Out of memory" },
		{ CRecordingGenerator::Step_None, false, CImage::Format_Fp32RGBA, CUint3(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), "BFD", "E:Out of memory" },
	};
	for (const SCase &c : kCases)
	{
		// A fresh generator for each case, because m_Calls and m_Buffers only grow.
		CRecordingGenerator	generator;
		generator.m_FailAt = c.m_FailAt;
		generator.m_OwnError = c.m_OwnError;
		generator.m_Format = c.m_Format;
		generator.m_Dimensions = c.m_Dimensions;
		CMessageStream	messages;
		EXPECT_EQ(generator.Generate(messages, nullptr), nullptr) << c.m_Message;
		EXPECT_EQ(generator.m_Calls, c.m_Calls) << c.m_Message;
		// The whole list is compared: an error from the kind must stand alone, without the road's
		// general "Failed generating texels" after it.
		EXPECT_EQ(Messages(messages), std::vector<std::string>({ c.m_Message }));
	}
}

TEST_F(TextureGeneratorRoad, ConstantLayouts)
{
	struct SCase
	{
		const char	*m_Fields;
		u32			m_Faces;
		CUint3		m_FaceSize;
		u32			m_Flags;
	};
	// A cubemap takes the larger of width and height for both sides and drops the depth, so
	// 300x200x5 gives six faces of 300x300x1. Without Cubemap, a depth above 1 makes a volume in a
	// single map, and a depth of 1 sets no flag.
	const SCase	kCases[] =
	{
		{ "\tDimensions = uint3(300, 200, 5);\n\tCubemap = true;\n", 6, CUint3(300, 300, 1), CImage::Flag_CubeMap },
		{ "\tDimensions = uint3(16, 8, 1);\n\tCubemap = true;\n", 6, CUint3(16, 16, 1), CImage::Flag_CubeMap },
		{ "\tDimensions = uint3(64, 64, 4);\n", 1, CUint3(64, 64, 4), CImage::Flag_Volume },
		{ "\tDimensions = uint3(8, 8, 8);\n", 1, CUint3(8, 8, 8), CImage::Flag_Volume },
		{ "\tDimensions = uint3(4, 4, 1);\n", 1, CUint3(4, 4, 1), 0 },
	};
	for (const SCase &c : kCases)
	{
		auto	*generator = LoadGenerator<CAssetGeneratorTexture_Constant>("Textures/layout.qwtx",
																		   ObjectText("CAssetGeneratorTexture_Constant", 1, c.m_Fields + std::string("\tColor = float4(0.25, 0.5, 1, 1);\n")));
		ASSERT_NE(generator, nullptr) << c.m_Fields;
		CMessageStream	messages;
		const PImage	image = generator->Generate(messages, nullptr);
		ASSERT_NE(image, nullptr) << c.m_Fields;
		EXPECT_EQ(image->m_Flags, c.m_Flags) << c.m_Fields;
		EXPECT_EQ(image->m_Format, u32(CImage::Format_BGRA8));
		ASSERT_EQ(image->m_Frames.Count(), 1u);
		ASSERT_EQ(image->m_Frames[0].m_Maps.Count(), c.m_Faces) << c.m_Fields;
		// Bytes run blue, green, red, alpha: the colour (0.25, 0.5, 1, 1) becomes 255, 128, 64,
		// 255. The list covers the full depth of a volume, so a slice left unwritten would show.
		const std::vector<u8>	expected = [&]
		{
			std::vector<u8>	bytes;
			for (u64 i = 0; i < TextureGenerators::TexelCount(c.m_FaceSize); ++i)
				bytes.insert(bytes.end(), { 255, 128, 64, 255 });
			return bytes;
		}();
		for (u32 f = 0; f < c.m_Faces; ++f)
		{
			EXPECT_EQ(image->m_Frames[0].m_Maps[f].m_Size, c.m_FaceSize) << c.m_Fields;
			EXPECT_EQ(Bytes(Face(*image, f)), expected) << c.m_Fields << " face " << f;
		}
	}
}

TEST_F(TextureGeneratorRoad, ConstantColours)
{
	struct SCase
	{
		CFloat4		m_Color;
		const char	*m_Format;
		u8			m_Bytes[4];
	};
	// Channels are clamped before they become bytes: -1 gives 0, 2 gives 255, and NaN gives 0. The
	// smallest step is kept too, 1/256 becoming 1. The bytes are in BGRA order, so the first row's
	// 0.25 of blue comes first, as 64.
	const SCase	kCases[] =
	{
		{ CFloat4(1.0f, 0.5f, 0.25f, 1.0f), "BGRA8", { 64, 128, 255, 255 } },
		{ CFloat4(0.999f), "BGRA8", { 255, 255, 255, 255 } },
		{ CFloat4(-1.0f, 2.0f, 0.0f, 0.5f), "BGRA8", { 0, 255, 0, 128 } },
		{ CFloat4(NAN, 1.0f / 256.0f, 0.0f, 0.0f), "BGRA8", { 0, 1, 0, 0 } },
	};
	for (const SCase &c : kCases)
	{
		CAssetGeneratorTexture_Constant	generator;
		generator.m_Color = c.m_Color;
		generator.m_Dimensions = CUint3(4, 4, 1);
		CMessageStream	messages;
		const PImage	image = generator.Generate(messages, nullptr);
		ASSERT_NE(image, nullptr);
		std::vector<u8>	expected;
		for (u32 i = 0; i < 16; ++i)
			expected.insert(expected.end(), c.m_Bytes, c.m_Bytes + 4);
		EXPECT_EQ(Bytes(Face(*image)), expected) << c.m_Color.x() << " " << c.m_Color.y() << " " << c.m_Color.z() << " " << c.m_Color.w();
	}

	// Float formats keep the colour as it is, outside [0, 1] too.
	CAssetGeneratorTexture_Constant	generator;
	// The values below 0 and above 1 would be lost in BGRA8. Here they must come back exactly,
	// since the comparison has no tolerance.
	generator.m_Color = CFloat4(1.0f, 0.5f, -0.25f, 3.0f);
	generator.m_Format = CImage::Format_Fp32RGBA;
	generator.m_Dimensions = CUint3(3, 1, 1);
	CMessageStream	messages;
	const PImage	image = generator.Generate(messages, nullptr);
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(Texels(Face(*image)), std::vector<CFloat4>(3, generator.m_Color));

	// A surface in another format is refused by the kind itself.
	CImageSurface	lum = NewSurface(CImage::Format_Lum8, CUint3(2, 2, 1));
	// Called directly, past the road, which would only offer a surface in the format the kind
	// asked for. The stream is still empty after the successful generation above, so the list
	// below holds this one error.
	EXPECT_FALSE(generator.GenerateTexels(lum, 0, 0, nullptr, messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>({ "E:Cannot generate texture: Unsupported image format 1" }));
}

TEST_F(TextureGeneratorRoad, ConstantOtherFormatsGoThroughFp32RGBA)
{
	const CFloat4	color(0.2f, 0.6f, 0.9f, 0.5f);
	for (u32 format : { u32(CImage::Format_Lum8), u32(CImage::Format_BGRA8_sRGB), u32(CImage::Format_BC1), u32(CImage::Format_Fp16RGBA) })
	{
		CAssetGeneratorTexture_Constant	generator;
		generator.m_Color = color;
		generator.m_Format = format;
		generator.m_Dimensions = CUint3(8, 4, 1);
		// The kind fills Fp32RGBA for these outputs and leaves the conversion to the road, so it
		// needs no code of its own for sRGB, block compressed or half float formats.
		EXPECT_EQ(generator.GetGenerationFormat(), u32(CImage::Format_Fp32RGBA));
		CMessageStream	messages;
		const PImage	image = generator.Generate(messages, nullptr);
		ASSERT_NE(image, nullptr) << CImage::GetFormatName(format);
		EXPECT_EQ(image->m_Format, format);
		// The same as converting the float face directly.
		CImageSurface	reference = NewSurface(CImage::Format_Fp32RGBA, CUint3(8, 4, 1));
		// The count is in texels of 16 bytes: 8 x 4 = 32, which fills the Fp32RGBA face exactly.
		Mem::Fill128(reference.m_RawData->Data(), &color, 32);
		ASSERT_TRUE(reference.Convert(format));
		EXPECT_EQ(Bytes(Face(*image)), Bytes(reference)) << CImage::GetFormatName(format);
	}
}
