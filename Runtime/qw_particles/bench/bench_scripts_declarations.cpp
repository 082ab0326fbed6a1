// The shared declaration context of the script built-ins: the time to build
// it with every installed group, and the resolution of every declared dotted
// name through the registries (FindNamespace for each namespace part, then
// FindSymbol), against a std::unordered_map of the same full names. The
// registry walk should stay within 1.5x of the map.
#include "ps_bench_boot.h"
#include "ps_particle_compiler_context.h"
#include "ps_particles.h"
#include "ps_scripts_model.h"

#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "hbo_module.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Flarewisp;

namespace
{
	using QwParticlesBench::Boot;

	// One declared name: its parts as interned ids (the last one the symbol,
	// or none for a namespace) and its full text.
	struct SName
	{
		std::vector<CStringId>	m_Namespaces;
		CStringId				m_Symbol;
		std::string				m_Full;
	};

	void	Collect(const CCompilerSymbolRegistry &ns, std::vector<CStringId> &path, std::vector<SName> &out)
	{
		// Namespaces nest a few levels at most: recursion stays shallow.
		for (u32 i = 0; i < ns.SymbolCount(); ++i)
		{
			const SCompilerSymbol	&s = ns.GetSymbol(i);
			if (ns.FindSymbol(s.m_Name) != i)
				continue;
			SName	n;
			n.m_Namespaces = path;
			n.m_Symbol = s.m_Name;
			n.m_Full = std::string(ns.Path().ToStringData()) + "." + s.m_Name.ToStringData();
			out.push_back(n);
		}
		for (u32 c = 0; c < ns.ChildIndexSlotCount(); ++c)
		{
			const CCompilerSymbolRegistry	*child = ns.ChildAtIndexSlot(c);
			if (child == nullptr)
				continue;
			path.push_back(child->Name());
			SName	n;
			n.m_Namespaces = path;
			n.m_Full = child->Path().ToStringData();
			out.push_back(n);
			Collect(*child, path, out);
			path.pop_back();
		}
	}

	struct SContext
	{
		SCompilerEnvironment	m_Env;
		std::vector<SName>		m_Names;
		std::unordered_map<std::string, const void*>	m_Map;
		bool					m_Ok = false;

		SContext()
		{
			m_Ok = Boot() && Nodegraph::SetupParticleCompilerContext(m_Env);
			if (!m_Ok)
				return;
			std::vector<CStringId>	path;
			for (u32 c = 0; c < m_Env.m_RootRegistry->ChildIndexSlotCount(); ++c)
			{
				const CCompilerSymbolRegistry	*child = m_Env.m_RootRegistry->ChildAtIndexSlot(c);
				if (child == nullptr)
					continue;
				path.assign(1, child->Name());
				SName	n;
				n.m_Namespaces = path;
				n.m_Full = child->Path().ToStringData();
				m_Names.push_back(n);
				Collect(*child, path, m_Names);
			}
			for (const SName &n : m_Names)
				m_Map.emplace(n.m_Full, &n);
		}
	};

	SContext	&Context()
	{
		static SContext	s_Context;
		return s_Context;
	}

	void	BM_BuildDeclarationContext(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		for (auto _ : state)
		{
			SCompilerEnvironment	*env = Mem::New<SCompilerEnvironment>();
			const bool	ok = env != nullptr && Nodegraph::SetupParticleCompilerContext(*env);
			benchmark::DoNotOptimize(ok);
			Mem::Delete(env);
		}
	}
	BENCHMARK(BM_BuildDeclarationContext)->Unit(benchmark::kMicrosecond);

	void	BM_ResolveNamesInRegistries(benchmark::State &state)
	{
		SContext	&c = Context();
		if (!c.m_Ok || c.m_Names.empty())
		{
			state.SkipWithError("no context");
			return;
		}
		for (auto _ : state)
		{
			for (const SName &n : c.m_Names)
			{
				const CCompilerSymbolRegistry	*ns = c.m_Env.m_RootRegistry.Get();
				for (CStringId part : n.m_Namespaces)
				{
					ns = ns->FindNamespace(part).Get();
					if (ns == nullptr)
						break;
				}
				const u32	slot = ns != nullptr && !n.m_Symbol.Empty() ? ns->FindSymbol(n.m_Symbol) : 0u;
				benchmark::DoNotOptimize(ns);
				benchmark::DoNotOptimize(slot);
			}
		}
		state.SetItemsProcessed(state.iterations() * i64(c.m_Names.size()));
		state.counters["names"] = double(c.m_Names.size());
	}
	BENCHMARK(BM_ResolveNamesInRegistries);

	void	BM_ResolveNamesInUnorderedMap(benchmark::State &state)
	{
		SContext	&c = Context();
		if (!c.m_Ok || c.m_Names.empty())
		{
			state.SkipWithError("no context");
			return;
		}
		for (auto _ : state)
		{
			for (const SName &n : c.m_Names)
			{
				auto	it = c.m_Map.find(n.m_Full);
				benchmark::DoNotOptimize(it);
			}
		}
		state.SetItemsProcessed(state.iterations() * i64(c.m_Names.size()));
	}
	BENCHMARK(BM_ResolveNamesInUnorderedMap);
}
