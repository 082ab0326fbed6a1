// The layer compile cache: the persisted form of one compiled layer, a tree
// of fifteen base-object classes stored in the effect's own file. A baked
// effect's layer-graph compile cache links one root per layer slot, and the
// runtime rebuilds the layer's descriptor from it without compiling.
//
// The tree (every record in the root's file, links only downwards):
//   CLayerCompileCache
//     SpawnStage, Stages[]        -> CLayerCompileCacheStage
//                                      -> StageSpatialLayerUsage[], StageEventUsage[]
//     Fields[], Attribs[]         -> CLayerCompileCacheField, CLayerCompileCacheAttrib
//     AttribSamplers[], Samplers[]-> CLayerCompileCacheAttribSampler / CLayerCompileCacheSampler
//                                      -> a CResourceDescriptor
//     Events[], RootEvent         -> CLayerCompileCacheEvent -> EventPayload[]
//     SpatialLayers[]             -> CLayerCompileCacheSpatialLayer -> SpatialLayerPayload[]
//     Renderers[]                 -> CLayerCompileCacheRenderer
//                                      -> RendererParticleInput[], RendererProperty[]
//     BlobCache_Backends[], BlobCache_EventBackends[] -> CCompilerBlobCache
//
// An attribute sampler links its declaration's default descriptor itself;
// a sampler links its descriptor too, except that an event stream is a copy
// made in the cache's file. The leaf records are in
// ps_layer_compile_cache_records.h, the writers and the tree removal in
// ps_layer_compile_cache_writers.h.
//
// Registration: LayerCompileCache::RegisterCacheClasses registers the
// fifteen classes, leaves first (the order of kCacheClassNames), and
// UnregisterCacheClasses withdraws them in the reverse order. A class
// already registered is left as it is; unregistering a class that is not
// registered does nothing.
#pragma once

#include "ps_layer_compile_cache_records.h"
#include "ps_samplers_resource_desc.h"
#include "cp_blob_cache.h"

namespace Flarewisp
{
	class CLayerCompileCacheAttribSampler : public HBO::TBaseObjectConstructor<CLayerCompileCacheAttribSampler>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheAttribSampler);
	public:
		CLayerCompileCacheAttribSampler();
		~CLayerCompileCacheAttribSampler() override;

		CString									m_AttrName;
		CStringLocalized						m_AttrDescription;
		HBO::TClassLink<CResourceDescriptor>	m_AttrDefaultDefinition;
		CString									m_AttrDefaultData;		// used without a descriptor
		s32										m_AttrDefaultType = 0;	// SParticleDeclaration::SSampler::ESamplerType
		u32										m_AttrUsageFlags = 0;
	};
	typedef TRefPtr<CLayerCompileCacheAttribSampler>	PLayerCompileCacheAttribSampler;

	class CLayerCompileCacheSampler : public HBO::TBaseObjectConstructor<CLayerCompileCacheSampler>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheSampler);
	public:
		CLayerCompileCacheSampler();
		~CLayerCompileCacheSampler() override;

		CString									m_SamplerName;
		HBO::TClassLink<CResourceDescriptor>	m_Sampler;
		CString									m_SamplerData;			// used without a descriptor
		s32										m_SamplerType = 0;		// SParticleDeclaration::SSampler::ESamplerType
		u32										m_SamplerUsageFlags = 0;
	};
	typedef TRefPtr<CLayerCompileCacheSampler>	PLayerCompileCacheSampler;

	// The root. ConstantData holds two words per constant slot (32 bytes),
	// RangeData four per range (64 bytes); StringTable names the fields whose
	// key has bit 31 clear. The members after RootEvent are the compiled
	// layer's settings and evaluation properties of the same names.
	class CLayerCompileCache : public HBO::TBaseObjectConstructor<CLayerCompileCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCache);
	public:
		CLayerCompileCache();
		~CLayerCompileCache() override;

		// Removes every record of the tree from its file, each child before its
		// parent and the root last. A sampler's descriptor goes with it only
		// when the sampler is its sole referencer (an event-stream copy takes
		// the payloads only it links); attribute-sampler defaults stay. Blob
		// caches go with their binding points. Null does nothing.
		static void	RemoveFromFileRecursive(const TRefPtr<CLayerCompileCache> &cache);

		// Saved fields, in declaration order.
		HBO::TFieldArray<CUint4>												m_ConstantData;
		HBO::TFieldArray<CUint4>												m_RangeData;
		HBO::TClassLink<CLayerCompileCacheStage>								m_SpawnStage;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheStage>>				m_Stages;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheField>>				m_Fields;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheAttrib>>				m_Attribs;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheAttribSampler>>		m_AttribSamplers;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheEvent>>				m_Events;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheSpatialLayer>>		m_SpatialLayers;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheSampler>>			m_Samplers;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRenderer>>			m_Renderers;
		HBO::TFieldArray<HBO::TClassLink<CCompilerBlobCache>>					m_BlobCache_Backends;
		HBO::TFieldArray<HBO::TClassLink<CCompilerBlobCache>>					m_BlobCache_EventBackends;
		HBO::TFieldArray<CString>												m_StringTable;
		HBO::TClassLink<CLayerCompileCacheEvent>								m_RootEvent;
		u32						m_DebugDrawLineCountMax = 0;
		u32						m_DebugDrawValueCountMax = 0;
		u32						m_UsageFlags = 0;
		bool					m_HasEvolutionSideEffects = false;
		bool					m_NeedsEvolveOnDeath = false;
		bool					m_IsFrameSubdividable = false;
		u32						m_ActiveEvaluatorMask = 0;
		u32						m_WaitingStates_StageCount = 0;
		HBO::TFieldArray<u32>	m_WaitingStates_FlattenValues;		// six values per stage
		CString					m_LayerName;
		s32						m_PreferredSimLocation = 0;			// "Auto", "CPU", "GPU"
		s32						m_PreferredStorageSize = 0;			// "Auto", "TinyGrow", "Tiny", "Small", "Medium", "Large"
		s32						m_PreferredLocalization = 0;		// "Default", "Localized", "NotLocalized"
		u32						m_GPUMaxSpawnCount = 0;
		u32						m_FeatureFlags = 0;
		u32						m_RandomSeedModifier = 0;
		bool					m_LODMetricOverride = false;
		float					m_LODDistanceMin = 0.0f;			// meters
		float					m_LODDistanceMax = 0.0f;
		s32						m_PrewarmPreferredSubdivision = 0;	// "Default", "Enabled", "Disabled"
		float					m_PrewarmMaxTickDelta = 0.0f;
		u32						m_PrewarmMaxTickCount = 0;
		u32						m_LayerSimulationFenceId = 0;
		HBO::TFieldArray<u32>	m_LayerSimulationFenceDependsOn;
		float					m_MicroUpdatesTargetDt = 0.0f;
		u32						m_MicroUpdatesMaxCount = 0;
		bool					m_MicroUpdatesFixedDt = false;
	};
	typedef TRefPtr<CLayerCompileCache>	PLayerCompileCache;

	namespace LayerCompileCache
	{
		// The fifteen class names in registration order.
		static constexpr u32	kCacheClassCount = 15;
		extern const char	*const kCacheClassNames[kCacheClassCount];

		// True when every class has its definition afterwards.
		bool	RegisterCacheClasses();
		void	UnregisterCacheClasses();
	}
}
