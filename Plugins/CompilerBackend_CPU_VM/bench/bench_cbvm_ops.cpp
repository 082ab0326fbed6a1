// The register ops' generic handlers against a plain loop doing the same work
// in the same binary, at 1k and 64k elements: sel float3 under one mask per
// element, cvt float4 to int4, vct float3 from three scalar streams, swz float4
// to float3 (x y z) and vperm float4.
#include <benchmark/benchmark.h>

#include "bench_kernel_boot.h"

#include "cbvm_bytecode.h"
#include "cbvm_meta_ops.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Pairs each register handler with a plain loop over the same buffers and times both in the
	// same way. Instruction encodes the bytes, RunHandler looks up the generic handler and calls
	// it, and RunLoop calls the lambda instead. All of them share one SRegisters instance, built
	// on first use and never reset. Slot contents therefore carry over between benchmarks, and
	// those needing masks or indices write them before timing starts. Slot 0 is the destination
	// throughout and slot 1 is never written after construction.
	u32		Reg(u32 index, u32 regClass, s32 type) { return index | (regClass << 21) | (u32(type + 1) << 24); }

	constexpr u32	kIR = 2;
	// Upper limit for each benchmark size: at 16 bytes per element a four-component register of
	// 65536 elements fills its 1 MiB slot exactly.
	constexpr u32	kMaxCount = 65536;

	// Five varying registers of 16 bytes per element, 64-byte aligned.
	struct SRegisters
	{
		u8						*m_Slots[5];
		// One row of four class columns per register. Only the kIR column is filled and the others
		// stay null, so operands here have to use kIR.
		u8						*m_Table[5 * 4] = {};
		CBVM::SEvaluationCache	m_Cache;
		CRuntimeCPUBindings		m_Bindings;
		SRunOptions				m_Options;
		CBytecodeExecContext	m_Context;

		SRegisters()
		{
			for (u32 i = 0; i < 5; ++i)
			{
				m_Slots[i] = static_cast<u8*>(std::aligned_alloc(64, kMaxCount * 16));
				for (u32 o = 0; o < kMaxCount * 16; o += 4)
				{
					// The pattern repeats every 250 floats and runs from -100 to 996 x 0.37 - 100
					// = 268.52. These values fit an s32, which the float to int loop needs for its
					// cast to be defined.
					const float	f = float(o % 1000) * 0.37f - 100.0f;
					memcpy(m_Slots[i] + o, &f, 4);
				}
				m_Table[i * 4 + kIR] = m_Slots[i];
			}
			m_Cache.m_Registers = m_Table;
			// The context stores addresses of this object's own members, so the object must not be
			// copied or moved.
			m_Context = CBytecodeExecContext{ nullptr, &m_Bindings, &m_Cache, &m_Options };
		}
		~SRegisters()
		{
			for (u8 *s : m_Slots)
				std::free(s);
		}
		template<typename T> T	*As(u32 i) { return reinterpret_cast<T*>(m_Slots[i]); }
	};

	SRegisters	&Registers()
	{
		// Runs before the static below is first constructed, so the kernel is up when the bindings
		// and options are built.
		QwBench::BootKernel();
		static SRegisters	s_Registers;
		return s_Registers;
	}

	// Lays out the opcode byte, then the head bytes, then each word with its low byte first:
	// 0x12345678 becomes 78 56 34 12. The head bytes come last in the parameter list but precede
	// the words in the output.
	std::vector<u8>	Instruction(u32 opcode, std::initializer_list<u32> words, std::initializer_list<u8> head = {})
	{
		std::vector<u8>	out;
		out.reserve(1 + head.size() + 4 * words.size());
		out.push_back(u8(opcode));
		for (u8 b : head)
			out.push_back(b);
		for (u32 w : words)
		{
			for (u32 k = 0; k < 4; ++k)
				out.push_back(u8(w >> (8 * k)));
		}
		return out;
	}

	void	RunHandler(benchmark::State &state, const std::vector<u8> &code)
	{
		SRegisters	&r = Registers();
		const u32	n = u32(state.range(0));
		// The cache is shared, so the count is set anew by each run. It must not exceed kMaxCount.
		r.m_Cache.m_Count = n;
		// The first code byte is the opcode, and the table starts at kMetaOp_First.
		const CBVM::FExecBytecode	handler = CBVM::kExecTable_Generic[code[0] - CBVM::kMetaOp_First];
		for (auto _ : state)
		{
			handler(r.m_Context, code.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(s64(state.iterations()) * n);
	}

	// The loop's type is a template parameter, so its body can be inlined and no indirect call is
	// added to the plain side.
	template<typename _Loop>
	void	RunLoop(benchmark::State &state, const _Loop &loop)
	{
		SRegisters	&r = Registers();
		const u32	n = u32(state.range(0));
		for (auto _ : state)
		{
			loop(r, n);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(s64(state.iterations()) * n);
	}

	// Masks: every third element true.
	void	PrepareMasks()
	{
		// Fills the masks for the largest size whatever size is being run, outside the timed loop.
		// True is all ones because the plain loop uses the mask bitwise.
		SRegisters	&r = Registers();
		u32			*m = r.As<u32>(3);
		for (u32 i = 0; i < kMaxCount; ++i)
			m[i] = i % 3 == 0 ? 0xFFFFFFFFu : 0u;
	}

	void	BM_SelectFloat3OneMask_Handler(benchmark::State &state)
	{
		PrepareMasks();
		// Operands are the result, the value for a false mask, the value for a true mask, then the
		// mask, matching slots 0 to 3 in the loop below.
		RunHandler(state, Instruction(CBVM::MetaOp_Select, { Reg(0, kIR, BaseType_Float3), Reg(1, kIR, BaseType_Float3), Reg(2, kIR, BaseType_Float3), Reg(3, kIR, BaseType_Bool) }));
	}
	void	BM_SelectFloat3OneMask_Loop(benchmark::State &state)
	{
		PrepareMasks();
		RunLoop(state, [](SRegisters &r, u32 n)
		{
			u32	*d = r.As<u32>(0);
			const u32	*f = r.As<u32>(1), *t = r.As<u32>(2), *m = r.As<u32>(3);
			// Selects without a branch: an all-ones mask gives (t ^ f) ^ f = t, a zero mask leaves
			// f. One mask covers the three components of its element.
			for (u32 i = 0; i < n; ++i)
				for (u32 c = 0; c < 3; ++c)
					d[3 * i + c] = ((t[3 * i + c] ^ f[3 * i + c]) & m[i]) ^ f[3 * i + c];
		});
	}

	void	BM_ConvertFloat4ToInt4_Handler(benchmark::State &state)
	{
		RunHandler(state, Instruction(CBVM::MetaOp_Convert, { Reg(0, kIR, BaseType_Int4), Reg(1, kIR, BaseType_Float4) }));
	}
	void	BM_ConvertFloat4ToInt4_Loop(benchmark::State &state)
	{
		RunLoop(state, [](SRegisters &r, u32 n)
		{
			s32			*d = r.As<s32>(0);
			const float	*s = r.As<float>(1);
			// Runs over components, not elements. The cast truncates toward zero, so -99.63
			// becomes -99.
			for (u32 i = 0; i < 4 * n; ++i)
				d[i] = s32(s[i]);
		});
	}

	void	BM_ConstructFloat3_Handler(benchmark::State &state)
	{
		// The three scalar sources are separate registers; the head byte sits between the opcode
		// and the operand words.
		std::vector<u8>	code = Instruction(CBVM::MetaOp_VectorConstructor, { Reg(0, kIR, BaseType_Float3), Reg(1, kIR, BaseType_Float), Reg(2, kIR, BaseType_Float), Reg(3, kIR, BaseType_Float) }, { 2 });
		RunHandler(state, code);
	}
	void	BM_ConstructFloat3_Loop(benchmark::State &state)
	{
		RunLoop(state, [](SRegisters &r, u32 n)
		{
			float		*d = r.As<float>(0);
			const float	*a = r.As<float>(1), *b = r.As<float>(2), *c = r.As<float>(3);
			// Interleaves the streams: element 2 writes floats 6, 7 and 8 from a[2], b[2] and
			// c[2].
			for (u32 i = 0; i < n; ++i)
			{
				d[3 * i] = a[i];
				d[3 * i + 1] = b[i];
				d[3 * i + 2] = c[i];
			}
		});
	}

	// With x as selector 0, the packed value is 0 + 8 + 128 = 0x88, which is the middle head byte.
	void	BM_SwizzleFloat4ToXYZ_Handler(benchmark::State &state)
	{
		// Selectors x y z: 0 | 1 << 3 | 2 << 6.
		std::vector<u8>	code = Instruction(CBVM::MetaOp_Swizzle, { Reg(0, kIR, BaseType_Float3), Reg(1, kIR, BaseType_Float4) }, { 0, 0x88, 0 });
		RunHandler(state, code);
	}
	void	BM_SwizzleFloat4ToXYZ_Loop(benchmark::State &state)
	{
		RunLoop(state, [](SRegisters &r, u32 n)
		{
			float		*d = r.As<float>(0);
			const float	*s = r.As<float>(1);
			// Source elements are four floats apart and results three, so w is dropped and the
			// output stays packed.
			for (u32 i = 0; i < n; ++i)
			{
				d[3 * i] = s[4 * i];
				d[3 * i + 1] = s[4 * i + 1];
				d[3 * i + 2] = s[4 * i + 2];
			}
		});
	}

	// Indices varying per element, all in range.
	void	PrepareIndices()
	{
		SRegisters	&r = Registers();
		u32			*k = r.As<u32>(2);
		// Each element gets an order of its own: element 0 has 0 3 2 1 and element 1 has 1 0 3 2.
		// The fill covers the whole slot, so slot 2 no longer holds its starting floats.
		for (u32 i = 0; i < 4 * kMaxCount; ++i)
			k[i] = (i * 7 + i / 4) & 3;
	}

	void	BM_PermuteFloat4_Handler(benchmark::State &state)
	{
		PrepareIndices();
		RunHandler(state, Instruction(CBVM::MetaOp_Permute, { Reg(0, kIR, BaseType_Float4), Reg(1, kIR, BaseType_Float4), Reg(2, kIR, BaseType_Int4) }));
	}
	void	BM_PermuteFloat4_Loop(benchmark::State &state)
	{
		PrepareIndices();
		RunLoop(state, [](SRegisters &r, u32 n)
		{
			u32			*d = r.As<u32>(0);
			const u32	*s = r.As<u32>(1), *k = r.As<u32>(2);
			// The index is relative to its own element, and the & 3 keeps the read inside it.
			// Source and result are different slots, so no component is overwritten before it is
			// read.
			for (u32 i = 0; i < n; ++i)
				for (u32 c = 0; c < 4; ++c)
					d[4 * i + c] = s[4 * i + (k[4 * i + c] & 3)];
		});
	}
}

// Sizes are elements, not floats, and may not go above kMaxCount.
BENCHMARK(BM_SelectFloat3OneMask_Handler)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SelectFloat3OneMask_Loop)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ConvertFloat4ToInt4_Handler)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ConvertFloat4ToInt4_Loop)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ConstructFloat3_Handler)->Arg(1024)->Arg(65536);
BENCHMARK(BM_ConstructFloat3_Loop)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SwizzleFloat4ToXYZ_Handler)->Arg(1024)->Arg(65536);
BENCHMARK(BM_SwizzleFloat4ToXYZ_Loop)->Arg(1024)->Arg(65536);
BENCHMARK(BM_PermuteFloat4_Handler)->Arg(1024)->Arg(65536);
BENCHMARK(BM_PermuteFloat4_Loop)->Arg(1024)->Arg(65536);
