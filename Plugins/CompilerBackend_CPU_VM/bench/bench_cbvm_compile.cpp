// Compiling generated IR functions of 100, 1k and 10k instructions into VM
// bytecode, against decoding the same IR bytecode alone. The rewrite and
// schedule passes scan later instructions, so the 10k case shows how far
// they stay usable.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_kernel_boot.h"

#include "kr_log.h"

#include "../../../Runtime/qw_compiler/tests/ir/ir_test_module.h"

#include "cp_ir_module.h"
#include "cp_ir_ops.h"

#include "cbvm_backend.h"
#include "cbvm_compile.h"
#include "cbvm_log.h"

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

namespace
{
	CRegID	SRf(u32 index) { return CRegID::Make(index, RegClass_Stream, BaseType_Float); }

	using QwIRTest::Append;

	// A particle-update shaped function: every few instructions a load, then
	// arithmetic over recent values (products, sums, products by constants),
	// and a store of each chain's end. Every register is written once.
	PCompilerIR	BuildModule(u32 count)
	{
		PCompilerIR	ir = CCompilerIR::Create();
		for (u32 e = 0; e < 16; ++e)
		{
			const u32	i = ir->Externals().AddExternal();
			ir->Externals()[i].m_Name = CStringId(("field" + std::to_string(e)).c_str());
			ir->Externals()[i].m_Type = BaseType_Float;
			ir->Externals()[i].m_MetaType = MetaType_Stream;
		}
		const float	values[2] = { 0.5f, -1.0f };
		const CRegID	half = ir->FindOrAddConstant(BaseType_Float, &values[0], 4);
		const CRegID	minusOne = ir->FindOrAddConstant(BaseType_Float, &values[1], 4);
		PFunction	fn = CFunction::Create();
		// The next unused stream register index. It advances only for instructions with a result,
		// so stores leave it alone.
		u32			next = 0;
		u32			seed = 12345;
		// The fixed seed makes the same count give the same module each time. The low 8 bits are
		// dropped before the modulo, and n must not be 0.
		auto		rnd = [&seed](u32 n) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % n; };
		while (fn->Count() < count)
		{
			const u32	kind = fn->Count() % 8;
			// The position modulo 8 picks the instruction: 0 loads, 1 to 6 compute, 7 stores.
			// Until two registers exist a load is forced, so the first two instructions are loads
			// and the third is an add.
			if (kind == 0 || next < 2)
			{
				Append(*fn, Opcode_LoadExternal, SRf(next++), {}).m_ExternalIndex = rnd(16);
				continue;
			}
			// Picks one of the last eight registers, or of all when fewer exist, so the index
			// can't wrap below 0: next = 2 gives register 0 or 1, next = 10 gives 2 to 9.
			const CRegID	a = SRf(next - 1 - rnd(next < 8 ? next : 8));
			const CRegID	b = SRf(next - 1 - rnd(next < 8 ? next : 8));
			switch (kind)
			{
			case 1:	Append(*fn, Opcode_MathOp, SRf(next++), { a, b }, SOp_MathOp::Mul); break;
			case 2:	Append(*fn, Opcode_MathOp, SRf(next++), { a, b }, SOp_MathOp::Add); break;
			case 3:	Append(*fn, Opcode_MathOp, SRf(next++), { a, half }, SOp_MathOp::Mul); break;
			case 4:	Append(*fn, Opcode_MathOp, SRf(next++), { a, minusOne }, SOp_MathOp::Mul); break;
			case 5:	Append(*fn, Opcode_MathOp, SRf(next++), { a, b }, SOp_MathOp::Sub); break;
			case 6:	Append(*fn, Opcode_MathFunc2, SRf(next++), { a, b }, SOp_MathFunc::Max); break;
			default:	Append(*fn, Opcode_StoreToExternal, CRegID(), { a }).m_ExternalIndex = rnd(16); break;
			}
		}
		// Set after the loop, when next equals the number of stream registers written.
		fn->RegisterCounts()[MetaType_Constant] = ir->ConstantCount();
		fn->RegisterCounts()[MetaType_Stream] = next;
		ir->SetFunction(fn);
		// BM_DecodeIR reads the bytes made here, so the function has to be set and complete first.
		ir->EncodeBytecode();
		return ir;
	}

	struct SBackend
	{
		SBackend()
		{
			QwBench::BootKernel();
			// Registers a log class only when none is set, so an existing one is kept.
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			m_Backend = CCompilerBackendCPU_VM::GetOrCreate();
		}
		CCompilerBackendCPU_VM	*m_Backend;
	};

	SBackend	&Backend()
	{
		// Built on first use and then shared by both benchmarks, so the boot and the backend
		// lookup happen once.
		static SBackend	backend;
		return backend;
	}

	void	BM_CompileIR(benchmark::State &state)
	{
		CCompilerBackendCPU_VM	*backend = Backend().m_Backend;
		const PCompilerIR		ir = BuildModule(u32(state.range(0)));
		for (auto _ : state)
		{
			// The program is local to the pass, so letting go of it is timed together with the
			// compile.
			PCompilerBackendCPUProgram_VM	program = backend->Compile(*ir, 2);
			if (program == nullptr)
			{
				state.SkipWithError("compile failed");
				break;
			}
			benchmark::DoNotOptimize(program->Bytecode().Data());
		}
		state.counters["instructions/s"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)), benchmark::Counter::kIsRate);
	}

	// Decoding the IR bytecode into generic instructions, the floor of any
	// back end.
	void	BM_DecodeIR(benchmark::State &state)
	{
		// Called only for its set-up; the returned backend isn't used.
		Backend();
		const PCompilerIR			ir = BuildModule(u32(state.range(0)));
		const TMemoryView<const u8>	bytes = ir->Bytecode();
		SOp_Generic					op;
		for (auto _ : state)
		{
			u32	sum = 0;
			for (u32 at = 0; at < bytes.Count(); )
			{
				// The result is the number of bytes consumed, which moves the walk to the next
				// instruction. A 0 has to end it, or the position would stop advancing and the
				// loop would never finish.
				const u32	n = DecodeToGeneric(bytes.Data() + at, op);
				if (n == 0)
					break;
				sum += op.m_Result.Index();
				at += n;
			}
			benchmark::DoNotOptimize(sum);
		}
		state.counters["instructions/s"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)), benchmark::Counter::kIsRate);
	}
}

BENCHMARK(BM_CompileIR)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeIR)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
