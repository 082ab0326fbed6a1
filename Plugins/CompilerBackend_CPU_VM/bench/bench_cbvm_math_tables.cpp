// The math functions through each handler table (generic, AVX, AVX2): one
// instruction over 1k and 64k floats, packed varying registers. The C
// library's forms sit beside them in this binary (bench_cbvm_math.cpp), with
// cross, lerp and clamp here. A table this processor cannot run is skipped.
#include <benchmark/benchmark.h>

#include "bench_kernel_boot.h"
#include "cbvm_meta_ops.h"

#include "cp_value_types.h"
#include "kr_caps_cpu.h"

#include <cmath>
#include <cstdlib>

using namespace Flarewisp;
using namespace Flarewisp::CBVM;
using Compiler::IR::SOp_MathFunc;
using Compiler::IR::SOp_MathFunc3;

namespace
{
	// Times single VM instructions by calling their handlers directly, with no program and no run
	// loop around them. Each benchmark hands RunOp an opcode and types; RunOp asks Table for the
	// handler table, fills an SRegisters, encodes one instruction and calls its handler in the
	// timed loop. RunStd runs a plain loop over an identically filled SRegisters, so both sides
	// read the same numbers. Registers 0 to 2 are sources and register 3 is the destination
	// throughout, so results never feed back into the inputs.
	struct SRegisters
	{
		explicit SRegisters(u32 floats) : m_Floats(floats)
		{
			// A fixed seed gives each instance the same values, which keeps handler and plain-loop
			// runs comparable.
			u32	state = 7;
			for (u32 r = 0; r < 4; ++r)
			{
				// The alignment is 64 bytes and aligned_alloc wants a size that is a multiple of
				// it: 1024 floats give 4096 + 64 = 4160 = 65 x 64. A float count that is not a
				// multiple of 16 would break this.
				m_Data[r] = static_cast<float *>(std::aligned_alloc(64, 4 * floats + 64));
				for (u32 i = 0; i < floats; ++i)
				{
					// Unsigned arithmetic wraps, which the generator relies on. The shift by 8
					// keeps the upper 24 bits, which a float holds exactly, so the quotient stays
					// below 1.
					state = state * 1664525u + 1013904223u;
					m_Data[r][i] = (r == 3 ? 0.0f : 0.05f) + 0.9f * float(state >> 8) / 16777216.0f;	// (0, 1): every function defined
				}
				// All four class columns of a register point at the same buffer, so an operand
				// resolves to it whatever class it names.
				for (u32 c = 0; c < 4; ++c)
					m_Table[r * 4 + c] = reinterpret_cast<u8 *>(m_Data[r]);
			}
			m_Cache.m_Registers = m_Table;
			// The context points at m_Cache and the cache at m_Table, both inside this object, so
			// an instance must stay where it was built.
			m_Context = CBytecodeExecContext{ nullptr, nullptr, &m_Cache, nullptr };
		}
		~SRegisters() { for (float *p : m_Data) std::free(p); }

		u32						m_Floats;
		float					*m_Data[4] = {};
		u8						*m_Table[16] = {};
		SEvaluationCache		m_Cache;
		CBytecodeExecContext	m_Context{ nullptr, nullptr, nullptr, nullptr };
	};

	// Packs an operand word: index in the low bits, class 2 from bit 21, type + 1 from bit 24.
	u32		Varying(u32 index, s32 type) { return index | (2u << 21) | (u32(type + 1) << 24); }

	const FExecBytecode	*Table(benchmark::State &state)
	{
		// Must come before Caps() is read below. If the caps are still null, the feature set
		// counts as empty and only the generic table can run.
		QwBench::BootKernel();		// the processor's features
		const CPU::CCaps	*caps = CPU::Caps();
		const u64			has = caps != nullptr ? caps->m_DetectedFeatures : 0;
		switch (state.range(1))
		{
		// A null return tells RunOp to leave before its loop, as the benchmark is already marked
		// skipped.
		case 1:		if ((has & CPU::FeatureBit(CPU::Feature_AVX)) == 0) { state.SkipWithError("no AVX"); return nullptr; } return kExecTable_AVX;
		case 2:		if ((has & CPU::FeatureBit(CPU::Feature_AVX2)) == 0) { state.SkipWithError("no AVX2"); return nullptr; } return kExecTable_AVX2;
		default:	return kExecTable_Generic;
		}
	}

	// One instruction: opcode, function, result type, source type, sources.
	void	RunOp(benchmark::State &state, u32 opcode, u32 func, s32 resultType, s32 type, u32 sources)
	{
		const FExecBytecode	*table = Table(state);
		if (table == nullptr)
			return;
		const u32	floats = u32(state.range(0));
		SRegisters	regs(floats);
		// The count is in elements of the source type, not floats: with three components, 1024
		// floats make 341 elements and the last float is left over. Dot therefore reads three
		// floats for each one it writes.
		regs.m_Cache.m_Count = floats / TypeRowComponents(u32(type + 1));
		// Two leading bytes, the result word and up to three source words: 2 + 4 + 3 x 4 = 18
		// bytes. A fourth source would overrun the array.
		u8			code[18] = { u8(opcode), u8(func) };
		WriteU32(code + 2, Varying(3, resultType));
		for (u32 s = 0; s < sources; ++s)
			WriteU32(code + 6 + 4 * s, Varying(s, type));
		// Tables start at kMetaOp_First, so the opcode is rebased before indexing. The lookup
		// stays outside the timed loop.
		const FExecBytecode	handler = table[opcode - kMetaOp_First];
		for (auto _ : state)
		{
			handler(regs.m_Context, code);
			// Makes the compiler assume memory is read here, so the handler's stores count as used
			// on each pass.
			benchmark::ClobberMemory();
		}
		// Items are floats rather than elements, so scalar and vector types report in one unit.
		state.SetItemsProcessed(state.iterations() * floats);
	}

	void	Args(benchmark::internal::Benchmark *b)
	{
		// Six runs per benchmark. The size goes first and the table second, the order in which
		// RunOp reads range(0) and Table reads range(1).
		for (s64 table : { 0, 1, 2 })
		{
			for (s64 n : { 1024, 65536 })
				b->Args({ n, table });
		}
		b->ArgNames({ "floats", "table" });
	}

	// Defines one benchmark function for a single-source function and registers it with Args. The
	// source type comes before the result type here, the reverse of RunOp's parameters.
	#define QW_BENCH_MFN1(name, func, type, resultType)																				\
		void	BM_Table_##name(benchmark::State &s) { RunOp(s, MetaOp_Function1, func, resultType, type, 1); }						\
		BENCHMARK(BM_Table_##name)->Apply(Args);
	QW_BENCH_MFN1(SinHP, SOp_MathFunc::Sin, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(CosHP, SOp_MathFunc::Cos, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(TanHP, SOp_MathFunc::Tan, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(AsinHP, SOp_MathFunc::Asin, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(Log2HP, SOp_MathFunc::Log2, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(Exp2HP, SOp_MathFunc::Exp2, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(SqrtHP, SOp_MathFunc::Sqrt, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(RsqrtLP, SOp_MathFunc::FastRsqrt, BaseType_Float, BaseType_Float)
	QW_BENCH_MFN1(FloorFloat4, SOp_MathFunc::Floor, BaseType_Float4, BaseType_Float4)
	QW_BENCH_MFN1(NormalizeFloat3, SOp_MathFunc::Normalize, BaseType_Float3, BaseType_Float3)
	#undef QW_BENCH_MFN1

	void	BM_Table_Atan2HP(benchmark::State &s) { RunOp(s, MetaOp_Function2, SOp_MathFunc::Atan2, BaseType_Float, BaseType_Float, 2); }
	// The one case here whose result type differs from its source type: float3 in, a single float
	// out.
	void	BM_Table_DotFloat3(benchmark::State &s) { RunOp(s, MetaOp_Function2, SOp_MathFunc::Dot, BaseType_Float, BaseType_Float3, 2); }
	void	BM_Table_Cross(benchmark::State &s) { RunOp(s, MetaOp_Function2, SOp_MathFunc::Cross, BaseType_Float3, BaseType_Float3, 2); }
	void	BM_Table_LerpFloat4(benchmark::State &s) { RunOp(s, MetaOp_Function3, SOp_MathFunc3::Lerp, BaseType_Float4, BaseType_Float4, 3); }
	void	BM_Table_ClampFloat4(benchmark::State &s) { RunOp(s, MetaOp_Function3, SOp_MathFunc3::Clamp, BaseType_Float4, BaseType_Float4, 3); }
	BENCHMARK(BM_Table_Atan2HP)->Apply(Args);
	BENCHMARK(BM_Table_DotFloat3)->Apply(Args);
	BENCHMARK(BM_Table_Cross)->Apply(Args);
	BENCHMARK(BM_Table_LerpFloat4)->Apply(Args);
	BENCHMARK(BM_Table_ClampFloat4)->Apply(Args);

	// The C library's forms of the functions only this file measures.
	template<typename _Fn>
	void	RunStd(benchmark::State &state, _Fn fn)
	{
		// Only range(0) is read, since a plain loop has no table to choose.
		const u32	floats = u32(state.range(0));
		SRegisters	regs(floats);
		for (auto _ : state)
		{
			// The callback gets the four buffers and must write only to r[3], or the next pass
			// would start from changed inputs.
			fn(regs.m_Data, floats);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * floats);
	}
	void	BM_Std_Cross(benchmark::State &s)
	{
		RunStd(s, [](float *const *r, u32 n)
		{
			// Stops before a partial vector: for 1024 floats the last start is 1020, giving 341
			// vectors, the same count RunOp derives.
			for (u32 i = 0; i + 3 <= n; i += 3)
			{
				const float	*a = r[0] + i, *b = r[1] + i;
				float		*d = r[3] + i;
				d[0] = a[1] * b[2] - a[2] * b[1]; d[1] = a[2] * b[0] - a[0] * b[2]; d[2] = a[0] * b[1] - a[1] * b[0];
			}
		});
	}
	void	BM_Std_LerpFloat4(benchmark::State &s) { RunStd(s, [](float *const *r, u32 n) { for (u32 i = 0; i < n; ++i) r[3][i] = (r[1][i] - r[0][i]) * r[2][i] + r[0][i]; }); }
	// The bounds are independent random values, so the low one can exceed the high one; the outer
	// fmin then decides. With x = 0.5, low 0.8 and high 0.3, fmax gives 0.8 and fmin 0.3.
	void	BM_Std_ClampFloat4(benchmark::State &s) { RunStd(s, [](float *const *r, u32 n) { for (u32 i = 0; i < n; ++i) r[3][i] = std::fmin(std::fmax(r[0][i], r[1][i]), r[2][i]); }); }
	// Registered by size alone; these sizes match those in Args, so rows can be compared directly.
	BENCHMARK(BM_Std_Cross)->Arg(1024)->Arg(65536);
	BENCHMARK(BM_Std_LerpFloat4)->Arg(1024)->Arg(65536);
	BENCHMARK(BM_Std_ClampFloat4)->Arg(1024)->Arg(65536);
}
