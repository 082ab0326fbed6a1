// Effect loading and instances.
// - LoadBaked/<layers>: a baked effect of 1, 16 and 128 layers loaded from
//   memory with the host's record (checks, connection map, install in a
//   collection), against ReadObjectFile/<layers>, the plain object-file read
//   of the same bytes. Goal: at most 1.3x the read, and the time per layer
//   at 128 layers within 1.5x of the time at 1.
// - StartKill: Start then KillImmediate of 10k instances of a two-layer
//   effect (the time is per instance, both calls).
// - SetAttribute against Copy16: SetRawAttribute of a registered instance
//   (overrides and row written) against a plain 16-byte copy loop.
#include <benchmark/benchmark.h>

#include "ps_bench_boot.h"
#include "effect_file_helpers.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_attribute_list.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_layer_compile_cache.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer.h"
#include "kr_message_stream.h"
#include "kr_mem.h"
#include "kr_stream.h"
#include "ge_coordinate_frame.h"
#include "cp_value_types.h"

#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Times three parts of an effect's life: loading from memory, starting and killing instances,
	// and writing one attribute. The load pair works on baked bytes from the same helper, with and
	// without the effect's own work on top of the file read. The instance benchmarks share
	// SInstancedEffect, which wires a usable effect by hand and installs it in a collection,
	// against which the instances are then created. Handles to file objects are released before
	// their file is unloaded.
	template<typename V>
	void	Set(CBaseObject *object, const char *field, const V &value)
	{
		object->SetField(object->FindFieldIndex(CStringView(field)), &value);
	}

	void	LoadBaked(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const u32				layers = u32(state.range(0));
		const std::vector<u8>	bytes = QwParticlesTest::BakedEffectBytes(layers);
		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
		for (auto _ : state)
		{
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			PParticleEffect		effect = CParticleEffect::Load(stream, CString("bench/baked.qwfx"), SEffectLoadCtl::Runtime(), nullptr, CStringView("Default"));
			if (effect == nullptr || !effect->InstallInMediumCollection(collection.Get(), false))
			{
				state.SkipWithError("load failed");
				break;
			}
			// The file handle is taken first, because effect is cleared on the next line and the
			// file has to be unloaded afterwards.
			PBaseObjectFile	file = effect->File();
			effect = nullptr;		// read objects live in the file's pool
			file->Unload();
		}
		state.SetItemsProcessed(state.iterations() * layers);		// layers per second
	}

	void	ReadObjectFile(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const std::vector<u8>	bytes = QwParticlesTest::BakedEffectBytes(u32(state.range(0)));
		for (auto _ : state)
		{
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CStringView("bench/baked.qwfx"));
			if (file == nullptr)
			{
				state.SkipWithError("read failed");
				break;
			}
			file->Unload();
		}
	}

	struct SInstancedEffect
	{
		PBaseObjectFile				m_File;
		PParticleEffect				m_Effect;
		PParticleMediumCollection	m_Collection;

		// One entry slot leads to one Spawn event, whose targets are all the layers, so the entry
		// point leads to each of them. The descriptors get no programs here but are flagged built
		// and usable, which stands in for a compile.
		explicit SInstancedEffect(u32 layers)
		{
			m_File = HBO::DefaultContext()->FindOrCreateFile(CString("bench/instances.qwfx"));
			m_Effect = HBO::CContext::NewObject<CParticleEffect>(m_File.Get());
			TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>(m_Effect.Get());
			const u32	entry = map->AddEntrySlot();
			const u32	event = map->AddEventSlot(CStringId("Spawn"), kInvalidIndex);
			map->m_EntrySlots[entry].m_EventSlot = event;
			map->m_EntryPointID = entry;
			for (u32 i = 0; i < layers; ++i)
			{
				const u32	layer = map->AddLayerSlot();
				TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>(m_Effect.Get());
				descriptor->m_State = CParticleDescriptor::State_Built;
				descriptor->m_Usable = true;
				map->m_LayerSlots[layer].m_Descriptor = descriptor;
				map->m_EventSlots[event].m_LayerTargets.PushBack(layer);
			}
			m_Effect->m_ConnectionMap = map;
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Effect->InstallInMediumCollection(m_Collection.Get(), false);
		}
		// Members would otherwise be destroyed only after this body, so collection and effect are
		// cleared by hand to have these references released before Unload.
		~SInstancedEffect()
		{
			m_Collection = nullptr;
			m_Effect = nullptr;
			m_File->Unload();
		}
	};

	void	StartKill(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SInstancedEffect	world(2);
		constexpr u32		kCount = 10000;
		// Instantiation happens once, outside the timing; the same 10000 instances are started
		// again in every iteration.
		std::vector<PParticleEffectInstance>	instances(kCount);
		for (u32 i = 0; i < kCount; ++i)
			instances[i] = world.m_Effect->Instantiate(world.m_Collection.Get());
		SEffectStartArgs	args;
		for (auto _ : state)
		{
			for (u32 i = 0; i < kCount; ++i)
				instances[i]->Start(args);
			for (u32 i = 0; i < kCount; ++i)
				instances[i]->KillImmediate();
			// The update that removes the killed instances is kept out of the measured time, yet
			// it runs before the next pass starts the same instances again.
			state.PauseTiming();
			world.m_Collection->UpdateDt(0.0f);		// removes them all
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}

	// The declaration is filled in before the list links it, and the list before the effect refers
	// to it, so the effect is given a complete set of attributes. The instance is made after that,
	// and the 0 passed to SetRawAttribute stands for the only declared attribute.
	void	SetAttribute(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SInstancedEffect	world(1);
		PParticleAttributeDeclaration	decl = HBO::CContext::NewObject<CParticleAttributeDeclaration>(world.m_File.Get());
		Set(decl.Get(), "ExportedName", CString("Intensity"));
		Set(decl.Get(), "ExportedType", s32(BaseType_Float4));
		PParticleAttributeList	list = HBO::CContext::NewObject<CParticleAttributeList>(world.m_File.Get());
		HBO::TFieldArray<HBO::TClassLink<CParticleAttributeDeclarationAbstract>>	links;
		links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(decl.Get()));
		Set(list.Get(), "AttributeAndSamplerList", links);
		Set(world.m_Effect.Get(), "AttributeFlatList", PBaseObject(list.Get()));
		PParticleEffectInstance	instance = world.m_Effect->Instantiate(world.m_Collection.Get());
		SEffectStartArgs		args;
		instance->Start(args);
		instance->ResetAttributes();
		alignas(16) float	value[4] = { 0.25f, 0.5f, 0.75f, 1.0f };
		for (auto _ : state)
		{
			// The first component flips between 0.25 and 0.75 (0.25 is below 0.5 and gives 0.75,
			// which then gives 0.25), so no write repeats the value before it.
			value[0] = value[0] < 0.5f ? 0.75f : 0.25f;
			benchmark::DoNotOptimize(instance->SetRawAttribute(0, BaseType_Float4, value, false));
		}
		state.SetItemsProcessed(state.iterations());
		instance->KillImmediate();
	}

	// The low two bits of i pick one of four 16-byte slots: i = 5 writes at offset 16, and i = 4
	// wraps to offset 0. The changing source byte and the memory clobber keep the compiler from
	// dropping or merging the copies.
	void	Copy16(benchmark::State &state)
	{
		alignas(16) u8	source[16] = {};
		alignas(16) u8	target[64] = {};
		u32				i = 0;
		for (auto _ : state)
		{
			source[0] = u8(i);
			memcpy(target + (i & 3) * 16, source, 16);
			benchmark::DoNotOptimize(target);
			benchmark::ClobberMemory();
			++i;
		}
		state.SetItemsProcessed(state.iterations());
	}
}

BENCHMARK(LoadBaked)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadObjectFile)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(StartKill)->Unit(benchmark::kMillisecond);
BENCHMARK(SetAttribute);
BENCHMARK(Copy16);
