// The vector-field oven: its configuration class, its road, its output name
// and the production step of one target (generator or FGA source).
#include "RivudIrede_Oven_VectorField.h"
#include "RivudIrede_AssetGeneratorVectorField.h"
#include "RivudIrede_Cookery.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	// Turns one source into a vector-field output file, using the settings declared in the
	// configuration class. _ProduceTarget unpacks a target and hands it to ProduceVectorField,
	// which takes one of two routes by file extension: a .qwvx file is loaded through the
	// cookery's context and its generator is run, while an .fga file is parsed by ReadFGA. Both
	// routes end in _WriteVectorFieldF32 with float values, dimensions, bounds and the same write
	// settings. When a route fails, the output file is deleted.
	HBO::CClassDefinition	*COvenBakeConfig_VectorField::BuildClassDefinition(COvenBakeConfig_VectorField *p)
	{
		typedef COvenBakeConfig_VectorField	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_VectorField");
		if (def == nullptr)
			return nullptr;
		// VectorFormat, ForceBorders and BorderVector reach the writer on both routes.
		// SourceAxisSystem is read for FGA sources only, since generated fields are passed on as
		// being in the global frame.
		def->AddField("VectorFormat", p->m_VectorFormat, HBO::FieldProp_Default<u32>(CVectorField::DataType_Fp16) |
					  HBO::FieldProp_EnumValue<u32>("Fp32", CVectorField::DataType_Fp32) |
					  HBO::FieldProp_EnumValue<u32>("Fp16", CVectorField::DataType_Fp16) |
					  HBO::FieldProp_EnumValue<u32>("U8SN", CVectorField::DataType_U8SN) |
					  HBO::FieldProp_Description("Specifies the data-format of the vectors stored in the vector-field.\n"
												 "Be careful when choosing 'Fp32', this typically produces extremely large assets."))
			.AddField("SourceAxisSystem", p->m_SourceAxisSystem, HBO::FieldProp_Default<u32>(kAutoFrame) |
					  HBO::FieldProp_EnumValue<u32>("Auto", kAutoFrame) |
					  HBO::FieldProp_EnumValue<u32>("RHYUP", Right_Handed_Y_Up) |
					  HBO::FieldProp_EnumValue<u32>("RHZUP", Right_Handed_Z_Up) |
					  HBO::FieldProp_EnumValue<u32>("LHYUP", Left_Handed_Y_Up) |
					  HBO::FieldProp_EnumValue<u32>("LHZUP", Left_Handed_Z_Up) |
					  HBO::FieldProp_Description("Tells the baker which axis-system the original vector-field was saved into.\n"
												 "Some vector-field formats, such as .FGA, do not allow specifying an axis-system in the file, "
												 "therefore the baker cannot auto-detect the source axis system and you have to specify it by hand.\n"
												 "For example, it will usually be 'RHYUP' when exported from Houdini."))
			.AddField("ForceBorders", p->m_ForceBorders, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("When enabled, all edge cells of the vector-field will be forced to `BorderVector`"))
			.AddField("BorderVector", p->m_BorderVector, HBO::FieldProp_Default<CFloat3>(CFloat3(0.0f)) |
					  HBO::FieldProp_Description("Value to set in all edge cells when `ForceBorders` is `true`"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_VectorField)

	CString	COven_VectorField::GetOutputPath(const CString &sourceFileName)
	{
		return BakeRoad::WithExtension(sourceFileName, CStringView(".qwvf"));
	}

	CBakeRoadOven::SRoad	COven_VectorField::_Road() const
	{
		return SRoad{ .m_Kind = "VectorField", .m_ApplyGlobalCommandLines = false };
	}

	bool	COven_VectorField::_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages)
	{
		// The cast is unchecked, so a target on this road must carry a non-null
		// COvenBakeConfig_VectorField.
		return ProduceVectorField(target.m_SourcePath, target.m_OutputPath, static_cast<const COvenBakeConfig_VectorField&>(*target.m_Config), messages);
	}

	namespace
	{
		// The generator route: the field of the file's first vector-field
		// generator, or null (the context or the generator has said why).
		PVectorField	GenerateField(CCookery &cookery, const CString &sourcePath, CMessageStream &messages)
		{
			HBO::CContext	*context = cookery.HBOContext();
			if (context == nullptr)
				return nullptr;
			// Receives whether the context already held the file, which decides below if the file
			// is unloaded again.
			bool					loadedBefore = false;
			const PBaseObjectFile	file = context->LoadFileFromPath(sourcePath, false, &loadedBefore, &messages);
			if (file == nullptr)
				return nullptr;
			PVectorField	field;
			// Without a matching object the cast gives null, field stays null, and
			// ProduceVectorField counts that as a failure. Generation has to come before the
			// unload, because the generator belongs to the file.
			const PBaseObject	object = file->FindFirstObjectOfKind(CAssetGeneratorVectorField::m_Handler);
			if (CAssetGeneratorVectorField *generator = HBO::Cast<CAssetGeneratorVectorField>(object.Get()))
				field = generator->Generate(messages);
			// A file this bake loaded does not stay behind in the context.
			if (!loadedBefore)
				file->Unload();
			return field;
		}

		ECoordinateFrame	SourceFrame(u32 configured)
		{
			// A value outside the frame enumeration means no explicit choice and falls back to the
			// global frame, which is also the target frame, so source and target then agree.
			return configured < __MaxCoordinateFrames ? ECoordinateFrame(configured) : CCoordinateFrame::GlobalFrame();
		}
	}

	bool	COven_VectorField::ProduceVectorField(const CString &sourcePath, const CString &outputPath, const COvenBakeConfig_VectorField &config, CMessageStream &messages)
	{
		SVFWriteSettings	settings;
		settings.m_DataType = config.m_VectorFormat;
		// Both routes write into the global frame; only the source frame handed to the writer
		// differs.
		settings.m_TargetFrame = CCoordinateFrame::GlobalFrame();
		settings.m_ForceBorders = config.m_ForceBorders;
		settings.m_BorderVector = config.m_BorderVector;

		// Stays false until a writer call reports success, so an unsupported extension, a failed
		// read and a failed write all reach the deletion at the end.
		bool	ok = false;
		if (Strings::EndsWith(sourcePath.View(), CStringView(".qwvx"), true))
		{
			const PVectorField	field = GenerateField(*m_Cookery, sourcePath, messages);
			// The buffer is viewed as floats below, so a field in another format cannot pass.
			if (field != nullptr && !field->Empty() && field->m_Format == CVectorField::DataType_Fp32)
			{
				// DataSize() counts bytes and the view counts floats: 96 bytes become 24 values.
				TMemoryView<float>	values(field->m_Data->DataAs<float>(), field->m_Data->DataSize() / 4);
				ok = _WriteVectorFieldF32(*m_Cookery, values, field->m_Dimensions, field->m_BoundsMin, field->m_BoundsMax, sourcePath,
										  outputPath, messages, CCoordinateFrame::GlobalFrame(), settings);
			}
		}
		else
		{
			// The view excludes the dot, hence the length of 3. Together with the prefix test this
			// demands the whole extension; the prefix alone would also accept "fgax".
			const CStringView	extension = CFilePath::ExtensionView(sourcePath.View());
			if (extension.Length() != 3 || !Strings::StartsWith(extension, CStringView("fga"), true))
				messages.Error("[VectorField] unsupported vector-field asset extension \"%.*s\", expecting \".fga\"", s32(extension.Length()), extension.Data());
			else
			{
				IFileSystem			*fileSystem = m_Cookery->FileSystem();
				// A missing file system and a failed open both give a null stream, which skips
				// ReadFGA and leaves only the load error below. When ReadFGA itself fails, its own
				// message comes before that one.
				const PFileStream	stream = fileSystem != nullptr ? fileSystem->OpenStream(sourcePath, Open_Read, false) : PFileStream();
				CVectorFieldValues	values;
				CUint4				dimensions;
				CFloat4				boundsMin, boundsMax;
				const bool			read = stream != nullptr && ReadFGA(stream, values, dimensions, boundsMin, boundsMax, messages);
				// The stream is closed whether or not the read succeeded, and before the output is
				// written; values already holds everything the writer needs.
				if (stream != nullptr)
					stream->Close();
				if (!read)
					messages.Error("[VectorField] couldn't load vector-field file \"%s\"", sourcePath.Str());
				else
					ok = _WriteVectorFieldF32(*m_Cookery, TMemoryView<float>(values.Data(), values.Count()), dimensions, boundsMin, boundsMax,
											  sourcePath, outputPath, messages, SourceFrame(config.m_SourceAxisSystem), settings);
			}
		}
		// No field of another version of the source stays behind.
		if (!ok)
		{
			if (IFileSystem *fileSystem = m_Cookery->FileSystem())
				fileSystem->FileDelete(outputPath, true);
		}
		return ok;
	}
}
