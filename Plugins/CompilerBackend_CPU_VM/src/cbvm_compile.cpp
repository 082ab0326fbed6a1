/*
 * Creates, starts and stops the single VM backend object, and forwards blob copying and program
 * loading to the code that does them. The instance is made on first request and lives until it is
 * destroyed; startup registers the log class and then starts the thread buffers, and shutdown
 * undoes this in reverse.
 */
#include "cbvm_backend.h"

#include "kr_log.h"
#include "kr_mem.h"

#include "cbvm_log.h"
#include "cbvm_registers.h"

namespace Flarewisp
{
	namespace
	{
		const char				*const kLogClassName = "ExecBackend|CPU|VM";
		CCompilerBackendCPU_VM	*g_Instance = nullptr;
	}

	CCompilerBackendCPU_VM::CCompilerBackendCPU_VM()
	:	ICompilerBackendCPU(Kind_CPU, "CPU_VM", "CompilerBackend CPU VM", 1, 0)
	{
	}

	CCompilerBackendCPU_VM	*CCompilerBackendCPU_VM::GetOrCreate()
	{
		if (g_Instance == nullptr)
			g_Instance = Mem::New<CCompilerBackendCPU_VM>();
		return g_Instance;
	}

	CCompilerBackendCPU_VM	*CCompilerBackendCPU_VM::Instance()
	{
		// Null before the first GetOrCreate and after Destroy.
		return g_Instance;
	}

	void	CCompilerBackendCPU_VM::Destroy()
	{
		Mem::Delete(g_Instance);
		// Cleared so that a later GetOrCreate builds a new instance instead of returning the
		// deleted one.
		g_Instance = nullptr;
	}

	bool	CCompilerBackendCPU_VM::Startup()
	{
		const u32	logClass = CLog::RegisterLogClass(kLogClassName);
		// Shutdown reads the class back through LogClass() to unregister it.
		CBVM::SetLogClass(logClass);
		CLog::NotifyModulePhase(0, logClass, kLogClassName);
		if (!CBVM::StartupThreadBuffers())
			return false;
		CLog::NotifyModulePhase(1, logClass, kLogClassName);
		return true;
	}

	void	CCompilerBackendCPU_VM::Shutdown()
	{
		const u32	logClass = CBVM::LogClass();
		CLog::NotifyModulePhase(2, logClass, kLogClassName);
		CBVM::ShutdownThreadBuffers();
		CLog::NotifyModulePhase(3, logClass, kLogClassName);
		if (logClass != CLog::kClassUnknown)
			CLog::UnregisterLogClass(logClass, kLogClassName);
		CBVM::SetLogClass(CLog::kClassUnknown);
	}

	bool	CCompilerBackendCPU_VM::CopyBlob(TMemoryView<const u8> source, TArray<u8> &destination) const
	{
		return CBVM::CopyBlob(source, destination);
	}

	PCompilerBackendCPUProgram_VM	CCompilerBackendCPU_VM::LoadProgram(TMemoryView<const u8> blob, TMemoryView<const SRuntimeExternal> externals,
																		  TMemoryView<const CStringId> functionNames, CString *outWhat)
	{
		return CCompilerBackendCPUProgram_VM::LoadProgram(this, blob, externals, functionNames, outWhat);
	}
}
