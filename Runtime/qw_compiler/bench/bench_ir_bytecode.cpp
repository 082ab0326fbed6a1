// IR bytecode throughput: encoding a generated 100k-instruction function and
// decoding it back into generic instructions, against a plain byte copy of
// the same size.
#include "bench_kernel_boot.h"
#include "cp_ir_bytecode.h"
#include "cp_ir_ops.h"

#include "kr_kernel.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

namespace
{
	constexpr u32	kInstructions = 100000;

	// Holds one function and its encoded bytes for all three benchmarks. Encoding reads the
	// function, while decoding and copying read the bytes made at the end of the constructor, so
	// all of them work on the same data.
	struct SFixture
	{
		PCompilerIR		m_IR;
		PFunction		m_Function;
		TArray<u8>		m_Bytes;

		SFixture()
		{
			// Comes before the first IR object is created, as everything below depends on the
			// kernel being up.
			QwBench::BootKernel();
			m_IR = CCompilerIR::Create();
			SCompilerIRExternalFunction	fn;
			fn.m_Name = CStringId("f");
			m_IR->AddExternalFunction(fn);
			const u32	ext = m_IR->Externals().AddExternal();
			m_Function = CFunction::Create();
			// A mix like compiled scripts: mostly operators and functions, some
			// loads, swizzles, constructors and calls.
			for (u32 i = 0; i < kInstructions; ++i)
			{
				// Register numbers wrap at 65536, so instruction 70000 writes register 4464 again.
				// Registers are thus written more than once, which is fine for encoding but makes
				// this no input for the optimizer.
				const CRegID	r = CRegID::Make(i & 0xFFFF, RegClass_Stream, BaseType_Float3);
				const CRegID	a = CRegID::Make((i * 7) & 0xFFFF, RegClass_Stream, BaseType_Float3);
				// Of every ten instructions four are MathOp, two are MathFunc1, and the other four
				// opcodes get one each.
				const u32		kind = i % 10;
				const u32		opcode = kind < 4 ? Opcode_MathOp : kind < 6 ? Opcode_MathFunc1 : kind == 6 ? Opcode_LoadExternal :
										 kind == 7 ? Opcode_VectorSwizzler : kind == 8 ? Opcode_VectorConstructor : Opcode_FunctionCall;
				// The reference is fetched anew for each instruction, as a later append may move
				// the storage.
				SOp_Generic		&op = m_Function->At(m_Function->AppendInstruction(opcode, SCompilerLocation()));
				op.m_Result = r;
				switch (opcode)
				{
				// The remainder keeps the operator between 0 and 18: instruction 23 is of kind 3
				// and gets operator 4.
				case Opcode_MathOp:			op.m_SubOp = i % 19; op.AppendOperand(a); op.AppendOperand(r); break;
				case Opcode_MathFunc1:		op.m_SubOp = 5; op.AppendOperand(a); break;
				case Opcode_LoadExternal:	op.m_ExternalIndex = ext; break;
				case Opcode_VectorSwizzler:	op.AppendOperand(a); op.m_LaneCount = 3; op.m_Lanes[0] = 3; op.m_Lanes[1] = 2; op.m_Lanes[2] = 1; break;
				case Opcode_VectorConstructor:	op.AppendOperand(a); op.AppendOperand(r); op.AppendOperand(a); break;
				default:					op.m_SubOp = 0; op.AppendOperand(a); op.AppendOperand(r); break;
				}
			}
			CFunctionCoder::Encode(m_IR.Get(), m_Function.Get(), m_Bytes);
		}
	};

	SFixture	&Fixture()
	{
		// Built on first use, whichever benchmark is run first. Each benchmark calls this ahead of
		// its timed loop, so the construction is not measured.
		static SFixture	fixture;
		return fixture;
	}
}

static void	BM_EncodeFunction(benchmark::State &state)
{
	SFixture	&f = Fixture();
	TArray<u8>	bytes;
	for (auto _ : state)
	{
		// Each round starts from an empty array, so the output does not pile up from one round to
		// the next.
		bytes.Clear();
		CFunctionCoder::Encode(f.m_IR.Get(), f.m_Function.Get(), bytes);
		benchmark::DoNotOptimize(bytes.Data());
	}
	state.SetItemsProcessed(state.iterations() * kInstructions);
	state.SetBytesProcessed(state.iterations() * f.m_Bytes.Count());
}
BENCHMARK(BM_EncodeFunction)->Unit(benchmark::kMillisecond);

static void	BM_WalkAndDecode(benchmark::State &state)
{
	SFixture				&f = Fixture();
	TMemoryView<const u8>	bytes = f.m_Bytes.View();
	SOp_Generic				op;
	for (auto _ : state)
	{
		u32	decoded = 0;
		for (u32 offset = 0; offset < bytes.Count(); )
		{
			// The size is checked against the bytes that remain before decoding, because
			// DecodeToGeneric is given no length. A size of 0 has to end the walk, or the offset
			// would never advance.
			const u32	n = CheckedInstructionSize(bytes.Data() + offset, bytes.Count() - offset);
			if (n == 0 || DecodeToGeneric(bytes.Data() + offset, op) == 0)
				break;
			offset += n;
			++decoded;
		}
		benchmark::DoNotOptimize(decoded);
	}
	// The rates count the full instruction and byte totals, so they hold for a walk that reaches
	// the end of the bytes.
	state.SetItemsProcessed(state.iterations() * kInstructions);
	state.SetBytesProcessed(state.iterations() * bytes.Count());
}
BENCHMARK(BM_WalkAndDecode)->Unit(benchmark::kMillisecond);

// Baseline: a plain loop copying the bytecode's byte count.
static void	BM_CopySameBytes(benchmark::State &state)
{
	SFixture		&f = Fixture();
	const u32		n = f.m_Bytes.Count();
	std::vector<u8>	dst(n);
	const u8		*src = f.m_Bytes.Data();
	for (auto _ : state)
	{
		u8	*d = dst.data();
		for (u32 i = 0; i < n; ++i)
			d[i] = src[i];
		benchmark::DoNotOptimize(d);
		// Makes the compiler treat the copied bytes as read, so the writes cannot be dropped.
		benchmark::ClobberMemory();
	}
	// Counted in instructions like the other two benchmarks, so that the rates can be compared
	// directly.
	state.SetItemsProcessed(state.iterations() * kInstructions);
	state.SetBytesProcessed(state.iterations() * n);
}
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);
