// Compiler back ends: the plug-in modules that turn a compiled module into
// something that runs, and the programs they build.
//
// Back ends are modules of the kernel's plug-in registry under the handler
// "qw_compiler". The compiler library's start-up creates the one
// CCompilerBackendHandler and registers it; back ends register with it when
// their plug-in is added, and callers find them by name
// (CCompilerBackendHandler::FindBackendByName("CPU_VM")).
//
// The handler and its list change only during start-up and shutdown, on one
// thread; lookups from compile jobs read it without a lock.
#pragma once

#include "kr_types.h"
#include "kr_plugins.h"
#include "kr_profiler.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	// A back-end module. Kind 0 is the CPU back end.
	class ICompilerBackend : public IPluginModule
	{
	public:
		static constexpr const char	*kHandlerName = "qw_compiler";

		enum EKind : u32
		{
			Kind_CPU = 0,
		};

		ICompilerBackend(u32 kind, const char *name, const char *description, u32 versionMajor, u32 versionMinor);

		bool	Startup() override { return true; }
		void	Shutdown() override {}

		u32		Kind() const { return m_Kind; }

	protected:
		~ICompilerBackend() = default;

	private:
		u32		m_Kind;
	};

	// The interface of CPU back ends.
	class ICompilerBackendCPU : public ICompilerBackend
	{
	public:
		using ICompilerBackend::ICompilerBackend;

	protected:
		~ICompilerBackendCPU() = default;
	};

	//----------------------------------------------------------------------------

	// A compiled program.
	class ICompilerBackendProgram : public CRefCountedObject
	{
	public:
		~ICompilerBackendProgram() override = default;
	};
	typedef TRefPtr<ICompilerBackendProgram>	PCompilerBackendProgram;

	// A program of a CPU back end; the back end derives it and implements
	// linking and running.
	class CCompilerBackendCPUProgram : public ICompilerBackendProgram
	{
	public:
		explicit CCompilerBackendCPUProgram(ICompilerBackendCPU *backend) : m_Backend(backend) {}
		~CCompilerBackendCPUProgram() override = default;

		ICompilerBackendCPU	*Backend() const { return m_Backend; }

	protected:
		ICompilerBackendCPU	*m_Backend;		// not counted: back ends outlive their programs
		u32					m_Word = 0;
	};
	typedef TRefPtr<CCompilerBackendCPUProgram>	PCompilerBackendCPUProgram;

	// The timing report of a CPU program, owned by the caller; the back end's
	// timing collection fills it.
	struct SCPUInstructionSample
	{
		u64		m_Counters[12];
	};
	static_assert(sizeof(SCPUInstructionSample) == 96);

	struct SCPUProgramTimings
	{
		u32		m_Lanes = 0;
		u32		m_Runs = 0;
		float	m_Seconds = 0.0f;
		float	m_OverheadTicks = 0.0f;
		TArray<float>					m_SecondsPerInstruction;
		TArray<float>					m_TicksPerInstruction;
		TArray<Profiler::SStats>		m_StatsPerInstruction;
		TArray<SCPUInstructionSample>	m_SamplesPerInstruction;
		TArray<u32>						m_IRToVM;
		TArray<u32>						m_VMToIR;

		// Zeroes the totals and empties every array, keeping its storage.
		void	Clear();
	};

	// What a CPU program knows of its own instructions for tools: where each
	// IR instruction ended up and where each instruction came from.
	class CCompilerCPUProgramDebugDatabase : public CRefCountedObject
	{
	public:
		~CCompilerCPUProgramDebugDatabase() override = default;

		// Per IR instruction: the last instruction made from it (0xFFFFFFFF: none).
		virtual TMemoryView<const u32>	GetIRToVMMap() const = 0;
		// Per instruction: the IR instruction it came from (0xFFFFFFFF: none).
		virtual TMemoryView<const u32>	GetVMToIRMap() const = 0;
	};

	//----------------------------------------------------------------------------

	class CCompilerBackendHandler : public CPluginHandler
	{
	public:
		CCompilerBackendHandler();
		~CCompilerBackendHandler() override = default;

		// The library's handler; null while the compiler library is down.
		static CCompilerBackendHandler	*Instance();

		// The first registered and started back end of the library's handler
		// whose name has exactly the bytes of the view; null for an empty view,
		// without a handler, or when none matches.
		static ICompilerBackend	*FindBackendByName(CStringView name);

		// Start-up: creates the handler, makes it the library's (releasing any
		// previous one, also when the creation fails) and registers it with the
		// plug-in registry. False when it cannot be created.
		static bool		CreateGlobal();
		// Shutdown: unregisters the library's handler (its modules are detached)
		// and releases it. Nothing when there is none.
		static void		DestroyGlobal();
	};
	typedef TRefPtr<CCompilerBackendHandler>	PCompilerBackendHandler;
}
