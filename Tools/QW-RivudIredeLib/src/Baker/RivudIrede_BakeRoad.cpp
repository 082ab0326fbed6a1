// The common bake road every CBakeRoadOven walks, the shared up-to-date
// test of all ovens, and the checks and look-ups the road's steps share.
#include "RivudIrede_BakeRoad.h"
#include "RivudIrede_CommandLine.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_ObjectFiles.h"

#include "kr_call_context.h"
#include "kr_message_stream.h"
#include "kr_path.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	CString	COven::GetOutputPath(const CString &sourceFileName)
	{
		return sourceFileName;
	}

	bool	COven::IsOutputTimeUpToDate(const SFileTimes &outputTimes, TMemoryView<const CString> inputs)
	{
		if (outputTimes.m_LastWrite < m_Cookery->ConfigFileTimes().m_LastWrite)
			return false;
		IFileSystem	*fileSystem = m_Cookery->FileSystem();
		for (const CString &input : inputs)
		{
			if (input.Empty())
				continue;
			SFileTimes	times;
			if (fileSystem != nullptr)
				fileSystem->FileTimestamps(input, times, false);
			if (outputTimes.m_LastWrite < times.m_LastWrite)
				return false;
		}
		return true;
	}

	bool	COven::IsOutputUpToDate(const CString &outputPath, TMemoryView<const CString> inputs)
	{
		IFileSystem	*fileSystem = m_Cookery->FileSystem();
		SFileTimes	times;
		if (fileSystem == nullptr || !fileSystem->FileTimestamps(outputPath, times, true) || times.m_Creation == 0)
			return false;
		return IsOutputTimeUpToDate(times, inputs);
	}

	//----------------------------------------------------------------------------

	namespace BakeRoad
	{
		CString	WithExtension(const CString &fileName, CStringView extension)
		{
			CString	name(CFilePath::StripExtensionView(fileName.View()));
			name.Append(extension.Data(), extension.Length());
			return name;
		}

		bool	OutputPathInside(const CString &outputDir, const CString &path, CString &outPurified)
		{
			CString	dir(outputDir);
			CFilePath::Purify(dir);
			outPurified = path;
			CFilePath::Purify(outPurified);
			const CStringView	d = dir.View(), p = outPurified.View();
			if (p.Empty() || CFilePath::ClimbsAboveRoot(p))
				return false;
			if (d.Empty())		// relative to the working directory: any relative path that stays there
				return !CFilePath::IsAbsolute(p);
			// Below the directory: its text, then a separator (the root "/" holds its own).
			const bool	rootDir = d.Length() == 1 && d[0] == '/';
			return p.Length() > d.Length() + (rootDir ? 0 : 1) && memcmp(p.Data(), d.Data(), d.Length()) == 0 && (rootDir || p[d.Length()] == '/');
		}

		CString	FindCachedOutput(CCookery &cookery, const CString &cacheDir, const CString &relativeOutputPath, const char *outputExtension)
		{
			IFileSystem	*fileSystem = cookery.FileSystem();
			if (fileSystem == nullptr)
				return CString();
			CString	candidate(CFilePath::StripExtensionView(relativeOutputPath.View()));
			if (outputExtension != nullptr && outputExtension[0] != '\0')
			{
				candidate.Append(".", 1);
				candidate.AppendCStr(outputExtension);
			}
			CString	found = fileSystem->PhysicalPath(candidate, Open_Read, nullptr);
			if (found.Empty())
			{
				CString	cached(cacheDir);
				cached.AppendString(candidate);
				found = fileSystem->PhysicalPath(cached, Open_Read, nullptr);
			}
			return found;
		}
	}

	//----------------------------------------------------------------------------
	// The road

	bool	CBakeRoadOven::Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
								const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies)
	{
		QW_PROFILE_SCOPE("Bake asset");
		CScopedCallContext	note("Bake asset", sourcePath.Str());
		SBakeRoadAsset		asset;
		if (!_PrepareAsset(targets, sourcePath, configFile, bakeFlags, folders, dependencies, asset, messages))
			return false;
		return _BakeTargets(asset, messages);
	}

	COvenBakeConfig_Base	*CBakeRoadOven::ChooseTargetConfig(const SBakeTarget &target, const CString &sourcePath, const PBaseObjectFile &configFile,
															   CMessageStream &messages, bool *outPerAsset)
	{
		SBakeRoadAsset		asset;
		const SBakeFolders	folders;
		const SBakeDependencyDelegate	none;
		if (!_PrepareAsset(CBakeTargets(&target, 1), sourcePath, configFile, 0, folders, none, asset, messages))
			return nullptr;
		COvenBakeConfig_Base	*chosen = asset.m_Chosen[0];
		if (outPerAsset != nullptr)
			*outPerAsset = asset.m_AssetConfigs.Contains(chosen) || (chosen != nullptr && chosen == asset.m_AssetDefault);
		return chosen;
	}

	bool	CBakeRoadOven::_PrepareAsset(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
										 const SBakeFolders &folders, const SBakeDependencyDelegate &dependencies, SBakeRoadAsset &out, CMessageStream &messages)
	{
		const SRoad	road = _Road();
		const char	*kind = road.m_Kind;
		CCookery	&cookery = *m_Cookery;
		if (configFile == nullptr)
		{
			messages.Error("[%s] null configuration file: cannot bake asset", kind);
			return false;
		}
		IFileSystem		*fileSystem = cookery.FileSystem();
		out.m_SourcePhysicalPath = fileSystem != nullptr ? fileSystem->PhysicalPath(sourcePath, Open_Read, nullptr) : CString();
		if (out.m_SourcePhysicalPath.Empty())
		{
			messages.Error("[%s] could not find source asset", kind);
			return false;
		}
		out.m_Targets = targets;
		out.m_SourcePath = sourcePath;
		out.m_AssetConfigPath = BakeConfigs::PerAssetConfigPath(sourcePath);
		out.m_BakeFlags = bakeFlags;
		out.m_Folders = &folders;
		out.m_Dependencies = &dependencies;

		// R5: both files' configurations and defaults.
		out.m_GlobalDefault = GatherGlobalConfigs(configFile, sourcePath, out.m_GlobalConfigs);
		// The per-asset file as the pack holds it now: a context outlives many
		// bakes (the editor's imports), and the file may have been edited or
		// removed since it was last read. What the context kept is dropped and
		// the file read again; a removed one is forgotten. A missing one is no
		// error, one that cannot be read is said. A per-asset path that names
		// the source itself or the global file is the caller's file, used as
		// it is.
		HBO::CContext	*context = cookery.HBOContext();
		PBaseObjectFile	assetFile = context != nullptr ? context->FindFile(out.m_AssetConfigPath) : PBaseObjectFile();
		if (assetFile != nullptr && out.m_AssetConfigPath != sourcePath && assetFile != configFile)
		{
			assetFile->Unload();
			assetFile = nullptr;
		}
		if (assetFile == nullptr && context != nullptr && fileSystem->Exists(out.m_AssetConfigPath, false))
		{
			// One that loads is read whole: what its reader says of it is the
			// bake's to say, and one with a value it could not read (that field
			// at its default) or a link it left empty (a section it dropped)
			// would bake other than it says, binary for a text bake say: the
			// asset is not baked.
			CMessageStream	loadMessages;
			assetFile = context->LoadFileFromPath(out.m_AssetConfigPath, false, nullptr, &loadMessages);
			if (assetFile != nullptr)
				messages.Append(loadMessages);
			if (assetFile == nullptr)
				messages.Warning("[%s] could not load asset config \"%s\": ignored", kind, out.m_AssetConfigPath.Str());
			else if (loadMessages.HasErrors())
			{
				messages.Error("[%s] the asset config \"%s\" %s: not baked", kind, out.m_AssetConfigPath.Str(), BakeObjectFiles::ReadLosses(loadMessages));
				assetFile->Unload();
				return false;
			}
		}
		if (assetFile != nullptr)
			out.m_AssetDefault = GatherAssetConfigs(assetFile, sourcePath, out.m_AssetConfigs);
		if (out.m_GlobalDefault == nullptr && out.m_AssetDefault == nullptr)
		{
			messages.Error("[%s] %s", kind, road.m_NoDefaultConfig);
			return false;
		}

		// R7 (with R6): the configuration and the command lines of each target.
		if (!out.m_Chosen.Resize(targets.Count()) || !out.m_Lines.Resize(targets.Count()) ||
			!out.m_Inputs.Reserve(2) || out.m_Inputs.PushBack(sourcePath) == kInvalidIndex || out.m_Inputs.PushBack(out.m_AssetConfigPath) == kInvalidIndex)
		{
			messages.Error("[%s] out of memory", kind);
			return false;
		}
		bool	anyDefault = false;
		for (u32 t = 0; t < targets.Count(); ++t)
		{
			COvenBakeConfig_Base	*config = BakeConfigs::ChooseConfig(targets[t].m_Name, out.m_AssetConfigs.View(), out.m_AssetDefault,
																		out.m_GlobalConfigs.View(), out.m_GlobalDefault);
			out.m_Chosen[t] = config;
			out.m_Lines[t].m_PreBake = &config->PreBakeCommandLine();
			out.m_Lines[t].m_PostBake = &config->PostBakeCommandLine();
			anyDefault |= out.IsDefault(config);
		}
		if (road.m_ApplyGlobalCommandLines)
		{
			BakeCommands::ApplyGlobalCommandLines(targets, out.m_GlobalDefault, out.m_GlobalConfigs.View(), out.m_AssetDefault, out.m_AssetConfigs.View(),
												  out.m_Lines.View(), messages);
		}

		// R8: where the outputs go, relative to each target's directory.
		// Flat output is the cookery's own setting; the force flag comes with the bake.
		out.m_RelativeOutput = CString((cookery.Flags() & BakeFlag_FlatOutput) != 0 ? CStringView(".", 1) : CFilePath::DirectoryView(sourcePath.View()));
		CFilePath::JoinString(out.m_RelativeOutput, cookery.RemapOutputPath(CString(CFilePath::FilenameView(sourcePath.View()))));
		out.m_OutputExtension = CString(CFilePath::ExtensionView(out.m_RelativeOutput.View()));
		if (road.m_UseCachedOutput && (bakeFlags & BakeFlag_Force) == 0 && anyDefault)
			out.m_CachedOutput = BakeRoad::FindCachedOutput(cookery, folders.m_CacheDir, out.m_RelativeOutput, out.m_OutputExtension.Str());
		return true;
	}

	bool	CBakeRoadOven::_IsTargetUpToDate(const SBakeRoadAsset &asset, u32, const CString &outputPath)
	{
		return IsOutputUpToDate(outputPath, asset.m_Inputs.View());
	}

	bool	CBakeRoadOven::_CreateOutputDirectory(const char *targetName, const CString &outputPath, CMessageStream &messages)
	{
		const CString	directory(CFilePath::DirectoryView(outputPath.View()));
		if (m_Cookery->FileSystem()->CreateDirectoryChainIFN(directory, true))
			return true;
		messages.Error("[%s][%8s] failed creating output directory \"%s\"", _Road().m_Kind, targetName, directory.Str());
		return false;
	}

	bool	CBakeRoadOven::_BakeTargets(const SBakeRoadAsset &asset, CMessageStream &messages)
	{
		const SRoad		road = _Road();
		const char		*kind = road.m_Kind;
		CCookery		&cookery = *m_Cookery;
		IFileSystem		*fileSystem = cookery.FileSystem();
		const CString	&sourcePhysical = asset.m_SourcePhysicalPath;
		const char		*extension = asset.m_OutputExtension.Str();
		bool			result = true;
		u32				skipped = 0;
		for (u32 t = 0; t < asset.m_Targets.Count(); ++t)
		{
			const SBakeTarget		&target = asset.m_Targets[t];
			const char				*name = target.m_Name.Str();
			COvenBakeConfig_Base	&config = *asset.m_Chosen[t];
			CString					joined(target.m_OutputDir);
			CFilePath::JoinString(joined, asset.m_RelativeOutput);
			SBakeRoadTarget			job;
			if (!BakeRoad::OutputPathInside(target.m_OutputDir, joined, job.m_OutputPath))
			{
				messages.Error("[%s][%8s] output path \"%s\" lies outside the output directory \"%s\"", kind, name, joined.Str(), target.m_OutputDir.Str());
				result = false;
				continue;
			}
			if ((asset.m_BakeFlags & BakeFlag_Force) == 0 && _IsTargetUpToDate(asset, t, job.m_OutputPath))
			{
				++skipped;
				continue;
			}

			CString	refusal;
			if (!BakeCommands::RunBakeCommand(config, cookery, *asset.m_Lines[t].m_PreBake, sourcePhysical, job.m_OutputPath, extension, 0, &refusal))
			{
				BakeCommands::ReportLineFailure(messages, CString::Format("[%s][%8s]", kind, name), "PreBake", refusal);
				result = false;
			}
			if (config.m_AlwaysMkdirTarget || (!config.m_OverrideDefaultBakeWithCmdline && !road.m_DirectoryOnDemand))
				result &= _CreateOutputDirectory(name, job.m_OutputPath, messages);
			if (!config.m_OverrideDefaultBakeWithCmdline)
			{
				job.m_Asset = &asset;
				job.m_Target = &target;
				job.m_Config = &config;
				job.m_DefaultConfig = asset.IsDefault(&config);
				job.m_SourcePath = asset.m_SourcePath;
				job.m_SourcePhysicalPath = sourcePhysical;
				job.m_OutputExtension = asset.m_OutputExtension;
				job.m_BakeFlags = asset.m_BakeFlags;
				job.m_TargetIndex = t;
				const bool	fromCache = job.m_DefaultConfig && !asset.m_CachedOutput.Empty() && fileSystem->FileCopy(asset.m_CachedOutput, job.m_OutputPath, true);
				if (!fromCache && !_ProduceTarget(job, messages))
					result = false;
			}
			refusal = CString();
			if (!BakeCommands::RunBakeCommand(config, cookery, *asset.m_Lines[t].m_PostBake, sourcePhysical, job.m_OutputPath, extension, 0, &refusal))
			{
				BakeCommands::ReportLineFailure(messages, CString::Format("[%s][%8s]", kind, name), "PostBake", refusal);
				result = false;
			}
		}
		if (skipped != 0)
			messages.Message("[%s] Skipped bake for %d/%d configurations: Output already up to date", kind, s32(skipped), s32(asset.m_Targets.Count()));
		return result;
	}
}
