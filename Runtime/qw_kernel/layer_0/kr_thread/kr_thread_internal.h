// Shared between the files of the threads module; not a public header.
#pragma once

#include "kr_threads.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"

#define QW_THREADS_LOG(level, ...)	::Flarewisp::CLog::Log(level, ::Flarewisp::ThreadsInternal::LogClass(), __VA_ARGS__)

namespace Flarewisp
{
	namespace ThreadsInternal
	{
		enum : s32
		{
			Level_Info = 1,
			Level_Warn = 2,
			Level_Error = 3,
			Level_Critical = 4,
		};

		u32		LogClass();

		// Module start/stop, driven by CThreadsInternals.
		void	StartRegistry(u32 defaultStackSize, void (*threadStart)(), void (*threadEnd)());
		void	StopRegistry();
		u32		DefaultStackSize();
		void	CallThreadStartCallback();
		void	CallThreadEndCallback();
		// Sets the calling CThread's cached id and revision.
		void	SetCurrentThreadSlot(CThreadID id);
		void	ClearCurrentThreadSlot();

		// Counts every change of the registry, of its switches and of a thread's
		// own slot: an id cached at one count stays right while the count holds.
		extern u64	g_IdChanges;
		// What CCurrentThread::ThreadID() answers, computed from the registry.
		u32		ComputeThreadID();

		// Round-robin priority range; false when priorities cannot be applied.
		// A soft real-time limit of 0 is said (unless quiet) once per boot of the
		// module, at information level (g_RealTimeUnavailableSaid).
		bool	SchedulingRange(s32 &outMin, s32 &outMax, bool quiet = false);
		extern bool	g_RealTimeUnavailableSaid;
		// Logs the registry content when threads are still registered at shutdown.
		void	DumpRegistry();
	}
}
