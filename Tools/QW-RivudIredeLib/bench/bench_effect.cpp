// The effect oven's speed.
//
// Bake: an effect of 20 layers (each reading an attribute and drawn as
// billboards, baker_effect_sources.h) baked for one target with the default
// configuration (NoSource, compiled for the CPU, one build version), forced.
// Compile: the same effect compiled through the effect's own compile path
// (configuration, connection map, back ends, link) on a freshly loaded copy,
// the loading left out of the timing. The bake's own part (loading,
// attribute export, compile cache, stripping, writing) is their difference.
//
// Attribute export: 8 compiled layers each declaring the same 1000
// attributes, exported into an empty list (1000 new declarations, 8000
// layer declarations merged); to be set against the bake's time.
#include "bench_baker_start.h"
#include "baker_effect_sources.h"

#include "RivudIrede_AttributeExport.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_Oven_Particle.h"

#include "pt_effect_compiler.h"
#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_nodegraph_event_frontend.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

using namespace Flarewisp;
using namespace QwBakerTest;

namespace
{
	const char	kEffect[] = "fx/Layers.qwfx";

	// A pack holding the effect, its file system, resources and context.
	struct SEffectPack
	{
		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		CResourceManager	m_Resources{ &m_FileSystem };
		HBO::CContext		m_Context{ &m_Resources };
		bool				m_Ok = false;

		explicit SEffectPack(u32 layers)
		{
			char	root[] = "/tmp/qw_bench_effect_XXXXXX";
			m_Root = mkdtemp(root) != nullptr ? root : "/tmp/qw_bench_effect";
			std::filesystem::create_directories(m_Root + "/pack");
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
			m_Ok = WriteLayeredEffect(SSourcePack{ &m_Resources, m_Root + "/pack" }, kEffect, layers);
		}
		~SEffectPack()
		{
			m_Context.UnloadAllFiles();
			m_FileSystem.UnmountAllPacks();
			std::error_code	ec;
			std::filesystem::remove_all(m_Root, ec);
		}
	};

	void	BM_EffectBake(benchmark::State &state)
	{
		if (!QwBakerBench::Start())
		{
			state.SkipWithError("libraries did not start");
			return;
		}
		SEffectPack	pack(u32(state.range(0)));
		CCookery	cookery;
		cookery.SetHBOContext(&pack.m_Context);
		cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force);
		const bool	on = cookery.AddTarget(CString("A"), CString((pack.m_Root + "/out").c_str())) && cookery.TurnOn();
		const u32	oven = on ? cookery.AddOven(Mem::New<COven_Particle>()) : kInvalidIndex;
		if (!pack.m_Ok || oven == kInvalidIndex || !cookery.AddExtension(CString("qwfx"), oven))
		{
			state.SkipWithError("no pack");
			return;
		}
		for (auto _ : state)
		{
			CMessageStream	messages;
			if (!cookery.BakeAsset(CString(kEffect), messages))
			{
				state.SkipWithError("the effect did not bake");
				break;
			}
		}
	}

	void	BM_EffectCompile(benchmark::State &state)
	{
		if (!QwBakerBench::Start())
		{
			state.SkipWithError("libraries did not start");
			return;
		}
		SEffectPack	pack(u32(state.range(0)));
		if (!pack.m_Ok)
		{
			state.SkipWithError("no pack");
			return;
		}
		for (auto _ : state)
		{
			state.PauseTiming();
			HBO::CContext			context(&pack.m_Resources);
			const PBaseObjectFile	file = context.LoadFileFromPath(CString(kEffect));
			const PParticleEffect	effect = file != nullptr ? CParticleEffect::LoadFromBaseObjectFile(file, ParticleOven::SourceEffectLoadCtl(), CStringView()) : PParticleEffect();
			state.ResumeTiming();
			CEffectCompiler		compiler;
			SEffectBuildOptions	options;
			options.SetMode(2);
			SEffectCompilerConfig	config;
			config.m_BuildOptions = &options;
			SEffectBuildResult	result;
			if (effect == nullptr || !compiler.SetupBytecodeCache(file->Path(), &pack.m_FileSystem) || !compiler.AddBackendTarget(true, 1))
			{
				state.SkipWithError("no effect");
				break;
			}
			compiler.BindCacheCallbacks();
			if (!effect->SetCompilerConfig(config) || !effect->BuildConnectionMapFromSource(result, true) ||
				!effect->CompileLayerBackends(compiler.BuildArgs(), result, true) || result.HasErrors())
			{
				state.SkipWithError("the effect did not compile");
				break;
			}
			effect->LinkCompiledLayers(result);
			state.PauseTiming();
			context.UnloadAllFiles();
			state.ResumeTiming();
		}
	}

	void	BM_AttributeExport(benchmark::State &state)
	{
		if (!QwBakerBench::Start())
		{
			state.SkipWithError("libraries did not start");
			return;
		}
		const u32	layers = 8, attributes = u32(state.range(0));
		CFileSystem_LibC		fileSystem;
		CResourceManager		resources(&fileSystem);
		HBO::CContext			context(&resources);
		const PBaseObjectFile	file = context.FindOrCreateFile(CString("fx/bench.qwfx"));
		const PParticleEffect	effect = HBO::CContext::NewObject<CParticleEffect>(file.Get());
		effect->m_ConnectionMap = Mem::New<CEventConnectionMap>(effect.Get());
		for (u32 l = 0; l < layers; ++l)
		{
			const u32	slot = effect->m_ConnectionMap->AddLayerSlot();
			TRefPtr<CParticleDescriptor>	d(Mem::New<CParticleDescriptor>(effect.Get()));
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Declaration.m_Built = true;
			for (u32 a = 0; a < attributes; ++a)
				d->m_Declaration.m_Attributes.Emplace(CStringId(("__a_Attribute" + std::to_string(a)).c_str()), u32(BaseType_Float3), 1u);
			effect->m_ConnectionMap->m_LayerSlots[slot].m_Descriptor = d;
		}
		for (auto _ : state)
		{
			AttributeExport::ExportEffectAttributes(effect.Get());
			state.PauseTiming();
			CParticleAttributeList	*list = effect->AttributeFlatList.Get();
			if (list == nullptr || list->m_AttributeAndSamplerList.Count() != attributes)
			{
				state.SkipWithError("not exported");
				break;
			}
			// The list emptied first: it is not rebuilt at every removal.
			TArray<PBaseObject>	made;
			for (const auto &link : list->m_AttributeAndSamplerList)
				made.PushBack(PBaseObject(link.Get()));
			const HBO::TFieldArray<HBO::PLinkValue>	none;
			list->SetField(list->FindFieldIndex("AttributeAndSamplerList"), &none);
			for (const PBaseObject &declaration : made)
				declaration->RemoveFromFile();
			state.ResumeTiming();
		}
		effect->m_ConnectionMap = nullptr;
		context.UnloadAllFiles();
	}
}

BENCHMARK(BM_EffectBake)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectCompile)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeExport)->Arg(1000)->Unit(benchmark::kMillisecond);
