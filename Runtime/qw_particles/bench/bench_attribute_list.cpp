// Attribute-list rebuilds (what linking a loaded list runs: counts, unique
// attributes, samplers, slots and the default block) with 10, 100 and 1000
// declarations of mixed types, some of them sharing names with earlier
// ones; reported per declaration.
#include "ps_bench_boot.h"
#include "ps_effect_attributes.h"

#include "hbo_context.h"
#include "hbo_file.h"

#include <benchmark/benchmark.h>

using namespace Flarewisp;

namespace
{
	// Measures how long a CParticleAttributeList takes to relink as its declaration count grows.
	// Set-up creates one file, fills it with n declarations through reflected fields, and hands
	// the whole link array to the list in one SetField; the timed loop then calls VirtualLink on
	// that same list again and again. Booting must succeed before the default context is used, and
	// the file is unloaded once the local handles into it are gone.
	void	BM_AttributeListRebuild(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("libraries did not start");
			return;
		}
		const u32		n = u32(state.range(0));
		PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/attribute_list.qwfx"));
		if (file == nullptr)
		{
			state.SkipWithError("no file");
			return;
		}
		{
			static const EBaseTypeID	kTypes[] = { BaseType_Float, BaseType_Int3, BaseType_Float4, BaseType_Bool2, BaseType_Quaternion };
			HBO::TFieldArray<HBO::TClassLink<CParticleAttributeDeclarationAbstract>>	links;
			const u32	nameField = CParticleAttributeDeclarationAbstract::FindFieldIndex(CStringView("ExportedName"));
			const u32	typeField = CParticleAttributeDeclaration::FindFieldIndex(CStringView("ExportedType"));
			for (u32 i = 0; i < n; ++i)
			{
				PParticleAttributeDeclaration	d = HBO::CContext::NewObject<CParticleAttributeDeclaration>(file.Get());
				if (d == nullptr || links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(d.Get())) == kInvalidIndex)
					break;
				// Even indices keep their own number and odd ones take half, so i = 5 yields
				// attribute2, the name i = 2 already used, with Float where that one had Float4.
				const CString	name = CString::Format("attribute%u", i % 2 == 0 ? i : i / 2);
				const s32		type = kTypes[i % 5];
				d->SetField(nameField, &name);
				d->SetField(typeField, &type);
			}
			PParticleAttributeList	list = HBO::CContext::NewObject<CParticleAttributeList>(file.Get());
			const u32	listField = CParticleAttributeList::FindFieldIndex(CStringView("AttributeAndSamplerList"));
			list->SetField(listField, &links);
			for (auto _ : state)
			{
				list->VirtualLink();
				benchmark::DoNotOptimize(list->m_DefaultAttributes);
			}
			// The counter divides elapsed time by n times the iterations, which makes the three
			// list sizes comparable.
			state.counters["per_declaration_ns"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
			state.SetItemsProcessed(state.iterations() * n);
		}
		file->Unload();
	}
}

BENCHMARK(BM_AttributeListRebuild)->Arg(10)->Arg(100)->Arg(1000);
