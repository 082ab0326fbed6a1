// The image, atlas and grid nodes at compile time: resource warnings, sampler
// symbols, content hashes, and the folds that read a bound sampler's data.
#include "samplers_test_support.h"
#include "sampler_script_test.h"
#include "ps_nodegraph_build_options.h"

#include "im_sampler.h"
#include "mt_half_float.h"

#include "cp_ast_context.h"

#include <cstring>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// A code and its text, compared exactly. The equality operator lets gtest compare whole
	// vectors, so the number and order of the warnings are tested too.
	struct SWarning
	{
		u32			m_Code;
		std::string	m_Text;
		bool operator==(const SWarning &o) const { return m_Code == o.m_Code && m_Text == o.m_Text; }
	};
	// gtest finds this by argument-dependent lookup, which needs it in the namespace of SWarning,
	// and uses it to print the differing warnings.
	std::ostream	&operator<<(std::ostream &os, const SWarning &w) { return os << w.m_Code << " " << w.m_Text; }

	// The node's warnings, each checked to be a warning located at the node.
	std::vector<SWarning>	Warnings(CParticleNodeSamplerData &node)
	{
		CCompilerMessageStream	messages;
		// Runs the resource check on the descriptor as it stands, so a test can change fields and
		// call Warnings again on the same node.
		node._CheckResource(messages);
		std::vector<SWarning>	out;
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			EXPECT_EQ(messages[i].m_Level, 1);
			// The first origin of a message is the address of the node, which ties the warning to
			// the node that raised it.
			EXPECT_EQ(messages[i].m_Location.FirstOrigin(), u64(ureg(&node)));
			out.push_back({ messages[i].m_Code, messages[i].m_Text.Str() });
		}
		return out;
	}

	// An image of one frame whose every texel of every mip holds `texel`.
	PImage	MakeImage(u32 format, CUint3 size, const void *texel, u32 texelSize, u32 mips = 1)
	{
		// Builds the image in memory: one frame with a chain of maps, each filled by repeating the
		// given bytes. For a block format, texel is a whole block and texelSize its byte count,
		// such as 8 for BC1.
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		image->m_Frames.Resize(1);
		for (u32 m = 0; m < mips; ++m)
		{
			const u32	bytes = CImage::ComputeSurfaceSize(format, size);
			PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
			// The bound stops before a write that would cross the end of the buffer; a remainder
			// shorter than one texel stays unwritten.
			for (u32 i = 0; i + texelSize <= bytes; i += texelSize)
				memcpy(buffer->Data() + i, texel, texelSize);
			image->m_Frames[0].m_Maps.PushBack(CImageMap(size, buffer));
			// Each level halves both axes and stops at 1: 8 x 4 gives 4 x 2, then 2 x 1. The size
			// passed in is consumed by this loop.
			size = CUint3(size.x() > 1 ? size.x() / 2 : 1, size.y() > 1 ? size.y() / 2 : 1, 1);
		}
		return image;
	}

	// Gives the tests two views of a node: the symbol it declares, through Declared, and the code
	// left after optimization, through Compile followed by StoredConstant.
	class SamplerNodes : public SamplersTest
	{
	protected:
		// Runs once before the tests of the suite, as the script environment is set up per process
		// and not per test.
		static void	SetUpTestSuite() { ASSERT_TRUE(CSamplerScript::SetUpProcess()); }

		void	SetUp() override
		{
			SamplersTest::SetUp();
			const u32	P = Compiler::Frequency_PerParticle;
			ASSERT_TRUE(m_S.Init({ { "uv", BaseType_Float2, P }, { "inI", BaseType_Int, P }, { "outF", BaseType_Float, P }, { "outF2", BaseType_Float2, P },
								   { "outF4", BaseType_Float4, P }, { "outC", BaseType_Int2, P }, { "outI4", BaseType_Int4, P }, { "outI", BaseType_Int, P } }));
			// The context shares the type library of m_S, so a type id that a node puts in a
			// symbol can be turned back into its name through that same library.
			m_Context.SetTypeLibrary(m_S.m_Env.m_TypeLibrary);
		}

		// The symbol a node declares: its type name and whether it binds a sampler.
		std::pair<std::string, bool>	Declared(CParticleNodeSamplerData &node, bool overridable = false)
		{
			// A new registry on each call lets the same name be declared again and again, with
			// nothing left over from the previous call.
			PCompilerSymbolRegistry	registry = CCompilerSymbolRegistry::Create();
			node._DeclareSamplerSymbol(m_Context, m_Options, registry.Get(), CStringId("sym"), overridable);
			const u32	slot = registry->FindSymbol(CStringId("sym"));
			// An empty name means that the node declared no symbol, which is how the tests
			// recognise an unsupported type.
			if (slot == kInvalidIndex)
				return { "", false };
			const SCompilerSymbol	&s = registry->GetSymbol(slot);
			return { m_S.m_Env.m_TypeLibrary->TypeName(s.m_Type).Str(), s.m_Value != nullptr };
		}

		// The calls left by `script` on the sampler "s" with the switches.
		std::vector<std::string>	Compile(CParticleSamplerCPU *sampler, const char *type, const char *script, u32 switches)
		{
			// A separate script per call, so samplers and messages of an earlier compile cannot
			// reach this one.
			CSamplerScript	s;
			const u32	P = Compiler::Frequency_PerParticle;
			if (!s.Init({ { "uv", BaseType_Float2, P }, { "inI", BaseType_Int, P }, { "outF", BaseType_Float, P }, { "outF2", BaseType_Float2, P },
						  { "outF4", BaseType_Float4, P }, { "outC", BaseType_Int2, P }, { "outI4", BaseType_Int4, P }, { "outI", BaseType_Int, P } }) ||
				!s.AddSampler("s", type, sampler) || !s.Lower(script))
			{
				// An empty list is also the expected answer when every call was folded away, so a
				// failed compile has to be recorded explicitly or it could pass for success.
				// m_Optimized then still holds the previous result.
				ADD_FAILURE() << script << s.MessageText();
				return {};
			}
			// Kept in the fixture so that StoredConstant and the opcode counts can inspect the
			// result after the script itself is gone.
			m_Optimized = s.Optimized(switches);
			return CSamplerScript::CallNames(*m_Optimized);
		}

		// The four lanes of the constant the field is stored from.
		std::vector<float>	StoredConstant(const char *field)
		{
			// Finds the first store to the named external and reads the constant behind its
			// operand. The result is empty when there is no such store or the stored value is not
			// a constant, so comparing with real lanes fails in both cases.
			const CFunction	&fn = *m_Optimized->Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode != Opcode_StoreToExternal || m_Optimized->Externals()[op.m_ExternalIndex].m_Name != CStringId(field))
					continue;
				const CRegID	r = op.Operand(0);
				if (!r.IsConstant())
					return {};
				// The lane count follows the type of the register: one value for outF, four for
				// outF4. The lanes are copied as raw 4-byte floats, so the function suits float
				// fields.
				const u32	n = Compiler::DimensionOf(r.TypeID());
				std::vector<float>	v(n);
				memcpy(v.data(), m_Optimized->Constants()[r.Index()].m_Lanes, n * 4);
				return v;
			}
			return {};
		}

		CSamplerScript			m_S;
		CCompilerASTContext		m_Context;
		SEffectBuildOptions		m_Options;
		// The result of the last successful Compile; a test must call Compile before it reads this
		// or StoredConstant.
		PCompilerIR				m_Optimized;
	};
}

TEST_F(SamplerNodes, ImageWarningsInOrder)
{
	TRefPtr<CParticleNodeSamplerData_Image>	node = CParticleNodeSamplerData_Image::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_Image	&desc = *node->ResourceDesc_Image();
	// One BC1 block takes 8 bytes and covers 4 x 4 texels, which is why the dimension check is
	// about multiples of 4.
	const u8	bc1Block[8] = { 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 };
	const u8	bgra[4] = { 1, 2, 3, 4 };
	struct SCase
	{
		const char	*m_Path;
		PImage		m_Image;
		bool		m_IgnoreSize;
		u32			m_AtlasSource;
		const char	*m_Definition;
		bool		m_AtlasLoaded;
		CInt2		m_Subdiv;
		std::vector<SWarning>	m_Expected;
	};
	// The row below keeps a raw pointer into this string, so it has to live as long as the table.
	const std::string	self = m_File->Get()->Path().Str();
	// Width 130 is rounded up to 132 in the message, while 64 is already a multiple of 4. The tile
	// limit is inclusive: 128 * 128 = 16384 passes and 128 * 129 = 16512 warns. It applies to
	// atlas source 0 alone, so 500 x 500 with source 1 stays silent. Empty paths do not warn, and
	// texture warnings come before atlas ones.
	const SCase	cases[] =
	{
		{ "", nullptr, false, 0, "", false, CInt2(1), {} },
		{ self.c_str(), nullptr, false, 0, "", false, CInt2(1), { { 1604, "asset cannot reference itself: \"" + self + "\"" } } },
		{ "tex/missing.png", nullptr, false, 0, "", false, CInt2(1), { { 1604, "could not load texture asset \"tex/missing.png\"" } } },
		{ "tex/empty.png", Mem::New<CImage>(), false, 0, "", false, CInt2(1), { { 1604, "could not load texture asset \"tex/empty.png\"" } } },
		{ "tex/bc1.dds", MakeImage(CImage::Format_BC1, CUint3(130, 64, 1), bc1Block, 8), false, 0, "", false, CInt2(1),
		  { { 1606, "texture uses block compression but its dimensions are not a multiple of 4: it might not sample or render properly on some hardware: 130x64x1, expected: 132x64x1, in \"tex/bc1.dds\"" } } },
		{ "tex/bc1.dds", MakeImage(CImage::Format_BC1, CUint3(130, 64, 1), bc1Block, 8), true, 0, "", false, CInt2(1), {} },
		{ "tex/plain.png", MakeImage(CImage::Format_BGRA8, CUint3(130, 64, 1), bgra, 4), false, 0, "", false, CInt2(1), {} },
		// The atlas checks run whatever the texture.
		{ "", nullptr, false, 1, "atlas/missing.qwat", false, CInt2(1), { { 1607, "could not load atlas definition \"atlas/missing.qwat\"" } } },
		{ "", nullptr, false, 1, "atlas/ok.qwat", true, CInt2(1), {} },
		{ "", nullptr, false, 1, "", false, CInt2(1), {} },
		{ "", nullptr, false, 1, "", false, CInt2(500, 500), {} },
		{ "", nullptr, false, 0, "", false, CInt2(128, 128), {} },
		{ "", nullptr, false, 0, "", false, CInt2(128, 129), { { 1608, "atlases with more than 16384 tiles are not supported (max 128x128, got 128x129)" } } },
		// 65536 x 65536 tiles wrap to 0 in 32 bits.
		{ "", nullptr, false, 0, "", false, CInt2(65536, 65536), { { 1608, "atlases with more than 16384 tiles are not supported (max 128x128, got 65536x65536)" } } },
		{ "tex/missing.png", nullptr, false, 0, "", false, CInt2(200, 100),
		  { { 1604, "could not load texture asset \"tex/missing.png\"" }, { 1608, "atlases with more than 16384 tiles are not supported (max 128x128, got 200x100)" } } },
	};
	for (const SCase &k : cases)
	{
		desc.m_TextureResource = CString(k.m_Path);
		// Image and atlas are placed in the descriptor by hand. A null image, or one without
		// frames, beside a non-empty path counts as a texture that could not be loaded.
		desc.m_Resource = TResourcePtr<CImage>(k.m_Image.Get(), nullptr);
		desc.m_IgnoreSizeWarnings = k.m_IgnoreSize;
		desc.m_AtlasSource = k.m_AtlasSource;
		desc.m_AtlasDefinition = CString(k.m_Definition);
		desc.m_Atlas = TResourcePtr<CRectangleList>(k.m_AtlasLoaded ? CRectangleList::CreateFromSubdivisions(CUint2(2, 2)).Get() : nullptr, nullptr);
		// Each pass assigns all seven fields, so no row depends on the one before it.
		desc.m_AtlasSubdiv = k.m_Subdiv;
		EXPECT_EQ(Warnings(*node), k.m_Expected) << k.m_Path << " " << k.m_Definition;
	}
}

TEST_F(SamplerNodes, ImageSymbolTypeAndBinding)
{
	TRefPtr<CParticleNodeSamplerData_Image>	node = CParticleNodeSamplerData_Image::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	// The cached sampler is checked right after this call; it is what the declared symbol binds in
	// the cases below.
	node->PostBuild();
	ASSERT_NE(node->m_CachedSampler, nullptr);
	CResourceDescriptor_Image	&desc = *node->ResourceDesc_Image();
	const u8	bgra[4] = { 1, 2, 3, 4 };
	desc.m_OutputType = CResourceDescriptor_Image::OutputType_Float4;
	EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerTexture4"), true));
	desc.m_OutputType = CResourceDescriptor_Image::OutputType_Float;
	EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerTexture1"), true));
	// An overridable symbol keeps its type but carries no value, so the optimizer has no sampler
	// data to fold from.
	EXPECT_EQ(Declared(*node, true), std::make_pair(std::string("samplerTexture1"), false));
	// A texture path that did not load binds no sampler; once loaded it does.
	desc.m_TextureResource = CString("tex/a.png");
	EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerTexture1"), false));
	desc.m_Resource = TResourcePtr<CImage>(PImage(MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), bgra, 4)).Get(), nullptr);
	EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerTexture1"), true));
	// The texture is loaded at this point, so the flag alone withholds the sampler. It stays set,
	// which is why this check comes last.
	node->m_NeverOptimize = true;
	EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerTexture1"), false));
}

TEST_F(SamplerNodes, UniformTexturesFoldToTheirTexel)
{
	PResourceDescriptor_Image	desc = m_File->New<CResourceDescriptor_Image>();
	ASSERT_NE(desc, nullptr);
	// The sampler is made once over the descriptor, and the rows then swap the descriptor's image.
	// The folds follow the swap, so the image is read through the descriptor at compile time and
	// not captured here.
	PParticleSamplerCPU_Texture	sampler = CParticleSamplerCPU_Texture::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 12);
	ASSERT_NE(sampler, nullptr);
	// 0.25 and 0.75 are exact in half precision, so the folded floats can be compared for
	// equality.
	const u16	h[2] = { HalfFloat::FromFloat(0.25f), HalfFloat::FromFloat(0.75f) };
	const float	fla[2] = { 0.5f, -2.0f };
	const float	frgba[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
	// 51 / 255 = 0.2 and 102 / 255 = 0.4.
	const u8	la8[2] = { 51, 102 };
	const u8	bgr[3] = { 10, 20, 30 };
	struct SCase { u32 m_Format; const void *m_Texel; u32 m_Size; std::vector<float> m_Value; };
	// Luminance fills the first three lanes, and alpha is 1 when the format has none. BGR8 lanes
	// keep the order of the bytes, 10, 20, 30. Float texels are not clamped, so -2 survives. The
	// two half formats share one array: size 2 takes the first value, size 4 both.
	const SCase	cases[] =
	{
		{ CImage::Format_LumAlpha8, la8, 2, { 0.2f, 0.2f, 0.2f, 0.4f } },
		{ CImage::Format_BGR8, bgr, 3, { 10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1.0f } },
		{ CImage::Format_Fp32LumAlpha, fla, 8, { 0.5f, 0.5f, 0.5f, -2.0f } },
		{ CImage::Format_Fp16Lum, h, 2, { 0.25f, 0.25f, 0.25f, 1.0f } },
		{ CImage::Format_Fp16LumAlpha, h, 4, { 0.25f, 0.25f, 0.25f, 0.75f } },
		{ CImage::Format_Fp32RGBA, frgba, 16, { 1.0f, 2.0f, 3.0f, 4.0f } },
	};
	for (const SCase &k : cases)
	{
		// The three levels, 8 x 4, 4 x 2 and 2 x 1, hold the same texel, so the folded value does
		// not depend on which level is sampled.
		desc->m_Resource = TResourcePtr<CImage>(PImage(MakeImage(k.m_Format, CUint3(8, 4, 1), k.m_Texel, k.m_Size, 3)).Get(), nullptr);
		// An empty list means that no call is left; the constant is then read from the store to
		// outF4.
		EXPECT_TRUE(Compile(sampler.Get(), "samplerTexture4", "outF4 = s.sample(uv);", kAllStagesAndSamplers).empty()) << k.m_Format;
		EXPECT_EQ(StoredConstant("outF4"), k.m_Value) << k.m_Format;
		// The image is new in each row and MakeImage does not set this flag, so finding it set
		// shows that the compile computed the image's properties.
		EXPECT_TRUE(desc->m_Resource->m_Flags & CImage::Flag_PropertiesComputed);
	}
	// BGRA8 reads through the point sampler, and a channel read is one lane of it.
	const u8	bgra[4] = { 10, 20, 30, 40 };
	desc->m_Resource = TResourcePtr<CImage>(PImage(MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), bgra, 4)).Get(), nullptr);
	// The expected value comes from the point sampler and not from a written constant, so the fold
	// must equal what a read returns at run time, bit for bit.
	CImageSampler	reader;
	ASSERT_TRUE(reader.SetupFromRaw(desc->m_Resource->m_Frames[0].m_Maps[0].m_RawData->Data(), CUint2(4, 4), CImage::Format_BGRA8));
	// Any index would do, as all sixteen texels are alike.
	const s32	zero = 0;
	alignas(16) CFloat4	texel;
	ASSERT_TRUE(reader.Read(TStridedMemoryView<const s32>(&zero, 1), TStridedMemoryView<CFloat4>(&texel, 1)));
	EXPECT_TRUE(Compile(sampler.Get(), "samplerTexture4", "outF4 = s.read(inI);", kAllStagesAndSamplers).empty());
	EXPECT_EQ(StoredConstant("outF4"), std::vector<float>({ texel.x(), texel.y(), texel.z(), texel.w() }));
	// Channel 2 is the third lane, compared with z of the texel read above.
	EXPECT_TRUE(Compile(sampler.Get(), "samplerTexture4", "outF = s.sampleChannel(uv, 2);", kAllStagesAndSamplers).empty());
	EXPECT_EQ(StoredConstant("outF"), std::vector<float>({ texel.z() }));

	// Nothing folds without the switch, on a varying image, a Lum8 or a block image.
	EXPECT_EQ(Compile(sampler.Get(), "samplerTexture4", "outF4 = s.sample(uv);", kAllStages), std::vector<std::string>({ "sample" }));
	const u8	lum = 7;
	// Both images are uniform, yet the sample call stays: being uniform is not enough when the
	// format is one that the fold does not handle.
	for (PImage image : { MakeImage(CImage::Format_Lum8, CUint3(4, 4, 1), &lum, 1), MakeImage(CImage::Format_BC1, CUint3(4, 4, 1), "\xFF\xFF\0\0\0\0\0\0", 8) })
	{
		desc->m_Resource = TResourcePtr<CImage>(PImage(image).Get(), nullptr);
		EXPECT_EQ(Compile(sampler.Get(), "samplerTexture4", "outF4 = s.sample(uv);", kAllStagesAndSamplers), std::vector<std::string>({ "sample" }));
	}
	desc->m_Resource = TResourcePtr<CImage>(PImage(MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), bgra, 4)).Get(), nullptr);
	// Byte 5 belongs to the second texel, bytes 4 to 7, so a single differing channel must stop
	// the fold. The image is new and the byte changes before any compile has computed its
	// properties.
	desc->m_Resource->m_Frames[0].m_Maps[0].m_RawData->Data()[5] = 99;
	EXPECT_EQ(Compile(sampler.Get(), "samplerTexture4", "outF4 = s.sample(uv);", kAllStagesAndSamplers), std::vector<std::string>({ "sample" }));

	// Texel coordinates depend on the size, never on the colour.
	desc->m_Resource = TResourcePtr<CImage>(PImage(MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), bgra, 4)).Get(), nullptr);
	// A uniform colour says nothing about coordinates, so this call must remain even though a
	// sample of the same image would fold.
	EXPECT_EQ(Compile(sampler.Get(), "samplerTexture4", "outC = s.texelUVToCoords(uv);", kAllStagesAndSamplers), std::vector<std::string>({ "texelUVToCoords" }));
	// Without an image every sample is zero.
	desc->m_Resource = TResourcePtr<CImage>(PImage(nullptr).Get(), nullptr);
	// A missing image is a foldable case and not an error: the result is a stored constant of four
	// zeros.
	EXPECT_TRUE(Compile(sampler.Get(), "samplerTexture4", "outF4 = s.sample(uv);", kAllStagesAndSamplers).empty());
	EXPECT_EQ(StoredConstant("outF4"), std::vector<float>({ 0.0f, 0.0f, 0.0f, 0.0f }));
}

TEST_F(SamplerNodes, FlatDensityFoldsToUniformDraws)
{
	PResourceDescriptor_Image	desc = m_File->New<CResourceDescriptor_Image>();
	PParticleSamplerCPU_Texture	sampler = CParticleSamplerCPU_Texture::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 12);
	ASSERT_NE(sampler, nullptr);
	const u8	bgra[4] = { 10, 20, 30, 40 };
	struct SCase { bool m_Image; const char *m_Script; u32 m_Switches; std::vector<std::string> m_Calls; };
	// With an image, sampleDensity and remapDensity fold when called with the argument 1 and
	// remain when called without it. With no image, the form without an argument folds too. The
	// rows with kAllStages show that the sampler switch is required. A folded sampleDensity leaves
	// one rand call, since it still has to draw, while a folded remapDensity leaves none.
	const SCase	cases[] =
	{
		{ true, "outF2 = s.sampleDensity(1);", kAllStagesAndSamplers, { "rand" } },
		{ false, "outF2 = s.sampleDensity();", kAllStagesAndSamplers, { "rand" } },
		{ true, "outF2 = s.sampleDensity();", kAllStagesAndSamplers, { "sampleDensity" } },
		{ true, "outF2 = s.sampleDensity(1);", kAllStages, { "sampleDensity" } },
		{ true, "outF2 = s.remapDensity(uv, 1);", kAllStagesAndSamplers, {} },
		{ false, "outF2 = s.remapDensity(uv);", kAllStagesAndSamplers, {} },
		{ true, "outF2 = s.remapDensity(uv);", kAllStagesAndSamplers, { "remapDensity" } },
		{ true, "outF2 = s.remapDensity(uv, 1);", kAllStages, { "remapDensity" } },
	};
	for (const SCase &k : cases)
	{
		desc->m_Resource = TResourcePtr<CImage>(PImage(k.m_Image ? MakeImage(CImage::Format_BGRA8, CUint3(4, 4, 1), bgra, 4) : nullptr).Get(), nullptr);
		EXPECT_EQ(Compile(sampler.Get(), "samplerTexture4", k.m_Script, k.m_Switches), k.m_Calls) << k.m_Script << " " << k.m_Image;
	}
	// The remap is the saturated UV.
	Compile(sampler.Get(), "samplerTexture4", "outF2 = s.remapDensity(uv, 1);", kAllStagesAndSamplers);
	u32	saturates = 0;
	for (u32 p = 0; p < m_Optimized->Function()->Count(); ++p)
	{
		const SOp_Generic	&op = m_Optimized->Function()->At(p);
		saturates += op.m_Opcode == Opcode_MathFunc1 && op.m_SubOp == SOp_MathFunc::Saturate ? 1 : 0;
	}
	// One operation saturates both lanes of the UV, so the count is 1 and not 2.
	EXPECT_EQ(saturates, 1u);
}

TEST_F(SamplerNodes, ImageHashFeedsTheSettingsInOrder)
{
	// The expected bytes are assembled by hand and hashed separately, so any change in the order,
	// width or packing of what the node feeds shows up as a different digest. Nearly every field
	// is given its own value to make a swap visible.
	TRefPtr<CParticleNodeSamplerData_Image>	node = CParticleNodeSamplerData_Image::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_Image	&d = *node->ResourceDesc_Image();
	d.m_OutputType = 1;
	d.m_SampleRawValues = true;
	d.m_SourceGamma = 2;
	d.m_OutputGamma = 3;
	d.m_DensityPower = 2.0f;
	d.m_DensitySrc = 5;
	d.m_DensityRGBAWeights = CFloat4(0.5f, 0.25f, 1.0f, 0.0f);
	d.m_TextureResource = CString("tex");
	d.m_DensityProfile = CString("prof");
	d.m_AtlasDefinition = CString("ignored while procedural");
	d.m_AtlasSubdiv = CInt2(3, 4);
	// The atlas source selects what ends the stream: the subdivision for 0, the definition path
	// for 1. Both fields are set in both passes, which shows that the unselected one stays out of
	// the hash.
	for (u32 source : { 0u, 1u })
	{
		d.m_AtlasSource = source;
		std::vector<u8>	expected;
		// The first word packs four settings: output type 1, the raw flag at bit 4, source gamma 2
		// at bit 8 and output gamma 3 at bit 16, together 0x30211. Floats enter as their bit
		// patterns: 0x40000000 is the density power 2.0, and the last four words are the weights
		// 0.5, 0.25, 1.0 and 0.0.
		AppendWords(expected, { 1u | 1u << 4 | 2u << 8 | 3u << 16, 0x40000000u, 5u, source, 0x3F000000u, 0x3E800000u, 0x3F800000u, 0u });
		// The two paths follow each other with no terminator, length or separator: 3 + 4 = 7
		// bytes.
		AppendBytes(expected, "texprof", 7);
		if (source == 1)
			AppendBytes(expected, "ignored while procedural", 24);
		else
			AppendWords(expected, { 3u, 4u });
		CMD5	md5;
		md5.Init();
		node->HashSpecificData(md5);
		SDigest128	digest;
		md5.Finalize(digest);
		EXPECT_EQ(HashHex(digest.m_Bytes), MD5Hex(expected)) << source;
	}
}

TEST_F(SamplerNodes, GridSizeWarningInSixtyFourBits)
{
	TRefPtr<CParticleNodeSamplerData_Grid>	node = CParticleNodeSamplerData_Grid::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	CResourceDescriptor_Grid	&desc = *node->ResourceDesc_Grid();
	const SWarning	large = { 1603, "grid is extremely large, will have a significant memory overhead" };
	struct SCase { u32 m_Dimension; CUint4 m_Counts; bool m_Warns; };
	// The warning starts above 2^30 cells, so 1024 * 1024 * 1024 passes and twice that warns. Four
	// axes of 65536 make 2^64, which would be 0 even in 64 bits, and must still warn. The axis of
	// u32(-2) gives 16 * 4294967294 = 68719476704 cells.
	const SCase	cases[] =
	{
		{ 1, CUint4(8, 0, 0, 0), false },				// unused axes count as 1
		{ 4, CUint4(1024, 1024, 1024, 1), false },		// exactly 2^30 cells
		{ 4, CUint4(1024, 1024, 1024, 2), true },
		{ 2, CUint4(65536, 65536, 1, 1), true },		// 2^32 cells, 0 in 32 bits
		{ 4, CUint4(65536, 65536, 65536, 65536), true },
		{ 2, CUint4(16, 0, 1, 1), true },				// an empty used axis
		{ 3, CUint4(4, 4, u32(-2), 1), true },
	};
	for (const SCase &k : cases)
	{
		// The order decides how many axes count: with order 1 the zeros in the other three are
		// ignored, while with order 2 a zero in the second axis warns.
		desc.m_Order = k.m_Dimension;
		desc.m_Dimensions4 = k.m_Counts;
		EXPECT_EQ(Warnings(*node), k.m_Warns ? std::vector<SWarning>({ large }) : std::vector<SWarning>()) << k.m_Dimension << " " << k.m_Counts.x();
	}
}

TEST_F(SamplerNodes, GridSymbolAndExactDimensions)
{
	TRefPtr<CParticleNodeSamplerData_Grid>	node = CParticleNodeSamplerData_Grid::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	node->PostBuild();
	CResourceDescriptor_Grid	&desc = *node->ResourceDesc_Grid();
	desc.m_Order = 1;
	desc.m_Type = 12;
	desc.m_Dimensions4 = CUint4(8, 1, 1, 1);
	// The symbol's type name joins the order and the element type: order 1 with type 12 gives
	// 1DF4, and order 3 with type 7 gives 3DI3.
	EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerGrid1DF4"), true));
	desc.m_Order = 3;
	desc.m_Type = 7;
	EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerGrid3DI3"), true));
	desc.m_Type = 13;
	// An element type outside the known ones yields no symbol at all, which Declared reports as an
	// empty name.
	EXPECT_EQ(Declared(*node).first, "");

	// The bound grid's dimensions are the exact range of dimensions(), with the switch only.
	TRefPtr<CParticleSamplerDescriptor_Grid_Default>	grid = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
	grid->m_Dimensions = CUint4(8, 4, 2, 1);
	// The cached sampler was created by PostBuild before this assignment, yet the ranges below see
	// the new dimensions, so they are looked up through the descriptor.
	desc.m_SamplerDescriptor = grid;
	for (u32 switches : { kAllStages, kAllStagesAndSamplers })
	{
		CSamplerScript	s;
		ASSERT_TRUE(s.Init({ { "outI4", BaseType_Int4, Compiler::Frequency_PerParticle } }));
		ASSERT_TRUE(s.AddSampler("g", "samplerGrid3DI3", node->m_CachedSampler.Get()));
		ASSERT_TRUE(s.Lower("outI4 = g.dimensions();"));
		const std::vector<SCall>	calls = CSamplerScript::Calls(*s.m_IR);
		// The single call is the dimensions query; the range of its result register is what the
		// test inspects.
		ASSERT_EQ(calls.size(), 1u);
		CCompilerMessageStream		messages;
		CCompilerIRFunctionEditor	editor(&messages);
		// The editor has to be opened on the function before the ranges builder made over it can
		// analyse anything.
		ASSERT_TRUE(editor.Begin(s.m_IR.Get(), s.m_IR->Function()));
		CCompilerIRRangesBuilder	ranges(&editor);
		SIROptimizerOptions			options;
		options.m_Switches = switches;
		ASSERT_TRUE(ranges.Analyze(options));
		// Starts as null so that the assert below catches a register for which no range was
		// recorded.
		const SValueRange	*r = nullptr;
		ranges.GetRange(calls[0].m_Result, r);
		ASSERT_NE(r, nullptr);
		const s32	exact[4] = { 8, 4, 2, 1 };
		for (u32 lane = 0; lane < 4; ++lane)
		{
			// Without the sampler switch an axis in use is only known to lie in 1 to 0x7FFFFFFF,
			// and the fourth lane of a 3D grid is exactly 1. With the switch, minimum and maximum
			// meet at 8, 4, 2 and 1.
			EXPECT_EQ(r->MinInt(lane), switches == kAllStages ? 1 : exact[lane]) << lane;
			EXPECT_EQ(r->MaxInt(lane), switches == kAllStages ? (lane < 3 ? 0x7FFFFFFF : 1) : exact[lane]) << lane;
		}
	}
	// The dimensions query: every element of a packed view, nothing for an empty or strided one.
	CInt4	out[2];
	EXPECT_TRUE(grid->Dimensions(TStridedMemoryView<CInt4>(out, 2)));
	// The second element is checked to show that the fill goes past the first.
	EXPECT_EQ(out[1], CInt4(8, 4, 2, 1));
	EXPECT_FALSE(grid->Dimensions(TStridedMemoryView<CInt4>()));
	EXPECT_FALSE(grid->Dimensions(TStridedMemoryView<CInt4>(out, 2, 32)));
	// With a single element the stride never comes into play, so the same 32-byte stride that was
	// refused for two elements is accepted here.
	EXPECT_TRUE(grid->Dimensions(TStridedMemoryView<CInt4>(out, 1, 32)));
}

TEST_F(SamplerNodes, AtlasWarningsAndBinding)
{
	TRefPtr<CParticleNodeSamplerData_ImageAtlas>	node = CParticleNodeSamplerData_ImageAtlas::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	node->PostBuild();
	ASSERT_NE(node->m_CachedSampler, nullptr);
	CResourceDescriptor_ImageAtlas	&desc = *node->ResourceDesc_ImageAtlas();
	struct SCase { u32 m_Source; const char *m_Definition; bool m_Loaded; CInt2 m_Subdiv; std::vector<SWarning> m_Expected; bool m_Bound; };
	// Warning and binding are decided separately. Too many tiles, 129 * 128 = 16512, warns but
	// still binds. The definition path matters to the warning with source 1 alone, but to the
	// binding with either source, as the last row shows. With source 1 the 999 x 999 subdivision
	// is ignored.
	const SCase	cases[] =
	{
		{ 0, "", false, CInt2(128, 128), {}, true },
		{ 0, "", false, CInt2(129, 128), { { 1608, "atlases with more than 16384 tiles are not supported (max 128x128, got 129x128)" } }, true },
		{ 1, "", false, CInt2(1), {}, true },
		{ 1, "atlas/missing.qwat", false, CInt2(1), { { 1607, "could not load atlas definition \"atlas/missing.qwat\"" } }, false },
		{ 1, "atlas/ok.qwat", true, CInt2(999, 999), {}, true },
		// A leftover path that does not load: no warning, but nothing to bind.
		{ 0, "atlas/leftover.qwat", false, CInt2(2, 2), {}, false },
	};
	for (const SCase &k : cases)
	{
		desc.m_AtlasSource = k.m_Source;
		desc.m_AtlasDefinition = CString(k.m_Definition);
		desc.m_Atlas = TResourcePtr<CRectangleList>(k.m_Loaded ? CRectangleList::CreateFromSubdivisions(CUint2(2, 2)).Get() : nullptr, nullptr);
		desc.m_AtlasSubdiv = k.m_Subdiv;
		EXPECT_EQ(Warnings(*node), k.m_Expected) << k.m_Definition;
		EXPECT_EQ(Declared(*node), std::make_pair(std::string("samplerAtlas"), k.m_Bound)) << k.m_Definition;
	}

	// One type of five members however often declared; the count ranges hold.
	EXPECT_TRUE(CParticleNodeSamplerData_ImageAtlas::DeclareScriptType(m_S.m_Env));
	const CCompilerTypeLibrary	&lib = *m_S.m_Env.m_TypeLibrary;
	const CCompilerTypeClass	*cls = lib.TypeClass(lib.FindTypeId(CStringView("samplerAtlas")));
	ASSERT_NE(cls, nullptr);
	// The type already exists when it is declared again above; a second registration that appended
	// its members would raise this count past 5.
	ASSERT_EQ(cls->MemberFunctions().Count(), 5u);
	const char	*const names[5] = { "atlasRectCount", "trimmedVertexCount", "sample", "sampleTrim", "subUVToGlobalUV" };
	for (u32 i = 0; i < 5; ++i)
		EXPECT_STREQ(cls->MemberFunctions()[i].m_Name.Str(), names[i]);
	struct SRange { const char *m_Script; s32 m_Max; };
	// The sampler added below is null, so these bounds come from the declared type and not from
	// atlas data. The upper bound of 16384 for the rectangle count equals the tile limit of the
	// warnings.
	for (const SRange &k : { SRange{ "outI = a.atlasRectCount();", 16384 }, SRange{ "outI = a.trimmedVertexCount();", 16 } })
	{
		CSamplerScript	s;
		ASSERT_TRUE(s.Init({ { "outI", BaseType_Int, Compiler::Frequency_PerParticle } }));
		ASSERT_TRUE(s.AddSampler("a", "samplerAtlas", nullptr));
		ASSERT_TRUE(s.Lower(k.m_Script));
		const std::vector<SCall>	calls = CSamplerScript::Calls(*s.m_IR);
		ASSERT_EQ(calls.size(), 1u);
		CCompilerMessageStream		messages;
		CCompilerIRFunctionEditor	editor(&messages);
		ASSERT_TRUE(editor.Begin(s.m_IR.Get(), s.m_IR->Function()));
		CCompilerIRRangesBuilder	ranges(&editor);
		// Default options are enough here, in contrast to the grid dimensions, whose exact range
		// needs the sampler switch.
		ASSERT_TRUE(ranges.Analyze(SIROptimizerOptions()));
		const SValueRange	*r = nullptr;
		ranges.GetRange(calls[0].m_Result, r);
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->MinInt(0), 0) << k.m_Script;
		EXPECT_EQ(r->MaxInt(0), k.m_Max) << k.m_Script;
	}
}

TEST_F(SamplerNodes, GridAndAtlasHashes)
{
	TRefPtr<CParticleNodeSamplerData_Grid>		grid = CParticleNodeSamplerData_Grid::CreateNode(m_Graph.Get());
	TRefPtr<CParticleNodeSamplerData_ImageAtlas>	atlas = CParticleNodeSamplerData_ImageAtlas::CreateNode(m_Graph.Get());
	ASSERT_NE(grid, nullptr);
	ASSERT_NE(atlas, nullptr);
	grid->ResourceDesc_Grid()->m_Order = 2;
	grid->ResourceDesc_Grid()->m_Type = 6;
	grid->ResourceDesc_Grid()->m_Dimensions4 = CUint4(3, 5, 7, 9);
	atlas->ResourceDesc_ImageAtlas()->m_AtlasSource = 1;
	atlas->ResourceDesc_ImageAtlas()->m_AtlasDefinition = CString("a.qwat");
	atlas->ResourceDesc_ImageAtlas()->m_AtlasSubdiv = CInt2(4, 4);
	std::vector<u8>	gridBytes, atlasBytes;
	// The element type comes before the order, then two zero words, then all four dimensions. The
	// 7 and 9 are hashed although a grid of order 2 does not use those axes.
	AppendWords(gridBytes, { 6u, 2u, 0u, 0u, 3u, 5u, 7u, 9u });
	// The source word and three zero words precede the path. The 4 x 4 subdivision is absent
	// because source 1 selects the definition.
	AppendWords(atlasBytes, { 1u, 0u, 0u, 0u });
	AppendBytes(atlasBytes, "a.qwat", 6);
	for (const auto &[node, bytes] : { std::pair<CParticleNode*, std::vector<u8>*>{ grid.Get(), &gridBytes }, { atlas.Get(), &atlasBytes } })
	{
		CMD5	md5;
		md5.Init();
		// Called through the common node base, so the loop hashes both node kinds with the same
		// steps.
		node->HashSpecificData(md5);
		SDigest128	digest;
		md5.Finalize(digest);
		EXPECT_EQ(HashHex(digest.m_Bytes), MD5Hex(*bytes));
	}
}

TEST_F(SamplerNodes, AttributeSamplersDeclareWithoutANode)
{
	PResourceDescriptor_Image	desc = m_File->New<CResourceDescriptor_Image>();
	PParticleSamplerCPU_Texture	sampler = CParticleSamplerCPU_Texture::CreateFromResource(nullptr, desc.Get(), kInvalidIndex, 12);
	ASSERT_NE(sampler, nullptr);
	PCompilerSymbolRegistry	registry = CCompilerSymbolRegistry::Create();
	// Calls the static declarations directly with explicit type settings: 3 gives samplerTexture4,
	// and order 2 with type 10 gives samplerGrid2DF2. The same texture sampler is passed for all
	// three kinds, as the checks look at whether a value is bound and not at its class.
	auto	declare = [&](u32 kind, const char *name, bool overridable)
	{
		const CStringId	id = name != nullptr ? CStringId(name) : CStringId();
		if (kind == 0)
			CParticleNodeSamplerData_Image::DeclareSamplerSymbol(m_Context, m_Options, registry.Get(), id, overridable, 3, sampler.Get());
		else if (kind == 1)
			CParticleNodeSamplerData_Grid::DeclareSamplerSymbol(m_Context, m_Options, registry.Get(), id, overridable, 2, 10, sampler.Get());
		else
			CParticleNodeSamplerData_ImageAtlas::DeclareSamplerSymbol(m_Context, m_Options, registry.Get(), id, overridable, sampler.Get());
	};
	const char	*const types[3] = { "samplerTexture4", "samplerGrid2DF2", "samplerAtlas" };
	for (u32 kind = 0; kind < 3; ++kind)
	{
		// The registry is shared by all the declarations, so unchanged counts are measured against
		// the number just before the call. A null name becomes an empty id, and that must add
		// nothing.
		const u32	before = registry->SymbolCount();
		declare(kind, nullptr, false);
		EXPECT_EQ(registry->SymbolCount(), before);
		for (bool overridable : { false, true })
		{
			// The suffix keeps the six names distinct within the shared registry.
			const std::string	name = std::string(types[kind]) + (overridable ? "_attr" : "_fixed");
			declare(kind, name.c_str(), overridable);
			const u32	slot = registry->FindSymbol(CStringId(name.c_str()));
			ASSERT_NE(slot, kInvalidIndex) << name;
			const SCompilerSymbol	&s = registry->GetSymbol(slot);
			EXPECT_STREQ(m_S.m_Env.m_TypeLibrary->TypeName(s.m_Type).Str(), types[kind]);
			// A fixed symbol carries the sampler and has kind 1; an overridable one has kind 2 and
			// no value, even though the same sampler was passed in.
			EXPECT_EQ(s.m_Value != nullptr, !overridable) << name;
			EXPECT_EQ(s.m_Kind, overridable ? 2u : 1u);
		}
	}
	// A grid of no known type declares nothing.
	const u32	before = registry->SymbolCount();
	CParticleNodeSamplerData_Grid::DeclareSamplerSymbol(m_Context, m_Options, registry.Get(), CStringId("g5"), false, 5, 10, nullptr);
	EXPECT_EQ(registry->SymbolCount(), before);
}
