// The object-file oven and its configuration class.
#include "RivudIrede_Oven_HBO.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_ObjectFiles.h"

#include "hbo_class_definition.h"
#include "hbo_serializer.h"
#include "hbo_serializer_binary.h"
#include "kr_call_context.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_profiler_scope.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	// Bakes object files: each target loads the source anew, may strip editor objects and rewrite
	// paths, then either copies the source or writes it in the chosen encoding. Bake prepares the
	// asset, notes whether a chosen configuration needs processing, adds the source's dependencies
	// as inputs and runs the targets, which are made by _ProduceTarget. ProcessFile is the step a
	// derived oven can replace. The loading context belongs to a single Bake call, while
	// GetAssetDependencies works on the cookery's own context.
	HBO::CClassDefinition	*COvenBakeConfig_HBO::BuildClassDefinition(COvenBakeConfig_HBO *p)
	{
		typedef COvenBakeConfig_HBO	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("COvenBakeConfig_HBO");
		if (def == nullptr)
			return nullptr;
		def->AddField("BakeMode", p->m_BakeMode,
					  HBO::FieldProp_EnumValue<u32>("LeaveAsIs", u32(BakeMode_LeaveAsIs)) | HBO::FieldProp_EnumValue<u32>("Text", u32(BakeMode_Text)) |
					  HBO::FieldProp_EnumValue<u32>("Binary", u32(BakeMode_Binary)) | HBO::FieldProp_Default<u32>(u32(BakeMode_Binary)) |
					  HBO::FieldProp_Description("Encoding of the baked file: the source's own, text or binary"))
			.AddField("RemoveEditorNodes", p->m_RemoveEditorNodes, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("Remove the objects only the editor uses from the baked file"))
			.AddField("ExtensionsRemap", p->m_ExtensionsRemap, HBO::FieldProp_OnModified(&C::_OnExtensionsRemapModified) |
					  HBO::FieldProp_Description("Extension replacements of the file paths inside the baked file, each \"from=to\" (png=dds)"))
			.AddField("BakeSerializer", p->m_BakeSerializer, HBO::FieldProp_Default<CString>("QWBO") |
					  HBO::FieldProp_Description("Name of the serializer that writes the baked file"))
			.SetCategory("Internal")
			.AddField("Endianness", p->m_Endianness,
					  HBO::FieldProp_EnumValue<u32>("LittleEndian", u32(Endianness_Little)) | HBO::FieldProp_EnumValue<u32>("BigEndian", u32(Endianness_Big)) |
					  HBO::FieldProp_Default<u32>(u32(Endianness_Little)) | HBO::FieldProp_Description("Byte order of the baked file"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(COvenBakeConfig_HBO)

	bool	COvenBakeConfig_HBO::VirtualLink()
	{
		if (!COvenBakeConfig_Base::VirtualLink())
			return false;
		// m_Remaps is no registered field, only the parsed form of m_ExtensionsRemap, so it has to
		// be rebuilt when the object is linked.
		_RebuildRemaps();
		return true;
	}

	// Splits each entry at '='. In "png=dds" the sign is at index 3, which gives "png" and the
	// remaining 7 - 3 - 1 = 3 characters "dds". An entry without the sign, or with nothing before
	// it, is skipped silently; "png=" is kept with an empty replacement. Spaces are not trimmed.
	// The order of the entries is kept, because RemapPath takes the first match.
	void	COvenBakeConfig_HBO::_RebuildRemaps()
	{
		m_Remaps.Clear();
		for (const CString &entry : m_ExtensionsRemap)
		{
			const u32	equal = Strings::FindChar(entry.View(), '=');
			if (equal == kInvalidIndex || equal == 0)
				continue;
			SExtensionRemap	remap;
			remap.m_From = CString::FromBuffer(entry.Data(), equal);
			remap.m_To = CString::FromBuffer(entry.Data() + equal + 1, entry.Length() - equal - 1);
			m_Remaps.PushBack(remap);
		}
	}

	bool	COvenBakeConfig_HBO::NeedsProcessing() const
	{
		// Only changes to the file's objects count here. Encoding, serializer and byte order
		// concern the writing and are left to _ProduceTarget, which also uses this answer to
		// choose a write over a copy.
		return m_RemoveEditorNodes || HasExtensionRemaps();
	}

	bool	COvenBakeConfig_HBO::HasSameProcessing(const COvenBakeConfig_HBO &other) const
	{
		// Remap lists are not compared: two configurations with identical entries still count as
		// different. A true answer therefore means that neither has remaps and both treat editor
		// objects alike.
		if (HasExtensionRemaps() || other.HasExtensionRemaps())
			return false;
		return m_RemoveEditorNodes == other.m_RemoveEditorNodes;
	}

	//----------------------------------------------------------------------------

	namespace
	{
		struct SPathRemapper
		{
			const CCookery						*m_Cookery;
			const COvenBakeConfig_HBO			*m_Config;
			const COven_HBO::SPathRemapDelegate	*m_Delegate;
			const COven_HBO::SPathKeepDelegate	*m_Keep;
		};

		// Rewrites one path in up to three steps, each working on the result of the one before:
		// the cookery's output name, the first matching extension replacement, then the
		// m_PathRemap delegate. A path claimed by the keep delegate skips the first two but still
		// reaches the last. The result tells whether a step changed the path.
		bool	RemapPath(void *object, const CBaseObject &owner, CString &path)
		{
			const SPathRemapper	&r = *static_cast<const SPathRemapper*>(object);
			bool	changed = false;
			const COven_HBO::SPathKeepDelegate	&keep = *r.m_Keep;
			const bool	kept = keep.m_Function != nullptr && keep.m_Function(keep.m_Object, owner, path);
			// The output name the path's own oven gives it.
			const CString	output = kept ? path : r.m_Cookery->RemapOutputPath(path);
			if (output != path)
			{
				path = output;
				changed = true;
			}
			const CStringView	extension = kept ? CStringView() : CFilePath::ExtensionView(path.View());
			if (!extension.Empty())
			{
				for (const COvenBakeConfig_HBO::SExtensionRemap &remap : r.m_Config->ExtensionRemaps())
				{
					if (!remap.m_From.Equals(extension, true))
						continue;
					// The extension is a view into path's own characters, so the pointer
					// difference is the length of what comes before it. For "a/b.png" that is 4,
					// the prefix is "a/b." and "dds" makes it "a/b.dds". The new string must be
					// complete before path is assigned, since the view points into the old one.
					CString	replaced = CString::FromBuffer(path.Data(), u32(extension.Data() - path.Data()));
					replaced.AppendString(remap.m_To);
					changed |= replaced != path;
					path = replaced;
					// One replacement per path: with "png=dds" and "dds=tex" a png path ends as
					// dds and is not carried on to tex.
					break;
				}
			}
			if (r.m_Delegate->m_Function != nullptr && r.m_Delegate->m_Function(r.m_Delegate->m_Object, path))
				changed = true;
			return changed;
		}
	}

	bool	COven_HBO::CreateDefaultConfigIFN(const PBaseObjectFile &configFile)
	{
		return BakeConfigs::CreateDefaultConfigIFN(COvenBakeConfig_HBO::m_Handler, configFile);
	}

	COvenBakeConfig_Base	*COven_HBO::GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out)
	{
		return BakeConfigs::GatherConfigs<COvenBakeConfig_HBO>(file, sourcePath, out);
	}

	COvenBakeConfig_Base	*COven_HBO::GatherAssetConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out)
	{
		return BakeConfigs::GatherConfigs<COvenBakeConfig_HBO>(file, sourcePath, out);
	}

	CBakeRoadOven::SRoad	COven_HBO::_Road() const
	{
		return SRoad{ .m_Kind = DisplayName(), .m_NoDefaultConfig = "unable to resolve config file: cannot bake asset" };
	}

	bool	COven_HBO::ProcessFile(PBaseObjectFile &file, COvenBakeConfig_HBO &config, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		// Editor objects go first, so the remap and the dependency gathering below work on what
		// remains in the file.
		if (config.m_RemoveEditorNodes && !BakeObjectFiles::RemoveEditorObjects(*file))
		{
			messages.Error("[%s] out of memory removing the editor objects", DisplayName());
			return false;
		}
		SPathRemapper	remapper{ m_Cookery, &config, &m_PathRemap, &m_PathKeep };
		BakeObjectFiles::RemapPaths(*file, &RemapPath, &remapper);
		if (!dependencies.Empty())
		{
			TArray<CString>	paths;
			// Gathered after the remap, so the list is made from the paths the baked file will
			// hold, not from those of the source.
			m_Cookery->GatherFileDependencies(*file, paths);
			for (const CString &path : paths)
				dependencies(path);
		}
		return true;
	}

	bool	COven_HBO::Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
							const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		QW_PROFILE_SCOPE("Bake asset");
		CScopedCallContext	note("Bake asset", sourcePath.Str());
		SAsset				asset;
		if (!_PrepareAsset(targets, sourcePath, configFile, bakeFlags, folders, dependencies, asset, messages))
			return false;
		for (COvenBakeConfig_Base *chosen : asset.m_Chosen)
		{
			const COvenBakeConfig_HBO	*config = HBO::Cast<COvenBakeConfig_HBO>(chosen);
			// One flag serves the whole asset: if one of two chosen configurations needs
			// processing, ProcessFile runs for both targets. Its steps still follow the
			// configuration of the target at hand.
			asset.m_NeedsProcessing |= config != nullptr && config->NeedsProcessing();
		}
		// Everything this bake loads stays in its own context.
		asset.m_Context = Mem::New<HBO::CContext>(m_Cookery->HBOEnvironment());
		if (asset.m_Context == nullptr)
		{
			messages.Error("[%s] out of memory", DisplayName());
			return false;
		}
		// Inputs are gathered only for a bake that is not forced. A source that fails to load here
		// does not stop the bake; _ProduceTarget loads it again and decides the target's result.
		if ((bakeFlags & BakeFlag_Force) == 0)
		{
			const PBaseObjectFile	file = asset.m_Context->LoadFileFromPath(sourcePath, false, nullptr, &messages);
			if (file != nullptr)
			{
				// Each dependency and its own configuration file count like inputs.
				TArray<CString>	paths;
				m_Cookery->GatherFileDependencies(*file, paths);
				for (const CString &path : paths)
				{
					asset.m_Inputs.PushBack(path);
					asset.m_Inputs.PushBack(BakeConfigs::PerAssetConfigPath(path));
				}
				// The targets load the source themselves, so this copy is let go before they run.
				file->Unload();
			}
		}
		const bool	result = _BakeTargets(asset, messages);
		// The files go before the context that loaded them. The result is already stored, so this
		// cleanup runs for failed targets too.
		asset.m_Context->UnloadAllFiles();
		Mem::Delete(asset.m_Context);
		return result;
	}

	bool	COven_HBO::_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages)
	{
		// The cast relies on Bake having passed its SAsset to _BakeTargets. The context used below
		// is created there and must still be alive, so this method cannot run on a plain road
		// asset.
		const SAsset		&asset = static_cast<const SAsset&>(*target.m_Asset);
		CCookery			&cookery = *m_Cookery;
		IFileSystem			*fileSystem = cookery.FileSystem();
		const char			*kind = DisplayName();
		const char			*name = target.m_Target->m_Name.Str();
		COvenBakeConfig_HBO	*config = HBO::Cast<COvenBakeConfig_HBO>(target.m_Config);
		if (config == nullptr)
		{
			messages.Error("[%s][%8s] \"%s\" is no object-file configuration", kind, name, target.m_Config->GetPathName().Str());
			return false;
		}
		// Fresh objects for every target. A source with a value its reader
		// could not read (that field at its default), or a link it left empty
		// (the object it named lost), would bake into other than it says: it
		// fails as one that does not load. The empty entries a class copes
		// with (an editor's node in a graph's list) are warnings: what needs
		// them says so.
		CMessageStream	loadMessages;
		// The load gets a message stream of its own so that HasErrors speaks of this load alone.
		// Asking the shared stream would fail this target for an error of an earlier one.
		PBaseObjectFile	file = asset.m_Context->LoadFileFromPath(target.m_SourcePath, false, nullptr, &loadMessages);
		messages.Append(loadMessages);
		if (file == nullptr || loadMessages.HasErrors())
		{
			if (file == nullptr)
				messages.Error("[%s] error loading source asset file", kind);
			else
			{
				messages.Error("[%s] \"%s\" %s: not baked", kind, target.m_SourcePath.Str(), BakeObjectFiles::ReadLosses(loadMessages));
				file->Unload();
			}
			fileSystem->FileDelete(target.m_OutputPath, true);
			return false;
		}
		file->SetGenerator(HBO::CSerializerBinary::kGeneratorBake);
		const bool	sourceBinary = file->LoadedFromBinary();
		if (asset.m_NeedsProcessing)
		{
			// The file is passed by reference and may come back null, so both it and the result
			// have to be tested before the file is used again.
			const bool	ok = ProcessFile(file, *config, messages, *asset.m_Dependencies);
			if (file == nullptr || !ok)
			{
				// No stale output of what could not be baked.
				fileSystem->FileDelete(target.m_OutputPath, true);
				if (file != nullptr)
					file->Unload();
				// A file cleared by a successful ProcessFile is a finished target with nothing to
				// write: the output is deleted and the target succeeds. A result of false fails
				// the target whether or not the file is still there.
				return file == nullptr && ok;
			}
		}

		// A configuration that processes its files has them written: a copy of
		// the source would lose what the processing changed.
		bool	rewrite = config->NeedsProcessing() || (target.m_BakeFlags & BakeFlag_RewriteObjectFiles) != 0;
		bool	binary = sourceBinary;
		// A serializer override brings its own bake mode, so the configuration's BakeMode is then
		// ignored, just as its BakeSerializer is when writing.
		const u32	mode = cookery.SerializerOverride() != nullptr ? cookery.BakeModeOverride() : config->m_BakeMode;
		// Binary and Text ask for a write only when the source has the other encoding. A text
		// source in Binary mode is rewritten; a binary one is copied, unless processing or the
		// rewrite flag already asked for a write. With another mode the source's encoding stays.
		if (mode == BakeMode_Binary)
		{
			rewrite |= !sourceBinary;
			binary = true;
		}
		else if (mode == BakeMode_Text)
		{
			rewrite |= sourceBinary;
			binary = false;
		}
		bool	ok = true;
		if (!rewrite)
		{
			if (!fileSystem->FileCopy(target.m_SourcePhysicalPath, target.m_OutputPath, true))
			{
				messages.Error("[%s][%8s] error copying \"%s\" to \"%s\"", kind, name, target.m_SourcePhysicalPath.Str(), target.m_OutputPath.Str());
				ok = false;
			}
		}
		else
		{
			HBO::ISerializer	*serializer = cookery.SerializerOverride() != nullptr ? cookery.SerializerOverride() : HBO::FindSerializer(config->m_BakeSerializer.View());
			// Write takes no encoding argument. The wanted one is handed over through this mark,
			// so it has to be set before the call: a binary source baked as text is marked false
			// here.
			file->SetLoadedFromBinary(binary);
			if (!file->Write(target.m_OutputPath, true, serializer))
			{
				messages.Error("[%s][%8s] error writing %s QWBO file to \"%s\"", kind, name, binary ? "BINARY" : "TEXT", target.m_OutputPath.Str());
				ok = false;
			}
		}
		file->Unload();
		return ok;
	}

	// Looks the source up in the cookery's shared context and loads it only if it is not there
	// yet. outLoadedHere is true just for a file this call loaded, and the caller must then unload
	// it. A file that was already present has to be left alone, as others may be using it. Null
	// means no context, no readable source or a failed load.
	PBaseObjectFile	COven_HBO::_SourceInCookery(const CString &sourcePath, bool &outLoadedHere)
	{
		outLoadedHere = false;
		IFileSystem		*fileSystem = m_Cookery->FileSystem();
		HBO::CContext	*context = m_Cookery->HBOContext();
		if (fileSystem == nullptr || context == nullptr || fileSystem->PhysicalPath(sourcePath, Open_Read, nullptr).Empty())
			return nullptr;
		PBaseObjectFile	file = context->FindFile(sourcePath);
		if (file != nullptr)
			return file;
		file = context->LoadFileFromPath(sourcePath);
		outLoadedHere = file != nullptr;
		return file;
	}

	// Targets, configuration and build versions play no part here: the dependencies are read from
	// the source as it stands, without ProcessFile.
	bool	COven_HBO::GetAssetDependencies(CBakeTargets, const CString &sourcePath, const PBaseObjectFile &,
											TArray<CString> &dependencies, TMemoryView<const CStringView>)
	{
		CScopedCallContext	note("Get asset dependencies", sourcePath.Str());
		bool			loadedHere = false;
		PBaseObjectFile	file = _SourceInCookery(sourcePath, loadedHere);
		if (file == nullptr)
			return false;
		const bool	ok = m_Cookery->GatherFileDependencies(*file, dependencies);
		if (loadedHere)
			file->Unload();
		return ok;
	}
}
