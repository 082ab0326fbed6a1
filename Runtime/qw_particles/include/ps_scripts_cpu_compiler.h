// The CPU compile entries of the back-end compile jobs: a layer stage's IR
// turned into CPU bytecode, and that bytecode stored in a compile cache.
//
// Both take any back end and refuse every one that is not of the CPU kind
// (ICompilerBackend::Kind_CPU); the CPU VM ("CPU_VM") is the one CPU back
// end that compiles here.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class ICompilerBackend;
	class CCompilerIR;
	struct SRuntimeExternal;

	namespace BackendCompiler
	{
		// Compiles `program` with the `options` word (the CPU VM's
		// optimisation level) and the back end's own `compileOptions` (none for
		// the CPU VM), then writes the program's bytecode (with its source
		// index when `debug`) and copies its external table. `outExtra` gets
		// the program's extra object (the CPU VM has none) and `outThird`
		// stays empty for the CPU VM. Every out parameter is emptied first;
		// false without a CPU back end or when the compile fails.
		bool	BuildSource(ICompilerBackend *backend, const CCompilerIR &program, u32 options,
							TRefPtr<CRefCountedObject> &outExtra, TArray<u8> &outBytecode,
							TArray<SRuntimeExternal> &outExternals, TArray<u8> &outThird,
							bool debug, const void *compileOptions = nullptr);

		// The stored form of the `byteCount` bytes at `bytecode` built by
		// BuildSource: for the CPU VM a copy, true when the copy has the
		// source's length. An empty source is true (and `outBytes` empty); a
		// length without data is false. `further` belongs to other back ends.
		bool	SerializeToCache(ICompilerBackend *backend, const u8 *bytecode, u32 byteCount,
								 TArray<u8> &outBytes, const void *further, bool flag);
	}
}
