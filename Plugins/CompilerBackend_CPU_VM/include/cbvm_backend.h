// CCompilerBackendCPU_VM: the compiler back end that targets the CPU VM, the
// plug-in "Plugins/CBCPU_VM" (name "CPU_VM", "CompilerBackend CPU VM", 1.0).
//
// The runtime creates the one instance and adds it to the plug-in registry,
// which calls Startup and Shutdown: start-up registers the log class
// "ExecBackend|CPU|VM" and allocates the per-thread register buffer table,
// shutdown frees both. Programs come from stored blobs through LoadProgram.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_string_id.h"

#include "cp_backend.h"

#include "cbvm_exec.h"
#include "cbvm_program.h"

namespace Flarewisp
{
	class CCompilerBackendCPU_VM final : public ICompilerBackendCPU
	{
	public:
		static constexpr const char	*kPluginPath = "Plugins/CBCPU_VM";

		// The process's back end, created on the first call (null when out of
		// memory); the same instance afterwards.
		static CCompilerBackendCPU_VM	*GetOrCreate();
		static CCompilerBackendCPU_VM	*Instance();
		// Destroys the instance (after the registry unloaded it).
		static void		Destroy();

		bool			Startup() override;
		void			Shutdown() override;

		// A program compiled from `ir` (its bytecode, or its function when it has
		// no bytecode yet), not linked; arithmetic rewrites from
		// `optimisationLevel` 2. Null for an empty module, when out of memory,
		// when a function's link name cannot be made, when a pass fails, and
		// when the result would not pass the loader's validation.
		PCompilerBackendCPUProgram_VM	Compile(const CCompilerIR &ir, u32 optimisationLevel);
		// Copies a blob unchanged (CBVM::CopyBlob).
		bool			CopyBlob(TMemoryView<const u8> source, TArray<u8> &destination) const;
		// A program from a stored blob and the externals and names stored beside
		// it; null when the blob is refused (CCompilerBackendCPUProgram_VM::LoadProgram),
		// saying why in `outWhat` (when given).
		PCompilerBackendCPUProgram_VM	LoadProgram(TMemoryView<const u8> blob, TMemoryView<const SRuntimeExternal> externals,
													TMemoryView<const CStringId> functionNames, CString *outWhat = nullptr);

		CCompilerBackendCPU_VM();
		~CCompilerBackendCPU_VM() = default;
	};
}
