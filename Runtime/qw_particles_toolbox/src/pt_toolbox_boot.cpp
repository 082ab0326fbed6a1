// The toolbox's start-up and shutdown.
#include "pt_particles_toolbox.h"
#include "pt_skinning.h"
#include "pt_bytecode_disk_cache.h"

#include "ge_skeleton_animation.h"
#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		const char	kLogClassName[] = "ParticlesToolbox";
		u32			g_LogClass = CLog::kClassUnknown;
		bool		g_Started = false;
		CString		g_BytecodeCacheDirectory;
	}

	namespace ParticlesToolbox
	{
		u32		LogClass() { return g_LogClass; }
		bool	IsStarted() { return g_Started; }
		const CString	&BytecodeCacheDirectory() { return g_BytecodeCacheDirectory; }

		bool	Startup()
		{
			if (g_Started)
				return true;
			const u32	logClass = CLog::RegisterLogClass(kLogClassName);
			g_LogClass = logClass != kInvalidIndex ? logClass : CLog::kClassUnknown;
			SkeletalAnimation::SetLogClass(g_LogClass);
			CLog::NotifyModulePhase(0, g_LogClass, kLogClassName);
			// A class or pool that cannot be set up leaves its feature unusable,
			// the rest of the toolbox runs.
			CSkeletonAnimationBone::RegisterHandler();
			CSkeletonAnimation::RegisterHandler();
			CSkinningHelper::Startup();
			// Without its private folder the cache keeps nothing: compiles
			// still work, each one from scratch.
			g_BytecodeCacheDirectory = BytecodeDiskCache::CacheDirectory();
			if (g_BytecodeCacheDirectory.Empty())
				CLog::Log(LogLevel_Warning, g_LogClass, "%s", CBytecodeDiskCache::kNoFolderWarning);
			CLog::NotifyModulePhase(1, g_LogClass, kLogClassName);
			g_Started = true;
			return true;
		}

		bool	Shutdown()
		{
			if (!g_Started)
				return true;
			CLog::NotifyModulePhase(2, g_LogClass, kLogClassName);
			CSkinningHelper::Shutdown();
			g_BytecodeCacheDirectory = CString();
			CSkeletonAnimation::UnregisterHandler();
			CSkeletonAnimationBone::UnregisterHandler();
			CLog::NotifyModulePhase(3, g_LogClass, kLogClassName);
			if (g_LogClass != CLog::kClassUnknown)
				CLog::UnregisterLogClass(g_LogClass, kLogClassName);
			g_LogClass = CLog::kClassUnknown;
			SkeletalAnimation::SetLogClass(g_LogClass);
			g_Started = false;
			return true;
		}
	}
}
