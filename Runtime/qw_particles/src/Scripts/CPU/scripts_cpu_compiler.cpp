// The CPU compile entries (ps_scripts_cpu_compiler.h).
#include "ps_scripts_cpu_compiler.h"

#include "kr_profiler_scope.h"
#include "cp_backend.h"
#include "cp_ir_module.h"
#include "cbvm_backend.h"
#include "cbvm_program.h"
#include "cbvm_exec.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The CPU VM told by its instance: no type information is needed, and
		// a CPU back end that is not the VM has no compile here.
		CCompilerBackendCPU_VM	*_CPUVM(ICompilerBackend *backend)
		{
			if (backend == nullptr || backend->Kind() != ICompilerBackend::Kind_CPU)
				return nullptr;
			CCompilerBackendCPU_VM	*vm = CCompilerBackendCPU_VM::Instance();
			return (vm != nullptr && backend == static_cast<ICompilerBackend*>(vm)) ? vm : nullptr;
		}
	}

	bool	BackendCompiler::BuildSource(ICompilerBackend *backend, const CCompilerIR &program, u32 options,
										 TRefPtr<CRefCountedObject> &outExtra, TArray<u8> &outBytecode,
										 TArray<SRuntimeExternal> &outExternals, TArray<u8> &outThird,
										 bool debug, const void *compileOptions)
	{
		QW_PROFILE_SCOPE("BuildSource");
		(void)compileOptions;	// the CPU VM takes no options of its own
		outExtra = nullptr;
		outBytecode.Clear();
		outExternals.Clear();
		outThird.Clear();
		CCompilerBackendCPU_VM	*vm = _CPUVM(backend);
		if (vm == nullptr)
			return false;
		PCompilerBackendCPUProgram_VM	compiled = vm->Compile(program, options);
		if (compiled == nullptr)
			return false;
		if (!compiled->WriteBlob(outBytecode, debug))
		{
			outBytecode.Clear();
			return false;
		}
		const TMemoryView<const SRuntimeExternal>	externals = compiled->Externals();
		if (!outExternals.Resize(externals.Count()))
		{
			outBytecode.Clear();
			return false;
		}
		if (externals.Count() != 0)
			memcpy(static_cast<void*>(outExternals.Data()), externals.Data(), externals.CoveredBytes());
		return true;
	}

	bool	BackendCompiler::SerializeToCache(ICompilerBackend *backend, const u8 *bytecode, u32 byteCount,
											  TArray<u8> &outBytes, const void *further, bool flag)
	{
		QW_PROFILE_SCOPE("SerializeToCache");
		(void)further;
		(void)flag;
		outBytes.Clear();
		CCompilerBackendCPU_VM	*vm = _CPUVM(backend);
		if (vm == nullptr)
			return false;
		// A count over no data would be read from nowhere.
		if (byteCount != 0 && bytecode == nullptr)
			return false;
		return vm->CopyBlob(TMemoryView<const u8>(bytecode, byteCount), outBytes) && outBytes.Count() == byteCount;
	}
}
