// CPU binding lookups over a full table against a standard hash map, and the
// compiler library's start-up and shutdown.
#include "bench_kernel_boot.h"
#include "cp_compiler.h"
#include "cp_cpu_bindings.h"

#include "hbo_module.h"
#include "kr_kernel.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Times the text-keyed lookup of CPU bindings beside two lookups in a standard hash map, and
	// the start and stop of the compiler library. The first lookup benchmark to run builds a
	// shared key set, which gives both tables the same 4096 texts and target pointers; later ones
	// reuse it. Each timed pass looks up one key and steps to the next. The start-up benchmark
	// uses no keys.
	constexpr u32	kKeys = 4096;

	int		g_Targets[kKeys];

	// Keys shaped like the registering tables' ("prefix:name_type_type").
	struct SKeys
	{
		std::vector<std::string>					m_Texts;
		std::unordered_map<std::string, void*>		m_Map;
		bool										m_Ok = false;

		SKeys()
		{
			QwBench::BootKernel();
			m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && CQWCompiler::Startup(CQWCompilerBase::Config());
			for (u32 i = 0; i < kKeys; ++i)
			{
				// Every third key has no prefix: i = 0 gives function_0_float3_int_pCtxS, while i
				// = 1 gives CSampler1:function_7919_float3_int_pCtxS. The number i * 7919 keeps
				// the names distinct.
				const std::string	prefix = i % 3 == 0 ? std::string() : "CSampler" + std::to_string(i % 17);
				const std::string	name = "function_" + std::to_string(i * 7919) + "_float3_int_pCtxS";
				m_Texts.push_back(prefix.empty() ? name : prefix + ":" + name);
				Compiler::SCPUBinding	binding;
				binding.m_CallStub = &g_Targets[i];
				// Once m_Ok is false the short circuit skips all further registrations, but the
				// texts and the map are still filled.
				m_Ok = m_Ok && Compiler::RegisterCPUFunction(CStringView(prefix.c_str()), CStringView(name.c_str()), binding);
				m_Map.emplace(m_Texts.back(), &g_Targets[i]);
			}
		}
	};

	SKeys	&Keys()
	{
		static SKeys	keys;
		return keys;
	}

	void	BM_FindCPUBinding(benchmark::State &state)
	{
		SKeys	&keys = Keys();
		if (!keys.m_Ok)
		{
			state.SkipWithError("compiler did not start");
			return;
		}
		u32		i = 0;
		for (auto _ : state)
		{
			const std::string		&key = keys.m_Texts[i];
			Compiler::SCPUBinding	binding;
			const bool				found = Compiler::FindCPUBinding(CStringView(key.data(), u32(key.size())), binding);
			benchmark::DoNotOptimize(found);
			benchmark::DoNotOptimize(binding.m_CallStub);
			// The mask wraps correctly because kKeys is a power of two: after 4095 comes 4096 &
			// 4095, which is 0.
			i = (i + 1) & (kKeys - 1);
		}
	}
	BENCHMARK(BM_FindCPUBinding);

	void	BM_UnorderedMapLookup(benchmark::State &state)
	{
		SKeys	&keys = Keys();
		u32		i = 0;
		for (auto _ : state)
		{
			// A view of the caller's text, as the linker has it: the map needs a string key.
			const std::string	&key = keys.m_Texts[i];
			auto				it = keys.m_Map.find(std::string(key.data(), key.size()));
			benchmark::DoNotOptimize(it);
			i = (i + 1) & (kKeys - 1);
		}
	}
	BENCHMARK(BM_UnorderedMapLookup);

	void	BM_UnorderedMapLookupNoCopy(benchmark::State &state)
	{
		SKeys	&keys = Keys();
		u32		i = 0;
		for (auto _ : state)
		{
			// Passes the stored string itself, so the gap to BM_UnorderedMapLookup is the price of
			// building a temporary key.
			auto	it = keys.m_Map.find(keys.m_Texts[i]);
			benchmark::DoNotOptimize(it);
			i = (i + 1) & (kKeys - 1);
		}
	}
	BENCHMARK(BM_UnorderedMapLookupNoCopy);

	void	BM_CompilerStartupShutdown(benchmark::State &state)
	{
		QwBench::BootKernel();
		// The lookup benchmarks' library boot is not disturbed: this one runs its own.
		const bool	wasUp = CQWCompiler::IsStarted();
		// The loop begins with Startup, so a running library is stopped first.
		if (wasUp)
			CQWCompiler::Shutdown();
		if (!BaseObject::IsStarted() && !BaseObject::Startup(CQWBaseObject::Config()))
		{
			state.SkipWithError("base objects did not start");
			return;
		}
		for (auto _ : state)
		{
			const bool	ok = CQWCompiler::Startup(CQWCompilerBase::Config());
			benchmark::DoNotOptimize(ok);
			CQWCompiler::Shutdown();
		}
		if (wasUp)
			CQWCompiler::Startup(CQWCompilerBase::Config());
	}
	BENCHMARK(BM_CompilerStartupShutdown);
}
