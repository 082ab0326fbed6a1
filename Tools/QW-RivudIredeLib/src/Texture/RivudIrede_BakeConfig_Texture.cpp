// The texture and density-lookup configuration classes, their lookup
// creation and their density settings.
#include "RivudIrede_BakeConfig_Texture.h"

#include "ps_annotation.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_string_format.h"

namespace Flarewisp
{
	namespace
	{
		// Pairs a display name with the number stored for it. Since the number is written out in
		// each entry, an entry's position in its table need not equal its value.
		struct SEnumName
		{
			// Points at a string literal, so the tables own nothing and the pointer stays valid
			// for the whole run.
			const char	*m_Name;
			// The number that ends up in the u32 field. EnumValues passes it on unchanged, so
			// renumbering an entry changes what already stored numbers mean.
			u32			m_Value;
		};

		// The value names of ExportPixelFormat: format v under its file name.
		const SEnumName	kPixelFormatNames[] =
		{
			{ "Auto", 0 }, { "Lum8", 1 }, { "LumAlpha8", 2 }, { "BGR8", 3 }, { "BGRA8", 4 }, { "BGRA8_sRGB", 5 }, { "BGRA4", 6 }, { "BGRA4_sRGB", 7 },
			{ "BC1_DXT1", 8 }, { "BC1_DXT1_sRGB", 9 }, { "BC2_DXT3", 10 }, { "BC2_DXT3_sRGB", 11 }, { "BC3_DXT5", 12 }, { "BC3_DXT5_sRGB", 13 },
			{ "BC5_UNorm", 14 }, { "BC5_SNorm", 15 }, { "RGB8_ETC1", 16 }, { "RGB8_ETC2", 17 }, { "RGBA8_ETC2", 18 }, { "RGB8A1_ETC2", 19 },
			{ "RGB4_PVRTC1", 20 }, { "RGB4_PVRTC1_sRGB", 21 }, { "RGB2_PVRTC1", 22 }, { "RGB2_PVRTC1_sRGB", 23 },
			{ "RGBA4_PVRTC1", 24 }, { "RGBA4_PVRTC1_sRGB", 25 }, { "RGBA2_PVRTC1", 26 }, { "RGBA2_PVRTC1_sRGB", 27 },
			{ "Fp32Lum", 28 }, { "Fp32LumAlpha", 29 }, { "Fp32RGBA", 30 }, { "Fp16Lum", 31 }, { "Fp16LumAlpha", 32 }, { "Fp16RGBA", 33 },
		};
		// Compares only the number of entries with CImage::Format_Count: the table runs from 0 to
		// 33, which makes 34. A format added to CImage without a name here stops the build, but
		// two swapped names would still compile, so the order has to be checked by hand.
		static_assert(sizeof(kPixelFormatNames) / sizeof(kPixelFormatNames[0]) == CImage::Format_Count);
		// The numbers jump from 6 (TGA) to 8 (HDR), so from there on index and value differ: "HDR"
		// sits at index 7 with value 8. Look entries up by m_Value, not by position. The number
		// chosen here is the format that Decide hands on to _ExportPath.
		const SEnumName	kExportFormatNames[] =
		{
			{ "None", 0 }, { "BestFit", 1 }, { "QWIM", 2 }, { "DDS", 3 }, { "PNG", 4 }, { "TIFF", 5 }, { "TGA", 6 },
			{ "HDR", 8 }, { "JPEG", 9 }, { "PKM", 10 }, { "PVR", 11 }, { "Custom", 12 },
		};
		// The names for ExportPixelFormatStrategy, numbered 0 to 5 without a gap. The field's
		// default, Strategy_BestFit, is given separately in AddExportFields.
		const SEnumName	kStrategyNames[] =
		{
			{ "BestFit", 0 }, { "BestFitUncompressed", 1 }, { "BestFitCompressed_BCn", 2 }, { "BestFitCompressed_ETC", 3 },
			{ "BestFitCompressed_PVRTC", 4 }, { "Custom", 5 },
		};

		// The named values of one enumeration field, in table order.
		template<u32 _Count>
		__attribute__((noinline)) HBO::TFieldDesc<u32>	EnumValues(const SEnumName (&names)[_Count])
		{
			// The descriptor carries nothing but the value list. Defaults, descriptions and ignore
			// rules are joined to it with | at the place where the field is added.
			HBO::TFieldDesc<u32>	desc;
			// _Count is deduced from the array argument, so the reserved size follows the table
			// when entries are added or removed, and no length has to be passed.
			desc.m_EnumValueList.Reserve(_Count);
			for (const SEnumName &entry : names)
				desc.m_EnumValueList.PushBack(HBO::TFieldDesc<u32>::EnumValue{ entry.m_Name, entry.m_Value });
			return desc;
		}
	}

	// Declares the lookup's fields as one chain on the new definition: identity first, then the
	// density source, then the lookup itself. The number behind each listed choice comes from the
	// class's own enumerators, so the names shown and the values that ToBuildSettings tests cannot
	// drift apart.
	HBO::CClassDefinition	*COvenBakeConfig_TextureLookup::BuildClassDefinition(COvenBakeConfig_TextureLookup *p)
	{
		typedef COvenBakeConfig_TextureLookup	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_TextureLookup");
		// Without a definition there is nothing to add fields to, so null goes straight back to
		// the caller and FinalizeClassDefinition is not reached.
		if (def == nullptr)
			return nullptr;
		// These two fields are added before the first SetCategory call. The string "Name" is also
		// used by AddLookupConfig, which finds the field by that name to label a new lookup;
		// rename one and the other must follow.
		def->AddField("Name", p->m_Name)
			.AddField("Enabled", p->m_Enabled, HBO::FieldProp_Default<bool>(true));
		// The default weights add up to 1 (0.212671 + 0.71516 + 0.072169) and leave alpha out.
		// RGBAWeights and DensityBracket each name their own state function as a template argument
		// of _IsIgnored, which gives every field a separate callback without extra wrapper code.
		// The lower bound of 1e-8 on DensityPower keeps the exponent above zero.
		def->SetCategory("Density Source")
			.AddField("DensitySrc", p->m_DensitySrc,
					  HBO::FieldProp_EnumValue<u32>("Red", u32(DensitySrc_Red)) | HBO::FieldProp_EnumValue<u32>("Green", u32(DensitySrc_Green)) |
					  HBO::FieldProp_EnumValue<u32>("Blue", u32(DensitySrc_Blue)) | HBO::FieldProp_EnumValue<u32>("Alpha", u32(DensitySrc_Alpha)) |
					  HBO::FieldProp_EnumValue<u32>("RGBA_Average", u32(DensitySrc_RGBA_Average)) | HBO::FieldProp_Default<u32>(u32(DensitySrc_Red)) |
					  HBO::FieldProp_Description("The density map will be built from the selected channel."))
			.AddField("RGBAWeights", p->m_RGBAWeights,
					  HBO::FieldProp_Default<CFloat4>(CFloat4(0.212671f, 0.71516f, 0.072169f, 0.0f)) | HBO::FieldProp_Min<CFloat4>(CFloat4(0.0f)) |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_RGBAWeightsState>) |
					  HBO::FieldProp_Description("if `DensitySrc` is set to `RGBA_Average`, these are the weights used for averaging.\nThey will be renormalized to 1 automatically."))
			.AddField("DensityPower", p->m_DensityPower, HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_MinMax<float>(1e-8f, 1e8f) |
					  HBO::FieldProp_Description("Densities will be exponentiated with this value. It allows to quickly change the perceived \"contrast\" of the density map."))
			.AddField("DensityBracket", p->m_DensityBracket, HBO::FieldProp_Default<CInt2>(CInt2(0, 7)) | HBO::FieldProp_MinMax<CInt2>(CInt2(0), CInt2(7)) |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_DensityBracketState>) |
					  HBO::FieldProp_Description("Range of the bits used to represent the density data within the 8-bit color channel specified by `DensitySrc`\n"
												 "For example, `0,7` represents the full 8 bits. `0,3` means the first 4 bits of the channel, `4,7` means the last 4 bits.\n"
												 "`0,0` is the first bit, `2,2` is the third bit, etc..."));
		// DensityAlgorithm also decides whether WaveletQuality counts: ToBuildSettings passes the
		// quality on only for Wavelet and sends 0 for any other algorithm. The stored quality is
		// left alone, so switching to Lattice and back brings the earlier number into use again.
		def->SetCategory("Density Lookup")
			.AddField("DensityAlgorithm", p->m_DensityAlgorithm,
					  HBO::FieldProp_EnumValue<u32>("Lattice", u32(Algorithm_Lattice)) | HBO::FieldProp_EnumValue<u32>("Wavelet", u32(Algorithm_Wavelet)) |
					  HBO::FieldProp_Default<u32>(u32(Algorithm_Lattice)) |
					  HBO::FieldProp_Description("Algorithm to use when using density remapping.<br/>Direct density sampling will always use the `O(1)` lattice lookup which is much faster than a wavelet lookup which cannot run in `O(1)`"
												 "<ul><li>`Lattice`: `O(Log N)` lookup, legacy algorithm. Fast to bake, slower at runtime, cannot tradeoff quality for lookup size, allows `point` and `linear` remapping.</li>"
												 "<li>`Wavelet`: `O(Log N)` lookup. Slower to bake, faster at runtime, can lower quality for smaller lookup size, only allows `linear` remapping.</li></ul>"))
			.AddField("DataPacking", p->m_DataPacking,
					  HBO::FieldProp_EnumValue<u32>("F32", u32(Packing_F32)) | HBO::FieldProp_EnumValue<u32>("F16", u32(Packing_F16)) |
					  HBO::FieldProp_EnumValue<u32>("U8", u32(Packing_U8)) | HBO::FieldProp_Default<u32>(u32(Packing_F32)) |
					  HBO::FieldProp_Description("Data packing mode, allows to produce smaller files at the expense of less precision."
												 "<ul><li>`F32`: writes data as 32-bits floats. Highest quality, largest files.</li>"
												 "<li>`F16`: writes data as 16-bits floats. Medium quality.</li>"
												 "<li>`U8`: writes data as quantized 8-bit integers. Lowest quality, smallest files. **Ignored for wavelets, will fallback to `F16`**</li></ul>"))
			.AddField("WaveletQuality", p->m_WaveletQuality, HBO::FieldProp_Default<float>(0.75f) | HBO::FieldProp_MinMax<float>(0.0f, 1.0f) |
					  HBO::FieldProp_Semantic(24) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_WaveletQualityState>) |
					  HBO::FieldProp_Description("Controls how aggressive the wavelet compression will be. Values between `0.975` and `0.75` are usually ok.\n"
												 "Setting this value to `0.0` will disable the wavelet algorithm and use the regular (old-stype) PDF lookups instead.\n"
												 "Setting this value to `1.0` will cause the wavelet compression to be exact with no losses, but will lead to a larger lookup table."));
		// Has to come after the last AddField, since it is handed the definition with its complete
		// set of fields.
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_TextureLookup)

	void	COvenBakeConfig_TextureLookup::ToBuildSettings(SImageDensitySettings &out) const
	{
		// Clamps a bit index to 0-7, the bits of one 8-bit channel, before narrowing it. The test
		// runs on the signed value because a direct cast would wrap: -1 would become 255, while
		// here it becomes 0, and 12 becomes 7.
		const auto	bit = [](s32 v) { return u8(v < 0 ? 0 : v > 7 ? 7 : v); };
		// Fixed rather than configurable: no field of the lookup configuration feeds this setting.
		out.m_DecodeSRGB = true;
		// The two ends of the bracket are clamped separately. The default bracket (0, 7) passes
		// through unchanged and covers the full channel.
		out.m_BitFirst = bit(m_DensityBracket.x());
		out.m_BitLast = bit(m_DensityBracket.y());
		out.m_Power = m_DensityPower;
		// The weights are copied whichever channel is selected; m_Channel, set next, tells whether
		// a single channel or the weighted average is wanted. With DensitySrc at 2 the channel is
		// 2, and a stored value of 9 is treated as 4, the average.
		out.m_Convert.m_ChannelWeights = m_RGBAWeights;
		// 0-3 one channel, 4 (and anything past it) the weights.
		out.m_Convert.m_Channel = m_DensitySrc < DensitySrc_RGBA_Average ? s32(m_DensitySrc) : s32(DensitySrc_RGBA_Average);
		out.m_Algorithm = m_DensityAlgorithm;
		out.m_Packing = m_DataPacking;
		// The quality belongs to the wavelet algorithm alone. With a stored WaveletQuality of
		// 0.75, a Wavelet lookup gets 0.75 and a Lattice lookup gets 0, so a leftover number
		// cannot influence a lattice build.
		out.m_Quality = m_DensityAlgorithm == Algorithm_Wavelet ? m_WaveletQuality : 0.0f;
	}

	//----------------------------------------------------------------------------

	namespace
	{
		// A short name for the helpers' signatures. Each helper then declares its own local C,
		// which keeps the member and enumerator references in the field chains short.
		typedef COvenBakeConfig_Texture	CTexture;

		// The declaration in three steps, each with a frame of its own.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddExportFields(HBO::CClassDefinition &def, CTexture *p)
		{
			typedef CTexture	C;
			// With the defaults, ExportFormat None and AlsoCopyOriginalFile on,
			// COven_Texture::Decide turns an ordinary image into a plain copy, while a generator
			// source is still exported as QWIM. The three enumerations take their choices from the
			// tables above through EnumValues. AppendExportExtToOriginalExt is honoured in
			// _ExportPath, except for the editor cache target.
			def.AddField("AlsoCopyOriginalFile", p->m_AlsoCopyOriginalFile, HBO::FieldProp_Default<bool>(true) |
						 HBO::FieldProp_Description("When enabled, will run the regular bake + command-line, AND also copy the original texture to the target path."))
				.AddField("ExportFormat", p->m_ExportFormat, EnumValues(kExportFormatNames) | HBO::FieldProp_Default<u32>(u32(C::Export_None)) |
						  HBO::FieldProp_Description("Target image format.\nSelecting `None` will not try to bake the asset, only commandlines and `AlsoCopyOriginalFile` will be run."))
				.AddField("ExportPixelFormatStrategy", p->m_ExportPixelFormatStrategy, EnumValues(kStrategyNames) | HBO::FieldProp_Default<u32>(u32(C::Strategy_BestFit)) |
						  HBO::FieldProp_Description("Strategy the baker should use to pick the pixel-format"))
				.AddField("ExportPixelFormat", p->m_ExportPixelFormat, EnumValues(kPixelFormatNames) | HBO::FieldProp_Default<u32>(0u) |
						  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ExportPixelFormatState>) |
						  HBO::FieldProp_Description("Precise pixel-format to save the asset into. If the asset cannot be converted, will fall-back to `Auto` / `BestFit`"))
				.AddField("ExportFormatCustomExtension", p->m_ExportFormatCustomExtension, HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ExportFormatCustomExtensionState>) |
						  HBO::FieldProp_Description("When `ExportFormat` is set to `Custom`, this property holds the file extension of the target asset, that should be used to pick the export codec.\n"
													 "This is useful mainly if your production is using a custom build of the asset-baker, otherwise, prefer using the command-lines."))
				.AddField("AppendExportExtToOriginalExt", p->m_AppendExportExtToOriginalExt, HBO::FieldProp_Default<bool>(false) |
						  HBO::FieldProp_Description("When enabled, the original extension will be kept, and the new export extension will be appened at the end.\n"
													 "Ex: `\"Texture.png\"` exported as dds with this option activated will give `\"Texture.png.dds\"`"));
		}

		// Adds the mipmap group and the settings of two exporters. Fields that matter only in some
		// configurations carry an ignore callback built from a state function of the class, so the
		// condition lives with the class and not in this declaration.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddMipmapAndExporterFields(HBO::CClassDefinition &def, CTexture *p)
		{
			typedef CTexture	C;
			// MaxMip and ForceRegen are tied to different state functions, so one can be ignored
			// while the other still applies. MipmapMode itself has no such callback, being the
			// field from which the mode is chosen.
			def.SetCategory("Mipmaps")
				.AddField("MipmapMode", p->m_MipmapMode,
						  HBO::FieldProp_EnumValue<u32>("NoChange", u32(C::Mipmap_NoChange)) | HBO::FieldProp_EnumValue<u32>("None", u32(C::Mipmap_None)) |
						  HBO::FieldProp_EnumValue<u32>("Range", u32(C::Mipmap_Range)) | HBO::FieldProp_EnumValue<u32>("All", u32(C::Mipmap_All)) |
						  HBO::FieldProp_Default<u32>(u32(C::Mipmap_NoChange)) |
						  HBO::FieldProp_Description("Specifies how the output texture's mipmaps should be built<ul>\n"
													 "<li>`NoChange`: Keep the mipmaps as they are in the original texture</li>\n"
													 "<li>`None`: Do not build any mipmap even if the source texture contained some</li>\n"
													 "<li>`Range`: Specify a max mipmap level `MaxMip` to generate</li>\n"
													 "<li>`All`: Build the entire mipmap pyramid</li></ul>"))
				.AddField("MaxMip", p->m_MaxMip, HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Min<u32>(0u) |
						  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_MaxMipState>) |
						  HBO::FieldProp_Description("Max mipmap level to generate when `MipmapMode` is set to `Range`.\nFor example, 2 means generate the two mipmaps after the base level image."))
				.AddField("ForceRegen", p->m_ForceRegen, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ForceRegenState>) |
						  HBO::FieldProp_Description("When enabled, mipmaps will be rebuilt from scratch from the base level image, even if the source texture already contained some mipmaps.\n"
													 "When disabled, already existing mipmaps from the source texture will be reused, and if any are missing compared to the desired range, "
													 "just the missing ones will be re-generated from the smallest one available in the source image."));
			// SetCategory is called on the definition again for each group; the field chained
			// after it belongs to that new group and no longer to "Mipmaps".
			def.SetCategory("DDS Exporter")
				.AddField("ForceDX10Header", p->m_ForceDX10Header, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_DDSExporterState>) |
						  HBO::FieldProp_Description("When enabled, the DDS exporter will always write a DX10 header, even if it isn't necessary.\nMight cause the image to not be loadable with older DDS loaders"));
			// WriteTexels and WriteDensity share one state function, so they are ignored or active
			// together. Both default to on, which means that a QWIM export asks for texels and
			// density unless one is switched off.
			def.SetCategory("QWIM Exporter")
				.AddField("WriteTexels", p->m_WriteTexels, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_QWIMExporterState>) |
						  HBO::FieldProp_Description("When disabled, the QWIM exporter will not write the image texels. Only useful when just using density sampling."))
				.AddField("WriteDensity", p->m_WriteDensity, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_QWIMExporterState>) |
						  HBO::FieldProp_Description("When enabled, the QWIM exporter will write the density profiles inside the image."));
		}

		// Adds the remaining groups: atlas layout, the editor's hint and the linked objects. It
		// takes the definition by reference, so the caller must have tested it for null first, as
		// BuildClassDefinition does.
		__attribute__((noinline)) HBO_PROTOTYPE_ACCESS void	AddAtlasAndInternalFields(HBO::CClassDefinition &def, CTexture *p)
		{
			typedef CTexture	C;
			// The lower bound of 1 on each axis rules out an empty subdivision. The default 1 x 1
			// is a single cell covering the whole texture, and the upper bound of 64 x 64 allows
			// 4096 cells. Neither AtlasSubDiv nor AtlasPath has an ignore callback, so both remain
			// available whatever AtlasType says.
			def.SetCategory("Atlas")
				.AddField("AtlasType", p->m_AtlasType,
						  HBO::FieldProp_EnumValue<u32>("Subdivision", u32(C::Atlas_Subdivision)) | HBO::FieldProp_EnumValue<u32>("AtlasFile", u32(C::Atlas_AtlasFile)) |
						  HBO::FieldProp_Default<u32>(u32(C::Atlas_Subdivision)) | HBO::FieldProp_Description("Atlas type"))
				.AddField("AtlasSubDiv", p->m_AtlasSubDiv, HBO::FieldProp_Default<CUint2>(CUint2(1, 1)) | HBO::FieldProp_MinMax<CUint2>(CUint2(1, 1), CUint2(64, 64)) |
						  HBO::FieldProp_Description("Subdivision count"))
				.AddField("AtlasPath", p->m_AtlasPath, HBO::FieldProp_Semantic(3) | HBO::FieldProp_Description("Atlas file (.qwat) path"));
			def.SetCategory("Editor")
				.AddField("TextureType", p->m_TextureType,
						  HBO::FieldProp_EnumValue<u32>("Default", u32(C::TextureType_Default)) | HBO::FieldProp_EnumValue<u32>("Cubemap", u32(C::TextureType_Cubemap)) |
						  HBO::FieldProp_Default<u32>(u32(C::TextureType_Default)) |
						  HBO::FieldProp_Description("Optional texture type hint, used by the flarewisp editor to prioritize texture display order when browsing textures in specific contexts (ex: environment maps)"));
			// These two fields are declared without default or description. LookupConfigs holds
			// the links to the COvenBakeConfig_TextureLookup objects; AddLookupConfig finds it by
			// this exact name, so the string must stay the same in both places.
			def.SetCategory("Internal")
				.AddField("Annotations", p->m_Annotations)
				.AddField("LookupConfigs", p->m_LookupConfigs);
		}
	}

	// Splits a long declaration over three helpers that all extend the same definition. Null is
	// handled here once, because the helpers take a reference.
	HBO::CClassDefinition	*COvenBakeConfig_Texture::BuildClassDefinition(COvenBakeConfig_Texture *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<COvenBakeConfig_Texture>("COvenBakeConfig_Texture");
		if (def == nullptr)
			return nullptr;
		// Runs first because it sets no category of its own. Placed after one of the other
		// helpers, the export fields would be added while that helper's last category was still
		// set.
		AddExportFields(*def, p);
		AddMipmapAndExporterFields(*def, p);
		AddAtlasAndInternalFields(*def, p);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_Texture)

	bool	COvenBakeConfig_Texture::AddLookupConfig()
	{
		// The new lookup has to live in the same file as this configuration, so a configuration
		// that belongs to no file cannot be given one.
		CBaseObjectFile	*file = File();
		if (file == nullptr)
			return false;
		// Works on a copy of the link array. The configuration's own field stays untouched until
		// SetField at the very end, so a failure on the way leaves no half-changed list behind.
		CLookupLinks	links;
		if (!links.Copy(m_LookupConfigs))
			return false;
		// Creates the object in the configuration's file. From here on the file contains an extra
		// object, which is why the later failure path has to remove it again.
		const PBaseObject	object = HBO::CContext::NewObjectFromHandler(COvenBakeConfig_TextureLookup::m_Handler, Context(), file);
		COvenBakeConfig_TextureLookup	*lookup = HBO::Cast<COvenBakeConfig_TextureLookup>(object.Get());
		if (lookup == nullptr)
			return false;
		// "Density", then "Density2", "Density3", ... the first no linked lookup holds.
		char	name[32] = "Density";
		// Each turn tests the current name and, if it is taken, writes the next one for the
		// following turn. With "Density" and "Density2" linked, n = 2 finds the first taken and
		// writes "Density2", n = 3 finds that taken and writes "Density3", and n = 4 finds it free
		// and stops. The loop ends because the list of links is finite.
		for (u32 n = 2; ; ++n)
		{
			// The null test comes first in the condition, so empty links are skipped and never
			// count as holding a name. The new object is not in the list yet and cannot clash with
			// itself.
			bool	taken = false;
			for (const HBO::TClassLink<COvenBakeConfig_TextureLookup> &link : links)
				taken |= link != nullptr && link->m_Name == name;
			if (!taken)
				break;
			Strings::SNPrintf(name, sizeof(name), "Density%u", n);
		}
		const CString	nameString(name);
		// The order matters: the object is named, then added to the copied list, and only then is
		// the list stored in the configuration. The || chain stops at the first step that fails,
		// so the configuration's field is not set after a failed name or append.
		if (!HBO::SetObjectField(lookup, COvenBakeConfig_TextureLookup::FindFieldIndex("Name"), &nameString) ||
			links.PushBack(HBO::TClassLink<COvenBakeConfig_TextureLookup>(lookup)) == kInvalidIndex ||
			!SetField(FindFieldIndex("LookupConfigs"), &links))
		{
			// Undoes the creation, so that a failed call does not leave an unlinked lookup in the
			// file.
			lookup->RemoveFromFile();
			return false;
		}
		return true;
	}
}
