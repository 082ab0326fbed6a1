// Writing a built layer descriptor as a layer compile cache, and removing
// such a cache with the records it links. For now the cache carries what the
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

		bool	Contains(const TArray<PBaseObject> &objects, const CBaseObject *object)
		{
			for (const PBaseObject &o : objects)
			{
				if (o.Get() == object)
					return true;
			}
			return false;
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
			CLayerCompileCache::RemoveWithSubObjects(cache.Get());
			return nullptr;
		}
		return cache;
	}

	void	CLayerCompileCache::RemoveWithSubObjects(CLayerCompileCache *cache)
	{
		if (cache == nullptr)
			return;
		const PBaseObject		hold(cache);
		const CBaseObjectFile	*file = cache->File();
		// The records of the tree in visit order (parents before children),
		// and the resource descriptors they link, gathered without recursion.
		TArray<PBaseObject>	tree;
		TArray<PBaseObject>	resources;
		if (file != nullptr && tree.PushBack(hold) != kInvalidIndex)
		{
			for (u32 i = 0; i < tree.Count(); ++i)
			{
				CBaseObject	*object = tree[i].Get();
				const u32	fieldCount = object->FieldCount();
				for (u32 fi = 0; fi < fieldCount; ++fi)
				{
					const HBO::CFieldType	type(object->FieldTypeCode(fi));
					if (type.SubType() != HBO::GenericType_Link)
						continue;
					const HBO::PLinkValue	*links = static_cast<const HBO::PLinkValue*>(object->FieldData(fi));
					u32						count = 1;
					if (type.IsArray())
					{
						const HBO::TFieldArray<HBO::PLinkValue>	&array = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(object->FieldData(fi));
						links = array.Data();
						count = array.Count();
					}
					for (u32 l = 0; l < count; ++l)
					{
						CBaseObject	*target = links[l].Get();
						if (target == nullptr || target->File() != file)
							continue;
						TArray<PBaseObject>	&into = HBO::Cast<CResourceDescriptor>(target) != nullptr ? resources : tree;
						if (!Contains(into, target))
							into.PushBack(PBaseObject(target));
					}
				}
			}
		}
		// A resource stays while anything outside the tree links it.
		u32	kept = 0;
		for (u32 r = 0; r < resources.Count(); ++r)
		{
			const CBaseObject::CReferencerList	&referencers = resources[r]->Referencers();
			bool	ownedByTree = true;
			for (u32 i = 0; i < referencers.Count() && ownedByTree; ++i)
				ownedByTree = Contains(tree, referencers[i].m_Referencer.Get());
			if (ownedByTree)
				resources[kept++] = resources[r];
		}
		for (u32 i = tree.Count(); i-- > 1; )
			tree[i]->RemoveFromFile();
		for (u32 r = 0; r < kept; ++r)
			resources[r]->RemoveFromFile();
		cache->RemoveFromFile();
	}
}
