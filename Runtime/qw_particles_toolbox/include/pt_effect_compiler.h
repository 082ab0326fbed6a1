// CEffectCompiler: prepares the build arguments of an effect compile (the
// back-end targets, SCompileCacheBuildArgs) with one disk-cache description
// per target, and can compile a whole effect with them.
//
// Use, on one thread before the compile starts:
//   SetupBytecodeCache (or SetupFromEffect), then add operations, then
//   BindCacheCallbacks, then a compile with BuildArgs().
// BindCacheCallbacks points the build arguments at the target list and
// gives every target without compile callback the disk cache's, with its
// cache description as object: adding targets afterwards needs a new
// binding. During a compile the object is only read.
//
// The add operations fail without a file system or root path (after a set-up
// with an empty root path, only AddBackendTargetCallback-free use remains).
// AddBackendTarget adds the CPU VM target "CPU" without command line: its
// callback succeeds at once and never touches the disk. Keep results needs a
// valid private cache folder too.
#pragma once

#include "pt_bytecode_disk_cache.h"
#include "ps_compile_cache_build_args.h"

namespace Flarewisp
{
	class CParticleEffect;
	struct SEffectBuildResult;

	class CEffectCompiler : public CNonCopyable
	{
	public:
		CEffectCompiler() = default;
		~CEffectCompiler() = default;

		// Clears, then finds the cache folder (warning and the working folder,
		// nothing kept, when there is none). False for a root path without
		// file system.
		bool	SetupBytecodeCache(const CString &rootPath, IFileSystem *fileSystem);
		bool	AddBackendTarget(bool keepResults, u32 flags);
		bool	AddBackendTargetCommandLine(const CString &targetName, const CString &commandLine, u32 target,
											bool keepResults, u32 flags, bool keepSource);
		bool	AddBackendTargetDelegates(const CString &targetName, const SBytecodeCompileDelegate &compileDelegate,
										  const SBytecodeKeyDelegate &keyDelegate, u32 target, bool keepResults, u32 flags);
		// A target compiled by `callback` directly, without the disk cache.
		bool	AddBackendTargetCallback(const SBackendCompileCallback &callback, u32 target, u32 flags);
		void	BindCacheCallbacks();

		// Set-up for the effect's file and file system, the "CPU" target
		// (keep results, flags 1) and the binding.
		bool	SetupFromEffect(CParticleEffect *effect);
		// Builds the effect's connection map from its source and compiles the
		// back ends of every layer in it (set-up from the effect first when none
		// was made). True when all steps succeeded and left no error. The
		// build's messages are in `outResult` when one is given: nothing else
		// reports them.
		bool	CompileEffect(CParticleEffect *effect, SEffectBuildResult *outResult = nullptr);
		void	Clear();

		// The temporary directory with the sub-folder (created mode 0700, and
		// private), or the directory itself for an empty sub-folder; empty on
		// failure.
		static CString	GetTempDirectory(const char *subFolder);
		static CString	GetBytecodeCacheDirectory();

		const SCompileCacheBuildArgs		&BuildArgs() const { return m_BuildArgs; }
		TMemoryView<const SBackendTarget>		Targets() const { return m_Targets.View(); }
		TMemoryView<const SBytecodeCacheTarget>	CacheTargets() const { return m_CacheTargets.View(); }
		const CBytecodeDiskCache			&Cache() const { return m_Cache; }
		// Milliseconds (0: none), copied into targets added afterwards.
		void	SetTimeoutMs(u32 timeoutMs) { m_Cache.SetTimeoutMs(timeoutMs); }

	private:
		bool	_Add(const CString &targetName, const CString &commandLine, const SBytecodeCompileDelegate &compileDelegate,
					 const SBytecodeKeyDelegate &keyDelegate, bool keepResults, bool keepSource,
					 u32 target, u32 flags, const SBackendCompileCallback *callback);

		TArray<SBackendTarget>			m_Targets;
		TArray<SBytecodeCacheTarget>	m_CacheTargets;		// same index as m_Targets
		SCompileCacheBuildArgs			m_BuildArgs;
		CBytecodeDiskCache				m_Cache;
	};
}
