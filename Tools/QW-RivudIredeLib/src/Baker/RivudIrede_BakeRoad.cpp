// The common bake road every CBakeRoadOven walks, the shared up-to-date
// test of all ovens, and the checks and look-ups the road's steps share.
#include "RivudIrede_BakeRoad.h"
#include "RivudIrede_CommandLine.h"
#include "RivudIrede_Cookery.h"

#include "kr_containers_small_array.h"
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
								const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &)
	{
		QW_PROFILE_SCOPE("Bake asset");
		const SRoad	road = _Road();
		const char	*kind = road.m_Kind;
		CCookery	&cookery = *m_Cookery;
		if (configFile == nullptr)
		{
			messages.Error("[%s] null configuration file: cannot bake asset", kind);
			return false;
		}
		IFileSystem		*fileSystem = cookery.FileSystem();
		const CString	sourcePhysical = fileSystem != nullptr ? fileSystem->PhysicalPath(sourcePath, Open_Read, nullptr) : CString();
		if (sourcePhysical.Empty())
		{
			messages.Error("[%s] could not find source asset", kind);
			return false;
		}
		const CString	assetConfigPath = BakeConfigs::PerAssetConfigPath(sourcePath);

		// R5: both files' configurations and defaults.
		CBakeConfigList			globalConfigs, assetConfigs;
		COvenBakeConfig_Base	*globalDefault = GatherGlobalConfigs(configFile, sourcePath, globalConfigs);
		COvenBakeConfig_Base	*assetDefault = nullptr;
		// The per-asset file: as the context holds it, else from the pack when
		// there is one (a missing one is no error, one that cannot be read is said).
		HBO::CContext	*context = cookery.HBOContext();
		PBaseObjectFile	assetFile = context != nullptr ? context->FindFile(assetConfigPath) : PBaseObjectFile();
		if (assetFile == nullptr && context != nullptr && fileSystem->Exists(assetConfigPath, false))
		{
			CMessageStream	loadMessages;
			assetFile = context->LoadFileFromPath(assetConfigPath, false, nullptr, &loadMessages);
			if (assetFile == nullptr)
				messages.Warning("[%s] could not load asset config \"%s\": ignored", kind, assetConfigPath.Str());
		}
		if (assetFile != nullptr)
			assetDefault = GatherAssetConfigs(assetFile, sourcePath, assetConfigs);
		if (globalDefault == nullptr && assetDefault == nullptr)
		{
			messages.Error("[%s] could not find default asset config", kind);
			return false;
		}

		// R7 (with R6): the configuration and the command lines of each target.
		TSmallArray<COvenBakeConfig_Base*, 16>	chosen;
		TSmallArray<SBakeCommandLines, 16>		lines;
		if (!chosen.Resize(targets.Count()) || !lines.Resize(targets.Count()))
		{
			messages.Error("[%s] out of memory", kind);
			return false;
		}
		bool	anyDefault = false;
		for (u32 t = 0; t < targets.Count(); ++t)
		{
			COvenBakeConfig_Base	*config = BakeConfigs::ChooseConfig(targets[t].m_Name, assetConfigs.View(), assetDefault, globalConfigs.View(), globalDefault);
			chosen[t] = config;
			lines[t].m_PreBake = &config->PreBakeCommandLine();
			lines[t].m_PostBake = &config->PostBakeCommandLine();
			anyDefault |= config == assetDefault || config == globalDefault;
		}
		if (road.m_ApplyGlobalCommandLines)
			BakeCommands::ApplyGlobalCommandLines(targets, globalDefault, globalConfigs.View(), assetDefault, assetConfigs.View(), lines.View(), messages);

		// R8: where the outputs go, relative to each target's directory.
		// Flat output is the cookery's own setting; the force flag comes with the bake.
		CString	relativeOutput((cookery.Flags() & BakeFlag_FlatOutput) != 0 ? CStringView(".", 1) : CFilePath::DirectoryView(sourcePath.View()));
		CFilePath::JoinString(relativeOutput, cookery.RemapOutputPath(CString(CFilePath::FilenameView(sourcePath.View()))));
		const CString	outputExtension(CFilePath::ExtensionView(relativeOutput.View()));
		CString			cachedOutput;
		if (road.m_UseCachedOutput && (bakeFlags & BakeFlag_Force) == 0 && anyDefault)
			cachedOutput = BakeRoad::FindCachedOutput(cookery, folders.m_CacheDir, relativeOutput, outputExtension.Str());

		const CString	inputs[] = { sourcePath, assetConfigPath };
		bool			result = true;
		u32				skipped = 0;
		for (u32 t = 0; t < targets.Count(); ++t)
		{
			const SBakeTarget	&target = targets[t];
			const char			*name = target.m_Name.Str();
			COvenBakeConfig_Base	&config = *chosen[t];
			CString				joined(target.m_OutputDir);
			CFilePath::JoinString(joined, relativeOutput);
			SBakeRoadTarget		job;
			if (!BakeRoad::OutputPathInside(target.m_OutputDir, joined, job.m_OutputPath))
			{
				messages.Error("[%s][%8s] output path \"%s\" lies outside the output directory \"%s\"", kind, name, joined.Str(), target.m_OutputDir.Str());
				result = false;
				continue;
			}
			if ((bakeFlags & BakeFlag_Force) == 0 && IsOutputUpToDate(job.m_OutputPath, TMemoryView<const CString>(inputs)))
			{
				++skipped;
				continue;
			}

			if (!BakeCommands::RunBakeCommand(config, cookery, *lines[t].m_PreBake, sourcePhysical, job.m_OutputPath, outputExtension.Str(), 0))
			{
				messages.Error("[%s][%8s] PreBake commandline failed", kind, name);
				result = false;
			}
			if (!config.m_OverrideDefaultBakeWithCmdline || config.m_AlwaysMkdirTarget)
			{
				const CString	directory(CFilePath::DirectoryView(job.m_OutputPath.View()));
				if (!fileSystem->CreateDirectoryChainIFN(directory, true))
				{
					messages.Error("[%s][%8s] failed creating output directory \"%s\"", kind, name, directory.Str());
					result = false;
				}
			}
			if (!config.m_OverrideDefaultBakeWithCmdline)
			{
				job.m_Target = &target;
				job.m_Config = &config;
				job.m_DefaultConfig = &config == assetDefault || &config == globalDefault;
				job.m_SourcePath = sourcePath;
				job.m_SourcePhysicalPath = sourcePhysical;
				job.m_OutputExtension = outputExtension;
				job.m_BakeFlags = bakeFlags;
				const bool	fromCache = job.m_DefaultConfig && !cachedOutput.Empty() && fileSystem->FileCopy(cachedOutput, job.m_OutputPath, true);
				if (!fromCache && !_ProduceTarget(job, messages))
					result = false;
			}
			if (!BakeCommands::RunBakeCommand(config, cookery, *lines[t].m_PostBake, sourcePhysical, job.m_OutputPath, outputExtension.Str(), 0))
			{
				messages.Error("[%s][%8s] PostBake commandline failed", kind, name);
				result = false;
			}
		}
		if (skipped != 0)
			messages.Message("[%s] Skipped bake for %d/%d configurations: Output already up to date", kind, s32(skipped), s32(targets.Count()));
		return result;
	}
}
