// Range analysis throughput over generated SSA functions (instructions per
// second at 1k, 4k, 10k and 16k instructions: the cost per instruction must
// not grow with the function), and range products beside plain float
// products (for scale only).
#include "bench_kernel_boot.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"
#include "cp_ir_ranges_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// Times range analysis over generated functions and, apart from that, range products beside
	// plain float products. The fixture builds one function of the requested length: eight loads
	// of externals with known ranges, then a random mix of operations on earlier results. It opens
	// the editor on the finished function, and each timed pass runs a new analysis builder through
	// that editor. The two product benchmarks use none of this and work on small arrays filled
	// beforehand.
	struct SFunctionFixture
	{
		PCompilerIR					m_IR;
		PFunction					m_Function;
		CCompilerMessageStream		m_Messages;
		CCompilerIRFunctionEditor	m_Editor{ &m_Messages };

		explicit SFunctionFixture(u32 count)
		{
			QwBench::BootKernel();
			m_IR = CCompilerIR::Create();
			m_Function = CFunction::Create();
			m_IR->SetFunction(m_Function);
			// Seeding with the length makes a given size yield the same random sequence on every
			// run.
			std::mt19937	rng(count);
			for (u32 e = 0; e < 8; ++e)
			{
				const u32	i = m_IR->Externals().AddExternal();
				m_IR->Externals()[i].m_Type = BaseType_Float;
				m_IR->Externals()[i].m_MetaType = MetaType_Stream;
				// The ranges widen with e: -1 to 1 for e = 0, and -8 to 22 for e = 7.
				const SValueRange	r = SValueRange::Floats(-float(e + 1), float(e * 3 + 1));
				std::memcpy(m_IR->Externals().RangeAt(i).m_Bytes, &r, sizeof(r));
			}
			const float		half = 0.5f;
			const CRegID	c = m_IR->FindOrAddConstant(BaseType_Float, &half, 4);
			// A mix like compiled scripts: operators, functions, clamps, selects.
			for (u32 i = 0; i < count; ++i)
			{
				const CRegID	r = CRegID::Make(i, RegClass_Stream, BaseType_Float);
				// rng() % i is below i, so an operand names a register written by an earlier
				// instruction. The first eight instructions take no operands, which also avoids a
				// modulo by zero.
				const CRegID	a = i < 8 ? CRegID() : CRegID::Make(rng() % i, RegClass_Stream, BaseType_Float);
				const CRegID	b = i < 8 ? CRegID() : CRegID::Make(rng() % i, RegClass_Stream, BaseType_Float);
				const u32		kind = i < 8 ? 99 : rng() % 8;
				// From i = 8 on, kinds 0 to 3 become MathOp, 4 Saturate, 5 Sqrt, 6 Min and 7
				// Clamp.
				const u32		opcode = kind == 99 ? Opcode_LoadExternal : kind < 4 ? Opcode_MathOp : kind < 6 ? Opcode_MathFunc1 : kind == 6 ? Opcode_MathFunc2 : Opcode_MathFunc3;
				SOp_Generic		&op = m_Function->At(m_Function->AppendInstruction(opcode, SCompilerLocation()));
				op.m_Result = r;
				switch (opcode)
				{
				case Opcode_LoadExternal:	op.m_ExternalIndex = i; break;
				case Opcode_MathOp:			op.m_SubOp = kind; op.AppendOperand(a); op.AppendOperand(b); break;
				case Opcode_MathFunc1:		op.m_SubOp = kind == 4 ? SOp_MathFunc::Saturate : SOp_MathFunc::Sqrt; op.AppendOperand(a); break;
				case Opcode_MathFunc2:		op.m_SubOp = SOp_MathFunc::Min; op.AppendOperand(a); op.AppendOperand(b); break;
				default:					op.m_SubOp = SOp_MathFunc3::Clamp; op.AppendOperand(a); op.AppendOperand(c); op.AppendOperand(b); break;
				}
			}
			m_Editor.Begin(m_IR.Get(), m_Function);
		}
	};

	void	BM_Analyze(benchmark::State &state)
	{
		SFunctionFixture	f(u32(state.range(0)));
		SIROptimizerOptions	options;
		for (auto _ : state)
		{
			CCompilerIRRangesBuilder	builder(&f.m_Editor);
			const bool	ok = builder.Analyze(options);
			benchmark::DoNotOptimize(ok);
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_Analyze)->Arg(1000)->Arg(4000)->Arg(10000)->Arg(16000);

	void	BM_RangeMul(benchmark::State &state)
	{
		QwBench::BootKernel();
		std::vector<SValueRange>	a(256), b(256);
		std::mt19937	rng(3);
		for (u32 i = 0; i < 256; ++i)
		{
			a[i] = SValueRange::Floats(-float(rng() % 100), float(rng() % 100));
			// The lower bound is 0 to 9 and the upper 10 to 19, so the two cannot cross.
			b[i] = SValueRange::Floats(float(rng() % 10), float(rng() % 10 + 10), (i & 1) != 0, true);
		}
		SValueRange	out;
		for (auto _ : state)
		{
			for (u32 i = 0; i < 256; ++i)
			{
				SValueRange::Mul(out, a[i], b[i], BaseType_Float4);
				benchmark::DoNotOptimize(out);
			}
		}
		state.SetItemsProcessed(state.iterations() * 256);
	}
	BENCHMARK(BM_RangeMul);

	void	BM_PlainFloatMul(benchmark::State &state)
	{
		std::vector<float>	a(1024), b(1024), out(1024);
		for (u32 i = 0; i < 1024; ++i)
		{
			a[i] = float(i) * 0.5f;
			b[i] = 1.0f + float(i & 7);
		}
		for (auto _ : state)
		{
			for (u32 i = 0; i < 1024; ++i)
				out[i] = a[i] * b[i];
			// Exposing the pointer and clobbering memory force the stores to happen; otherwise the
			// unread products could be optimised away.
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		// Items are single products, so the 1024 here and the 256 in BM_RangeMul give comparable
		// rates.
		state.SetItemsProcessed(state.iterations() * 1024);
	}
	BENCHMARK(BM_PlainFloatMul);
}
