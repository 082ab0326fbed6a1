// The layer compile cache's root: its class definition, the registration of
// the fifteen cache classes and the removal of a whole tree.
#include "ps_layer_compile_cache.h"
#include "ps_particles.h"
#include "ps_samplers_event_stream.h"
#include "layer_compile_cache_enums.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CLayerCompileCache::CLayerCompileCache() {}
	CLayerCompileCache::~CLayerCompileCache() {}

	HBO::CClassDefinition	*CLayerCompileCache::BuildClassDefinition(CLayerCompileCache *p)
	{
		using LayerCompileCache::EnumDesc;
		static constexpr LayerCompileCache::SEnumValue	kSimLocation[] = { { "Auto", 0 }, { "CPU", 1 }, { "GPU", 2 } };
		static constexpr LayerCompileCache::SEnumValue	kStorageSize[] = { { "Auto", 0 }, { "TinyGrow", 1 }, { "Tiny", 2 }, { "Small", 3 }, { "Medium", 4 }, { "Large", 5 } };
		static constexpr LayerCompileCache::SEnumValue	kLocalization[] = { { "Default", 0 }, { "Localized", 1 }, { "NotLocalized", 2 } };
		static constexpr LayerCompileCache::SEnumValue	kPrewarmSubdivision[] = { { "Default", 0 }, { "Enabled", 1 }, { "Disabled", 2 } };

		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCache>("CLayerCompileCache");
		if (def == nullptr)
			return nullptr;
		def->AddField("ConstantData", p->m_ConstantData)
			.AddField("RangeData", p->m_RangeData)
			.AddField("SpawnStage", p->m_SpawnStage)
			.AddField("Stages", p->m_Stages)
			.AddField("Fields", p->m_Fields)
			.AddField("Attribs", p->m_Attribs)
			.AddField("AttribSamplers", p->m_AttribSamplers)
			.AddField("Events", p->m_Events)
			.AddField("SpatialLayers", p->m_SpatialLayers)
			.AddField("Samplers", p->m_Samplers)
			.AddField("Renderers", p->m_Renderers)
			.AddField("BlobCache_Backends", p->m_BlobCache_Backends)
			.AddField("BlobCache_EventBackends", p->m_BlobCache_EventBackends)
			.AddField("StringTable", p->m_StringTable)
			.AddField("RootEvent", p->m_RootEvent)
			.AddField("DebugDrawLineCountMax", p->m_DebugDrawLineCountMax)
			.AddField("DebugDrawValueCountMax", p->m_DebugDrawValueCountMax)
			.AddField("UsageFlags", p->m_UsageFlags)
			.AddField("HasEvolutionSideEffects", p->m_HasEvolutionSideEffects)
			.AddField("NeedsEvolveOnDeath", p->m_NeedsEvolveOnDeath)
			.AddField("IsFrameSubdividable", p->m_IsFrameSubdividable)
			.AddField("ActiveEvaluatorMask", p->m_ActiveEvaluatorMask)
			.AddField("WaitingStates_StageCount", p->m_WaitingStates_StageCount)
			.AddField("WaitingStates_FlattenValues", p->m_WaitingStates_FlattenValues)
			.AddField("LayerName", p->m_LayerName)
			.AddField("PreferredSimLocation", p->m_PreferredSimLocation, EnumDesc(kSimLocation))
			.AddField("PreferredStorageSize", p->m_PreferredStorageSize, EnumDesc(kStorageSize))
			.AddField("PreferredLocalization", p->m_PreferredLocalization, EnumDesc(kLocalization))
			.AddField("GPUMaxSpawnCount", p->m_GPUMaxSpawnCount)
			.AddField("FeatureFlags", p->m_FeatureFlags)
			.AddField("RandomSeedModifier", p->m_RandomSeedModifier)
			.AddField("LODMetricOverride", p->m_LODMetricOverride)
			.AddField("LODDistanceMin", p->m_LODDistanceMin, HBO::FieldProp_Semantic(19))
			.AddField("LODDistanceMax", p->m_LODDistanceMax, HBO::FieldProp_Semantic(19))
			.AddField("PrewarmPreferredSubdivision", p->m_PrewarmPreferredSubdivision, EnumDesc(kPrewarmSubdivision))
			.AddField("PrewarmMaxTickDelta", p->m_PrewarmMaxTickDelta)
			.AddField("PrewarmMaxTickCount", p->m_PrewarmMaxTickCount)
			.AddField("LayerSimulationFenceId", p->m_LayerSimulationFenceId)
			.AddField("LayerSimulationFenceDependsOn", p->m_LayerSimulationFenceDependsOn)
			.AddField("MicroUpdatesTargetDt", p->m_MicroUpdatesTargetDt)
			.AddField("MicroUpdatesMaxCount", p->m_MicroUpdatesMaxCount)
			.AddField("MicroUpdatesFixedDt", p->m_MicroUpdatesFixedDt);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCache)

	//----------------------------------------------------------------------------
	// Registration

	namespace LayerCompileCache
	{
		namespace
		{
#define QW_CACHE_CLASS_ROW(_Class)	{ #_Class, &_Class::RegisterHandler, &_Class::UnregisterHandler }
			// Leaves first: a class stands after the classes it links to.
			const Particles::SClassRow	kCacheClassRows[kCacheClassCount] =
			{
				QW_CACHE_CLASS_ROW(CLayerCompileCacheStageSpatialLayerUsage),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheStageEventUsage),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheStage),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheField),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheAttrib),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheAttribSampler),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheEventPayload),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheEvent),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheSpatialLayerPayload),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheSpatialLayer),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheSampler),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheRendererParticleInput),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheRendererProperty),
				QW_CACHE_CLASS_ROW(CLayerCompileCacheRenderer),
				QW_CACHE_CLASS_ROW(CLayerCompileCache),
			};
#undef QW_CACHE_CLASS_ROW

			// The handler of row i: a class registered already is not registered
			// again (a second registration of a taken name would lose the handler).
			bool	IsRegistered(u32 row)
			{
				const HBO::CHandler	*const handlers[kCacheClassCount] =
				{
					CLayerCompileCacheStageSpatialLayerUsage::m_Handler, CLayerCompileCacheStageEventUsage::m_Handler,
					CLayerCompileCacheStage::m_Handler, CLayerCompileCacheField::m_Handler, CLayerCompileCacheAttrib::m_Handler,
					CLayerCompileCacheAttribSampler::m_Handler, CLayerCompileCacheEventPayload::m_Handler, CLayerCompileCacheEvent::m_Handler,
					CLayerCompileCacheSpatialLayerPayload::m_Handler, CLayerCompileCacheSpatialLayer::m_Handler, CLayerCompileCacheSampler::m_Handler,
					CLayerCompileCacheRendererParticleInput::m_Handler, CLayerCompileCacheRendererProperty::m_Handler,
					CLayerCompileCacheRenderer::m_Handler, CLayerCompileCache::m_Handler,
				};
				return handlers[row] != nullptr;
			}
		}

		const char	*const kCacheClassNames[kCacheClassCount] =
		{
			"CLayerCompileCacheStageSpatialLayerUsage", "CLayerCompileCacheStageEventUsage", "CLayerCompileCacheStage",
			"CLayerCompileCacheField", "CLayerCompileCacheAttrib", "CLayerCompileCacheAttribSampler",
			"CLayerCompileCacheEventPayload", "CLayerCompileCacheEvent", "CLayerCompileCacheSpatialLayerPayload",
			"CLayerCompileCacheSpatialLayer", "CLayerCompileCacheSampler", "CLayerCompileCacheRendererParticleInput",
			"CLayerCompileCacheRendererProperty", "CLayerCompileCacheRenderer", "CLayerCompileCache",
		};

		bool	RegisterCacheClasses()
		{
			bool	ok = true;
			for (u32 i = 0; i < kCacheClassCount; ++i)
			{
				if (!IsRegistered(i))
					ok &= kCacheClassRows[i].m_Register();
			}
			return ok;
		}

		void	UnregisterCacheClasses()
		{
			for (u32 i = kCacheClassCount; i-- > 0; )
				kCacheClassRows[i].m_Unregister();
		}
	}

	//----------------------------------------------------------------------------
	// Tree removal

	namespace
	{
		// Removing an object from its file also takes it out of every link array
		// holding it, so the walk stays in place after a removal and moves on
		// past entries that remain (empty ones, or one a removal left there).
		// The objects are read through their untyped link: a loaded file may put
		// an object of any class in a slot.
		template<typename C, typename F>
		void	RemoveEach(HBO::TFieldArray<HBO::TClassLink<C>> &list, F &&remove)
		{
			u32	i = 0;
			while (i < list.Count())
			{
				const PBaseObject	object(static_cast<const HBO::PLinkValue&>(list[i]).Get());
				if (object != nullptr)
					remove(object.Get());
				if (i < list.Count() && static_cast<const HBO::PLinkValue&>(list[i]).Get() == object.Get())
					++i;
			}
		}

		void	RemoveObject(CBaseObject *object) { object->RemoveFromFile(); }

		template<typename C>
		void	RemoveAll(HBO::TFieldArray<HBO::TClassLink<C>> &list) { RemoveEach(list, &RemoveObject); }

		void	RemoveStage(CBaseObject *object)
		{
			const PBaseObject	hold(object);
			if (CLayerCompileCacheStage *stage = HBO::Cast<CLayerCompileCacheStage>(object))
			{
				RemoveAll(stage->m_SpatialLayerUsage);
				RemoveAll(stage->m_EventUsage);
			}
			object->RemoveFromFile();
		}

		void	RemoveEvent(CBaseObject *object)
		{
			const PBaseObject	hold(object);
			if (CLayerCompileCacheEvent *event = HBO::Cast<CLayerCompileCacheEvent>(object))
				RemoveAll(event->m_EventPayload);
			object->RemoveFromFile();
		}

		void	RemoveSpatialLayer(CBaseObject *object)
		{
			const PBaseObject	hold(object);
			if (CLayerCompileCacheSpatialLayer *layer = HBO::Cast<CLayerCompileCacheSpatialLayer>(object))
				RemoveAll(layer->m_SpatialLayerPayload);
			object->RemoveFromFile();
		}

		// Only what the tree alone refers to goes: a descriptor has this sampler
		// as its sole referencer, a payload of an event-stream copy that copy.
		bool	IsSoleReferencer(const CBaseObject *object, const CBaseObject *referencer)
		{
			const CBaseObject::CReferencerList	&referencers = object->Referencers();
			return referencers.Count() == 1 && referencers[0].m_Referencer.Get() == referencer;
		}

		void	RemoveSampler(CBaseObject *object)
		{
			const PBaseObject	hold(object);
			if (CLayerCompileCacheSampler *sampler = HBO::Cast<CLayerCompileCacheSampler>(object))
			{
				const PBaseObject	descriptor(static_cast<const HBO::PLinkValue&>(sampler->m_Sampler).Get());
				if (descriptor != nullptr && IsSoleReferencer(descriptor.Get(), sampler))
				{
					if (CResourceDescriptor_EventStream *stream = HBO::Cast<CResourceDescriptor_EventStream>(descriptor.Get()))
					{
						RemoveEach(stream->m_Payload, [stream](CBaseObject *payload)
						{
							if (IsSoleReferencer(payload, stream))
								payload->RemoveFromFile();
						});
					}
					descriptor->RemoveFromFile();
				}
			}
			object->RemoveFromFile();
		}

		void	RemoveRenderer(CBaseObject *object)
		{
			const PBaseObject	hold(object);
			if (CLayerCompileCacheRenderer *renderer = HBO::Cast<CLayerCompileCacheRenderer>(object))
			{
				RemoveAll(renderer->m_Streams);
				RemoveAll(renderer->m_Properties);
			}
			object->RemoveFromFile();
		}

		// Last entry first, until the list is empty (or holds only empty slots).
		void	RemoveBlobCaches(HBO::TFieldArray<HBO::TClassLink<CCompilerBlobCache>> &list)
		{
			u32	i = list.Count();
			while (i > 0)
			{
				i = i < list.Count() ? i : list.Count();
				if (i == 0)
					break;
				--i;
				const PBaseObject	object(static_cast<const HBO::PLinkValue&>(list[i]).Get());
				if (object == nullptr)
					continue;
				if (CCompilerBlobCache *blob = HBO::Cast<CCompilerBlobCache>(object.Get()))
					CCompilerBlobCache::RemoveFromFileRecursive(blob);
				else
					object->RemoveFromFile();
			}
		}
	}

	void	CLayerCompileCache::RemoveFromFileRecursive(const TRefPtr<CLayerCompileCache> &cache)
	{
		if (cache == nullptr)
			return;
		RemoveEach(cache->m_Stages, &RemoveStage);
		if (cache->m_SpawnStage != nullptr)
			RemoveStage(static_cast<const HBO::PLinkValue&>(cache->m_SpawnStage).Get());
		RemoveAll(cache->m_Fields);
		RemoveAll(cache->m_Attribs);
		// An attribute sampler's default descriptor belongs to its declaration.
		RemoveEach(cache->m_AttribSamplers, [](CBaseObject *object) { const PBaseObject hold(object); object->RemoveFromFile(); });
		RemoveEach(cache->m_Events, &RemoveEvent);
		RemoveEach(cache->m_SpatialLayers, &RemoveSpatialLayer);
		RemoveEach(cache->m_Samplers, &RemoveSampler);
		RemoveEach(cache->m_Renderers, &RemoveRenderer);
		RemoveBlobCaches(cache->m_BlobCache_Backends);
		RemoveBlobCaches(cache->m_BlobCache_EventBackends);
		if (cache->m_RootEvent != nullptr)
			RemoveEvent(static_cast<const HBO::PLinkValue&>(cache->m_RootEvent).Get());
		cache->RemoveFromFile();
	}
}
