// The common bake road, and CBakeRoadOven: the base of every oven whose Bake
// walks it. An oven derived from it gives its kind, its configuration
// classes and its production step; the road does the rest, and every
// message of it carries the kind in brackets, the target's name right-
// aligned in 8 columns where it is about one target:
//
//   R1  profiler scope "Bake asset"; the result starts true.
//   R2  no global configuration file: "[<Kind>] null configuration file:
//       cannot bake asset", false.
//   R3  the source (virtual) resolved to a physical path; none: "[<Kind>]
//       could not find source asset", false.
//   R4  the per-asset configuration path (BakeConfigs::PerAssetConfigPath).
//   R5  GatherGlobalConfigs on the global file; the per-asset file read
//       anew through the cookery's context, whatever the context kept of it
//       being dropped first (an edited file is read as it is now, a removed
//       one is forgotten; a missing one is no error; one that exists but
//       cannot be read warns "[<Kind>] could not load asset config \"%s\":
//       ignored") and GatherAssetConfigs on it. Neither file
//       with a default: "[<Kind>] could not find default asset config" (or
//       the oven's own text, SRoad::m_NoDefaultConfig), false.
//   R6  when the oven asks for it, the global command lines imposed on each
//       target (BakeCommands::ApplyGlobalCommandLines).
//   R7  one configuration per target (BakeConfigs::ChooseConfig), inline for
//       16 targets, on the heap beyond.
//   R8  the relative output path: the source's directory (flat output: ".")
//       joined with CCookery::RemapOutputPath of its file name; the output
//       extension is that path's.
//   R9  per target, in order: the output path is the target's directory
//       joined with the relative path; one that does not lie below the
//       directory after purification gives "[<Kind>][%8s] output path
//       \"%s\" lies outside the output directory \"%s\"" and nothing at all
//       is done for the target. Unless BakeFlag_Force, an output up to date
//       with the source, the per-asset configuration file and the inputs the
//       oven adds (SBakeRoadAsset::m_Inputs) is skipped (_IsTargetUpToDate,
//       which an oven may make stricter).
//   R10 the pre-bake line ("[<Kind>][%8s] PreBake commandline failed");
//   R11 unless OverrideDefaultBakeWithCmdline (or with AlwaysMkdirTarget),
//       the output directory ("[<Kind>][%8s] failed creating output
//       directory \"%s\""); an oven whose production may write nothing
//       (SRoad::m_DirectoryOnDemand) gets it only with AlwaysMkdirTarget and
//       creates it itself when it writes (_CreateOutputDirectory);
//   R12 unless OverrideDefaultBakeWithCmdline, the production: an oven using
//       cached outputs first copies one found for a target whose
//       configuration is a default (FindCachedOutput; not with
//       BakeFlag_Force); otherwise ProduceTarget, which reports its own
//       failures;
//   R13 the post-bake line ("[<Kind>][%8s] PostBake commandline failed").
//   R14 skipped targets: "[<Kind>] Skipped bake for %d/%d configurations:
//       Output already up to date" (information).
// A failure in R9 to R13 makes the result false and never stops the road.
// Commands get the physical source path, the output path, the output
// extension and the key 0. Everything else is an error (level 2). The whole
// bake runs under the call context "Bake asset" with the source path.
//
// An oven with a bake of its own builds it from the road's two halves:
// _PrepareAsset (R2 to R8) and _BakeTargets (R9 to R14), with what it does
// around them (the object-file oven, RivudIrede_Oven_HBO.h).
#pragma once

#include "RivudIrede_Oven.h"
#include "RivudIrede_BakeConfig.h"

#include "kr_containers_small_array.h"

namespace Flarewisp
{
	// What the road resolved for one bake (R2 to R8), kept for its targets.
	struct SBakeRoadAsset
	{
		CBakeTargets					m_Targets;
		CString							m_SourcePath;			// virtual, as Bake received it
		CString							m_SourcePhysicalPath;
		CString							m_AssetConfigPath;		// virtual
		u32								m_BakeFlags = 0;
		const SBakeFolders				*m_Folders = nullptr;
		const SBakeDependencyDelegate	*m_Dependencies = nullptr;
		CBakeConfigList					m_GlobalConfigs;
		CBakeConfigList					m_AssetConfigs;
		COvenBakeConfig_Base			*m_GlobalDefault = nullptr;
		COvenBakeConfig_Base			*m_AssetDefault = nullptr;
		// One per target, in target order.
		TSmallArray<COvenBakeConfig_Base*, 16>	m_Chosen;
		TSmallArray<SBakeCommandLines, 16>		m_Lines;
		CString							m_RelativeOutput;		// below each target's directory
		CString							m_OutputExtension;		// without the dot
		CString							m_CachedOutput;			// physical, empty without one
		// The up-to-date test's inputs (virtual): the source, the per-asset
		// configuration file, then what the oven appends.
		TArray<CString>					m_Inputs;

		bool	IsDefault(const COvenBakeConfig_Base *config) const { return config == m_AssetDefault || config == m_GlobalDefault; }
	};

	// What the production step of one target receives.
	struct SBakeRoadTarget
	{
		const SBakeRoadAsset	*m_Asset = nullptr;
		const SBakeTarget		*m_Target = nullptr;
		COvenBakeConfig_Base	*m_Config = nullptr;	// the chosen configuration
		bool					m_DefaultConfig = false;	// it is one of the two files' defaults
		CString					m_SourcePath;			// virtual, as Bake received it
		CString					m_SourcePhysicalPath;
		CString					m_OutputPath;			// physical, below the target's directory
		CString					m_OutputExtension;		// without the dot
		u32						m_BakeFlags = 0;
		u32						m_TargetIndex = 0;		// in m_Asset->m_Targets
	};

	class CBakeRoadOven : public COven
	{
	public:
		// The road (see the header comment).
		bool	Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
					 const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies) override;

		// The configurations of the global and of the per-asset file, with the
		// file's default (BakeConfigs::GatherConfigs with the oven's class).
		virtual COvenBakeConfig_Base	*GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) = 0;
		virtual COvenBakeConfig_Base	*GatherAssetConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) = 0;

		// R2 to R7 for one target, nothing baked: the configuration a bake of
		// the source would use for it (null, said in the messages, where the
		// bake would stop) and whether it comes from the per-asset file
		// (`outPerAsset`, when given). The configuration lives in its file: a
		// per-asset one until the next bake or query reads that file again.
		COvenBakeConfig_Base	*ChooseTargetConfig(const SBakeTarget &target, const CString &sourcePath, const PBaseObjectFile &configFile,
													CMessageStream &messages, bool *outPerAsset = nullptr);

	protected:
		struct SRoad
		{
			const char	*m_Kind = "";						// "StraightCopy", "Font", ...
			bool		m_ApplyGlobalCommandLines = true;	// R6
			bool		m_UseCachedOutput = false;			// R12's shortcut
			bool		m_DirectoryOnDemand = false;		// R11 only with AlwaysMkdirTarget
			// R5's error after "[<Kind>] ".
			const char	*m_NoDefaultConfig = "could not find default asset config";
		};
		virtual SRoad	_Road() const = 0;
		// R12 for one target; false (with the oven's messages) fails it.
		virtual bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) = 0;
		// R9's test of the target at the index: IsOutputUpToDate over the asset's inputs.
		virtual bool	_IsTargetUpToDate(const SBakeRoadAsset &asset, u32 targetIndex, const CString &outputPath);
		// R11's step: the directory of the output path; false after its error.
		bool	_CreateOutputDirectory(const char *targetName, const CString &outputPath, CMessageStream &messages);

		// R2 to R8 into `out`; false (said in the messages) when the bake
		// cannot go on.
		bool	_PrepareAsset(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
							  const SBakeFolders &folders, const SBakeDependencyDelegate &dependencies, SBakeRoadAsset &out, CMessageStream &messages);
		// R9 to R14 over a prepared asset; the bake's result.
		bool	_BakeTargets(const SBakeRoadAsset &asset, CMessageStream &messages);
	};

	// The road of an oven whose global and per-asset configurations are both
	// of exactly TConfig, the class it creates as the global default.
	template<typename TConfig>
	class TBakeRoadOven : public CBakeRoadOven
	{
	public:
		bool	CreateDefaultConfigIFN(const PBaseObjectFile &configFile) override { return BakeConfigs::CreateDefaultConfigIFN(TConfig::m_Handler, configFile); }
		COvenBakeConfig_Base	*GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) override
		{
			return BakeConfigs::GatherConfigs<TConfig>(file, sourcePath, out);
		}
		COvenBakeConfig_Base	*GatherAssetConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) override
		{
			return BakeConfigs::GatherConfigs<TConfig>(file, sourcePath, out);
		}
	};

	namespace BakeRoad
	{
		// The output path `path` purified into `outPurified` when it lies below
		// the directory (no ".." left); false otherwise, and for an empty one.
		bool		OutputPathInside(const CString &outputDir, const CString &path, CString &outPurified);

		// The file name without its extension, then `extension` (with its dot):
		// an oven's GetOutputPath when it writes a format of its own.
		CString		WithExtension(const CString &fileName, CStringView extension);

		// A pre-baked output for the relative output path, with its extension
		// replaced by `outputExtension`: the pack's file of that name, else the
		// one below the cache directory (plain concatenation); the physical
		// path found, or empty.
		CString		FindCachedOutput(CCookery &cookery, const CString &cacheDir, const CString &relativeOutputPath, const char *outputExtension);
	}
}
