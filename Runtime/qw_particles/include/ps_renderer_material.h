// Renderer materials (".qwma") and what they are made of, as the renderer
// nodes use them.
//
// - CParticleRendererFeature: a named group of renderer properties: its
//   toggle export (Feature) and its property exports (Properties), template
//   export nodes with a name, a type and defaults.
// - CParticleRendererFeatureDesc: one feature a material offers, named by an
//   interface file and a feature name, Mandatory or optional (EnabledByDefault).
//   Resolve finds the feature: the first CParticleRendererFeature of that name
//   in the interface file.
// - CParticleRendererMaterial: the material: its feature descriptions and the
//   node graph adapting particle values to their properties. A change of
//   either field calls its listeners (the renderer nodes using it, the
//   kernel's callback chain, safe against additions and removals from any
//   thread while it runs), holding a reference to itself meanwhile, then
//   notifies its referencers.
// - CEffectMaterialsCache / CRendererMaterialCache: the copies of the
//   materials a baked effect carries in its own file, by path.
//
// Paths reach files only through the object context and stay inside the
// pack root: a path climbing above it fails like a missing file.
#pragma once

#include "ps_nodegraph_template_export.h"

#include "hbo_context.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleRendererFeature : public HBO::TBaseObjectConstructor<CParticleRendererFeature>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleRendererFeature);
	public:
		// Null for an empty or foreign entry.
		CParticleNodeTemplateExport	*Toggle() const;
		CParticleNodeTemplateExport	*Property(u32 index) const;
		u32				PropertyCount() const { return m_Properties.Count(); }

		CString			m_FeatureName;
		HBO::TClassLink<CParticleNodeTemplateExport>	m_Feature;
		HBO::TFieldArray<HBO::TClassLink<CParticleNodeTemplateExport>>	m_Properties;
	};

	class CParticleRendererFeatureDesc : public HBO::TBaseObjectConstructor<CParticleRendererFeatureDesc>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleRendererFeatureDesc);
	public:
		// Drops the previous resolution, then looks the feature up through the
		// description's context; false (logged) when it cannot be found.
		bool			Resolve();
		bool			IsResolved() const { return m_ResolvedFeature != nullptr; }
		CParticleRendererFeature	*ResolvedFeature() const { return m_ResolvedFeature.Get(); }

		CString			m_RendererInterfacePath;
		CString			m_RendererFeatureName;
		bool			m_Mandatory = false;
		bool			m_EnabledByDefault = false;

	private:
		TRefPtr<CParticleRendererFeature>	m_ResolvedFeature;
	};

	class CParticleRendererMaterial : public HBO::TBaseObjectConstructor<CParticleRendererMaterial>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleRendererMaterial);
	public:
		typedef TCallbackChain<CParticleRendererMaterial*>	CListeners;

		// The first material of the file at `path`, its descriptions resolved;
		// null for an empty path, and null with "Failed loading renderer
		// material" (no file) or "Invalid renderer material file" (no material).
		static TRefPtr<CParticleRendererMaterial>	Load(const CString &path, HBO::CContext *context, bool *outAlreadyLoaded = nullptr);

		// Resolves the descriptions not resolved yet; true.
		bool			ResolveFeatures();
		bool			FeaturesResolved() const { return m_FeaturesResolved; }
		bool			HasFeature(CStringView name) const;
		// Null for an empty or foreign entry.
		CParticleRendererFeatureDesc	*FeatureDesc(u32 index) const;
		u32				FeatureDescCount() const { return m_RendererFeatures.Count(); }
		CParticleNodeGraph	*NodeGraph() const;

		CListeners		&Listeners() { return m_Listeners; }
		// Calls every listener with this material (a reference held meanwhile).
		void			NotifyListeners();
		bool			_OnFeaturesChanged();

		static u32		RendererFeaturesFieldIndex();
		static u32		NodeGraphFieldIndex();

		HBO::TFieldArray<HBO::TClassLink<CParticleRendererFeatureDesc>>	m_RendererFeatures;
		HBO::TClassLink<CParticleNodeGraph>		m_NodeGraph;

	private:
		bool			m_FeaturesResolved = false;
		CListeners		m_Listeners;
	};

	class CRendererMaterialCache : public HBO::TBaseObjectConstructor<CRendererMaterialCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CRendererMaterialCache);
	public:
		CParticleRendererMaterial	*Material() const;

		CString			m_MaterialPath;
		HBO::TClassLink<CParticleRendererMaterial>	m_Material;
		// The feature caches of the material (their class comes with the baker).
		HBO::TFieldArray<HBO::PLinkValue>			m_RendererFeaturesCache;
	};

	class CEffectMaterialsCache : public HBO::TBaseObjectConstructor<CEffectMaterialsCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CEffectMaterialsCache);
	public:
		// Null for an empty or foreign entry.
		CRendererMaterialCache	*Entry(u32 index) const;
		u32				EntryCount() const { return m_Materials.Count(); }

		HBO::TFieldArray<HBO::TClassLink<CRendererMaterialCache>>	m_Materials;
	};

	typedef TRefPtr<CParticleRendererFeature>		PParticleRendererFeature;
	typedef TRefPtr<CParticleRendererFeatureDesc>	PParticleRendererFeatureDesc;
	typedef TRefPtr<CParticleRendererMaterial>		PParticleRendererMaterial;
	typedef TRefPtr<CRendererMaterialCache>			PRendererMaterialCache;
	typedef TRefPtr<CEffectMaterialsCache>			PEffectMaterialsCache;

	namespace Particles
	{
		// The object file at `path` through `context`; null for an empty path,
		// a path climbing above the pack root, or a file that does not load.
		PBaseObjectFile	LoadConfinedFile(HBO::CContext *context, const CString &path, bool *outAlreadyLoaded = nullptr);
	}
}
