// Loading a program blob (its validation is the cost) against copying its
// bytes, and taking plus giving back a run's register storage against
// malloc/free of the same size.
#include <benchmark/benchmark.h>

#include "bench_kernel_boot.h"

#include "cbvm_bytecode.h"
#include "cbvm_program.h"
#include "cbvm_registers.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Measures two costs around a run: turning a blob into a program, and obtaining register
	// storage. Blob10k builds its bytes once per benchmark, before timing, and both the loader and
	// the memcpy baseline use that same content, so their byte rates compare directly. The storage
	// pair asks for the same dimensions on both sides, with thread buffers started before the
	// first acquire and shut down after the last release.
	void	PutU32(std::vector<u8> &out, u32 v) { u8 b[4]; CBVM::WriteU32(b, v); out.insert(out.end(), b, b + 4); }

	// Index from bit 0, class from bit 21, type + 1 from bit 24. The index must stay below 2^21 or
	// it would spill into the class.
	u32		Reg(u32 index, u32 regClass, s32 type) { return index | (regClass << 21) | (u32(type + 1) << 24); }

	// 10k instructions cycling through dup, add, mop, mfn1, sel and stz over 64
	// registers per class.
	std::vector<u8>	Blob10k()
	{
		std::vector<u8>	code;
		const u32		kCount = 10000;
		for (u32 i = 0; i < kCount; ++i)
		{
			// The indices stay below the per-class counts written in the header: 16 for class 0
			// and 64 for classes 1 to 3. Raising a modulus here means raising its count there.
			const u32	a = Reg(i % 64, 2, BaseType_Float), b = Reg((i * 7) % 64, 3, BaseType_Float), c = Reg(i % 16, 0, BaseType_Float);
			switch (i % 6)
			{
			case 0:	code.push_back(CBVM::MetaOp_Broadcast); PutU32(code, Reg(i % 64, 2, BaseType_Float4)); PutU32(code, b); break;
			case 1:	code.push_back(CBVM::MetaOp_Add); PutU32(code, a); PutU32(code, b); PutU32(code, c); break;
			case 2:	code.push_back(CBVM::MetaOp_MathOp); code.push_back(13); PutU32(code, Reg(i % 64, 1, BaseType_Bool)); PutU32(code, a); PutU32(code, b); break;
			case 3:	code.push_back(CBVM::MetaOp_Function1); code.push_back(0); PutU32(code, a); PutU32(code, b); break;
			case 4:	code.push_back(CBVM::MetaOp_Select); PutU32(code, a); PutU32(code, b); PutU32(code, c); PutU32(code, Reg(i % 64, 1, BaseType_Bool)); break;
			// This case is reached only for odd i, so the byte is 1 or 3, within the four entries
			// of kExternals.
			default:	code.push_back(CBVM::MetaOp_StoreZero); code.push_back(u8(i % 4)); code.push_back(0); break;
			}
		}
		std::vector<u8>	blob;
		// Nine header words come first, then code, one word per instruction, and constants. Six
		// instructions take 66 bytes, so the code is 110002 bytes and the blob 36 + 110002 + 40000
		// + 512 = 150550. The sizes stated here must match what is appended below.
		PutU32(blob, kCount);
		PutU32(blob, u32(code.size()));
		PutU32(blob, kCount * 4);
		PutU32(blob, 16 * 32);
		PutU32(blob, 0);
		for (u32 c : { 16u, 64u, 64u, 64u })
			PutU32(blob, c);
		blob.insert(blob.end(), code.begin(), code.end());
		for (u32 i = 0; i < kCount; ++i)
			PutU32(blob, i);
		// Sixteen zeroed constants of 32 bytes each, matching the byte size in the header.
		blob.resize(blob.size() + 16 * 32, 0);
		return blob;
	}

	const std::vector<SRuntimeExternal>	kExternals(4, SRuntimeExternal{ 0, u32(BaseType_Float), 4, 0, 3 });
}

static void	BM_LoadProgram10k(benchmark::State &state)
{
	QwBench::BootKernel();
	const std::vector<u8>	blob = Blob10k();
	for (auto _ : state)
	{
		// The program handle lives for one pass, so its destruction falls inside the timed region
		// along with the load.
		PCompilerBackendCPUProgram_VM	program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, TMemoryView<const u8>(blob.data(), u32(blob.size())),
			TMemoryView<const SRuntimeExternal>(kExternals.data(), u32(kExternals.size())), TMemoryView<const CStringId>());
		if (program == nullptr)
		{
			// A skipped benchmark must still leave its loop, hence the break.
			state.SkipWithError("the blob was refused");
			break;
		}
		benchmark::DoNotOptimize(program.Get());
	}
	state.SetBytesProcessed(state.iterations() * blob.size());
}
BENCHMARK(BM_LoadProgram10k);

static void	BM_MemcpyBlob10k(benchmark::State &state)
{
	const std::vector<u8>	blob = Blob10k();
	// Allocated once up front, so the loop times the copy alone.
	std::vector<u8>			copy(blob.size());
	for (auto _ : state)
	{
		memcpy(copy.data(), blob.data(), blob.size());
		benchmark::DoNotOptimize(copy.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * blob.size());
}
BENCHMARK(BM_MemcpyBlob10k);

// A run of 1024 elements over 16 constants and 8, 32 and 32 slots: 1.1 MB.
static const u32	kCounts[5] = { 0, 16, 8, 32, 32 };

static void	BM_AcquireReleaseEvaluationCache(benchmark::State &state)
{
	QwBench::BootKernel();
	// Needed before the first acquire. The failure path breaks instead of returning, so the
	// shutdown after the loop runs in both cases.
	CBVM::StartupThreadBuffers();
	// Sixteen entries, to agree with the 16 in kCounts and the length of the view passed below.
	std::vector<SCompilerIRConstant>	constants(16);
	for (auto _ : state)
	{
		CBVM::SEvaluationCache	cache;
		if (!CBVM::AcquireEvaluationCache(cache, 1024, kCounts, 32, TMemoryView<const SCompilerIRConstant>(constants.data(), 16)))
		{
			state.SkipWithError("no buffer");
			break;
		}
		benchmark::DoNotOptimize(cache.m_Registers);
		// Each acquire is paired with a release before the next pass, so no pass adds to the
		// storage in use.
		CBVM::ReleaseEvaluationCache(cache);
	}
	CBVM::ShutdownThreadBuffers();
}
BENCHMARK(BM_AcquireReleaseEvaluationCache);

static void	BM_MallocFreeSameSize(benchmark::State &state)
{
	// Computed from the same arguments as the acquire above, outside the timed loop.
	const size_t	size = CBVM::EvaluationCacheSize(1024, kCounts, 32);
	for (auto _ : state)
	{
		void	*p = malloc(size);
		// Without this the compiler may remove the malloc and free pair altogether. The block
		// itself is never written.
		benchmark::DoNotOptimize(p);
		free(p);
	}
}
BENCHMARK(BM_MallocFreeSameSize);
