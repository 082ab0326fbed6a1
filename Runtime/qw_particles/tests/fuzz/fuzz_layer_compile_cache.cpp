// Fuzz entry over files holding layer compile caches: the bytes (text or
// binary) are loaded into a context of their own and every layer compile
// cache found in them is turned into a descriptor, which is then dropped
// together with the file; every blob cache is turned into a program record.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it the seed folders named on the
// command line and the two forms of a complete tree, each truncated at
// every length and with bits flipped; "--write-corpus <folder>" refreshes
// the seed corpus.
#include "qw_fuzz_boot.h"
#include "ps_test_support.h"
#include "ps_particles.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_layer_compile_cache.h"
#include "ps_bytecode_cache.h"

#include "cp_compiler.h"
#include "hbo_context.h"
#include "hbo_module.h"
#include "kr_message_stream.h"
#include "kr_mem.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwParticlesTest;

namespace
{
	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
			booted = QwFuzz::BootQuietKernel() && BaseObject::Startup(CQWBaseObject::Config()) &&
					 CQWParticles::Startup(CQWParticlesBase::Config()) && CQWCompiler::Startup(CQWCompilerBase::Config());
		return booted;
	}
}

// The number of descriptors made from the file's caches.
static u32	LoadCaches(const uint8_t *data, size_t size)
{
	u32	built = 0;
	HBO::CContext		*context = Mem::New<HBO::CContext>();
	if (context == nullptr)
		return 0;
	{
		CMessageStream		messages;
		CConstMemoryStream	stream(data, u32(size));
		const PBaseObjectFile	file = context->LoadFile(stream, CString("fuzz/qw_layer.qwfx"), false, &messages);
		if (file != nullptr)
		{
			const TRefPtr<CParticleEffect>	effect = HBO::CContext::NewObject<CParticleEffect>(file.Get());
			for (const PBaseObject &object : file->Objects())
			{
				// Every blob cache as a program record: one call id per call name.
				if (const CCompilerBlobCache *blob = HBO::Cast<CCompilerBlobCache>(object.Get()))
				{
					const PBytecodeCache	record = CBytecodeCache::FromBlobCache(blob);
					if (record != nullptr && record->m_MangledCalls.Count() != blob->m_RuntimeExternalMangledCalls.Count())
						__builtin_trap();
				}
				const CLayerCompileCache	*cache = HBO::Cast<CLayerCompileCache>(object.Get());
				if (cache == nullptr || effect == nullptr)
					continue;
				const TRefPtr<CParticleDescriptor>	descriptor = CParticleDescriptor::FromCache(effect.Get(), cache);
				built += descriptor != nullptr ? 1 : 0;
			}
			file->Unload();
		}
	}
	context->UnloadAllFiles();
	Mem::Delete(context);
	return built;
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (Boot() && size <= 0x7FFFFFFF)
		LoadCaches(data, size);
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	template<typename C>
	void	Append(HBO::TFieldArray<HBO::TClassLink<C>> &list, C *object) { list.PushBack(HBO::TClassLink<C>(object)); }

	// One record of every class under the root, with values that load.
	std::vector<u8>	TreeBytes(bool binary)
	{
		CScratchFile			scratch("fuzz/qw_seed.qwfx");
		CBaseObjectFile			*file = scratch.Get();
		if (file == nullptr)
			return {};
		const TRefPtr<CLayerCompileCache>	root = HBO::CContext::NewObject<CLayerCompileCache>(file);
		root->m_ConstantData.PushBack(CUint4(1u));
		root->m_ConstantData.PushBack(CUint4(2u));
		for (u32 i = 0; i < 4; ++i)
			root->m_RangeData.PushBack(CUint4(i));
		const TRefPtr<CLayerCompileCacheStage>	stage = HBO::CContext::NewObject<CLayerCompileCacheStage>(file);
		Append(stage->m_SpatialLayerUsage, HBO::CContext::NewObject<CLayerCompileCacheStageSpatialLayerUsage>(file).Get());
		Append(stage->m_EventUsage, HBO::CContext::NewObject<CLayerCompileCacheStageEventUsage>(file).Get());
		root->m_SpawnStage = stage;
		Append(root->m_Stages, stage.Get());
		for (u32 key : { 0x80000004u, 0x80000007u, 0u })
		{
			const TRefPtr<CLayerCompileCacheField>	field = HBO::CContext::NewObject<CLayerCompileCacheField>(file);
			field->m_FieldNameID = key;
			field->m_FieldType = 31;
			field->m_FieldStorageSize = 4;
			field->m_FieldConstantSlot = key == 0u ? 0 : -1;
			field->m_FieldRangeSlot = -1;
			Append(root->m_Fields, field.Get());
		}
		root->m_StringTable.PushBack(CString("qw_named"));
		const TRefPtr<CLayerCompileCacheAttrib>	attrib = HBO::CContext::NewObject<CLayerCompileCacheAttrib>(file);
		attrib->m_AttrName = CString("qw_attr");
		attrib->m_AttrType = 33;
		Append(root->m_Attribs, attrib.Get());
		const TRefPtr<CLayerCompileCacheAttribSampler>	attribSampler = HBO::CContext::NewObject<CLayerCompileCacheAttribSampler>(file);
		attribSampler->m_AttrName = CString("qw_curve");
		Append(root->m_AttribSamplers, attribSampler.Get());
		const TRefPtr<CLayerCompileCacheSampler>	sampler = HBO::CContext::NewObject<CLayerCompileCacheSampler>(file);
		sampler->m_SamplerName = CString("qw_image");
		Append(root->m_Samplers, sampler.Get());
		const TRefPtr<CLayerCompileCacheEvent>	event = HBO::CContext::NewObject<CLayerCompileCacheEvent>(file);
		event->m_EventName = CString("qw_event");
		const TRefPtr<CLayerCompileCacheEventPayload>	payload = HBO::CContext::NewObject<CLayerCompileCacheEventPayload>(file);
		payload->m_PayloadName = CString("qw_payload");
		payload->m_PayloadRangeSlot = 0;
		Append(event->m_EventPayload, payload.Get());
		Append(root->m_Events, event.Get());
		root->m_RootEvent = event;
		const TRefPtr<CLayerCompileCacheSpatialLayer>	spatial = HBO::CContext::NewObject<CLayerCompileCacheSpatialLayer>(file);
		spatial->m_SpatialLayerName = CString("qw/grid");
		spatial->m_SpatialLayerLocalName = CString("grid");
		Append(spatial->m_SpatialLayerPayload, HBO::CContext::NewObject<CLayerCompileCacheSpatialLayerPayload>(file).Get());
		Append(root->m_SpatialLayers, spatial.Get());
		const TRefPtr<CLayerCompileCacheRenderer>	renderer = HBO::CContext::NewObject<CLayerCompileCacheRenderer>(file);
		renderer->m_RendererClass = 1;
		const TRefPtr<CLayerCompileCacheRendererParticleInput>	input = HBO::CContext::NewObject<CLayerCompileCacheRendererParticleInput>(file);
		input->m_Semantic = 102;
		input->m_AdditionalFieldName = CString("qw_extra");
		input->m_AdditionalFieldType = 31;		// the float of the field it reads, field 0
		Append(renderer->m_Streams, input.Get());
		const TRefPtr<CLayerCompileCacheRendererProperty>	property = HBO::CContext::NewObject<CLayerCompileCacheRendererProperty>(file);
		property->m_PropertyName = CString("qw_prop");
		property->m_PropertyType = 12;
		property->m_PropertyValueStr = CString("qw_text");
		Append(renderer->m_Properties, property.Get());
		Append(root->m_Renderers, renderer.Get());
		const TRefPtr<CCompilerBlobCache>	blob = HBO::CContext::NewObject<CCompilerBlobCache>(file);
		const u8	bytes[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
		blob->SetBlob(bytes, sizeof(bytes));
		blob->m_ClassName = CString("CPU/CPU_VM");
		Append(root->m_BlobCache_Backends, blob.Get());
		root->m_WaitingStates_StageCount = 1;
		for (u32 i = 0; i < 6; ++i)
			root->m_WaitingStates_FlattenValues.PushBack(i);
		root->m_LayerName = CString("qw_layer");
		root->m_LODDistanceMin = 2.5f;
		root->m_LayerSimulationFenceDependsOn.PushBack(3);
		return WriteFile(file, binary);
	}
}

int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::vector<std::vector<u8>>	files = { TreeBytes(false), TreeBytes(true) };
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + ".qwfx"; }))
			return 1;
	}
	else
	{
		// The pristine trees load: the mutations start from the success path.
		for (const std::vector<u8> &seed : files)
		{
			if (LoadCaches(seed.data(), seed.size()) != 1)
			{
				printf("a seed tree did not load\n");
				return 1;
			}
		}
		QwFuzz::AppendSeedFiles(files, argc, argv);
		std::mt19937	rng(12345);
		const u64		runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 500);
		printf("%llu inputs read without fault\n", (unsigned long long)runs);
	}
	CQWCompiler::Shutdown();
	CQWParticles::Shutdown();
	BaseObject::Shutdown();
	Flarewisp::Kernel::Shutdown();
	return 0;
}
#endif
