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
// Takes the row's name from the class identifier itself, so the name and the two handlers in a row
// belong to the same class.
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
				// Must list the classes in the order of kCacheClassRows, because one row number
				// indexes both. The array is local and not static, so each call reads the handlers
				// as they are now.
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

		// Same order as the rows above, so that an index means the same class in both tables.
		const char	*const kCacheClassNames[kCacheClassCount] =
		{
			"CLayerCompileCacheStageSpatialLayerUsage", "CLayerCompileCacheStageEventUsage", "CLayerCompileCacheStage",
			"CLayerCompileCacheField", "CLayerCompileCacheAttrib", "CLayerCompileCacheAttribSampler",
			"CLayerCompileCacheEventPayload", "CLayerCompileCacheEvent", "CLayerCompileCacheSpatialLayerPayload",
			"CLayerCompileCacheSpatialLayer", "CLayerCompileCacheSampler", "CLayerCompileCacheRendererParticleInput",
			"CLayerCompileCacheRendererProperty", "CLayerCompileCacheRenderer", "CLayerCompileCache",
		};

		// A failure does not stop the loop: the remaining classes are still registered and the
		// result is false. Calling again tries only those that still have no handler.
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
			// Runs the rows backwards, so the root goes first and each class before the ones it
			// links to. The test decrements after comparing, which lets the unsigned index reach
			// row 0 and then stop: with fifteen rows it visits 14 down to 0.
			for (u32 i = kCacheClassCount; i-- > 0; )
				kCacheClassRows[i].m_Unregister();
		}
	}

	//----------------------------------------------------------------------------
	// Tree removal

	namespace
	{
		const CBaseObject	*LinkedObject(const HBO::PLinkValue &link) { return link.Get(); }

		// One removal. Removing an object from its file also takes it out of
		// every link array holding it, so a walk stays in place after a removal
		// and moves on past entries that remain (empty ones, or one a removal
		// left there). Objects are read through their untyped link: a loaded file
		// may put an object of any class in a slot, the same object twice, or
		// the root itself, which is kept for the end.
		class CTreeRemoval
		{
		public:
			explicit CTreeRemoval(const CBaseObject *root) : m_Root(root) {}

			// Calls remove for each object in the list except the root. For {A, null, root, B}, A
			// drops out and index 0 then shows the empty entry, which is stepped over, as is the
			// root; B is removed last and {null, root} remains.
			template<typename C, typename F>
			void	Each(HBO::TFieldArray<HBO::TClassLink<C>> &list, F &&remove) const
			{
				u32	i = 0;
				while (i < list.Count())
				{
					// Held by reference through the removal, so that the comparison below is not
					// made against the address of a freed object.
					const PBaseObject	object(const_cast<CBaseObject*>(LinkedObject(list[i])));
					if (object != nullptr && object.Get() != m_Root)
						remove(object.Get());
					// Steps on only if the slot still shows what was just handled, an empty entry
					// included. Otherwise another object has moved into this place and has yet to
					// be visited.
					if (i < list.Count() && LinkedObject(list[i]) == object.Get())
						++i;
				}
			}

			template<typename C>
			void	All(HBO::TFieldArray<HBO::TClassLink<C>> &list) const { Each(list, [](CBaseObject *object) { object->RemoveFromFile(); }); }

			// Removes the usage records first, since they are reached through the stage's own
			// lists. An object of another class has no such lists to walk and is simply removed.
			void	Stage(CBaseObject *object) const
			{
				// Keeps the object alive until its own removal at the end, even if taking out its
				// children drops other references to it.
				const PBaseObject	hold(object);
				if (CLayerCompileCacheStage *stage = HBO::Cast<CLayerCompileCacheStage>(object))
				{
					All(stage->m_SpatialLayerUsage);
					All(stage->m_EventUsage);
				}
				object->RemoveFromFile();
			}

			// Works as Stage does, with the event's payloads as the children.
			void	Event(CBaseObject *object) const
			{
				const PBaseObject	hold(object);
				if (CLayerCompileCacheEvent *event = HBO::Cast<CLayerCompileCacheEvent>(object))
					All(event->m_EventPayload);
				object->RemoveFromFile();
			}

			// The same pattern again: payloads first, then the layer, held by a reference
			// throughout.
			void	SpatialLayer(CBaseObject *object) const
			{
				const PBaseObject	hold(object);
				if (CLayerCompileCacheSpatialLayer *layer = HBO::Cast<CLayerCompileCacheSpatialLayer>(object))
					All(layer->m_SpatialLayerPayload);
				object->RemoveFromFile();
			}

			// Only what the tree alone refers to goes: a descriptor has this sampler
			// as its sole referencer, a payload of an event-stream copy that copy.
			static bool	IsSoleReferencer(const CBaseObject *object, const CBaseObject *referencer)
			{
				const CBaseObject::CReferencerList	&referencers = object->Referencers();
				// Any second referencer is enough to keep the object, and so is a single one other
				// than the expected.
				return referencers.Count() == 1 && referencers[0].m_Referencer.Get() == referencer;
			}

			// Removes a cache sampler and, where nothing else refers to it, the descriptor it
			// links to. A descriptor shared with something outside the tree stays in its file
			// along with its payloads.
			void	Sampler(CBaseObject *object) const
			{
				const PBaseObject	hold(object);
				if (CLayerCompileCacheSampler *sampler = HBO::Cast<CLayerCompileCacheSampler>(object))
				{
					const PBaseObject	descriptor(const_cast<CBaseObject*>(LinkedObject(sampler->m_Sampler)));
					// Tested while the sampler is still in place, because its link is the one
					// reference expected. Once the sampler had been removed, the test could no
					// longer recognise it as the sole referencer.
					if (descriptor != nullptr && descriptor.Get() != m_Root && IsSoleReferencer(descriptor.Get(), sampler))
					{
						if (CResourceDescriptor_EventStream *stream = HBO::Cast<CResourceDescriptor_EventStream>(descriptor.Get()))
						{
							// The payloads go before the stream for the same reason: each is
							// tested against the stream that still refers to it. A shared payload
							// stays in the list, and Each then steps past it.
							Each(stream->m_Payload, [stream](CBaseObject *payload)
							{
								if (IsSoleReferencer(payload, stream))
									payload->RemoveFromFile();
							});
						}
						// The local reference keeps the descriptor valid up to this call, whatever
						// the payload removals released.
						descriptor->RemoveFromFile();
					}
				}
				object->RemoveFromFile();
			}

			// Streams and properties go before the renderer, whose lists lead to them.
			void	Renderer(CBaseObject *object) const
			{
				const PBaseObject	hold(object);
				if (CLayerCompileCacheRenderer *renderer = HBO::Cast<CLayerCompileCacheRenderer>(object))
				{
					All(renderer->m_Streams);
					All(renderer->m_Properties);
				}
				object->RemoveFromFile();
			}

			// Last entry first, until the list is empty (or holds only empty slots
			// and the root).
			void	BlobCaches(HBO::TFieldArray<HBO::TClassLink<CCompilerBlobCache>> &list) const
			{
				u32	i = list.Count();
				while (i > 0)
				{
					// A recursive removal can take several entries out at once, so the index is
					// pulled back to the list's end. From four entries, i goes to 3; if that
					// removal leaves one entry, i becomes 1 and then 0 for the next visit.
					i = i < list.Count() ? i : list.Count();
					if (i == 0)
						break;
					--i;
					const PBaseObject	object(const_cast<CBaseObject*>(LinkedObject(list[i])));
					// The index has already been lowered, so continuing moves on to the entry
					// before and the loop still ends.
					if (object == nullptr || object.Get() == m_Root)
						continue;
					// A blob cache takes its own children along through its recursive removal. An
					// object of another class found in the slot is removed alone.
					if (CCompilerBlobCache *blob = HBO::Cast<CCompilerBlobCache>(object.Get()))
						CCompilerBlobCache::RemoveFromFileRecursive(blob);
					else
						object->RemoveFromFile();
				}
			}

		private:
			// A plain pointer without a reference: the root has to stay alive for as long as this
			// object is used.
			const CBaseObject	*m_Root;
		};
	}

	// Removes the parts before the root, because each list and link is read through the cache. A
	// null cache is ignored.
	void	CLayerCompileCache::RemoveFromFileRecursive(const TRefPtr<CLayerCompileCache> &cache)
	{
		if (cache == nullptr)
			return;
		const CTreeRemoval	remove(cache.Get());
		remove.Each(cache->m_Stages, [&remove](CBaseObject *o) { remove.Stage(o); });
		// Read after the walk over m_Stages, so it reflects what the link holds once those stages
		// are gone. A single link has no list to walk, which is why the null and root tests made
		// by Each are repeated here.
		CBaseObject	*spawnStage = const_cast<CBaseObject*>(LinkedObject(cache->m_SpawnStage));
		if (spawnStage != nullptr && spawnStage != cache.Get())
			remove.Stage(spawnStage);
		// Fields and attributes are removed without descending into them, unlike the stages,
		// events and renderers.
		remove.All(cache->m_Fields);
		remove.All(cache->m_Attribs);
		// An attribute sampler's default descriptor belongs to its declaration.
		remove.Each(cache->m_AttribSamplers, [](CBaseObject *o) { const PBaseObject hold(o); o->RemoveFromFile(); });
		remove.Each(cache->m_Events, [&remove](CBaseObject *o) { remove.Event(o); });
		remove.Each(cache->m_SpatialLayers, [&remove](CBaseObject *o) { remove.SpatialLayer(o); });
		remove.Each(cache->m_Samplers, [&remove](CBaseObject *o) { remove.Sampler(o); });
		remove.Each(cache->m_Renderers, [&remove](CBaseObject *o) { remove.Renderer(o); });
		remove.BlobCaches(cache->m_BlobCache_Backends);
		remove.BlobCaches(cache->m_BlobCache_EventBackends);
		// Fetched after the event list has been emptied, for the same reason as the spawn stage,
		// and guarded in the same way.
		CBaseObject	*rootEvent = const_cast<CBaseObject*>(LinkedObject(cache->m_RootEvent));
		if (rootEvent != nullptr && rootEvent != cache.Get())
			remove.Event(rootEvent);
		// The root goes last, as everything above still reads its members.
		cache->RemoveFromFile();
	}
}
