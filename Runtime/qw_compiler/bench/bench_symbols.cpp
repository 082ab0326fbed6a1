// Symbol lookups against a standard hash map, and constant-node creation.
#include "bench_kernel_boot.h"
#include "cp_symbol_registry.h"
#include "cp_ast_context.h"
#include "cp_ast_nodes_basic.h"

#include "kr_kernel.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Compares finding 1000 names in a symbol registry by string id with finding them in a
	// standard hash map by text, and times the creation of constant nodes. The shared name set is
	// built once, on first use, and puts the same names in both tables. Each lookup pass walks the
	// whole set and sums the results, so the compiler cannot drop the work.
	constexpr u32	kNames = 1000;

	struct SNames
	{
		std::vector<std::string>	m_Texts;
		std::vector<CStringId>		m_Ids;
		PCompilerSymbolRegistry		m_Registry;
		std::unordered_map<std::string, u32>	m_Map;

		SNames()
		{
			QwBench::BootKernel();
			Compiler::RegisterASTNodeClasses();
			m_Registry = CCompilerSymbolRegistry::Create();
			for (u32 i = 0; i < kNames; ++i)
			{
				m_Texts.push_back("builtin_name_" + std::to_string(i * 7919));
				m_Ids.push_back(CStringId(m_Texts.back().c_str()));
				SCompilerSymbol	s;
				s.m_Name = m_Ids.back();
				s.m_Kind = SCompilerSymbol::Kind_Constant;
				m_Registry->AddSymbol(s);
				m_Map.emplace(m_Texts.back(), i);
			}
		}
	};

	SNames	&Names()
	{
		static SNames	names;
		return names;
	}
}

static void	BM_RegistryLookup(benchmark::State &state)
{
	SNames	&n = Names();
	for (auto _ : state)
	{
		u32	sum = 0;
		for (const CStringId &id : n.m_Ids)
			sum += n.m_Registry->FindSymbol(id);
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_RegistryLookup);

static void	BM_UnorderedMapLookup(benchmark::State &state)
{
	SNames	&n = Names();
	for (auto _ : state)
	{
		u32	sum = 0;
		// SNames put each of these texts in the map, so find never yields end() and its result can
		// be dereferenced directly.
		for (const std::string &text : n.m_Texts)
			sum += n.m_Map.find(text)->second;
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_UnorderedMapLookup);

static void	BM_CreateConstantNodes(benchmark::State &state)
{
	// Called for its side effects, the kernel boot and the node class registration; the names go
	// unused here.
	Names();
	const float	v[4] = { 1, 2, 3, 4 };
	for (auto _ : state)
	{
		// Lives for one pass, so destroying the million nodes is timed along with making them.
		CCompilerASTContext	ctx;
		for (u32 i = 0; i < 1000000; ++i)
			benchmark::DoNotOptimize(CCompilerASTNodeConstant<float>::Create(&ctx, SCompilerLocation(), 0x20000021u, 3, v));
	}
	state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_CreateConstantNodes)->Unit(benchmark::kMillisecond);
