// COven_Particle: the oven of effect sources (".qwfx"). It is the object-file
// oven (RivudIrede_Oven_HBO.h) with its own configurations
// (COvenBakeConfig_Particle, RivudIrede_BakeConfig_Particle.h), the display
// name "Effect", and what it does to a loaded effect before the file is
// written (ProcessFile), in order:
//   A. StandaloneSource: external templates and renderer materials copied in
//      (RivudIrede_StandaloneSource.h); its failure fails the target;
//   B. the effect's layer-graph compile caches dropped;
//   C. the pre-process delegate, when set (false fails the target);
//   D. when "Compile": a CEffectCompiler over the file's path and the
//      cookery's file system, with one back end per "BackendCompilers"
//      element (Target 1 to 8 as it is, any other value as the CPU, which the
//      built-in CPU target then does not repeat): the element's compile
//      delegate when code set one, else the command delegates of
//      ParticleBackends (name Compiler::GPUTargetName). The effect, with the
//      attribute export (RivudIrede_AttributeExport.h) registered for the
//      compile, is compiled with mode 2 and "CompilerSwitches" once per
//      build version ("BuildVersions" entries "name: tag, tag"; none: one
//      unnamed version), each: connection map, back ends, link, compile cache
//      of that version, and the dependencies told to the delegate.
//        "build version '%s' was already registered, ignoring"  (warning)
//        an entry without a name ends the versions; the compile counts as failed
//        "failed serializing some compile caches"  (warning: a step failed)
//        "failed compiling effect", then up to four distinct error texts and
//        "... and %d more"  (errors of the last build's result)
//      The target fails when an error was added since this ProcessFile began
//      (earlier targets' errors do not count); "unable to load the effect"
//      and a back end that cannot be set up fail it too;
//   E. compile off, or failed without an error: the dependencies are still
//      told to the delegate (from a build of the connection map);
//   F. NoSource: the effect's layer graph, every node graph and materials
//      cache destroyed; then nodes left over warn "cleaning up dangling
//      nodegraph node: %s %08X" and go, but for non-private template exports
//      and sampler-data nodes with their pins; private declarations go;
//   G. the object-file oven's processing (editor objects, path remaps).
// Dependencies told to a delegate are the effect's resources, each once per
// build version, kept inside the pack (others are said on the bake log and
// dropped).
//
// GetAssetDependencies: the effect's resources for every target's
// configuration and every named build version (CCookery::AddAssetDependency),
// from builds of the connection map, nothing compiled or kept.
#pragma once

#include "RivudIrede_BakeConfig_Particle.h"

#include "ps_effect_loading.h"

namespace Flarewisp
{
	class CCompilerMessageStream;
	class CParticleEffect;
	class CEffectCompiler;
	struct SEffectBuildOptions;
	struct SEffectBuildResult;

	class COven_Particle : public COven_HBO
	{
	public:
		// Called between the compile caches' removal and the compile; false
		// fails the target. Empty unless code sets it.
		struct SPreProcessDelegate
		{
			typedef bool	(*FPreProcess)(void *object, CCookery &cookery, PBaseObjectFile &file, COvenBakeConfig_Particle &config, CMessageStream &messages);
			void		*m_Object = nullptr;
			FPreProcess	m_Function = nullptr;

			bool	Empty() const { return m_Function == nullptr; }
		};

		bool	CreateDefaultConfigIFN(const PBaseObjectFile &configFile) override;
		bool	GetAssetDependencies(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile,
									 TArray<CString> &dependencies, TMemoryView<const CStringView> buildVersions) override;
		COvenBakeConfig_Base	*GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) override;
		COvenBakeConfig_Base	*GatherAssetConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) override;
		const char	*DisplayName() const override { return "Effect"; }
		bool	ProcessFile(PBaseObjectFile &file, COvenBakeConfig_HBO &config, CMessageStream &messages, const SBakeDependencyDelegate &dependencies) override;

		SPreProcessDelegate	m_PreProcess;

	private:
		enum ECompile : u32 { Compile_Done, Compile_FailedQuietly, Compile_Failed };
		ECompile	_Compile(PBaseObjectFile &file, COvenBakeConfig_Particle &config, CMessageStream &messages, const SBakeDependencyDelegate &dependencies, u32 errorsAtStart);
		void		_TellDependencies(const PBaseObjectFile &file, const SBakeDependencyDelegate &dependencies);
		void		_RemoveSource(const PBaseObjectFile &file, CMessageStream &messages);
	};

	namespace ParticleOven
	{
		// How the oven loads a source effect: unbaked effects accepted, other
		// patch and build numbers too, the coordinate system not checked, no
		// connection map loaded, either encoding.
		SEffectLoadCtl	SourceEffectLoadCtl();

		// One "BuildVersions" entry split at ':' (empty parts dropped): the name
		// is the first part, the tags the second split at ',' and trimmed of
		// spaces. False for an entry without any part.
		bool	ParseBuildVersion(const CString &entry, CString &outName, TArray<CString> &outTags);
		// The tags of the first entry naming `version` (none for an empty
		// version, or when an entry without any part comes first).
		bool	BuildTagsOfVersion(const COvenBakeConfig_Particle &config, CStringView version, TArray<CString> &outTags);
		// What D. compiles every version with: mode 2, then the configuration's
		// "CompilerSwitches" (their errors on `messages` when given; false
		// when any switch failed, which fails a bake). The tags are left as
		// they are: each version brings its own.
		bool	ApplyConfigOptions(const COvenBakeConfig_Particle &config, SEffectBuildOptions &options, CMessageStream *messages);
		// The build version a runtime host plays of a bake made with the
		// configuration: "Default", the one it loads, when an entry names it,
		// else the first entry's (the bake's first compile cache); empty
		// (the unnamed version) without entries, or when an entry without
		// any part comes first.
		CString	PlayedBuildVersion(const COvenBakeConfig_Particle &config);

		// Counts the messages of level error and keeps up to four distinct
		// non-empty texts, in order.
		static constexpr u32	kMaxErrorLines = 4;
		void	CollectErrorMessages(const CCompilerMessageStream &messages, TArray<CString> &kept, u32 &count);
		// Over the result's messages, its layers' and its other descriptors'
		// (each descriptor once); the lines for the bake's messages.
		void	CollectBuildErrors(const SEffectBuildResult &result, TArray<CString> &kept, u32 &count);
		// Those lines pushed as errors, then "... and %d more" for the errors
		// counted beyond them.
		void	PushBuildErrors(const SEffectBuildResult &result, CMessageStream &messages);

		// One back end per non-null "BackendCompilers" element, in order (see
		// D. above), each with its entry in `entries` (which the delegates point
		// at: keep it until the compiler goes), then the built-in CPU target
		// unless an element is the CPU, then the binding. False when a target
		// cannot be added.
		bool	RegisterBackends(CEffectCompiler &compiler, CCookery &cookery, COvenBakeConfig_Particle &config, TArray<SParticleBackendEntry> &entries);
		// Tells the delegate each distinct resource path of the effect's
		// compiled layers, kept to the pack.
		void	TellDependencies(const CParticleEffect &effect, const SBakeDependencyDelegate &dependencies);
	}
}
