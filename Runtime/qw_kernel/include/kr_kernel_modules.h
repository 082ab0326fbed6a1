// The kernel's module table, in boot order. Each module is a static singleton
// defined beside the code it starts; these accessors hand it to the boot.
#pragma once

#include "kr_boot.h"

namespace Flarewisp
{
	class CMemPreInitInternals;
	class CBufferPreInitInternals;
	class CLogInternals;
	class CCallstackInternals;
	class CPerfMonitorInternals;
	class CMemInternals;
	class CContainersInternals;
	class CAssertInternals;
	class CTimersInternals;
	class CBufferInternals;
	class CStringInternals;
	class CThreadsInternals;
	class CThreadPoolInternals;
	class CCallContextInternals;
	class CCapsCpuInternals;
	class CCapsMemInternals;
	class CProfilerInternals;
	class CChecksumInternals;
	class CCompressionInternals;
	class CFileInternals;
	class CPluginsInternals;
	class CSchedulerInternals;
	class CResourcesInternals;

	namespace Kernel
	{
		// The first three are the pre-boot group: they start before the version
		// lines are printed, so memory and logging work for everything after them.
		CKernelModule	&MemPreInitModule();		// no log class
		CKernelModule	&BufferPreInitModule();		// no log class
		CKernelModule	&LogModule();				// "Kernel|Log"
		CKernelModule	&CallstackModule();			// "Kernel|Callstack"
		CKernelModule	&PerfMonitorModule();		// "Kernel|PerfMonitor"
		CKernelModule	&MemModule();				// "Kernel|Mem"
		CKernelModule	&ContainersModule();		// "Kernel|Containers"
		CKernelModule	&AssertModule();			// "Kernel|Asserts"
		CKernelModule	&TimersModule();			// no log class
		CKernelModule	&BufferModule();			// "Kernel|Buffer"
		CKernelModule	&StringModule();			// "Kernel|Strings"
		CKernelModule	&ThreadsModule();			// "Kernel|Threads"
		CKernelModule	&ThreadPoolModule();		// "Kernel|ThreadPool"
		CKernelModule	&CallContextModule();		// "Kernel|CallContext"
		CKernelModule	&CapsCpuModule();			// "Kernel|CapsCpu"
		CKernelModule	&CapsMemModule();			// "Kernel|CapsMem"
		CKernelModule	&ProfilerModule();			// "Kernel|Profiler"
		CKernelModule	&ChecksumModule();			// "Kernel|Checksum"
		CKernelModule	&CompressionModule();		// "Kernel|Compression"
		CKernelModule	&FileModule();				// "Kernel|Filesystem"
		CKernelModule	&PluginsModule();			// "Kernel|Plugins"
		CKernelModule	&SchedulerModule();			// "Kernel|Scheduler"
		CKernelModule	&ResourcesModule();			// "Kernel|Resources"

		static constexpr u32	kMaxModules = 42;	// table capacity, the terminating null excluded
	}
}
