// Renderer materials (".qwma"), engine renderer interfaces (".qwri") and
// what they are made of, as the renderer nodes and the baker use them.
//
// - CParticleRendererFeature: a named group of renderer properties: its
//   toggle export (Feature) and its property exports (Properties), template
//   export nodes with a name, a type and defaults.
// - CEngineRendererInterface: for one target engine, the features its
//   renderers support. A valid interface file holds exactly one.
//   LoadEngineRendererInterface answers a pointer without a reference of its
//   own: it lives while the context keeps the file.
// - CParticleRendererFeatureDesc: one feature a material offers, named by an
//   interface path and a feature name, Mandatory or optional
//   (EnabledByDefault). Resolve finds the feature: in the materials cache of
//   the description's own file when that file has one (a baked effect; the
//   interface file is then never read), else in the interface file.
// - CParticleRendererMaterial: the material: its feature descriptions and the
//   node graph adapting particle values to their properties. A change of
//   either field calls its listeners (the renderer nodes using it, the
//   kernel's callback chain, safe against additions and removals from any
//   thread while it runs), holding a reference to itself meanwhile, then
//   notifies its referencers. Its geometry kind (FindRendererClass) is told
//   by its first "Geometry<Class>" feature.
// - CEffectMaterialsCache / CRendererMaterialCache / CRendererFeatureCache:
//   the copies of the materials and features a baked effect carries in its
//   own file. Their Destroy operations (and the feature's and material's)
//   remove the copies from the file when the baker rebuilds the cache: the
//   owning list is emptied through the field setter first, and when that is
//   refused nothing is removed.
//
// Paths reach files only through the object context and stay inside the
// pack root: a path climbing above it fails like a missing file. Files are
// read through the object-file layer, which refuses damaged files.
#pragma once

#include "ps_nodegraph_template_export.h"

#include "hbo_context.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CEffectMaterialsCache;

	class CParticleRendererFeature : public HBO::TBaseObjectConstructor<CParticleRendererFeature>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleRendererFeature);
	public:
		// Null for an empty or foreign entry.
		CParticleNodeTemplateExport	*Toggle() const;
		CParticleNodeTemplateExport	*Property(u32 index) const;
		u32				PropertyCount() const { return m_Properties.Count(); }

		// Removes the toggle export, then empties Properties and, when that is
		// accepted, removes the property exports and the feature from the file.
		void			Destroy();

		CString			m_FeatureName;
		HBO::TClassLink<CParticleNodeTemplateExport>	m_Feature;
		HBO::TFieldArray<HBO::TClassLink<CParticleNodeTemplateExport>>	m_Properties;
	};

	class CEngineRendererInterface : public HBO::TBaseObjectConstructor<CEngineRendererInterface>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CEngineRendererInterface);
	public:
		// The first feature of that name (exact comparison), or null.
		CParticleRendererFeature	*FindFeature(CStringView name) const;

		CString			m_InterfaceName;
		HBO::TFieldArray<HBO::TClassLink<CParticleRendererFeature>>	m_RendererFeatures;
	};

	// The one interface of the file at `path`, loaded through the context;
	// null without a message for an empty path, else null with "Failed to
	// load engine renderer interface", "Multiple engine renderer interfaces
	// are defined in the file" or "Invalid engine renderer interface". The
	// out-flag tells whether the context had the file already.
	CEngineRendererInterface	*LoadEngineRendererInterface(const CString &path, HBO::CContext *context, bool *outAlreadyLoaded = nullptr);

	class CParticleRendererFeatureDesc : public HBO::TBaseObjectConstructor<CParticleRendererFeatureDesc>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleRendererFeatureDesc);
	public:
		// Sets the three fields without resolving in between; true when all
		// three were accepted. Does not resolve.
		bool			Setup(const CString &interfacePath, const CString &featureName, bool mandatory);
		// Drops the previous resolution, then finds the feature (see the header
		// comment); false, logged, when a named feature cannot be found. Empty
		// names fail silently; a baked effect whose cache does not list the
		// feature succeeds with nothing resolved.
		bool			Resolve();
		// True at once when file, interface and feature are all resolved.
		bool			EnsureResolved();
		bool			IsResolved() const { return m_ResolvedFeature != nullptr; }
		bool			IsFullyResolved() const { return m_ResolvedFile != nullptr && m_ResolvedInterface != nullptr && m_ResolvedFeature != nullptr; }
		CParticleRendererFeature	*ResolvedFeature() const { return m_ResolvedFeature.Get(); }
		CEngineRendererInterface	*ResolvedInterface() const { return m_ResolvedInterface.Get(); }
		CBaseObjectFile				*ResolvedFile() const { return m_ResolvedFile.Get(); }

		bool			_OnPathChanged();

		CString			m_RendererInterfacePath;
		CString			m_RendererFeatureName;
		bool			m_Mandatory = false;
		bool			m_EnabledByDefault = false;

	private:
		bool			_ResolveFromCache(const CEffectMaterialsCache &cache);

		u8									m_SuspendResolve = 0;
		PBaseObjectFile						m_ResolvedFile;
		TRefPtr<CEngineRendererInterface>	m_ResolvedInterface;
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

		// Resolves the descriptions not fully resolved yet, in order; true.
		bool			ResolveFeatures();
		bool			FeaturesResolved() const { return m_FeaturesResolved; }
		// A new description in the material's file, set up and resolved, then
		// appended (insertIndex kInvalidIndex) or inserted: the result of its
		// resolution. False, nothing changed, for an empty name or path or an
		// insert index above the count; true, nothing changed, when a resolved
		// description of that name exists.
		bool			AddFeature(const CString &interfacePath, const CString &featureName, bool mandatory, u32 insertIndex = kInvalidIndex);
		bool			HasFeature(CStringView name) const;
		u32				FindFeatureIndex(CStringView name) const;
		CParticleRendererFeatureDesc	*FindFeatureDesc(CStringView name) const;
		CParticleRendererFeature		*FindFeature(CStringView name) const;
		u32				OptionalFeatureCount() const;
		// ERendererClass of the first "Geometry<Class>" description; Renderer_None without.
		u32				FindRendererClass() const;
		// Empties RendererFeatures and, when accepted, removes the descriptions
		// and the material from the file; the node graph stays.
		void			Destroy();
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

	class CRendererFeatureCache : public HBO::TBaseObjectConstructor<CRendererFeatureCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CRendererFeatureCache);
	public:
		CParticleRendererFeature	*Feature() const;
		// Destroys the feature, then removes itself from its file.
		void			Destroy();

		CString			m_RendererInterfacePath;
		CString			m_FeatureName;
		HBO::TClassLink<CParticleRendererFeature>	m_RendererFeature;
	};

	class CRendererMaterialCache : public HBO::TBaseObjectConstructor<CRendererMaterialCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CRendererMaterialCache);
	public:
		CParticleRendererMaterial	*Material() const;
		// Null for an empty or foreign entry.
		CRendererFeatureCache		*FeatureCache(u32 index) const;
		u32				FeatureCacheCount() const { return m_RendererFeaturesCache.Count(); }
		// Destroys the material, then the feature caches and itself.
		void			Destroy();

		CString			m_MaterialPath;
		HBO::TClassLink<CParticleRendererMaterial>	m_Material;
		HBO::TFieldArray<HBO::TClassLink<CRendererFeatureCache>>	m_RendererFeaturesCache;
	};

	class CEffectMaterialsCache : public HBO::TBaseObjectConstructor<CEffectMaterialsCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CEffectMaterialsCache);
	public:
		// Null for an empty or foreign entry.
		CRendererMaterialCache	*Entry(u32 index) const;
		u32				EntryCount() const { return m_Materials.Count(); }
		bool			HasMaterial(CStringView materialPath) const;
		bool			HasFeature(CStringView featureName, CStringView interfacePath) const;
		// Destroys every material cache, then removes itself from its file.
		void			Destroy();

		HBO::TFieldArray<HBO::TClassLink<CRendererMaterialCache>>	m_Materials;
	};

	typedef TRefPtr<CParticleRendererFeature>		PParticleRendererFeature;
	typedef TRefPtr<CEngineRendererInterface>		PEngineRendererInterface;
	typedef TRefPtr<CParticleRendererFeatureDesc>	PParticleRendererFeatureDesc;
	typedef TRefPtr<CParticleRendererMaterial>		PParticleRendererMaterial;
	typedef TRefPtr<CRendererFeatureCache>			PRendererFeatureCache;
	typedef TRefPtr<CRendererMaterialCache>			PRendererMaterialCache;
	typedef TRefPtr<CEffectMaterialsCache>			PEffectMaterialsCache;

	namespace Particles
	{
		// The object file at `path` through `context`; null for an empty path,
		// a path climbing above the pack root, or a file that does not load.
		PBaseObjectFile	LoadConfinedFile(HBO::CContext *context, const CString &path, bool *outAlreadyLoaded = nullptr);
	}
}
