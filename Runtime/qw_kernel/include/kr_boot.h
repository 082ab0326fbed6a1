// Bootable modules and the kernel start-up configuration.
//
// Every runtime library is a fixed, null-terminated table of bootable modules.
// Each module is one static singleton; booting calls Startup() on them in table
// order and shutting down calls Shutdown() in reverse. A module whose Startup()
// failed still gets Shutdown(), so Shutdown() must cope with a module that is
// only partly up, and must bring it back to its initial state: the same
// singleton is booted again when the host restarts the library.
//
// A module that logs owns a log class, registered at the start of Startup()
// and unregistered at the end of Shutdown(); with a verbose boot the logger
// turns its phase reports (0 startup begins, 1 startup done, 2 shutdown
// begins, 3 shutdown done) into timing lines. CBootModuleLog and
// TLoggedBootableModule wrap that protocol so a module only writes its work.
//
// A host boots whole libraries through a table of SLibrary records in boot
// order (StartLibraries), and stops them walking it backwards (StopLibraries).
#pragma once

#include <cstdio>

#include "kr_types.h"

namespace Flarewisp
{
	class IFileSystem;
	namespace CPU { class CCaps; }
	namespace Mem { class CCaps; }
	namespace Threads { class CAbstractPool; }
	namespace Profiler { struct SProfilerCallbacks; }

	namespace Assert
	{
		// Answers: 0 break into the debugger, 1 ignore this site from now on, 2 skip this time.
		enum EAction : int
		{
			Action_Break = 0,
			Action_Ignore = 1,
			Action_Skip = 2,
		};

		// file, function (pretty name), line, failed expression, expanded expression, message.
		typedef int	(*FHandler)(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);
	}

	//----------------------------------------------------------------------------
	// Library tag of the kernel: its configuration record, filled by the host.

	class CQWKernelBase
	{
	public:
		struct Config
		{
			typedef void	*(*FSysMalloc)(u64 size, u32 allocType);
			typedef void	*(*FSysRealloc)(void *ptr, u64 size, u32 allocType);
			typedef void	(*FSysFree)(void *ptr, u32 allocType);
			// retry flag (false on entry), raw byte count asked of the system, alignment,
			// allocation type, allocation type again, size asked by the caller.
			typedef void	(*FOutOfMemory)(bool *retry, u64 rawSize, u32 alignment, u32 allocType, u32 allocType2, u64 size);
			typedef void	*(*FAllocHook)(u64 size, u32 alignment, u32 allocType);
			typedef void	*(*FReallocHook)(void *ptr, u64 size, u32 alignment, u32 allocType);
			typedef void	(*FFreeHook)(void *ptr, u32 allocType);
			typedef void	(*FLogListenersSetup)(void *userHandle);
			typedef IFileSystem	*(*FFileSystemFactory)();
			// Fills outPool with a new pool; the scheduler takes over that reference.
			typedef bool	(*FHostPoolFactory)(Threads::CAbstractPool *&outPool);
			typedef void	(*FThreadCallback)();
			typedef CPU::CCaps	*(*FCpuCapsFactory)();
			typedef Mem::CCaps	*(*FMemCapsFactory)();

			Assert::FHandler			m_AssertCallback = nullptr;
			FSysMalloc					m_SysMalloc = nullptr;
			FSysRealloc					m_SysRealloc = nullptr;			// taken only with m_SysMalloc
			FSysFree					m_SysFree = nullptr;			// taken only with m_SysMalloc
			FOutOfMemory				m_OutOfMemoryCallback = nullptr;
			FAllocHook					m_AllocHook = nullptr;
			FReallocHook				m_ReallocHook = nullptr;
			FFreeHook					m_FreeHook = nullptr;
			FLogListenersSetup			m_LogListenersSetup = nullptr;	// installs the host's listeners instead of the default ones
			FFileSystemFactory			m_FileSystemFactory = nullptr;
			const Profiler::SProfilerCallbacks	*m_ProfilerCallbacks = nullptr;
			bool						m_VerboseBoot = false;			// build lines, module timing lines, boot-failure lines
			u32							m_ThreadStackSize = 0;			// bytes, 0 means 65536
			FHostPoolFactory			m_HostPoolFactory = nullptr;
			FThreadCallback				m_ThreadStartCallback = nullptr;
			FThreadCallback				m_ThreadEndCallback = nullptr;
			const u32					*m_WorkerAffinityMasks = nullptr;
			u32							m_WorkerAffinityMaskCount = 0;
			u32							m_WorkerPriority = 3;
			u32							m_ReservedThreadCount = 0;
			const CPU::CCaps			*m_CpuCaps = nullptr;			// host-owned
			const Mem::CCaps			*m_MemCaps = nullptr;			// host-owned
			FCpuCapsFactory				m_CpuCapsFactory = nullptr;		// result owned by the kernel
			FMemCapsFactory				m_MemCapsFactory = nullptr;		// result owned by the kernel
			void						*m_UserHandle = nullptr;		// handed to m_LogListenersSetup

			explicit Config(u32 threadStackSize = 0) : m_ThreadStackSize(threadStackSize) {}
		};
	};

	//----------------------------------------------------------------------------
	// A bootable module of the library whose tag is _Tag.

	template<typename _Tag>
	class TBaseBootableModule : public CNonCopyable
	{
	public:
		typedef typename _Tag::Config	Config;

		virtual bool	Startup(const Config &config) = 0;
		virtual void	Shutdown() = 0;

	protected:
		constexpr TBaseBootableModule() = default;
		~TBaseBootableModule() = default;	// singletons live until the program ends
	};

	//----------------------------------------------------------------------------
	// The log-class half of the module protocol. Constructed with the class name
	// (e.g. "Kernel|Mem"); the index is invalid outside Startup..Shutdown.

	class CBootModuleLog
	{
	public:
		constexpr explicit CBootModuleLog(const char *name) : m_Name(name) {}

		void		BeginStartup();		// registers the log class, reports phase 0
		void		EndStartup();		// reports phase 1
		void		BeginShutdown();	// reports phase 2
		void		EndShutdown();		// reports phase 3, unregisters the log class

		u32			LogClass() const { return m_LogClass; }
		const char	*Name() const { return m_Name; }

	private:
		const char	*m_Name;
		u32			m_LogClass = kInvalidIndex;
	};

	// A module with a log class: derive, pass the class name, and override
	// _Startup (return false at the first failure) and _Shutdown (undo whatever
	// is up). The phase reports and the log class are handled here.
	template<typename _Tag>
	class TLoggedBootableModule : public TBaseBootableModule<_Tag>
	{
	public:
		typedef typename _Tag::Config	Config;

		bool	Startup(const Config &config) final
		{
			m_Log.BeginStartup();
			if (!_Startup(config))
				return false;
			m_Log.EndStartup();
			return true;
		}

		void	Shutdown() final
		{
			m_Log.BeginShutdown();
			_Shutdown();
			m_Log.EndShutdown();
		}

		u32		LogClass() const { return m_Log.LogClass(); }

	protected:
		constexpr explicit TLoggedBootableModule(const char *logClassName) : m_Log(logClassName) {}
		~TLoggedBootableModule() = default;

		virtual bool	_Startup(const Config &config) { return true; }
		virtual void	_Shutdown() {}

	private:
		CBootModuleLog	m_Log;
	};

	// A module without a log class: no registration, no phase reports.
	template<typename _Tag>
	class TSilentBootableModule : public TBaseBootableModule<_Tag>
	{
	public:
		typedef typename _Tag::Config	Config;

		bool	Startup(const Config &config) override { return _Startup(config); }
		void	Shutdown() override { _Shutdown(); }

	protected:
		constexpr TSilentBootableModule() = default;
		~TSilentBootableModule() = default;

		virtual bool	_Startup(const Config &config) { return true; }
		virtual void	_Shutdown() {}
	};

	typedef TBaseBootableModule<CQWKernelBase>	CKernelModule;

	//----------------------------------------------------------------------------
	// A host's view of one runtime library: its entry points, the configuration
	// record handed to its start-up, and one started flag, so that a library is
	// never booted twice nor shut down when it is not up.

	struct SLibrary
	{
		const char	*m_Name;						// "QW-Kernel", "QW-BaseObject", ...
		bool		(*m_Startup)(const void *config);
		bool		(*m_Shutdown)();
		const void	*m_Config;
		bool		m_Started = false;
	};

	// A library's Startup(const Config &), or its Startup() without a record,
	// in the record's form:
	//   { "QW-Compiler", &LibraryStartup<CQWCompilerBase::Config, &CQWCompiler::Startup>, &CQWCompiler::Shutdown, &config }
	template<typename _Config, bool (*_Startup)(const _Config &)>
	bool	LibraryStartup(const void *config) { return _Startup(*static_cast<const _Config*>(config)); }
	template<bool (*_Startup)()>
	bool	LibraryStartup(const void *) { return _Startup(); }

	// False when already started (one "ALREADY INITIALIZED" line on `errors`) or
	// when the library fails to start.
	bool	StartLibrary(SLibrary &library, FILE *errors);
	// False when not started (one "ALREADY RELEASED" line on `errors`) or when
	// the library's shutdown fails, which leaves it marked as started.
	bool	StopLibrary(SLibrary &library, FILE *errors);
	// Every library of the table in order, whatever the ones before answered;
	// true when all of them started.
	bool	StartLibraries(SLibrary *table, u32 count, FILE *errors);
	// Every library of the table, last first; true when all of them stopped.
	bool	StopLibraries(SLibrary *table, u32 count, FILE *errors);
}
