// The texture, lookup and atlas bake configurations: their declarations
// (order, categories, help, defaults, bounds, state rules), the naming of new
// lookups, the density settings of a lookup, and the codec and pixel-format
// choices.
#include "texture_test_world.h"

#include "RivudIrede_BakeConfig_Texture.h"
#include "RivudIrede_Oven_TextureAtlas.h"

#include "dds_codec.h"
#include "jpg_codec.h"
#include "qwim_codec.h"
#include "tiff_codec.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_internals.h"
#include "kr_plugins.h"

using namespace QwBakerTest;

namespace
{
	typedef COvenBakeConfig_Texture	C;
	typedef COvenBakeConfig_TextureLookup	L;

	// One expected row of a class declaration. ExpectFields compares rows with the class's own
	// fields by position, so the order of the rows is part of what is tested.
	struct SField
	{
		const char	*m_Name;
		const char	*m_Category;
		const char	*m_Help;		// the start of the help text, null for none
		// True when the field carries an ignore rule. Just the presence of the rule is compared
		// here; what the rules return is checked in BoundsAndStateRules.
		bool		m_StateRule;
	};

	// The own fields of a class, in order; each field's declared default is
	// the value a C++-constructed object starts with.
	void	ExpectFields(const HBO::CHandler *handler, const HBO::CClassDefinition *def, std::initializer_list<SField> fields)
	{
		// A failed ASSERT in this helper returns from the helper alone. The calling test goes on
		// with its next table, so one broken class does not hide the results of the others.
		ASSERT_NE(def, nullptr);
		const auto	own = def->OwnFields();
		// The count is checked before the loop because own[i++] below is indexed by row. A field
		// added to or removed from the class stops here, with the class name, instead of shifting
		// the later comparisons.
		ASSERT_EQ(own.Count(), fields.size()) << def->Name();
		// The object gets neither a context nor a file, so its values can come from construction
		// alone. IsDefault below then shows whether constructor and declaration agree on each
		// default.
		const PBaseObject	created = HBO::CContext::NewObjectFromHandler(handler, nullptr, nullptr);
		ASSERT_NE(created, nullptr);
		u32	i = 0;
		for (const SField &f : fields)
		{
			const HBO::CFieldDefinition	*field = own[i++];
			// Adds the row's field name to the failures inside this iteration, since the checks
			// below would otherwise print two values without saying which field they belong to.
			SCOPED_TRACE(f.m_Name);
			EXPECT_STREQ(field->Name(), f.m_Name);
			EXPECT_STREQ(field->Category(), f.m_Category);
			const char	*help = field->Properties().m_Description;
			// A null m_Help demands that there is no help, as a null pointer or as an empty
			// string. Otherwise the text is cut to the length of m_Help before comparing, so
			// wording after that prefix may change freely, while a missing or shorter text fails.
			if (f.m_Help == nullptr)
			{
				EXPECT_TRUE(help == nullptr || help[0] == '\0');
			}
			else
				EXPECT_EQ(std::string(help != nullptr ? help : "").substr(0, strlen(f.m_Help)), f.m_Help);
			// Compared both ways: a rule that the row does not expect fails just like a missing
			// one.
			EXPECT_EQ(field->Properties().m_IsIgnored.Present(), f.m_StateRule);
			EXPECT_TRUE(field->IsDefault(created.Get()));
		}
	}

	class TextureConfigs : public CTextureBakeTest
	{
	protected:
		// Makes an object that belongs to no context and no file. That is enough for reading
		// settings and calling state rules, but AddLookupConfig refuses such an object, so tests
		// that add lookups create theirs in a file.
		PBaseObject	New(const HBO::CHandler *handler) { return HBO::CContext::NewObjectFromHandler(handler, nullptr, nullptr); }
	};
}

// Walks the three configuration classes with ExpectFields, then loads a small object file to check
// that enumeration names in text reach the right constants. Adding, moving or renaming a field
// means editing the matching table here.
TEST_F(TextureConfigs, Declarations)
{
	// The rows marked true are the ones whose use depends on another field, for example MaxMip on
	// MipmapMode or ForceDX10Header on ExportFormat. AlsoCopyOriginalFile must stay first, because
	// its index is compared below with the number of base fields.
	ExpectFields(C::m_Handler, C::m_ClassDefinition, {
		{ "AlsoCopyOriginalFile", "General", "When enabled, will run the regular bake + command-line, AND also copy", false },
		{ "ExportFormat", "General", "Target image format.\nSelecting `None` will not try", false },
		{ "ExportPixelFormatStrategy", "General", "Strategy the baker should use to pick the pixel-format", false },
		{ "ExportPixelFormat", "General", "Precise pixel-format to save the asset into.", true },
		{ "ExportFormatCustomExtension", "General", "When `ExportFormat` is set to `Custom`, this property", true },
		{ "AppendExportExtToOriginalExt", "General", "When enabled, the original extension will be kept", false },
		{ "MipmapMode", "Mipmaps", "Specifies how the output texture's mipmaps should be built<ul>\n", false },
		{ "MaxMip", "Mipmaps", "Max mipmap level to generate when `MipmapMode` is set to `Range`.", true },
		{ "ForceRegen", "Mipmaps", "When enabled, mipmaps will be rebuilt from scratch", true },
		{ "ForceDX10Header", "DDS Exporter", "When enabled, the DDS exporter will always write a DX10 header", true },
		{ "WriteTexels", "QWIM Exporter", "When disabled, the QWIM exporter will not write the image texels.", true },
		{ "WriteDensity", "QWIM Exporter", "When enabled, the QWIM exporter will write the density profiles", true },
		{ "AtlasType", "Atlas", "Atlas type", false },
		{ "AtlasSubDiv", "Atlas", "Subdivision count", false },
		{ "AtlasPath", "Atlas", "Atlas file (.qwat) path", false },
		{ "TextureType", "Editor", "Optional texture type hint", false },
		{ "Annotations", "Internal", nullptr, false },
		{ "LookupConfigs", "Internal", nullptr, false },
	});
	// RGBAWeights and DensityBracket both have a rule because they exclude each other through
	// DensitySrc, and WaveletQuality has one because it depends on DensityAlgorithm.
	ExpectFields(L::m_Handler, L::m_ClassDefinition, {
		{ "Name", "General", nullptr, false },
		{ "Enabled", "General", nullptr, false },
		{ "DensitySrc", "Density Source", "The density map will be built from the selected channel.", false },
		{ "RGBAWeights", "Density Source", "if `DensitySrc` is set to `RGBA_Average`", true },
		{ "DensityPower", "Density Source", "Densities will be exponentiated with this value.", false },
		{ "DensityBracket", "Density Source", "Range of the bits used to represent the density data", true },
		{ "DensityAlgorithm", "Density Lookup", "Algorithm to use when using density remapping.<br/>", false },
		{ "DataPacking", "Density Lookup", "Data packing mode, allows to produce smaller files", false },
		{ "WaveletQuality", "Density Lookup", "Controls how aggressive the wavelet compression will be.", true },
	});
	// The two switches at the top have no rule, while the five trimmer settings after them do.
	// BoundsAndStateRules follows one of these, TrimmerVertexCount, as TrimTexture is switched on.
	ExpectFields(COvenBakeConfig_TextureAtlas::m_Handler, COvenBakeConfig_TextureAtlas::m_ClassDefinition, {
		{ "TrimTexture", "Trimming", "If enabled, will output trimming data", false },
		{ "TrimBlendedFrames", "Trimming", "If enabled, will generate a second set of data", false },
		{ "TrimmerVertexCount", "Trimming", "Number of trimmed vertices to produce for each frame", true },
		{ "TrimmerThreshold", "Trimming", "Texel value [0-255] below which a texel", true },
		{ "TrimmerOptimization", "Trimming", "Optimization mode:<ul><li><c>Relaxation</c> : VERY FAST, good quality results: Iteratively simplifies the trimmed hull.</li>", true },
		{ "TrimmerOptimizationSearchLimit", "Trimming", "Maximum number of combinations before switching to monte-carlo", true },
		{ "TrimmerMaskRGBA", "Trimming", "Color channel mask to be applied", true },
	});
	// The base's fields come first; the link lists point at their classes.
	EXPECT_EQ(C::m_ClassDefinition->InheritedFieldCount(), COvenBakeConfig_Base::m_ClassDefinition->FieldCount());
	EXPECT_EQ(C::FindFieldIndex("AlsoCopyOriginalFile"), COvenBakeConfig_Base::m_ClassDefinition->FieldCount());
	const HBO::CFieldDefinition	*lookups = C::m_ClassDefinition->Field(C::FindFieldIndex("LookupConfigs"));
	// m_LinkHandler points to a handler pointer, so it is checked for null first and dereferenced
	// after that.
	ASSERT_NE(lookups->Properties().m_LinkHandler, nullptr);
	EXPECT_EQ(*lookups->Properties().m_LinkHandler, L::m_Handler);

	// Enumeration names as files write them, unnamed values read back as numbers.
	const PBaseObjectFile	file = LoadObjectFile("Textures/names.qwcf", ObjectText("COvenBakeConfig_Texture", 0x100,
		"\tExportFormat = JPEG;\n\tExportPixelFormatStrategy = BestFitCompressed_PVRTC;\n\tExportPixelFormat = RGB8A1_ETC2;\n\tMipmapMode = Range;\n"
		"\tAtlasType = AtlasFile;\n\tTextureType = Cubemap;\n") +
		ObjectText("COvenBakeConfig_Texture", 0x101, "\tExportFormat = 7;\n") +
		ObjectText("COvenBakeConfig_TextureLookup", 0x102, "\tDensitySrc = RGBA_Average;\n\tDensityAlgorithm = Wavelet;\n\tDataPacking = U8;\n") +
		ObjectText("COvenBakeConfig_TextureAtlas", 0x103, "\tTrimmerOptimization = Relaxation;\n"));
	ASSERT_NE(file, nullptr);
	// The checks below pick objects by index, which relies on the file keeping them in the order
	// of the text: texture, texture with a bare number, lookup, atlas.
	ASSERT_EQ(file->ObjectCount(), 4u);
	const C	&named = *HBO::Cast<C>(file->Objects()[0].Get());
	EXPECT_EQ(named.m_ExportFormat, u32(C::Export_JPEG));
	EXPECT_EQ(named.m_ExportPixelFormatStrategy, u32(C::Strategy_BestFitCompressed_PVRTC));
	// The name in the file and the constant in code differ here: RGB8A1_ETC2 in text is
	// Format_ETC2_RGB_Alpha1 in CImage. Files depend on the text name, so renaming the constant
	// must not change it.
	EXPECT_EQ(named.m_ExportPixelFormat, u32(CImage::Format_ETC2_RGB_Alpha1));
	EXPECT_EQ(named.m_MipmapMode, u32(C::Mipmap_Range));
	EXPECT_EQ(named.m_AtlasType, u32(C::Atlas_AtlasFile));
	EXPECT_EQ(named.m_TextureType, u32(C::TextureType_Cubemap));
	// The number 7 survives loading as it is. ChooseCodec later gives no codec for that value, so
	// loading does not have to reject it.
	EXPECT_EQ(HBO::Cast<C>(file->Objects()[1].Get())->m_ExportFormat, 7u);
	const L	&lookup = *HBO::Cast<L>(file->Objects()[2].Get());
	EXPECT_EQ(lookup.m_DensitySrc, u32(L::DensitySrc_RGBA_Average));
	EXPECT_EQ(lookup.m_DensityAlgorithm, u32(L::Algorithm_Wavelet));
	EXPECT_EQ(lookup.m_DataPacking, u32(L::Packing_U8));
	EXPECT_EQ(HBO::Cast<COvenBakeConfig_TextureAtlas>(file->Objects()[3].Get())->m_TrimmerOptimization, 0u);
}

// Covers two separate mechanisms. SetField refuses values outside a field's bounds, while the
// state rules tell from other fields whether a field applies. Direct writes to members, used in
// the loops below, skip the bounds and so can set unnamed enumeration values.
TEST_F(TextureConfigs, BoundsAndStateRules)
{
	const PBaseObjectFile	file = m_World.Context().FindOrCreateFile(CString("Textures/rules.qwcf"));
	const PBaseObject		object = HBO::CContext::NewObjectFromHandler(C::m_Handler, &m_World.Context(), file.Get());
	C	&config = *HBO::Cast<C>(object.Get());
	const u32	subDiv = C::FindFieldIndex("AtlasSubDiv");
	// Both axes of the grid accept 1 to 64. Each refused row breaks a single axis, (0, 5) and (65,
	// 1) in x and (1, 0) in y, so a check that looked at one axis alone would be caught.
	const struct { CUint2 m_Value; bool m_Accepted; } grids[] =
	{
		{ CUint2(0, 5), false }, { CUint2(1, 0), false }, { CUint2(65, 1), false }, { CUint2(1, 1), true }, { CUint2(64, 64), true },
	};
	for (const auto &g : grids)
		EXPECT_EQ(config.SetField(subDiv, &g.m_Value), g.m_Accepted) << g.m_Value.x() << "," << g.m_Value.y();
	// The last row of the table is an accepted one, so its value must be what the field holds
	// after the loop.
	EXPECT_EQ(config.m_AtlasSubDiv, CUint2(64, 64));

	// ForceDX10Header applies to BestFit, DDS and Custom, WriteTexels and
	// WriteDensity to BestFit, QWIM and Custom; both not at all otherwise,
	// unnamed values included.
	for (u32 format = 0; format < 20; ++format)
	{
		// The loop runs to 19 so that it also meets values without a name, such as 7 and 13. Those
		// must give state 2, the same as a named format that does not use the field.
		config.m_ExportFormat = format;
		const bool	any = format == C::Export_BestFit || format == C::Export_Custom;
		EXPECT_EQ(config._DDSExporterState(), any || format == C::Export_DDS ? 0u : 2u) << format;
		EXPECT_EQ(config._QWIMExporterState(), any || format == C::Export_QWIM ? 0u : 2u) << format;
		EXPECT_EQ(config._ExportFormatCustomExtensionState(), format == C::Export_Custom ? 0u : 2u) << format;
	}
	// State 0 means the field applies. MaxMip reaches it in mode 2 alone, ForceRegen in modes 2
	// and 3. The other combinations expect 1, not the 2 used by the exporter rules above, so the
	// two non-zero states are not interchangeable.
	const struct { u32 m_Mode; u32 m_MaxMip, m_ForceRegen; } mips[] = { { 0, 1, 1 }, { 1, 1, 1 }, { 2, 0, 0 }, { 3, 1, 0 } };
	for (const auto &m : mips)
	{
		config.m_MipmapMode = m.m_Mode;
		EXPECT_EQ(config._MaxMipState(), m.m_MaxMip) << m.m_Mode;
		EXPECT_EQ(config._ForceRegenState(), m.m_ForceRegen) << m.m_Mode;
	}
	for (u32 strategy = 0; strategy < 7; ++strategy)
	{
		// ExportPixelFormat applies to the Custom strategy alone. Any other value in the loop
		// gives 1, because ChoosePixelFormat does not read the field then.
		config.m_ExportPixelFormatStrategy = strategy;
		EXPECT_EQ(config._ExportPixelFormatState(), strategy == C::Strategy_Custom ? 0u : 1u);
	}
	// What the object model sees: ignored for any state but 0.
	config.m_ExportFormat = C::Export_PNG;
	// With PNG the rule returns 2, so the field is ignored; switching to DDS makes it 0 and the
	// same field counts again. IsIgnored therefore has to evaluate the rule on the object at each
	// call rather than keep an earlier answer.
	EXPECT_TRUE(C::m_ClassDefinition->Field(C::FindFieldIndex("ForceDX10Header"))->IsIgnored(&config));
	config.m_ExportFormat = C::Export_DDS;
	EXPECT_FALSE(C::m_ClassDefinition->Field(C::FindFieldIndex("ForceDX10Header"))->IsIgnored(&config));

	const PBaseObject	lookupObject = New(L::m_Handler);
	L	&lookup = *HBO::Cast<L>(lookupObject.Get());
	for (u32 source = 0; source < 6; ++source)
	{
		// The two rules are opposites: for each source exactly one of RGBAWeights and
		// DensityBracket applies. Weights mix several channels and have a use for the average
		// alone, while the bit bracket belongs to the other sources.
		lookup.m_DensitySrc = source;
		const bool	average = source == L::DensitySrc_RGBA_Average;
		EXPECT_EQ(lookup._RGBAWeightsState(), average ? 0u : 1u) << source;
		EXPECT_EQ(lookup._DensityBracketState(), average ? 1u : 0u) << source;
	}
	lookup.m_DensityAlgorithm = L::Algorithm_Wavelet;
	EXPECT_EQ(lookup._WaveletQualityState(), 0u);
	lookup.m_DensityAlgorithm = L::Algorithm_Lattice;
	EXPECT_EQ(lookup._WaveletQualityState(), 1u);
	const u32	power = L::FindFieldIndex("DensityPower");
	// Zero is outside the accepted powers, and so is a very large value, which shows that the
	// field is limited at both ends.
	for (const float p : { 0.0f, 1e9f })
		EXPECT_FALSE(lookup.SetField(power, &p)) << p;

	const PBaseObject	atlasObject = New(COvenBakeConfig_TextureAtlas::m_Handler);
	COvenBakeConfig_TextureAtlas	&atlas = *HBO::Cast<COvenBakeConfig_TextureAtlas>(atlasObject.Get());
	const HBO::CFieldDefinition	*vertexCount = COvenBakeConfig_TextureAtlas::m_ClassDefinition->Field(COvenBakeConfig_TextureAtlas::FindFieldIndex("TrimmerVertexCount"));
	// A new atlas configuration starts with trimming off, so the trimmer settings are ignored
	// until m_TrimTexture is set below.
	EXPECT_TRUE(vertexCount->IsIgnored(&atlas));
	atlas.m_TrimTexture = true;
	EXPECT_FALSE(vertexCount->IsIgnored(&atlas));
	const u32	three = 3;
	// The field applies by now, so the refusal of 3 comes from its bounds and not from its state
	// rule.
	EXPECT_FALSE(atlas.SetField(COvenBakeConfig_TextureAtlas::FindFieldIndex("TrimmerVertexCount"), &three));
	// A vector value is accepted or refused as a whole. The component 256 is one past the largest
	// 8-bit value, and SetField must not store the other three without it.
	const CUint4	mask(255, 0, 256, 1);
	EXPECT_FALSE(atlas.SetField(COvenBakeConfig_TextureAtlas::FindFieldIndex("TrimmerMaskRGBA"), &mask));
}

// AddLookupConfig takes the base name Density if it is free, then tries Density2, Density3 and so
// on. It creates the lookup in the file of the configuration and appends its link to the list.
TEST_F(TextureConfigs, AddLookupConfigNamesTheFirstFreeName)
{
	// Gaps are filled from the front: with Density2 alone, the new one is Density. The order of
	// existing links does not matter, since Density3, Density, Density2 still leads to Density4.
	// The comparison respects case, so density leaves Density free.
	const struct { std::vector<const char*> m_Existing; const char *m_New; } cases[] =
	{
		{ {}, "Density" },
		{ { "Density" }, "Density2" },
		{ { "Density", "Density2" }, "Density3" },
		{ { "Density2" }, "Density" },
		{ { "Density3", "Density", "Density2" }, "Density4" },
		{ { "density" }, "Density" },
	};
	u32	n = 0;
	for (const auto &c : cases)
	{
		// Each case gets its own path, because FindOrCreateFile would return the file of the
		// previous case for a repeated one, and the object counts below would then include its
		// leftovers.
		const PBaseObjectFile	file = m_World.Context().FindOrCreateFile(CString(("Textures/add" + std::to_string(n++) + ".qwcf").c_str()));
		const PBaseObject		object = HBO::CContext::NewObjectFromHandler(C::m_Handler, &m_World.Context(), file.Get());
		C	&config = *HBO::Cast<C>(object.Get());
		C::CLookupLinks	links;
		for (const char *name : c.m_Existing)
		{
			const PBaseObject	lookup = HBO::CContext::NewObjectFromHandler(L::m_Handler, &m_World.Context(), file.Get());
			HBO::Cast<L>(lookup.Get())->m_Name = CString(name);
			links.PushBack(HBO::TClassLink<L>(HBO::Cast<L>(lookup.Get())));
		}
		ASSERT_TRUE(config.SetField(C::FindFieldIndex("LookupConfigs"), &links));
		// Counted after the configuration and its existing lookups are in the file, so the
		// difference checked below is what AddLookupConfig added.
		const u32	objects = file->ObjectCount();
		ASSERT_TRUE(config.AddLookupConfig());
		ASSERT_EQ(config.m_LookupConfigs.Count(), c.m_Existing.size() + 1);
		// The new link sits at the end, at the index equal to the former count. The ASSERT above
		// makes sure that this element exists.
		const L	*added = config.m_LookupConfigs[u32(c.m_Existing.size())].Get();
		EXPECT_EQ(std::string(added->m_Name.Str()), c.m_New);
		EXPECT_EQ(added->File(), file.Get());
		EXPECT_EQ(file->ObjectCount(), objects + 1);
	}
	// Without a file there is nowhere to put the lookup.
	const PBaseObject	loose = New(C::m_Handler);
	// Failure has to leave the list as it was: the call returns false and no empty link is
	// appended.
	EXPECT_FALSE(HBO::Cast<C>(loose.Get())->AddLookupConfig());
	EXPECT_EQ(HBO::Cast<C>(loose.Get())->m_LookupConfigs.Count(), 0u);
}

// ToBuildSettings turns the fields of a lookup into the settings of the density builder, and this
// is where raw field values are brought into the builder's range.
TEST_F(TextureConfigs, LookupBuildSettings)
{
	const PBaseObject	object = New(L::m_Handler);
	L	&lookup = *HBO::Cast<L>(object.Get());
	// Each end of the bracket is clamped to 0..7 separately, so (-3, 12) becomes 0 and 7. The ends
	// are not sorted: (6, 2) stays 6 and 2. The unnamed source 9 ends at channel 4, the same as
	// RGBA_Average.
	const struct { CInt2 m_Bracket; u32 m_Source; u32 m_Algorithm; u8 m_First, m_Last; s32 m_Channel; float m_Quality; } cases[] =
	{
		{ CInt2(0, 7), L::DensitySrc_Red, L::Algorithm_Lattice, 0, 7, 0, 0.0f },
		{ CInt2(-3, 12), L::DensitySrc_Alpha, L::Algorithm_Wavelet, 0, 7, 3, 0.5f },
		{ CInt2(6, 2), L::DensitySrc_RGBA_Average, L::Algorithm_Wavelet, 6, 2, 4, 0.5f },
		{ CInt2(4, 4), 9, L::Algorithm_Lattice, 4, 4, 4, 0.0f },
	};
	for (const auto &c : cases)
	{
		lookup.m_DensityBracket = c.m_Bracket;
		lookup.m_DensitySrc = c.m_Source;
		lookup.m_DensityAlgorithm = c.m_Algorithm;
		// The same quality is set for all rows. Wavelet rows pass 0.5 on, while Lattice rows must
		// give 0, so a quality left over in the field does not reach a build that has no use for
		// it.
		lookup.m_WaveletQuality = 0.5f;
		lookup.m_DensityPower = 2.5f;
		lookup.m_DataPacking = L::Packing_F16;
		lookup.m_RGBAWeights = CFloat4(1, 2, 3, 4);
		SImageDensitySettings	s;
		lookup.ToBuildSettings(s);
		EXPECT_TRUE(s.m_DecodeSRGB);
		EXPECT_EQ(s.m_BitFirst, c.m_First);
		EXPECT_EQ(s.m_BitLast, c.m_Last);
		EXPECT_EQ(s.m_Convert.m_Channel, c.m_Channel);
		EXPECT_EQ(s.m_Quality, c.m_Quality);
		EXPECT_EQ(s.m_Algorithm, c.m_Algorithm);
		EXPECT_EQ(s.m_Power, 2.5f);
		EXPECT_EQ(s.m_Packing, u32(L::Packing_F16));
		EXPECT_EQ(s.m_Convert.m_ChannelWeights, CFloat4(1, 2, 3, 4));
		// A lookup alone brings no sub-rectangles. They depend on the atlas of the texture
		// configuration and show up in the densities of a prepared export.
		EXPECT_EQ(s.m_SubRects, nullptr);
	}
}

// ChooseCodec reads the extension and also writes it. On success it becomes the codec's own
// extension, and with no codec it keeps its old text.
TEST_F(TextureConfigs, ChooseCodec)
{
	const PBaseObject	object = New(C::m_Handler);
	C	&config = *HBO::Cast<C>(object.Get());
	// Stored in capitals on purpose of the Custom row below, which expects tga: the custom
	// extension is matched without regard to case.
	config.m_ExportFormatCustomExtension = CString("TGA");
	// An empty m_Codec stands for a null result. BestFit goes by the extension, so TIFF gives tif
	// and jpeg gives jpg. A named format overrides the extension, as in PNG with tga, which gives
	// png. Unnamed values (7, 13, 0xFFFFFFFF) give no codec even though png would have matched.
	const struct { u32 m_Format; const char *m_Extension; const char *m_Codec; } cases[] =
	{
		{ C::Export_None, "png", "" },
		{ C::Export_BestFit, "png", "png" }, { C::Export_BestFit, "TIFF", "tif" }, { C::Export_BestFit, "jpeg", "jpg" },
		{ C::Export_BestFit, "qwtx", "" }, { C::Export_BestFit, "", "" },
		{ C::Export_QWIM, "png", "qwim" }, { C::Export_DDS, "", "dds" }, { C::Export_PNG, "tga", "png" }, { C::Export_TIFF, "png", "tif" },
		{ C::Export_TGA, "png", "tga" }, { 7, "png", "" }, { C::Export_HDR, "png", "hdr" }, { C::Export_JPEG, "png", "jpg" },
		{ C::Export_PKM, "png", "pkm" }, { C::Export_PVR, "png", "pvr" }, { C::Export_Custom, "png", "tga" }, { 13, "png", "" }, { 0xFFFFFFFF, "png", "" },
	};
	for (const auto &c : cases)
	{
		// A fresh view for each row, because ChooseCodec may change it.
		CStringView		extension(c.m_Extension);
		const IImageCodec	*codec = config.ChooseCodec(extension, c.m_Format);
		EXPECT_EQ(codec == nullptr, c.m_Codec[0] == '\0') << c.m_Format << " " << c.m_Extension;
		EXPECT_EQ(Text(extension), codec != nullptr ? c.m_Codec : c.m_Extension) << c.m_Format << " " << c.m_Extension;
	}
	CStringView	dds("png");
	EXPECT_EQ(config.ChooseCodec(dds, C::Export_DDS), static_cast<IImageCodec*>(GetPlugin_image_codec_dds()));
	// Custom with an empty extension finds nothing; it does not fall back to the png passed in.
	config.m_ExportFormatCustomExtension = CString();
	CStringView	custom("png");
	EXPECT_EQ(config.ChooseCodec(custom, C::Export_Custom), nullptr);
	// A codec that is not started takes nothing, by format or by extension.
	CPluginsInternals::UnloadPlugin(GetPlugin_image_codec_tiff());
	// This part has to stay at the end of the test, since rows of the table above need the TIFF
	// codec running. The plugin is unloaded first and shut down second.
	ShutdownPlugin_image_codec_tiff();
	for (const u32 format : { u32(C::Export_TIFF), u32(C::Export_BestFit) })
	{
		CStringView	tif("tif");
		EXPECT_EQ(config.ChooseCodec(tif, format), nullptr) << format;
	}
}

// Checks each source format against the four conversion strategies with a table, then the
// strategies that keep the format or name one directly. A choice that is not possible is no
// failure: the source format comes back with a warning.
TEST_F(TextureConfigs, ChoosePixelFormat)
{
	typedef CImage	I;
	// Per format: uncompressed, BCn, ETC and PVRTC choices (0: none).
	const u32	table[I::Format_Count][4] =
	{
		{ 0, 0, 0, 0 },
		{ I::Format_Lum8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
		{ I::Format_LumAlpha8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
		{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
		{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
		{ I::Format_BGRA4, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGRA4_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
		{ I::Format_BGRA8, I::Format_BC1, I::Format_ETC2_RGB_Alpha1, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGRA8_sRGB, I::Format_BC1_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
		{ I::Format_BGRA8, I::Format_BC2, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGRA8_sRGB, I::Format_BC2_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
		{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
		{ I::Format_BGR8, I::Format_BC5_UNorm, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
		{ I::Format_BGR8, I::Format_BC5_SNorm, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
		{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
		{ I::Format_BGR8, I::Format_BC1, I::Format_ETC2_RGB, I::Format_PVRTC1_RGB4 },
		{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGRA8, I::Format_BC1, I::Format_ETC2_RGB_Alpha1, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
		{ I::Format_BGRA8_sRGB, I::Format_BC1_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGB4_sRGB },
		{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB2 },
		{ I::Format_BGRA8_sRGB, I::Format_BC1_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGB2_sRGB },
		{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
		{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
		{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA2 },
		{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA2_sRGB },
		{ I::Format_Fp32Lum, 0, 0, 0 }, { I::Format_Fp32LumAlpha, 0, 0, 0 }, { I::Format_Fp32RGBA, 0, 0, 0 },
		{ I::Format_Fp16Lum, 0, 0, 0 }, { I::Format_Fp16LumAlpha, 0, 0, 0 }, { I::Format_Fp16RGBA, 0, 0, 0 },
	};
	// In the order of the table's columns; the names are also part of the expected warning text.
	const char	*strategies[] = { "Uncompressed", "BCn", "ETC", "PVRTC" };
	const PBaseObject	object = New(C::m_Handler);
	C	&config = *HBO::Cast<C>(object.Get());
	// The source format is the row index, so the rows must follow the order of CImage's formats. A
	// new format needs its row at the same position. The sRGB rows have BGRA8_sRGB in the ETC
	// column, and the floating-point rows have a choice in the first column alone.
	for (u32 format = 0; format < I::Format_Count; ++format)
	{
		for (u32 s = 0; s < 4; ++s)
		{
			// Column 0 belongs to strategy 1, so the strategy value is the column plus one.
			config.m_ExportPixelFormatStrategy = s + 1;
			CMessageStream	messages;
			// A zero entry means no match. For Fp16RGBA with BCn the entry is 0, so the expected
			// result is Fp16RGBA itself, together with one warning.
			const u32		expected = table[format][s] != 0 ? table[format][s] : format;
			EXPECT_EQ(config.ChoosePixelFormat(format, messages), expected) << I::GetFormatName(format) << " " << strategies[s];
			// The text is compared word for word, so any change to the message in the library has
			// to be repeated here.
			const std::vector<std::string>	warning = table[format][s] != 0 ? std::vector<std::string>{} : std::vector<std::string>{
				std::string("W:cannot convert convert texture from '") + I::GetFormatName(format) + "' to '" + strategies[s] + "': formats are incompatible, will keep source format." };
			EXPECT_EQ(Messages(messages), warning);
		}
	}
	// BestFit (and unnamed strategies) keep the format; Custom takes ExportPixelFormat.
	const struct { u32 m_Strategy, m_Pixel, m_Image, m_Result; bool m_Warns; } cases[] =
	{
		{ C::Strategy_BestFit, 0, I::Format_BC1, I::Format_BC1, false },
		{ 9, 0, I::Format_Fp16RGBA, I::Format_Fp16RGBA, false },
		{ C::Strategy_BestFit, 0, I::Format_Invalid, I::Format_Invalid, true },
		{ C::Strategy_Custom, I::Format_BC5_SNorm, I::Format_BGRA8, I::Format_BC5_SNorm, false },
		{ C::Strategy_Custom, 0, I::Format_BGRA8, I::Format_BGRA8, true },
		{ C::Strategy_Custom, 34, I::Format_BGR8, I::Format_BGR8, true },
	};
	// A Custom strategy needs a usable ExportPixelFormat: 0 is the invalid format and 34 is one
	// past the last row of the table above, so both keep the image's format and warn. BestFit
	// warns just for an image whose own format is invalid.
	for (const auto &c : cases)
	{
		config.m_ExportPixelFormatStrategy = c.m_Strategy;
		config.m_ExportPixelFormat = c.m_Pixel;
		CMessageStream	messages;
		EXPECT_EQ(config.ChoosePixelFormat(c.m_Image, messages), c.m_Result) << c.m_Strategy << " " << c.m_Pixel;
		// The expected text names BestFit in each warning row, those with the Custom strategy
		// included.
		const std::vector<std::string>	warning = !c.m_Warns ? std::vector<std::string>{} : std::vector<std::string>{
			std::string("W:cannot convert convert texture from '") + I::GetFormatName(c.m_Image) + "' to 'BestFit': formats are incompatible, will keep source format." };
		EXPECT_EQ(Messages(messages), warning);
	}
}
