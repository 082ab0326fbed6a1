// Writing a built layer descriptor as a layer compile cache. For now the cache carries what the
// effect and the compile-cache reader use: the layer's flags and one record
// per sampler resource (attribute samplers and the layer's own samplers),
// which also keeps those resources alive in the file.
#include "ps_descriptor.h"
#include "ps_layer_compile_cache.h"

#include "hbo_context.h"
#include "hbo_file.h"

namespace Flarewisp
{
	namespace
	{
		struct SCacheFields
		{
			u32	m_UsageFlags = CLayerCompileCache::FindFieldIndex("UsageFlags");
			u32	m_FeatureFlags = CLayerCompileCache::FindFieldIndex("FeatureFlags");
			u32	m_AttribSamplers = CLayerCompileCache::FindFieldIndex("AttribSamplers");
			u32	m_Samplers = CLayerCompileCache::FindFieldIndex("Samplers");
			u32	m_AttrDefault = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrDefaultDefinition");
			u32	m_Sampler = CLayerCompileCacheSampler::FindFieldIndex("Sampler");
		};
		const SCacheFields	&Fields()
		{
			static const SCacheFields	s_Fields;
			return s_Fields;
		}

		template<typename _Value>
		bool	Set(CBaseObject *object, u32 index, const _Value &value)
		{
			return object != nullptr && index != kInvalidIndex && object->SetField(index, &value);
		}

		// A record linking `resource`, appended to `links`.
		template<typename _Record>
		bool	AddRecord(CBaseObjectFile *file, u32 linkField, const CResourceDescriptor *resource, HBO::TFieldArray<HBO::PLinkValue> &links)
		{
			TRefPtr<_Record>	record = HBO::CContext::NewObject<_Record>(file);
			if (record == nullptr)
				return false;
			const HBO::PLinkValue	link(const_cast<CResourceDescriptor*>(resource));
			const bool	ok = Set(record.Get(), linkField, link) && links.PushBack(HBO::PLinkValue(record.Get())) != kInvalidIndex;
			if (!ok)
				record->RemoveFromFile();
			return ok;
		}
	}

	TRefPtr<CLayerCompileCache>	CParticleDescriptor::BuildLayerCompileCache(const CParticleDescriptor *descriptor, const SCompileCacheBuildArgs &targets, CBaseObjectFile *file)
	{
		(void)targets;
		if (descriptor == nullptr || file == nullptr || descriptor->m_State != State_Built || !descriptor->m_Declaration.m_Built)
			return nullptr;
		TRefPtr<CLayerCompileCache>	cache = HBO::CContext::NewObject<CLayerCompileCache>(file);
		if (cache == nullptr)
			return nullptr;
		const SCacheFields	&f = Fields();
		bool	ok = Set(cache.Get(), f.m_UsageFlags, descriptor->UsageFlags) && Set(cache.Get(), f.m_FeatureFlags, descriptor->FeatureFlags);
		HBO::TFieldArray<HBO::PLinkValue>	attribSamplers;
		HBO::TFieldArray<HBO::PLinkValue>	samplers;
		for (const SParticleDeclaration::SSampler &sampler : descriptor->m_Declaration.m_Samplers)
		{
			const CResourceDescriptor	*resource = HBO::Cast<CResourceDescriptor>(sampler.m_Definition);
			if (!ok || resource == nullptr)
				continue;
			if ((sampler.m_Flags & SParticleDeclaration::SSampler::kFlag_Plain) != 0)
				ok = AddRecord<CLayerCompileCacheSampler>(file, f.m_Sampler, resource, samplers);
			else
				ok = AddRecord<CLayerCompileCacheAttribSampler>(file, f.m_AttrDefault, resource, attribSamplers);
		}
		ok = ok && Set(cache.Get(), f.m_AttribSamplers, attribSamplers) && Set(cache.Get(), f.m_Samplers, samplers);
		if (!ok)
		{
			CLayerCompileCache::RemoveFromFileRecursive(cache);
			return nullptr;
		}
		return cache;
	}


}
