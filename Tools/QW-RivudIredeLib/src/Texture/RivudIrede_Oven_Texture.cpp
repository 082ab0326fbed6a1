// The texture oven: what each target does, the shared source image, the
// export of one target and the generator sources' up-to-date test.
#include "RivudIrede_Oven_Texture.h"
#include "RivudIrede_AssetGeneratorTexture.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_TextureExport.h"

#include "hbo_context.h"
#include "kr_call_context.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_profiler_scope.h"
#include "kr_resources.h"

namespace Flarewisp
{
	namespace
	{
		// Shortens the enumerator names and casts in this file, for example C::Export_QWIM in
		// Decide.
		typedef COvenBakeConfig_Texture	C;

		// The words are written without a leading dot, so the extension must come without one too:
		// "png" can match, ".png" cannot. An empty extension matches none of the words used in
		// this file.
		bool	MatchesAny(CStringView extension, std::initializer_list<const char*> words)
		{
			for (const char *word : words)
			{
				if (CString(extension).Equals(word, true))
					return true;
			}
			return false;
		}
	}

	// What one bake loads once and shares between its targets.
	struct COven_Texture::SSource
	{
		// The loaded image of an ordinary source. Generator sources fill m_Generated instead, and
		// Image() prefers that one when it is set.
		TResourcePtr<CImage>	m_Resource;
		PImage					m_Generated;
		PBaseObjectFile			m_GeneratorFile;
		// Records that loading was attempted, not that it worked. After a failed load the file
		// stays null and later targets do not try again.
		bool					m_GeneratorFileTried = false;
		// True when this bake brought the file in. A file that was open before belongs to somebody
		// else and must stay loaded when the bake ends.
		bool					m_GeneratorFileLoadedHere = false;
		// Keeps a bake with several targets from repeating the same load error for each of them.
		bool					m_FailureReported = false;
		bool					m_DependenciesGathered = false;
		TArray<CString>			m_Dependencies;		// of the generator file

		// Drops the images before unloading the generator file, so this object holds no image any
		// more when the file goes. A failed load leaves the file null, which the null test covers
		// even though the loaded-here flag is then set.
		~SSource()
		{
			m_Resource.Clear();
			m_Generated = nullptr;
			if (m_GeneratorFile != nullptr && m_GeneratorFileLoadedHere)
				m_GeneratorFile->Unload();
		}

		CImage	*Image() const { return m_Generated != nullptr ? m_Generated.Get() : m_Resource.Get(); }

		// Loads on first use and afterwards returns the same result, whether a file or null. The
		// up-to-date test and the image generation both come through here, so one bake opens the
		// file at most once. The returned reference points at the member and is valid only as long
		// as this SSource.
		const PBaseObjectFile	&GeneratorFile(CCookery &cookery, const CString &sourcePath)
		{
			HBO::CContext	*context = cookery.HBOContext();
			// With no context the attempt is not marked as made, so null is returned without
			// ruling out a later try.
			if (!m_GeneratorFileTried && context != nullptr)
			{
				m_GeneratorFileTried = true;
				bool			loadedBefore = false;
				CMessageStream	loadMessages(CMessageStream::Option_LogOnDestruction);
				m_GeneratorFile = context->LoadFileFromPath(sourcePath, false, &loadedBefore, &loadMessages);
				m_GeneratorFileLoadedHere = !loadedBefore;
			}
			return m_GeneratorFile;
		}
	};

	//----------------------------------------------------------------------------

	bool	COven_Texture::IsGeneratorExtension(CStringView extension)
	{
		return MatchesAny(extension, { "qwtx" });
	}

	// Tells Decide which sources must be copied even when AlsoCopyOriginalFile is off. An empty
	// extension is unlisted too.
	bool	COven_Texture::IsUnlistedExtension(CStringView extension)
	{
		return !MatchesAny(extension, { "qwim", "jpeg", "tga", "tif", "tiff", "exr", "hdr", "pkm", "pvr", "qwtx", "dds", "png", "jpg" });
	}

	// Turns configuration and source kind into two answers, export and copy; the first matching
	// case wins. The command-line override means neither. The editor cache target is always QWIM,
	// whatever the configuration says. A generator is exported and not copied, with None and
	// BestFit becoming QWIM. For example, a png with format None and AlsoCopyOriginalFile off is
	// copied when there are no command lines, but left entirely to the commands when there are
	// some.
	COven_Texture::SDecision	COven_Texture::Decide(const COvenBakeConfig_Texture &config, const CString &targetName, bool generatorSource, bool unlistedExtension, bool commandLines)
	{
		SDecision	d;
		const u32	format = config.m_ExportFormat;
		if (config.m_OverrideDefaultBakeWithCmdline)
			return d;
		if (targetName.Equals(kEditorCacheTarget, true))
		{
			d.m_Export = true;
			d.m_ExportFormat = C::Export_QWIM;
		}
		else if (generatorSource)
		{
			d.m_Export = true;
			d.m_ExportFormat = format == C::Export_None || format == C::Export_BestFit ? u32(C::Export_QWIM) : format;
		}
		else if (format == C::Export_None)
			d.m_Copy = unlistedExtension || !commandLines || config.m_AlsoCopyOriginalFile;
		else
		{
			d.m_Export = true;
			d.m_ExportFormat = format;
			d.m_Copy = unlistedExtension || config.m_AlsoCopyOriginalFile;
		}
		return d;
	}

	CBakeRoadOven::SRoad	COven_Texture::_Road() const
	{
		// With m_DirectoryOnDemand set, _ProduceTarget creates the output directory itself, and
		// only when a copy or an export is going to be written.
		return SRoad{ .m_Kind = "Texture", .m_DirectoryOnDemand = true };
	}

	bool	COven_Texture::Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
								const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		QW_PROFILE_SCOPE("Bake asset");
		CScopedCallContext	note("Bake asset", sourcePath.Str());
		SAsset				asset;
		if (!_PrepareAsset(targets, sourcePath, configFile, bakeFlags, folders, dependencies, asset, messages))
			return false;
		// Lives on this stack frame while the asset keeps a plain pointer to it, so it must stay
		// alive until _BakeTargets returns. All targets share it, and its destructor then releases
		// the images and the generator file.
		SSource	source;
		asset.m_Source = &source;
		// Both flags are computed once per asset, after _PrepareAsset has succeeded, and then read
		// by _Decide for each target.
		asset.m_Generator = IsGeneratorExtension(asset.m_OutputExtension.View());
		asset.m_Unlisted = IsUnlistedExtension(asset.m_OutputExtension.View());
		return _BakeTargets(asset, messages);
	}

	// Gathers the inputs for Decide from one target. The up-to-date test and the production both
	// call it, so they agree on which files a target writes. The cast relies on Bake having passed
	// its own SAsset down the road.
	COven_Texture::SDecision	COven_Texture::_Decide(const SBakeRoadAsset &roadAsset, u32 targetIndex) const
	{
		const SAsset			&asset = static_cast<const SAsset&>(roadAsset);
		const C					*config = HBO::Cast<C>(asset.m_Chosen[targetIndex]);
		const SBakeCommandLines	&lines = asset.m_Lines[targetIndex];
		const bool				commandLines = !lines.m_PreBake->Empty() || !lines.m_PostBake->Empty();
		// A missing or differently typed configuration gives the default decision. Hence, wherever
		// m_Export is set, the configuration is known to be non-null, and _IsTargetUpToDate relies
		// on this when it dereferences the cast.
		return config != nullptr ? Decide(*config, asset.m_Targets[targetIndex].m_Name, asset.m_Generator, asset.m_Unlisted, commandLines) : SDecision();
	}

	// Returns the codec and builds the matching file name, or returns null and leaves outPath
	// alone. "dir/Texture.png" with the extension dds becomes "dir/Texture.dds", or
	// "dir/Texture.png.dds" when the original extension is kept.
	IImageCodec	*COven_Texture::_ExportPath(const SBakeTarget &target, const COvenBakeConfig_Texture &config, u32 exportFormat, const CString &targetPath, CString &outPath)
	{
		CStringView	extension = CFilePath::ExtensionView(targetPath.View());
		IImageCodec	*codec = config.ChooseCodec(extension, exportFormat);
		if (codec == nullptr)
			return nullptr;
		const bool	editorCache = target.m_Name.Equals(kEditorCacheTarget, true);
		outPath = CString(config.m_AppendExportExtToOriginalExt && !editorCache ? targetPath.View() : CFilePath::StripExtensionView(targetPath.View()));
		outPath.Append(".", 1);
		outPath.Append(extension.Data(), extension.Length());
		return codec;
	}

	bool	COven_Texture::_IsTargetUpToDate(const SBakeRoadAsset &roadAsset, u32 targetIndex, const CString &outputPath)
	{
		const SAsset	&asset = static_cast<const SAsset&>(roadAsset);
		// The files the target writes: its copy, its export, or (writing
		// neither) the target path the commands get.
		const SDecision	decision = _Decide(asset, targetIndex);
		// Two slots are enough: a copy and an export. The third case, the plain target path, is
		// used only when both of those are absent.
		CString			written[2];
		u32				count = 0;
		if (decision.m_Copy)
			written[count++] = outputPath;
		// The file name is built in the next free slot, which is counted only if a codec was
		// found. Otherwise the slot is left over for the fallback that follows.
		if (decision.m_Export && _ExportPath(asset.m_Targets[targetIndex], *HBO::Cast<C>(asset.m_Chosen[targetIndex]), decision.m_ExportFormat, outputPath, written[count]) != nullptr)
			++count;
		if (count == 0)
			written[count++] = outputPath;
		IFileSystem	*fileSystem = m_Cookery->FileSystem();
		// Starts at the largest possible time, so the first file read replaces it. The oldest
		// output is what counts: if one of two files was written before a dependency changed, the
		// target is out of date.
		u64			oldest = ~u64(0);
		for (u32 i = 0; i < count; ++i)
		{
			if (!CBakeRoadOven::_IsTargetUpToDate(asset, targetIndex, written[i]))
				return false;
			SFileTimes	times;
			fileSystem->FileTimestamps(written[i], times, true);
			oldest = times.m_LastWrite < oldest ? times.m_LastWrite : oldest;
		}
		if (!asset.m_Generator)
			return true;
		// A generator is as recent as what it reads: an output written in the
		// same instant as one of those is baked again.
		SSource		&source = *asset.m_Source;
		// Collected once per bake and reused by the other targets. The flag is separate from the
		// list because an empty list is a valid result.
		if (!source.m_DependenciesGathered)
		{
			source.m_DependenciesGathered = true;
			const PBaseObjectFile	&file = source.GeneratorFile(*m_Cookery, asset.m_SourcePath);
			if (file != nullptr)
				m_Cookery->GatherFileDependencies(*file, source.m_Dependencies);
		}
		for (const CString &dependency : source.m_Dependencies)
		{
			SFileTimes	times, configTimes;
			fileSystem->FileTimestamps(dependency, times, false);
			fileSystem->FileTimestamps(BakeConfigs::PerAssetConfigPath(dependency), configTimes, false);
			// A dependency is as new as the later of the file and its own bake configuration, so
			// editing only that configuration also triggers a bake. With outputs written at 100
			// and 120, oldest is 100, and a dependency at 100 already counts as newer.
			const u64	last = times.m_LastWrite > configTimes.m_LastWrite ? times.m_LastWrite : configTimes.m_LastWrite;
			if (last >= oldest)
				return false;
		}
		return true;
	}

	bool	COven_Texture::_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages)
	{
		const C			*config = HBO::Cast<C>(target.m_Config);
		const char		*name = target.m_Target->m_Name.Str();
		if (config == nullptr)
			return false;
		const SDecision	decision = _Decide(*target.m_Asset, target.m_TargetIndex);
		// A failed step clears this but does not stop the next one: the export is still attempted
		// after a failed copy, and one failure makes the whole target fail.
		bool			ok = true;
		// The road made it already with AlwaysMkdirTarget.
		if ((decision.m_Export || decision.m_Copy) && !config->m_AlwaysMkdirTarget)
			ok = _CreateOutputDirectory(name, target.m_OutputPath, messages);
		// The copy comes before the export. Where both resolve to the same path, the export is
		// therefore written last.
		if (decision.m_Copy && !m_Cookery->FileSystem()->FileCopy(target.m_SourcePhysicalPath, target.m_OutputPath, true))
		{
			messages.Error("[Texture][%8s] file Copy failed \"%s\" \"%s\"", name, target.m_SourcePhysicalPath.Str(), target.m_OutputPath.Str());
			ok = false;
		}
		if (decision.m_Export && !_Export(target, *config, decision.m_ExportFormat, messages))
			ok = false;
		return ok;
	}

	// Returns the image shared by the bake's targets, producing it when there is none or it is
	// empty. Generators are run through their file, other sources are loaded from the physical
	// path. Null means failure, reported only the first time although the production is attempted
	// again for later targets.
	PImage	COven_Texture::_SourceImage(const SBakeRoadTarget &target, const COvenBakeConfig_Texture &config, CMessageStream &messages)
	{
		const SAsset	&asset = static_cast<const SAsset&>(*target.m_Asset);
		SSource			&source = *asset.m_Source;
		if (source.Image() == nullptr || source.Image()->Empty())
		{
			if (asset.m_Generator)
			{
				const PBaseObjectFile	&file = source.GeneratorFile(*m_Cookery, asset.m_SourcePath);
				const PBaseObject		object = file != nullptr ? file->FindFirstObjectOfKind(CAssetGeneratorTexture::m_Handler) : PBaseObject();
				if (CAssetGeneratorTexture *generator = HBO::Cast<CAssetGeneratorTexture>(object.Get()))
					source.m_Generated = generator->Generate(messages, &config);
			}
			else if (CResourceManager *resources = m_Cookery->HBOEnvironment())
			{
				source.m_Resource.Clear();
				CMessageStream	loadMessages(CMessageStream::Option_LogOnDestruction);
				source.m_Resource = resources->Load<CImage>(target.m_SourcePhysicalPath, true, SResourceLoadControl(), loadMessages);
			}
		}
		CImage	*image = source.Image();
		if (image != nullptr && !image->Empty())
			return image;
		if (!source.m_FailureReported)
			messages.Error("[Texture][%8s] failed loading source image \"%s\"", target.m_Target->m_Name.Str(), target.m_SourcePhysicalPath.Str());
		source.m_FailureReported = true;
		return PImage();
	}

	bool	COven_Texture::_Export(const SBakeRoadTarget &target, const COvenBakeConfig_Texture &config, u32 exportFormat, CMessageStream &messages)
	{
		const char	*name = target.m_Target->m_Name.Str();
		CString		output;
		// The codec is chosen before the image is requested, so a target without a codec costs no
		// load. That case counts as success with nothing to write, matching _IsTargetUpToDate,
		// which then expects no export file.
		IImageCodec	*codec = _ExportPath(*target.m_Target, config, exportFormat, target.m_OutputPath, output);
		if (codec == nullptr)
			return true;
		const PImage	source = _SourceImage(target, config, messages);
		if (source == nullptr)
			return false;
		CString		outputPath;
		// Tested on the finished export name, before anything is prepared or written. The save and
		// the deletion after a failure both use the path returned here.
		if (!BakeRoad::OutputPathInside(target.m_Target->m_OutputDir, output, outputPath))
		{
			messages.Error("[Texture][%8s] output path \"%s\" lies outside the output directory \"%s\"", name, output.Str(), target.m_Target->m_OutputDir.Str());
			return false;
		}

		TextureExport::SExport			prepared;
		TextureExport::SExportSource	from;
		from.m_Image = source;
		from.m_PhysicalPath = target.m_SourcePhysicalPath;
		from.m_Resources = m_Cookery->HBOEnvironment();
		from.m_TargetName = name;
		if (!TextureExport::Prepare(config, from, codec, prepared, messages))
			return false;
		IFileSystem		*fileSystem = m_Cookery->FileSystem();
		// The codec gets its own stream, so that after a failure only the errors are passed on,
		// each with the target's name in front. What it collected during a successful save is
		// dropped.
		CMessageStream	codecMessages;
		if (codec->FileSave(fileSystem, *prepared.m_Image, outputPath, true, prepared.m_Range, codecMessages))
			return true;
		if (codecMessages.Count() != 0)
		{
			for (u32 i = 0; i < codecMessages.Count(); ++i)
			{
				if (codecMessages[i].m_Level == CMessageStream::Level_Error)
					messages.Error("[Texture][%8s] %s", name, codecMessages[i].m_Text.Str());
			}
			messages.Error("[Texture][%8s] export failed \"%s\" \"%s\"", name, target.m_SourcePhysicalPath.Str(), target.m_OutputPath.Str());
		}
		// No partial file of a failed save stays behind.
		fileSystem->FileDelete(outputPath, true);
		return false;
	}
}
