// The arithmetic ops: the run loop's cost per instruction (64 adds on uniform
// registers at several batch sizes, against a loop of indirect calls to an
// empty function), and the generic handlers of add, mul, div and madd on
// floats and ints, and idivmi, over 1k and 64k elements against plain loops.
#include <benchmark/benchmark.h>

#include "bench_kernel_boot.h"

#include "cbvm_bytecode.h"
#include "cbvm_meta_ops.h"
#include "cbvm_program.h"
#include "cbvm_registers.h"

#include "mt_int_division.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	enum : u32 { CR = 0, VR = 1, IR = 2 };

	void	PutU32(std::vector<u8> &out, u32 v) { u8 b[4]; CBVM::WriteU32(b, v); out.insert(out.end(), b, b + 4); }
	// The index takes the low 21 bits, the class starts at bit 21 and the type plus one at bit 24.
	// An index of 2^21 or more would spill into the class.
	u32		Reg(u32 index, u32 regClass, s32 type) { return index | (regClass << 21) | (u32(type + 1) << 24); }

	// 64 adds into uniform registers, over 8 uniform registers and a constant.
	std::vector<u8>	Blob64Adds()
	{
		std::vector<u8>	code;
		// Add i = 7 writes register 7 and reads register 0. The register read was last written
		// seven adds earlier, not by the add just before.
		for (u32 i = 0; i < 64; ++i)
		{
			code.push_back(CBVM::MetaOp_Add);
			PutU32(code, Reg(i % 8, VR, BaseType_Float));
			PutU32(code, Reg((i + 1) % 8, VR, BaseType_Float));
			PutU32(code, Reg(0, CR, BaseType_Float));
		}
		std::vector<u8>	blob;
		// The header is nine words: instruction count, code bytes, bytes of per-instruction words,
		// bytes of constants, a zero, then four register counts. They must agree with what
		// follows: 64 * 13 = 832 code bytes, 256 bytes of words, and one constant of 8 lanes * 4 =
		// 32 bytes.
		PutU32(blob, 64);
		PutU32(blob, u32(code.size()));
		PutU32(blob, 64 * 4);
		PutU32(blob, 32);
		PutU32(blob, 0);
		for (u32 c : { 1u, 8u, 0u, 0u })
			PutU32(blob, c);
		blob.insert(blob.end(), code.begin(), code.end());
		for (u32 i = 0; i < 64; ++i)
			PutU32(blob, i);
		// The constant is 1: the uniform registers start with whatever the buffer
		// holds, and adding 0 to a denormal would time denormal arithmetic.
		for (u32 lane = 0; lane < 8; ++lane)
			PutU32(blob, 0x3F800000u);
		return blob;
	}

	struct SProgramBench
	{
		// Declared before m_Program, so the bytes are ready when the constructor body loads them
		// and are destroyed after the program.
		std::vector<u8>					m_Blob = Blob64Adds();
		PCompilerBackendCPUProgram_VM	m_Program;

		SProgramBench()
		{
			QwBench::BootKernel();
			CBVM::StartupThreadBuffers();
			m_Program = CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, TMemoryView<const u8>(m_Blob.data(), u32(m_Blob.size())),
																   TMemoryView<const SRuntimeExternal>(), TMemoryView<const CStringId>());
		}
	};
}

static void	BM_Dispatch64UniformAdds(benchmark::State &state)
{
	// The first call builds this and later calls reuse it, for the other batch sizes too, so
	// loading stays out of the timed loop.
	static SProgramBench	bench;
	if (bench.m_Program == nullptr)
	{
		state.SkipWithError("the program was refused");
		return;
	}
	CRuntimeCPUBindings	bindings;
	SRunOptions			options;
	const u32			count = u32(state.range(0));
	for (auto _ : state)
	{
		if (!bench.m_Program->Run(bindings, options, count))
		{
			state.SkipWithError("the run did not start");
			break;
		}
	}
	// Seconds per instruction (printed with its SI prefix: 2n is 2 ns).
	state.counters["s_per_instruction"] = benchmark::Counter(double(state.iterations()) * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Dispatch64UniformAdds)->Arg(1)->Arg(7)->Arg(8)->Arg(1024);

namespace
{
	// Returns 13, the size of an add: one opcode byte and three 4-byte operands.
	__attribute__((noinline)) u32	EmptyHandler(const CBytecodeExecContext &, const u8 *) { return 13; }
	typedef u32	(*FHandler)(const CBytecodeExecContext &, const u8 *);
	// volatile forces the pointer to be read again for each call, so the compiler can't make the
	// call direct.
	FHandler	volatile	g_Handler = &EmptyHandler;
}

static void	BM_IndirectEmptyCalls64(benchmark::State &state)
{
	CBytecodeExecContext	context{};
	u8						code[13] = {};
	for (auto _ : state)
	{
		u32	offset = 0;
		for (u32 i = 0; i < 64; ++i)
			offset += g_Handler(context, code);
		benchmark::DoNotOptimize(offset);
	}
	// Seconds per instruction (printed with its SI prefix: 2n is 2 ns).
	state.counters["s_per_instruction"] = benchmark::Counter(double(state.iterations()) * 64, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IndirectEmptyCalls64);

namespace
{
	// Register storage for one instruction over `count` elements: 8 varying
	// slots and 8 constant rows, 64-byte aligned.
	struct SRegisters
	{
		// Bytes per varying slot: 16 per element, rounded up to a multiple of 64. A count of 1
		// gives 64, a count of 1024 gives 16384.
		u32						m_SlotBytes;
		std::vector<u8>			m_Storage;
		u8						*m_Table[32] = {};
		CBVM::SEvaluationCache	m_Cache;
		CBytecodeExecContext	m_Context{};

		explicit SRegisters(u32 count)
		:	m_SlotBytes((count * 16 + 63) & ~63u)
		,	m_Storage(8 * (64 + m_SlotBytes) + 64, 0)
		{
			// Moves up to the next 64-byte boundary: an address 16 past one gets 48 added, an
			// aligned one 0. The extra 64 bytes in m_Storage cover the shift.
			u8	*base = m_Storage.data() + ((64 - (reinterpret_cast<uintptr_t>(m_Storage.data()) & 63)) & 63);
			for (u32 i = 0; i < 8; ++i)
			{
				m_Table[i * 4 + CR] = base + 64 * i;
				m_Table[i * 4 + IR] = base + 512 + m_SlotBytes * i;
			}
			// The cache points at this object's m_Table and the context at its m_Cache, so a
			// copied SRegisters would still refer to the original.
			m_Cache.m_Registers = m_Table;
			m_Cache.m_Count = count;
			m_Context.m_Cache = &m_Cache;
		}
		u8		*Slot(u32 word) { return m_Table[CBVM::RegTableEntry(word)]; }
		void	Fill(u32 word, u32 lanes, bool isFloat)
		{
			u8	*p = Slot(word);
			for (u32 i = 0; i < lanes; ++i)
			{
				// Floats step one bit pattern at a time from 1.0 and stay below 1.01, so none is
				// zero or denormal. Integers are a scrambled index cut to 28 bits, so none is
				// negative as s32: i = 1 gives 165902235.
				const u32	v = isFloat ? 0x3F800000u + (i & 0xFFFF) : (i * 2654435761u) >> 4;
				memcpy(p + 4 * i, &v, 4);
			}
		}
	};

	std::vector<u8>	Code(u32 opcode, std::initializer_list<u32> words)
	{
		std::vector<u8>	out{ u8(opcode) };
		for (u32 w : words)
			PutU32(out, w);
		return out;
	}

	template<s32 _Type, u32 _Opcode>
	void	BM_Handler(benchmark::State &state)
	{
		QwBench::BootKernel();
		const u32	count = u32(state.range(0));
		const bool	isFloat = _Type == BaseType_Float;
		SRegisters	regs(count);
		const u32	a = Reg(1, IR, _Type), b = Reg(2, IR, _Type), c = Reg(3, IR, _Type), out = Reg(0, IR, _Type);
		regs.Fill(a, count, isFloat);
		regs.Fill(b, count, isFloat);
		regs.Fill(c, count, isFloat);
		const std::vector<u8>	code = _Opcode == CBVM::MetaOp_MulAdd ? Code(_Opcode, { out, a, b, c }) : Code(_Opcode, { out, a, b });
		// The table starts at kMetaOp_First, hence the subtraction. Fetching the handler here
		// keeps the lookup out of the timed loop, and calling it directly bypasses the run loop.
		const CBVM::FExecBytecode	handler = CBVM::kExecTable_Generic[_Opcode - CBVM::kMetaOp_First];
		for (auto _ : state)
		{
			handler(regs.m_Context, code.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * count);
	}

	template<typename _T, u32 _Opcode>
	void	BM_PlainLoop(benchmark::State &state)
	{
		const u32		count = u32(state.range(0));
		std::vector<_T>	a(count), b(count), c(count), out(count);
		for (u32 i = 0; i < count; ++i)
		{
			// Small values keep the int versions in range: b runs from 1 to 7, so it is never a
			// zero divisor, and the largest madd is 256 * 7 + 3 = 1795.
			a[i] = _T(1 + (i & 0xFF));
			b[i] = _T(1 + (i % 7));
			c[i] = _T(i & 3);
		}
		for (auto _ : state)
		{
			_T			*o = out.data();
			const _T	*pa = a.data(), *pb = b.data(), *pc = c.data();
			for (u32 i = 0; i < count; ++i)
			{
				// _Opcode is a template parameter, so the choice is known at compile time and
				// needs no test per element. The default arm is madd.
				switch (_Opcode)
				{
				case CBVM::MetaOp_Add:	o[i] = pa[i] + pb[i]; break;
				case CBVM::MetaOp_Mul:	o[i] = pa[i] * pb[i]; break;
				case CBVM::MetaOp_Div:	o[i] = pa[i] / pb[i]; break;
				default:				o[i] = pa[i] * pb[i] + pc[i]; break;
				}
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
}

#define QW_BENCH_ARITH(type, ctype, opcode, name)																\
	BENCHMARK_TEMPLATE(BM_Handler, type, opcode)->Name("BM_Generic_" name)->Arg(1024)->Arg(65536);				\
	BENCHMARK_TEMPLATE(BM_PlainLoop, ctype, opcode)->Name("BM_PlainLoop_" name)->Arg(1024)->Arg(65536);

QW_BENCH_ARITH(BaseType_Float, float, CBVM::MetaOp_Add, "float_add")
QW_BENCH_ARITH(BaseType_Float, float, CBVM::MetaOp_Mul, "float_mul")
QW_BENCH_ARITH(BaseType_Float, float, CBVM::MetaOp_Div, "float_div")
QW_BENCH_ARITH(BaseType_Float, float, CBVM::MetaOp_MulAdd, "float_madd")
QW_BENCH_ARITH(BaseType_Int, s32, CBVM::MetaOp_Add, "int_add")
QW_BENCH_ARITH(BaseType_Int, s32, CBVM::MetaOp_Mul, "int_mul")
QW_BENCH_ARITH(BaseType_Int, s32, CBVM::MetaOp_Div, "int_div")
QW_BENCH_ARITH(BaseType_Int, s32, CBVM::MetaOp_MulAdd, "int_madd")

#undef QW_BENCH_ARITH

static void	BM_IDivMulInv(benchmark::State &state)
{
	QwBench::BootKernel();
	const u32	count = u32(state.range(0));
	SRegisters	regs(count);
	const u32	x = Reg(1, IR, BaseType_Int), out = Reg(0, IR, BaseType_Int);
	const u32	d = Reg(0, CR, BaseType_Int), m = Reg(1, CR, BaseType_Int), s = Reg(2, CR, BaseType_Int);
	regs.Fill(x, count, false);
	const IntegerDivision::SMagic	magic = IntegerDivision::ComputeMagic(7);
	// A constant operand is a row of eight lanes, so each value is repeated eight times. The
	// multiplier and shift must come from the same divisor that is written to d.
	for (u32 lane = 0; lane < 8; ++lane)
	{
		CBVM::WriteU32(regs.Slot(d) + 4 * lane, 7);
		CBVM::WriteU32(regs.Slot(m) + 4 * lane, u32(magic.m_Multiplier));
		CBVM::WriteU32(regs.Slot(s) + 4 * lane, u32(magic.m_Shift));
	}
	const std::vector<u8>	code = Code(CBVM::MetaOp_IDivMI, { out, x, d, m, s });
	for (auto _ : state)
	{
		CBVM::kExecTable_Generic[CBVM::MetaOp_IDivMI - CBVM::kMetaOp_First](regs.m_Context, code.data());
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_IDivMulInv)->Arg(1024)->Arg(65536);

static void	BM_DivideByRuntimeDivisor(benchmark::State &state)
{
	const u32			count = u32(state.range(0));
	std::vector<s32>	x(count), out(count);
	// These are the same integers SRegisters::Fill writes, so both division benchmarks work on
	// equal dividends.
	for (u32 i = 0; i < count; ++i)
		x[i] = s32((i * 2654435761u) >> 4);
	// volatile hides the 7 from the compiler, which could otherwise replace the division by a
	// multiply and shift. It is read once per pass, not per element.
	volatile s32	divisor = 7;
	for (auto _ : state)
	{
		const s32	d = divisor;
		for (u32 i = 0; i < count; ++i)
			out[i] = x[i] / d;
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DivideByRuntimeDivisor)->Arg(1024)->Arg(65536);
