// The effect compiler: the targets of an effect compile with their disk-cache
// descriptions, and the compile of a whole effect with them.
#include "pt_effect_compiler.h"

#include "ps_effect.h"
#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_nodegraph_event_frontend.h"
#include "hbo_context.h"
#include "hbo_file.h"

namespace Flarewisp
{
	void	CEffectCompiler::Clear()
	{
		// The targets go first because their bound callbacks point into m_CacheTargets.
		m_Targets.Clear();
		for (SBytecodeCacheTarget &target : m_CacheTargets)
			target.ReleaseTexts();
		m_CacheTargets.Clear();
		// The view would otherwise still refer to the cleared m_Targets.
		m_BuildArgs.m_Targets = TMemoryView<const SBackendTarget>();
	}

	bool	CEffectCompiler::SetupBytecodeCache(const CString &rootPath, IFileSystem *fileSystem)
	{
		// Existing targets carry the folder and base name of the old set-up, so they are dropped
		// and must be added again after this call.
		Clear();
		return m_Cache.Setup(rootPath, fileSystem);
	}

	// Adds one entry to each list at the same index, which BindCacheCallbacks relies on to pair
	// them. When a step fails, what was pushed is taken back and false is returned.
	bool	CEffectCompiler::_Add(const CString &targetName, const CString &commandLine, const SBytecodeCompileDelegate &compileDelegate,
								  const SBytecodeKeyDelegate &keyDelegate, bool keepResults, bool keepSource,
								  u32 target, u32 flags, const SBackendCompileCallback *callback)
	{
		if (m_Cache.FileSystem() == nullptr || m_Cache.RootPath().Empty())
			return false;
		// The two lists stay the same length: a target compiled by its own
		// callback has an empty cache description.
		if (m_CacheTargets.PushBack(SBytecodeCacheTarget()) == kInvalidIndex)
			return false;
		if (callback == nullptr &&
			!m_Cache.FillTarget(m_CacheTargets.Last(), targetName, commandLine, compileDelegate, keyDelegate, keepResults, keepSource))
		{
			m_CacheTargets.PopBack();
			return false;
		}
		SBackendTarget	entry;
		entry.m_Target = target;
		entry.m_Flags = flags;
		// A callback set here makes BindCacheCallbacks pass over the target, so its compiles do
		// not go through the disk cache.
		if (callback != nullptr)
			entry.m_CompileCallback = *callback;
		if (m_Targets.PushBack(entry) == kInvalidIndex)
		{
			// Without this the next target would be paired with the description of the one that
			// failed.
			m_CacheTargets.PopBack();
			return false;
		}
		return true;
	}

	bool	CEffectCompiler::AddBackendTarget(bool keepResults, u32 flags)
	{
		// With no command line and no delegate, the cache callback succeeds for this target
		// without producing bytes or files.
		return _Add(CString("CPU"), CString(), SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), keepResults, false, BackendTarget_CPU_VM, flags, nullptr);
	}

	bool	CEffectCompiler::AddBackendTargetCommandLine(const CString &targetName, const CString &commandLine, u32 target,
														 bool keepResults, u32 flags, bool keepSource)
	{
		return _Add(targetName, commandLine, SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), keepResults, keepSource, target, flags, nullptr);
	}

	bool	CEffectCompiler::AddBackendTargetDelegates(const CString &targetName, const SBytecodeCompileDelegate &compileDelegate,
													   const SBytecodeKeyDelegate &keyDelegate, u32 target, bool keepResults, u32 flags)
	{
		// The empty command line leaves the compile to the delegate. If the key delegate is empty
		// as well, the source alone makes up the key.
		return _Add(targetName, CString(), compileDelegate, keyDelegate, keepResults, false, target, flags, nullptr);
	}

	bool	CEffectCompiler::AddBackendTargetCallback(const SBackendCompileCallback &callback, u32 target, u32 flags)
	{
		// The callback is copied into the target, so the pointer is needed only during the call.
		return _Add(CString(), CString(), SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), false, false, target, flags, &callback);
	}

	// Belongs after the last added target: the build arguments view m_Targets and the callbacks
	// point into m_CacheTargets, and a later push may move either array.
	void	CEffectCompiler::BindCacheCallbacks()
	{
		m_BuildArgs.m_Targets = m_Targets.View();
		for (u32 i = 0; i < m_Targets.Count(); ++i)
		{
			if (!m_Targets[i].m_CompileCallback.Empty())
				continue;
			// CompileCallback casts this pointer back to SBytecodeCacheTarget, so the description
			// must stay in place until the compile has ended.
			m_Targets[i].m_CompileCallback.m_Object = &m_CacheTargets[i];
			m_Targets[i].m_CompileCallback.m_Function = &BytecodeDiskCache::CompileCallback;
		}
	}

	bool	CEffectCompiler::SetupFromEffect(CParticleEffect *effect)
	{
		const CBaseObjectFile	*file = effect != nullptr ? effect->File() : nullptr;
		if (file == nullptr)
			return false;
		// Without a context the file system stays null. Setup then refuses a file with a path, and
		// _Add refuses one without.
		IFileSystem	*fileSystem = file->Context() != nullptr ? file->Context()->FileSystem() : nullptr;
		if (!SetupBytecodeCache(file->Path(), fileSystem) ||
			!AddBackendTargetCommandLine(CString("CPU"), CString(), BackendTarget_CPU_VM, true, SBackendTarget::Flag_Default, false))
			return false;
		BindCacheCallbacks();
		return true;
	}

	bool	CEffectCompiler::CompileEffect(CParticleEffect *effect, SEffectBuildResult *outResult)
	{
		if (effect == nullptr)
			return false;
		// An existing set-up is used as it is, with the targets the caller added and bound. One
		// made here stays too, so a later effect compiled by the same object uses the same root
		// path and base name.
		if ((m_Cache.FileSystem() == nullptr || m_Cache.RootPath().Empty()) && !SetupFromEffect(effect))
			return false;
		SEffectBuildResult	ownResult;
		// The caller's result is optional, but the steps below always need one to write to.
		SEffectBuildResult	&result = outResult != nullptr ? *outResult : ownResult;
		result.Clear();
		// The connection map is built before the layers are compiled, and both steps fill the same
		// result. If either fails, the effect is not linked.
		if (!effect->BuildConnectionMapFromSource(result, false) ||
			!effect->CompileLayerBackends(m_BuildArgs, result, false))
			return false;
		// Linked, the effect keeps the descriptors and their programs: the next
		// compile of an unchanged effect finds them and compiles nothing.
		effect->LinkCompiledLayers(result);
		// Both steps can return true and still have recorded errors, so the result is asked again.
		// By then the layers are already linked.
		return !result.HasErrors() && result.m_ConnectionMap != nullptr;
	}

	CString	CEffectCompiler::GetTempDirectory(const char *subFolder)
	{
		// Empty when no usable directory is found. A named subfolder is created if missing and
		// must be private to the user.
		return BytecodeDiskCache::TempDirectory(subFolder);
	}

	CString	CEffectCompiler::GetBytecodeCacheDirectory()
	{
		return BytecodeDiskCache::CacheDirectory();
	}
}
