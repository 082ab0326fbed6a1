// Loading an effect file whose attribute list holds 1000 attribute
// declarations, from memory (text and binary), against the plain read of an
// object file holding the same 1000 declarations without list and effect:
// the difference is the effect, its list and the list's rebuild when the
// file is linked (unique names, slots, the default values block).
#include <benchmark/benchmark.h>

#include "ps_test_support.h"
#include "ps_effect.h"
#include "ps_attribute_list.h"
#include "ps_bench_boot.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "cp_value_types.h"

#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	// Compares loading a file that holds an effect, its attribute list and the declarations with
	// loading one that holds the declarations alone. Files writes both as text and binary once, on
	// first use, and keeps only the bytes, so each timed pass in Load parses from memory and then
	// unloads. The effect variant also checks that the number of attributes survived the round
	// trip.
	constexpr u32	kAttributes = 1000;

	struct SFiles
	{
		std::vector<u8>	m_Effect[2];		// text, binary
		std::vector<u8>	m_Plain[2];
		bool			m_Ok = false;
	};

	// Declarations "A0".."A999" of float, int, float2 and float3 in turn.
	std::vector<PBaseObject>	Declarations(CBaseObjectFile *file)
	{
		static const s32	kTypes[] = { BaseType_Float, BaseType_Int, BaseType_Float2, BaseType_Float3 };
		std::vector<PBaseObject>	out;
		for (u32 i = 0; i < kAttributes; ++i)
		{
			TRefPtr<CParticleAttributeDeclaration>	d = HBO::CContext::NewObject<CParticleAttributeDeclaration>(file);
			const CString	name(("A" + std::to_string(i)).c_str());
			// Types repeat every four names: A0 is float, A5 is int, A999 is float3.
			const s32		type = kTypes[i % 4];
			d->SetField(CParticleAttributeDeclarationAbstract::FindFieldIndex("ExportedName"), &name);
			d->SetField(CParticleAttributeDeclaration::FindFieldIndex("ExportedType"), &type);
			out.push_back(PBaseObject(d.Get()));
		}
		return out;
	}

	const SFiles	&Files()
	{
		// A function-local static runs this lambda on the first call only; if the boot fails, it
		// returns with m_Ok still false and Load skips.
		static const SFiles	s_Files = []
		{
			SFiles	f;
			if (!QwParticlesBench::Boot())
				return f;
			CScratchFile	effectFile("bench/effect.qwfx");
			CScratchFile	plainFile("bench/plain.qwfx");
			const std::vector<PBaseObject>	decls = Declarations(effectFile.Get());
			Declarations(plainFile.Get());
			TRefPtr<CParticleAttributeList>	list = effectFile.New<CParticleAttributeList>();
			TRefPtr<CParticleEffect>		effect = effectFile.New<CParticleEffect>();
			HBO::TFieldArray<HBO::PLinkValue>	entries;
			// The list is given links to the same declaration objects in order, and the effect
			// then links the list, so saving effectFile writes one connected set.
			for (const PBaseObject &d : decls)
				entries.PushBack(HBO::PLinkValue(d.Get()));
			list->SetField(CParticleAttributeList::FindFieldIndex("AttributeAndSamplerList"), &entries);
			const HBO::PLinkValue	link(list.Get());
			effect->SetField(CParticleEffect::FindFieldIndex("AttributeFlatList"), &link);
			for (u32 b = 0; b < 2; ++b)
			{
				f.m_Effect[b] = WriteFile(effectFile.Get(), b != 0);
				f.m_Plain[b] = WriteFile(plainFile.Get(), b != 0);
			}
			// The names are all distinct, so a list that merges equal names still has to report
			// 1000.
			f.m_Ok = effect->AttributeCount() == kAttributes && !f.m_Effect[0].empty() && !f.m_Plain[1].empty();
			return f;
		}();
		return s_Files;
	}

	void	Load(benchmark::State &state, bool effect)
	{
		const SFiles	&files = Files();
		if (!files.m_Ok)
		{
			state.SkipWithError("set-up failed");
			return;
		}
		const bool				binary = state.range(0) != 0;
		// The bool works as the index: false picks slot 0, true slot 1, matching the b != 0 passed
		// to WriteFile.
		const std::vector<u8>	&bytes = effect ? files.m_Effect[binary] : files.m_Plain[binary];
		const char				*path = binary ? "bench/load.qwb" : "bench/load.qwfx";
		for (auto _ : state)
		{
			PBaseObjectFile	file = LoadFile(bytes, path);
			if (file == nullptr)
			{
				state.SkipWithError("load failed");
				return;
			}
			if (effect)
			{
				// Counting through the loaded effect shows that its link to the list was restored,
				// which a mere non-null file would not.
				const CParticleEffect	*e = HBO::Cast<CParticleEffect>(file->FindFirstObjectOfClass(CParticleEffect::m_Handler).Get());
				if (e == nullptr || e->AttributeCount() != kAttributes)
				{
					state.SkipWithError("effect lost its attributes");
					return;
				}
			}
			benchmark::DoNotOptimize(file.Get());
			file->Unload();
		}
		state.SetItemsProcessed(state.iterations() * kAttributes);
		state.SetBytesProcessed(state.iterations() * bytes.size());
	}

	void	BM_EffectWith1000Attributes(benchmark::State &state) { Load(state, true); }
	void	BM_PlainFileOf1000Declarations(benchmark::State &state) { Load(state, false); }
}

BENCHMARK(BM_EffectWith1000Attributes)->ArgName("binary")->Arg(0)->Arg(1);
BENCHMARK(BM_PlainFileOf1000Declarations)->ArgName("binary")->Arg(0)->Arg(1);
