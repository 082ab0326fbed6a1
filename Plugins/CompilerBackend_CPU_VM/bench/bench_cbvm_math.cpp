// The math-function kernels of mfn1 and mfn2, hp and lp, over 1k and 64k
// floats, against the C library's functions on the same data in the same
// binary.
#include <benchmark/benchmark.h>

#include "cbvm_math_function_kernels.h"
#include "cbvm_meta_ops.h"

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::CBVM;

namespace
{
	// Strides are in bytes: RunKernel passes 4 for packed floats.
	typedef void	(*FStrided)(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);

	struct SData
	{
		explicit SData(u32 n, float lo, float hi) : m_N(n)
		{
			// aligned_alloc expects a size that is a multiple of the alignment. 4 * n + 64 is one
			// when n is a multiple of 16, as 1024 and 65536 are.
			m_Src = static_cast<float *>(std::aligned_alloc(64, 4 * n + 64));
			m_Src2 = static_cast<float *>(std::aligned_alloc(64, 4 * n + 64));
			m_Dst = static_cast<float *>(std::aligned_alloc(64, 4 * n + 64));
			u32	state = 1;
			for (u32 i = 0; i < n; ++i)
			{
				state = state * 1664525u + 1013904223u;
				// The top 24 bits of state over 2^24 give a fraction below 1, stretched over lo to
				// hi: with -10 and 10, a state >> 8 of 8388608 gives 0. The sequence starts from 1
				// each time, so runs with equal size and range get equal input.
				m_Src[i] = lo + (hi - lo) * float(state >> 8) / 16777216.0f;
				m_Src2[i] = lo + (hi - lo) * float((state * 7u) >> 8) / 16777216.0f;
			}
		}
		// The three arrays are owned here, so hand SData on by reference: a copy would free them
		// twice.
		~SData() { std::free(m_Src); std::free(m_Src2); std::free(m_Dst); }
		u32		m_N;
		float	*m_Src, *m_Src2, *m_Dst;
	};

	void	RunKernel(benchmark::State &state, FStrided kernel, float lo, float hi)
	{
		SData	data(u32(state.range(0)), lo, hi);
		for (auto _ : state)
		{
			kernel(data.m_Dst, 4, data.m_Src, 4, data.m_N);
			benchmark::DoNotOptimize(data.m_Dst);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	// fn has its own type, so the wrapping lambda can be inlined into the loop. The kernel in
	// RunKernel is instead a pointer, called once for the whole array.
	template<typename _Fn>
	void	RunStd(benchmark::State &state, _Fn fn, float lo, float hi)
	{
		SData	data(u32(state.range(0)), lo, hi);
		for (auto _ : state)
		{
			for (u32 i = 0; i < data.m_N; ++i)
				data.m_Dst[i] = fn(data.m_Src[i]);
			benchmark::DoNotOptimize(data.m_Dst);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}

	// Defines and registers three benchmarks over one range. stdExpr has to use the name x, the
	// parameter of the lambda it is pasted into.
	#define QW_BENCH_FN(name, hp, lp, stdExpr, lo, hi)																				\
		void	BM_##name##_HP(benchmark::State &s) { RunKernel(s, hp, lo, hi); }												\
		void	BM_##name##_LP(benchmark::State &s) { RunKernel(s, lp, lo, hi); }												\
		void	BM_##name##_Std(benchmark::State &s) { RunStd(s, [](float x) { return stdExpr; }, lo, hi); }					\
		BENCHMARK(BM_##name##_HP)->Arg(1024)->Arg(65536);																		\
		BENCHMARK(BM_##name##_LP)->Arg(1024)->Arg(65536);																		\
		BENCHMARK(BM_##name##_Std)->Arg(1024)->Arg(65536);

	// The kernels are in parentheses because the comma between template arguments would otherwise
	// split the macro argument. The ranges respect each function's domain: tan stops short of pi/2
	// (about 1.571), asin keeps to -1 to 1, and log2 and rsqrt start above zero.
	QW_BENCH_FN(Sin, (&ExecFunctionKernel_1<Approx_SinHP, 1>), (&ExecFunctionKernel_1<Approx_SinLP, 1>), sinf(x), -10.0f, 10.0f)
	QW_BENCH_FN(Cos, (&ExecFunctionKernel_1<Approx_CosHP, 1>), (&ExecFunctionKernel_1<Approx_CosLP, 1>), cosf(x), -10.0f, 10.0f)
	QW_BENCH_FN(Tan, (&ExecFunctionKernel_1<Approx_TanHP, 1>), (&ExecFunctionKernel_1<Approx_TanLP, 1>), tanf(x), -1.5f, 1.5f)
	QW_BENCH_FN(Asin, (&ExecFunctionKernel_1<Approx_AsinHP, 1>), (&ExecFunctionKernel_1<Approx_AsinLP, 1>), asinf(x), -1.0f, 1.0f)
	QW_BENCH_FN(Atan, (&ExecFunctionKernel_1<Approx_AtanHP, 1>), (&ExecFunctionKernel_1<Approx_AtanLP, 1>), atanf(x), -10.0f, 10.0f)
	QW_BENCH_FN(Log2, (&ExecFunctionKernel_1<Approx_Log2HP, 1>), (&ExecFunctionKernel_1<Approx_Log2LP, 1>), log2f(x), 0.001f, 1000.0f)
	QW_BENCH_FN(Exp2, (&Exp2StridedHP<1>), (&Exp2StridedLP<1>), exp2f(x), -20.0f, 20.0f)
	QW_BENCH_FN(Sqrt, (&SqrtStridedHP<1>), (&SqrtStridedLP<1>), sqrtf(x), 0.0f, 1000.0f)
	QW_BENCH_FN(Rsqrt, (&RsqrtStridedHP<1>), (&RsqrtStridedLP<1>), 1.0f / sqrtf(x), 0.001f, 1000.0f)
	#undef QW_BENCH_FN

	// normalize float3 (hp and lp compute the same).
	void	BM_NormalizeFloat3(benchmark::State &s) { RunKernel(s, [](float *d, u32, const float *src, u32, u32 n) { NormalizeStrided<3>(d, 12, src, 12, n / 3); }, -10.0f, 10.0f); }
	void	BM_NormalizeFloat3_Std(benchmark::State &state)
	{
		SData	data(u32(state.range(0)), -10.0f, 10.0f);
		for (auto _ : state)
		{
			// Stops at the last whole vector, like n / 3 in the kernel version: 1024 floats make
			// 341 vectors and the last float is left alone.
			for (u32 i = 0; i + 3 <= data.m_N; i += 3)
			{
				const float	*v = data.m_Src + i;
				const float	inv = 1.0f / sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
				data.m_Dst[i] = v[0] * inv; data.m_Dst[i + 1] = v[1] * inv; data.m_Dst[i + 2] = v[2] * inv;
			}
			benchmark::DoNotOptimize(data.m_Dst);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_NormalizeFloat3)->Arg(1024)->Arg(65536);
	BENCHMARK(BM_NormalizeFloat3_Std)->Arg(1024)->Arg(65536);

	// mfn2 through its handler: atan2 of float over n floats, dot of float3.
	void	RunMfn2(benchmark::State &state, u32 func, s32 type, s32 resultType, u32 dim)
	{
		SData		data(u32(state.range(0)), -10.0f, 10.0f);
		// Registers of class 2 sit at index * 4 + 2, so entry 2 is the output and entries 6 and 10
		// are the inputs.
		u8			*table[12] = { nullptr, nullptr, reinterpret_cast<u8 *>(data.m_Dst), nullptr,
								   nullptr, nullptr, reinterpret_cast<u8 *>(data.m_Src), nullptr,
								   nullptr, nullptr, reinterpret_cast<u8 *>(data.m_Src2), nullptr };
		SEvaluationCache	cache;
		cache.m_Registers = table;
		// Counts elements, not floats: 1024 floats at dim 3 make 341.
		cache.m_Count = data.m_N / dim;
		auto	reg = [](u32 index, s32 t) { return index | (2u << 21) | (u32(t + 1) << 24); };
		// One opcode byte and one function byte, then the words at 2, 6 and 10 for the result and
		// the two operands. The result has its own type because dot reads float3 and writes float.
		u8		code[14] = { u8(MetaOp_Function2), u8(func) };
		WriteU32(code + 2, reg(0, resultType));
		WriteU32(code + 6, reg(1, type));
		WriteU32(code + 10, reg(2, type));
		for (auto _ : state)
		{
			ExecFunction_2(cache, code);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	// The two precisions differ only in the function id, Atan2 or FastAtan2.
	void	BM_Atan2_HP(benchmark::State &s) { RunMfn2(s, Compiler::IR::SOp_MathFunc::Atan2, BaseType_Float, BaseType_Float, 1); }
	void	BM_Atan2_LP(benchmark::State &s) { RunMfn2(s, Compiler::IR::SOp_MathFunc::FastAtan2, BaseType_Float, BaseType_Float, 1); }
	void	BM_Atan2_Std(benchmark::State &state)
	{
		SData	data(u32(state.range(0)), -10.0f, 10.0f);
		for (auto _ : state)
		{
			// Takes m_Src first and m_Src2 second, the same order as registers 1 and 2 in RunMfn2.
			for (u32 i = 0; i < data.m_N; ++i)
				data.m_Dst[i] = atan2f(data.m_Src[i], data.m_Src2[i]);
			benchmark::DoNotOptimize(data.m_Dst);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	void	BM_DotFloat3(benchmark::State &s) { RunMfn2(s, Compiler::IR::SOp_MathFunc::Dot, BaseType_Float3, BaseType_Float, 3); }
	void	BM_DotFloat3_Std(benchmark::State &state)
	{
		SData	data(u32(state.range(0)), -10.0f, 10.0f);
		for (auto _ : state)
		{
			// i walks the inputs by three while e walks the output by one, so the results are
			// packed floats.
			for (u32 i = 0, e = 0; i + 3 <= data.m_N; i += 3, ++e)
				data.m_Dst[e] = data.m_Src[i] * data.m_Src2[i] + data.m_Src[i + 1] * data.m_Src2[i + 1] + data.m_Src[i + 2] * data.m_Src2[i + 2];
			benchmark::DoNotOptimize(data.m_Dst);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_Atan2_HP)->Arg(1024)->Arg(65536);
	BENCHMARK(BM_Atan2_LP)->Arg(1024)->Arg(65536);
	BENCHMARK(BM_Atan2_Std)->Arg(1024)->Arg(65536);
	BENCHMARK(BM_DotFloat3)->Arg(1024)->Arg(65536);
	BENCHMARK(BM_DotFloat3_Std)->Arg(1024)->Arg(65536);
}
