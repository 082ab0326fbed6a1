// The stream copiers against memcpy and a plain copy loop (loads and stores of
// float, float3 and float4 streams at the packed stride, 0, 16 and an odd 20
// bytes); a batch call of a native no-op through the call handler against a
// direct call; timed against untimed runs of a 32-instruction program.
#include <benchmark/benchmark.h>

#include "bench_kernel_boot.h"

#include "cbvm_meta_ops.h"
#include "cbvm_program.h"
#include "cbvm_registers.h"
#include "cbvm_stream_copier.h"

#include "cp_cpu_bindings.h"

#include "kr_mem.h"
#include "kr_message_stream.h"

#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Packs an operand word with the class from bit 21 and the type plus one from bit 24. The
	// callers below pass class 1 for uniform and 2 for varying registers.
	u32		Reg(u32 index, u32 regClass, s32 type) { return index | (regClass << 21) | (u32(type + 1) << 24); }

	// 64-byte aligned scratch of the kernel allocator.
	struct SBuffer
	{
		// Writing every byte up front keeps first-touch page faults out of the timed loops. The
		// struct owns the block, so it must not be copied: both copies would free it.
		explicit SBuffer(u64 bytes) : m_Data(static_cast<u8*>(Mem::_RawAlloc(bytes, 64))) { memset(m_Data, 1, bytes); }
		~SBuffer() { Mem::_RawFree(m_Data); }
		u8	*m_Data;
	};

	const s32	kTypes[3] = { BaseType_Float, BaseType_Float3, BaseType_Float4 };

	// Arguments: type (0 float, 1 float3, 2 float4), element count, stride code
	// (0 packed, 1 zero, 2 sixteen, 3 twenty).
	u32		StrideOf(u32 code, u32 element) { return code == 0 ? element : code == 1 ? 0u : code == 2 ? 16u : 20u; }

	void	CopierArgs(benchmark::internal::Benchmark *b)
	{
		for (int type = 0; type < 3; ++type)
			for (int n : { 1024, 65536 })
				for (int stride = 0; stride < 4; ++stride)
					b->Args({ type, n, stride });
	}

	void	BaselineArgs(benchmark::internal::Benchmark *b)
	{
		for (int type = 0; type < 3; ++type)
			for (int n : { 1024, 65536 })
				b->Args({ type, n });
	}
}

static void	BM_CopierLoad(benchmark::State &state)
{
	QwBench::BootKernel();
	// The size table is indexed by type plus one, and the copier takes the same row number.
	const u32	row = u32(kTypes[state.range(0)] + 1), element = CBVM::kTypeElementSize[row];
	const u32	n = u32(state.range(1)), stride = StrideOf(u32(state.range(2)), element);
	// Sized for the widest cases, 20 bytes per element in the stream and 16 in the register, which
	// covers float4 at stride 20.
	SBuffer		stream(u64(n) * 20 + 64), reg(u64(n) * 16 + 64);
	for (auto _ : state)
	{
		CBVM::LoadStream<true>(row, reg.m_Data, stream.m_Data, stride, n);
		benchmark::ClobberMemory();
	}
	// Counts element bytes only, so gaps between elements don't raise the figure: 1024 float3 are
	// 12288 bytes at any stride.
	state.SetBytesProcessed(state.iterations() * n * element);
}
BENCHMARK(BM_CopierLoad)->Apply(CopierArgs);

static void	BM_CopierStore(benchmark::State &state)
{
	QwBench::BootKernel();
	const u32	row = u32(kTypes[state.range(0)] + 1), element = CBVM::kTypeElementSize[row];
	// For float3, code 3 writes 12-byte elements at stride 20 from a packed register, while code 1
	// writes them packed from a source stride of 0, repeating one element.
	const u32	n = u32(state.range(1)), code = u32(state.range(2));
	// Stores: the stream takes the stride (never 0); code 1 is a uniform register.
	const u32	dstStride = code == 1 ? element : StrideOf(code, element), srcStride = code == 1 ? 0u : element;
	SBuffer		stream(u64(n) * 20 + 64), reg(u64(n) * 16 + 64);
	for (auto _ : state)
	{
		CBVM::StoreStream<true>(row, stream.m_Data, dstStride, reg.m_Data, srcStride, n);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * n * element);
}
BENCHMARK(BM_CopierStore)->Apply(CopierArgs);

static void	BM_Memcpy(benchmark::State &state)
{
	QwBench::BootKernel();
	const u32	element = CBVM::kTypeElementSize[kTypes[state.range(0)] + 1], n = u32(state.range(1));
	const u64	bytes = u64(n) * element;
	SBuffer		src(bytes + 64), dst(bytes + 64);
	for (auto _ : state)
	{
		memcpy(dst.m_Data, src.m_Data, bytes);
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_Memcpy)->Apply(BaselineArgs);

static void	BM_PlainLoop(benchmark::State &state)
{
	QwBench::BootKernel();
	const u32	element = CBVM::kTypeElementSize[kTypes[state.range(0)] + 1], n = u32(state.range(1));
	// The loop copies single floats whatever the type, so 1024 float3 become 3072 floats.
	const u64	floats = u64(n) * element / 4;
	SBuffer		src(floats * 4 + 64), dst(floats * 4 + 64);
	for (auto _ : state)
	{
		float			*d = reinterpret_cast<float*>(dst.m_Data);
		const float		*s = reinterpret_cast<const float*>(src.m_Data);
		for (u64 i = 0; i < floats; ++i)
			d[i] = s[i];
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * floats * 4);
}
BENCHMARK(BM_PlainLoop)->Apply(BaselineArgs);

//------------------------------------------------------------------------------
// Calls

namespace
{
	void	NoOpStub(void *const *list, u32 count, void *userData, void *result)
	{
		benchmark::DoNotOptimize(list);
		benchmark::DoNotOptimize(count);
		benchmark::DoNotOptimize(userData);
		benchmark::DoNotOptimize(result);
	}
	u32		g_UserData = 0;
}

static void	BM_CallHandlerBatch(benchmark::State &state)
{
	QwBench::BootKernel();
	// The benchmark library can enter this function more than once while it settles the iteration
	// count, so the table may already exist.
	if (!Compiler::CPUBindingTableExists())
		Compiler::CreateCPUBindingTable();
	Compiler::SCPUBinding	binding;
	binding.m_CallStub = reinterpret_cast<void*>(&NoOpStub);
	binding.m_Function = &g_UserData;
	Compiler::RegisterCPUFunction(CStringView("Bench"), CStringView("noop"), binding);
	// A program with no bytecode that lends the link table.
	u8	blob[CBVM::kBlobHeaderSize] = {};
	const CStringId	name("Bench:noop");
	PCompilerBackendCPUProgram_VM	program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, TMemoryView<const u8>(blob, sizeof(blob)), {}, TMemoryView<const CStringId>(&name, 1));
	CMessageStream	messages;
	if (program == nullptr || !program->Link(messages))
	{
		state.SkipWithError("no program");
		return;
	}
	// call ir3 (float result view) = f(ir0 view, ir1 view, vr0 value, ir2 float4 address), batch of 1024.
	const u32	n = 1024;
	SBuffer		storage(16 * 64 * 16 + 64);
	// Indexed by register index * 4 + class, so ir0 to ir3 are entries 2, 6, 10 and 14, and vr0 is
	// entry 1.
	u8			*table[16];
	for (u32 i = 0; i < 16; ++i)
		table[i] = storage.m_Data + u64(i) * 16 * 64;
	CBVM::SEvaluationCache	cache;
	cache.m_Registers = table;
	cache.m_Count = n;
	CRuntimeCPUBindings		bindings;
	SRunOptions				options;
	const CBytecodeExecContext	context = { program.Get(), &bindings, &cache, &options };
	// The 31 bytes are seven leading bytes ending with the argument count 4, the result word at 7,
	// then one byte and an operand word per argument, with the words at 12, 17, 22 and 27.
	// WriteU32 fills in the zero words below, on a writable copy.
	const u8	code[] = { CBVM::MetaOp_Call, 0x0E, 0xFF, 0xFF, 0, 0, 4, 0, 0, 0, 0,
						   0x23, 0, 0, 0, 0, 0x23, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0x86, 0, 0, 0, 0 };
	u8	instruction[sizeof(code)];
	memcpy(instruction, code, sizeof(code));
	CBVM::WriteU32(instruction + 7, Reg(3, 2, BaseType_Float));
	CBVM::WriteU32(instruction + 12, Reg(0, 2, BaseType_Float));
	CBVM::WriteU32(instruction + 17, Reg(1, 2, BaseType_Float));
	CBVM::WriteU32(instruction + 22, Reg(0, 1, BaseType_Float));
	CBVM::WriteU32(instruction + 27, Reg(2, 2, BaseType_Float4));
	for (auto _ : state)
		benchmark::DoNotOptimize(CMetaOp_FunctionCall::_ExecBytecode(context, instruction));
}
BENCHMARK(BM_CallHandlerBatch);

static void	BM_CallDirect(benchmark::State &state)
{
	void	*list[5] = { nullptr, nullptr, nullptr, nullptr, nullptr };
	CMetaOp_FunctionCall::FCallStub	stub = &NoOpStub;
	// Makes the pointer's target unknown to the compiler, so the call in the loop stays indirect
	// and isn't inlined.
	benchmark::DoNotOptimize(stub);
	for (auto _ : state)
		stub(list, 5, &g_UserData, nullptr);
}
BENCHMARK(BM_CallDirect);

//------------------------------------------------------------------------------
// Timed runs

static void	BM_Run32(benchmark::State &state)
{
	QwBench::BootKernel();
	CBVM::StartupThreadBuffers();
	const bool	timed = state.range(0) != 0;
	// 32 instructions: ld, st and stz over two float streams of 1024 elements.
	std::vector<u8>	code;
	// The cycle of three gives 11 loads, 11 stores and 10 zero stores. Loads and stores take 7
	// bytes and a zero store 3, as it has no register word: 22 * 7 + 10 * 3 = 184 bytes of code.
	for (u32 i = 0; i < 32; ++i)
	{
		const u32	reg = Reg(i % 4, 2, BaseType_Float);
		const u8	op = i % 3 == 0 ? CBVM::MetaOp_Load : i % 3 == 1 ? CBVM::MetaOp_Store : CBVM::MetaOp_StoreZero;
		code.push_back(op);
		if (op != CBVM::MetaOp_StoreZero)
		{
			u8	word[4];
			CBVM::WriteU32(word, reg);
			code.insert(code.end(), word, word + 4);
		}
		// Picks the external: stores go to 1, loads and zero stores use 0.
		code.push_back(u8(i % 3 == 1 ? 1 : 0));
		code.push_back(0);
	}
	std::vector<u8>	blob(CBVM::kBlobHeaderSize, 0);
	// Only the non-zero header fields are written, by byte offset: instruction count, code size,
	// bytes of per-instruction words, and at 28 the count of class 2 registers, four because of i
	// % 4 above.
	CBVM::WriteU32(blob.data() + 0, 32);
	CBVM::WriteU32(blob.data() + 4, u32(code.size()));
	CBVM::WriteU32(blob.data() + 8, 32 * 4);
	CBVM::WriteU32(blob.data() + 28, 4);
	blob.insert(blob.end(), code.begin(), code.end());
	for (u32 i = 0; i < 32; ++i)
	{
		u8	word[4];
		CBVM::WriteU32(word, i);
		blob.insert(blob.end(), word, word + 4);
	}
	const std::vector<SRuntimeExternal>	externals(2, SRuntimeExternal{ 0, u32(BaseType_Float), 4, 0, 3 });
	PCompilerBackendCPUProgram_VM	program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, TMemoryView<const u8>(blob.data(), u32(blob.size())),
		TMemoryView<const SRuntimeExternal>(externals.data(), 2), {});
	// Creating the debug database here keeps its cost out of the loop, and does so for the untimed
	// variant too.
	if (program == nullptr || program->GetOrCreateDebugDatabase() == nullptr)
	{
		state.SkipWithError("no program");
		return;
	}
	const u32	n = 1024;
	std::vector<float>	a(n, 1.0f), b(n);
	// The entries follow the external indices in the code: 0 is a and 1 is b, both packed at 4
	// bytes per float.
	CBVM::SExternalBinding	entries[2];
	entries[0].m_Data = a.data();
	entries[0].m_StrideWord = 4;
	entries[1].m_Data = b.data();
	entries[1].m_StrideWord = 4;
	CRuntimeCPUBindings	bindings;
	bindings.m_Bindings = entries;
	bindings.m_BindingCount = 2;
	SRunOptions	options;
	// This is the one difference between the two variants; program, streams and batch size are the
	// same.
	options.m_CollectTimings = timed ? 1 : 0;
	for (auto _ : state)
		program->Run(bindings, options, n);
	SCPUProgramTimings	report;
	// Read after the loop from a program local to this call, so earlier calls don't add to the
	// counter.
	program->CollectTimings(report);
	state.counters["timed_runs"] = report.m_Runs;
}
BENCHMARK(BM_Run32)->Arg(0)->Arg(1);
