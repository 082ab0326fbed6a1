// The effect: its class definition, accessors, unloading, compiled state,
// layer-graph preparation and field callbacks.
#include "ps_effect.h"
#include "ps_attribute_list.h"
#include "ps_descriptor.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_event_frontend.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer_text.h"
#include "kr_call_context.h"
#include "kr_caps_cpu.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		typedef CParticleEffect	C;

		// Never returns null, so the result can be used directly as the text of a call-context
		// note, even for an effect without a file.
		const char	*AssetPath(const CParticleEffect *effect)
		{
			const CBaseObjectFile	*file = effect != nullptr ? effect->File() : nullptr;
			const char				*path = file != nullptr ? file->Path().Data() : nullptr;
			return path != nullptr ? path : "<n/a>";
		}

		// Sampler data rebuilt from a cache must not trap on the values it reads.
		class CMaskedFPExceptions : public CNonCopyable
		{
		public:
			// The state saved here is handed back by the destructor, so the masking lasts exactly
			// as long as the object's scope. Copying is ruled out because a copy would hand the
			// state back a second time.
			CMaskedFPExceptions() { FP::MaskAllExceptions(&m_Saved); }
			~CMaskedFPExceptions() { FP::ClearExceptions(&m_Saved); }
		private:
			u16		m_Saved = 0;
		};

		template<typename _Entry>
		void	ReloadResource(_Entry *entry, const HBO::TClassLink<CResourceDescriptor> &resource)
		{
			if (entry == nullptr)
				return;
			// Keeps the cache entry alive for the duration of the build, which may drop other
			// references to it. A resource that is already built is left alone, so repeated calls
			// cost little.
			const TRefPtr<_Entry>	hold(entry);
			CResourceDescriptor		*descriptor = resource.Get();
			if (descriptor != nullptr && !descriptor->IsBuilt())
				descriptor->Build();
		}
	}

	CParticleEffect::CParticleEffect() {}

	CParticleEffect::~CParticleEffect()
	{
		// The message stream is a raw pointer owned by the effect and must be deleted by hand; the
		// assignments below just release references.
		Mem::Delete(m_CompileMessages);
		m_CompileMessages = nullptr;
		m_LastBuildState = nullptr;
		m_ConnectionMap = nullptr;
	}

	HBO::CClassDefinition	*CParticleEffect::BuildClassDefinition(CParticleEffect *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleEffect");
		if (def == nullptr)
			return nullptr;
		// These property sets are shared by several fields, so that related fields, such as both
		// corners of the bounds, are hidden under the same condition. _IsIgnored turns a state
		// method into the callback the field expects.
		const HBO::SFieldProperties	bounds = HBO::FieldProp_OnModified(&C::_Accept) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_StaticBoundsState>);
		const HBO::SFieldProperties	lod = HBO::FieldProp_Semantic(19) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_LODDistanceState>);
		const HBO::SFieldProperties	prewarm = HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_PrewarmState>);
		const HBO::SFieldProperties	tick = HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_PrewarmTickState>);
		def->SetCategory("Internal")
			.AddField("LayerGraph", p->m_LayerGraph, HBO::FieldProp_OnModified(&C::_OnLayerGraphModified))
			.AddField("LayerGraphCompileCaches", p->LayerGraphCompileCaches)
			.AddField("Templates", p->m_Templates, HBO::FieldProp_OnModified(&C::_OnTemplatesModified))
			.AddField("AttributeFlatList", p->AttributeFlatList, HBO::FieldProp_OnModified(&C::_OnAttributeListModified))
			.SetCategory("Bounds")
			.AddField("BoundsMode", p->BoundsMode,
					  Nodegraph::EnumFieldDesc<EBoundsMode>(BoundsMode_None, { { "None", BoundsMode_None }, { "ExplicitLocal", BoundsMode_ExplicitLocal },
																			  { "ExplicitWorld", BoundsMode_ExplicitWorld } }) |
					  HBO::FieldProp_Description("Determines if the effect instance will store explicit static bounds for culling inside the game-engine."))
			.AddField("StaticBoundsMin", p->StaticBoundsMin, HBO::FieldProp_Default<CFloat3>(CFloat3(-0.1f)) | bounds |
					  HBO::FieldProp_Description("Min xyz corner of the bounding box"))
			.AddField("StaticBoundsMax", p->StaticBoundsMax, HBO::FieldProp_Default<CFloat3>(CFloat3(0.1f)) | bounds |
					  HBO::FieldProp_Description("Max xyz corner of the bounding box"))
			.SetCategory("LOD")
			.AddField("LODMetricOverride", p->LODMetricOverride, HBO::FieldProp_Default<bool>(false) |
					  HBO::FieldProp_Description("If enabled, the effect's LOD metrics replace the project's default settings for every layer without a LOD override of its own. "
												 "Otherwise, the project's default settings apply"))
			.AddField("LODDistanceMin", p->LODDistanceMin, HBO::FieldProp_Default<float>(-1.0f) | lod |
					  HBO::FieldProp_Description("Distance below which the LOD level is at highest detail (lod = 0.0). A negative value will use the project's default value."))
			.AddField("LODDistanceMax", p->LODDistanceMax, HBO::FieldProp_Default<float>(-1.0f) | lod |
					  HBO::FieldProp_Description("Distance above which the LOD level is at lowest detail (lod = 1.0). A negative value will use the project's default value."))
			.SetCategory("Prewarm")
			.AddField("EnablePrewarm", p->EnablePrewarm, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_Description("Enable the effect prewarm."))
			.AddField("PrewarmTime", p->PrewarmTime, HBO::FieldProp_Default<float>(0.0f) | HBO::FieldProp_Min<float>(0.0f) | prewarm |
					  HBO::FieldProp_Description("Default prewarm time when starting the effect.\n(Can be overridden in-engine)"))
			.AddField("PrewarmQuality", p->PrewarmQuality,
					  Nodegraph::EnumFieldDesc<EPrewarmQuality>(PrewarmQuality_Auto, { { "Auto", PrewarmQuality_Auto }, { "Custom", PrewarmQuality_Custom } }) | prewarm |
					  HBO::FieldProp_Description("Auto: uses the project settings\nCustom: lets you set the maximum tick delta and tick count"))
			.AddField("PrewarmMaxTickDelta", p->PrewarmMaxTickDelta, HBO::FieldProp_Default<float>(0.2f) | HBO::FieldProp_Min<float>(0.001f) | tick |
					  HBO::FieldProp_Description("Maximum delta time used to subdivide and compute the first frame to prewarm the effect."))
			.AddField("PrewarmMaxTickCount", p->PrewarmMaxTickCount, HBO::FieldProp_Default<u32>(1) | HBO::FieldProp_Min<u32>(1) | tick |
					  HBO::FieldProp_Description("Maximum number of subdivisions of the prewarm. When that count at the maximum delta does not cover the prewarm time, the delta grows to fit."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleEffect)

	//----------------------------------------------------------------------------
	// Accessors

	namespace
	{
		template<typename _Decl>
		u32		FindByName(const TArray<_Decl*> &list, const char *name)
		{
			// Null entries are skipped but still count, so the result is the real position in the
			// list. With duplicate names the first one wins.
			if (name == nullptr)
				return kInvalidIndex;
			for (u32 i = 0; i < list.Count(); ++i)
			{
				if (list[i] != nullptr && list[i]->m_ExportedName == name)
					return i;
			}
			return kInvalidIndex;
		}
	}

	u32		CParticleEffect::AttributeCount() const
	{
		const CParticleAttributeList	*list = AttributeFlatList.Get();
		return list != nullptr ? list->m_AttributeList.Count() : 0;
	}

	u32		CParticleEffect::AttributeSamplerCount() const
	{
		const CParticleAttributeList	*list = AttributeFlatList.Get();
		return list != nullptr ? list->m_SamplerList.Count() : 0;
	}

	// The id is a position in the attribute list and holds only until the list changes. The note
	// names the asset for the length of the call.
	u32		CParticleEffect::FindAttributeId(const char *name) const
	{
		CScopedCallContext	note("Asset", AssetPath(this));
		const CParticleAttributeList	*list = AttributeFlatList.Get();
		return list != nullptr ? FindByName(list->m_AttributeList, name) : kInvalidIndex;
	}

	const CParticleAttributeDeclaration	*CParticleEffect::AttributeDeclaration(u32 index) const
	{
		CScopedCallContext	note("Asset", AssetPath(this));
		const CParticleAttributeList	*list = AttributeFlatList.Get();
		// An index past the end gives null, so the result of a failed lookup can be passed in
		// without a check.
		return list != nullptr && index < list->m_AttributeList.Count() ? list->m_AttributeList[index] : nullptr;
	}

	// Samplers are numbered in their own list, so sampler 0 and attribute 0 are unrelated.
	u32		CParticleEffect::FindAttributeSamplerId(const char *name) const
	{
		CScopedCallContext	note("Asset", AssetPath(this));
		const CParticleAttributeList	*list = AttributeFlatList.Get();
		return list != nullptr ? FindByName(list->m_SamplerList, name) : kInvalidIndex;
	}

	const CParticleAttributeSamplerDeclaration	*CParticleEffect::AttributeSamplerDeclaration(u32 index) const
	{
		CScopedCallContext	note("Asset", AssetPath(this));
		const CParticleAttributeList	*list = AttributeFlatList.Get();
		return list != nullptr && index < list->m_SamplerList.Count() ? list->m_SamplerList[index] : nullptr;
	}

	CAABB	CParticleEffect::GetStaticBounds() const
	{
		// Without static bounds the result is a zero-size box at the origin, whatever the corner
		// fields hold, so callers must check BoundsMode to tell it from a real box. Both explicit
		// modes return the stored corners unchanged; no conversion between local and world space
		// happens here.
		if (BoundsMode == BoundsMode_None)
			return CAABB(CFloat3(0.0f), CFloat3(0.0f));
		return CAABB(StaticBoundsMin, StaticBoundsMax);
	}

	bool	CParticleEffect::IsBaked() const
	{
		// Decided by the generator tag of the file, so an effect without a file never counts as
		// baked.
		return File() != nullptr && File()->Generator() == HBO::CSerializerText::kTagBake;
	}

	CLayerGraphCompileCache	*CParticleEffect::FindLayerGraphCompileCache(CStringView name) const
	{
		CScopedCallContext	note("Asset", AssetPath(this));
		for (u32 i = 0; i < LayerGraphCompileCaches.Count(); ++i)
		{
			// Entries that are not layer-graph caches are skipped, and the first cache with the
			// requested build version name is returned.
			CLayerGraphCompileCache	*cache = HBO::Cast<CLayerGraphCompileCache>(LayerGraphCompileCaches[i].Get());
			if (cache != nullptr && cache->m_BuildVersionName == name)
				return cache;
		}
		return nullptr;
	}

	TRefPtr<CEventConnectionMap>	CParticleEffect::ConnectionMap() const
	{
		// The reference is copied under the read lock, so the caller's map stays alive even if
		// VirtualUnlink clears the member right afterwards.
		m_Lock.LockRead();
		TRefPtr<CEventConnectionMap>	map = m_ConnectionMap;
		m_Lock.UnlockRead();
		return map;
	}

	//----------------------------------------------------------------------------
	// Unloading

	void	CParticleEffect::Unload()
	{
		// Unloading works on the whole file that holds the effect. No member is touched after the
		// call, since the unload may release the effect itself.
		if (CBaseObjectFile *file = File())
			file->Unload();
	}

	bool	CParticleEffect::Unload(const CString &path, HBO::CContext *context)
	{
		if (context == nullptr)
			return false;
		// The local reference keeps the file alive while it unloads. False means that there was no
		// context or that it knows no file at this path.
		const PBaseObjectFile	file = context->FindFile(path);
		if (file == nullptr)
			return false;
		file->Unload();
		return true;
	}

	void	CParticleEffect::Unload(TRefPtr<CBaseObjectFile> &file)
	{
		if (file != nullptr)
			file->Unload();
		// The caller's reference is dropped here too, so it cannot keep an unloaded file around.
		file = nullptr;
	}

	//----------------------------------------------------------------------------
	// Compiled state

	bool	CParticleEffect::BuildConnectionMapFromSource(bool forceRebuild, SEffectBuildResult &result, SEffectCompilerProgress *progress)
	{
		return Nodegraph::BuildConnectionMap(this, m_LayerGraph.Get(), m_LastBuildState.Get(), &m_CompileConfig, forceRebuild, result, progress);
	}

	// Takes no lock itself. VirtualUnlink calls it under the write lock, which is needed because
	// ConnectionMap() may be copying the map on another thread.
	void	CParticleEffect::_ClearCompiledState()
	{
		m_EventDelegates = nullptr;
		m_ConnectionMap = nullptr;
		m_LastBuildState = nullptr;
	}

	// Stores the map and folds the flags of its layers into the effect. Two built layers with
	// feature flags 011 and 110 in binary give 111 for "any" and 010 for "all". Like
	// _ClearCompiledState, it does not lock.
	void	CParticleEffect::_SetConnectionMap(CEventConnectionMap *map)
	{
		m_ConnectionMap = map;
		u32	usage = 0;
		u32	any = 0;
		// All ones is the neutral start for the AND below. With no built layer it stays that way
		// while "any" is 0, so a test of the "all" flags passes for an effect without layers.
		u32	all = 0xFFFFFFFFu;
		if (map != nullptr)
		{
			for (const CEventConnectionMap::SLayerSlot &slot : map->m_LayerSlots)
			{
				const CParticleDescriptor	*descriptor = slot.m_Descriptor.Get();
				// Unbuilt layers must be left out, or their flags would wrongly clear bits in the
				// "all" mask.
				if (!CParticleDescriptor::IsBuilt(descriptor))
					continue;
				usage |= descriptor->UsageFlags;
				any |= descriptor->FeatureFlags;
				all &= descriptor->FeatureFlags;
			}
		}
		m_LayersUsageFlags = usage;
		m_LayersFeatureFlagsAny = any;
		m_LayersFeatureFlagsAll = all;
	}

	void	CParticleEffect::VirtualUnlink()
	{
		m_Lock.LockWrite();
		_ClearCompiledState();
		// Released before the broadcast, so a listener that calls ConnectionMap() does not wait on
		// a lock this thread holds. Listeners already see the cleared state, and the base class
		// unlinks only after them.
		m_Lock.UnlockWrite();
		if (!m_OnUnlink.Empty())
			m_OnUnlink.Broadcast(this);
		CBaseObject::VirtualUnlink();
	}

	// Gets what the layer graph needs into a built state: the source graphs when the effect has no
	// compile caches, and the resources a given cache refers to. A null cache is allowed and skips
	// the second part; the result is always true.
	bool	CParticleEffect::_PrepareLayerGraph(CLayerGraphCompileCache *cache)
	{
		// Covers the whole function, graph builds included, until it returns.
		const CMaskedFPExceptions	fp;
		if (!HasLayerGraphCompileCaches())
		{
			CParticleNodeGraph	*layerGraph = m_LayerGraph.Get();
			if (layerGraph != nullptr && !layerGraph->IsBuilt())
				layerGraph->Build();
			for (u32 i = 0; i < m_Templates.Count(); ++i)
			{
				CParticleNodeGraph	*graph = HBO::Cast<CParticleNodeGraph>(m_Templates[i].Get());
				if (graph != nullptr && !graph->IsBuilt())
					graph->Build();
			}
		}
		if (cache != nullptr)
		{
			for (u32 s = 0; s < cache->m_LayerSlots.Count(); ++s)
			{
				const CLayerGraphCompileCache_LayerSlot	*slot = cache->m_LayerSlots[s].Get();
				const CLayerCompileCache				*layer = slot != nullptr ? slot->m_LayerCache.Get() : nullptr;
				if (layer == nullptr)
					continue;
				for (u32 i = 0; i < layer->m_Samplers.Count(); ++i)
				{
					CLayerCompileCacheSampler	*entry = layer->m_Samplers[i].Get();
					// This check is needed although ReloadResource tests for null as well: the
					// argument entry->m_Sampler dereferences the entry before the call is made.
					if (entry != nullptr)
						ReloadResource(entry, entry->m_Sampler);
				}
				for (u32 i = 0; i < layer->m_AttribSamplers.Count(); ++i)
				{
					CLayerCompileCacheAttribSampler	*entry = layer->m_AttribSamplers[i].Get();
					if (entry != nullptr)
						ReloadResource(entry, entry->m_AttrDefaultDefinition);
				}
			}
		}
		return true;
	}

	bool	CParticleEffect::_NotifyAttributesRebuild()
	{
		// Without a connection map there is nothing to rebuild. The flag also blocks re-entry, as
		// a listener that edits the effect during the broadcast could otherwise start a second
		// rebuild.
		if (m_ConnectionMap == nullptr || m_RebuildingAttributes)
			return false;
		// While this is set, the layer-graph and attribute-list callbacks stay silent, so edits
		// made by the rebuild are not reported as changes to the source. It is cleared before the
		// second broadcast, whose listeners' edits count as normal ones.
		m_RebuildingAttributes = true;
		m_OnAttributesRebuild.Broadcast(this);
		m_RebuildingAttributes = false;
		// Checked after the broadcast because a listener may have replaced or removed the list.
		// Without one, the "rebuilt" event is not sent.
		if (AttributeFlatList == nullptr)
			return false;
		m_OnAttributesRebuilt.Broadcast(this);
		return true;
	}

	//----------------------------------------------------------------------------
	// Field callbacks

	bool	CParticleEffect::_OnLayerGraphModified()
	{
		if (!m_RebuildingAttributes)
			m_OnSourceModified.Broadcast(this);
		return true;
	}

	bool	CParticleEffect::_OnTemplatesModified()
	{
		// A build may edit the list: the count is read again every time.
		for (u32 i = 0; i < m_Templates.Count(); ++i)
		{
			CParticleNodeGraph	*graph = HBO::Cast<CParticleNodeGraph>(m_Templates[i].Get());
			if (graph != nullptr && !graph->IsBuilt())
				graph->Build();
		}
		// Sent after the loop, so that listeners find the template graphs already through their
		// build.
		m_OnTemplatesModified.Broadcast(this);
		return true;
	}

	bool	CParticleEffect::_OnAttributeListModified()
	{
		// Returning true without any broadcast accepts the edit quietly; during a rebuild the
		// effect itself is the cause of the change.
		if (m_RebuildingAttributes)
			return true;
		m_OnSourceModified.Broadcast(this);
		// Objects that refer to the effect are told as well, which a layer-graph edit does not do,
		// because they may depend on its attributes.
		NotifyReferencers();
		return true;
	}
}
