// Renderer features, feature descriptions, materials and the effect
// materials cache: class definitions, loading, resolution and the material's
// listeners.
#include "ps_renderer_material.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles.h"

#include "hbo_class_definition.h"
#include "hbo_file.h"
#include "kr_log.h"
#include "kr_path.h"

namespace Flarewisp
{
	namespace Particles
	{
		PBaseObjectFile	LoadConfinedFile(HBO::CContext *context, const CString &path, bool *outAlreadyLoaded)
		{
			if (outAlreadyLoaded != nullptr)
				*outAlreadyLoaded = false;
			if (context == nullptr || path.Empty())
				return PBaseObjectFile();
			CString	pure(path);
			CFilePath::Purify(pure);
			if (pure.Empty() || CFilePath::ClimbsAboveRoot(pure.View()))
				return PBaseObjectFile();
			return context->LoadFileFromPath(pure, false, outAlreadyLoaded);
		}
	}

	namespace
	{
		HBO::CContext	*ContextOf(const CBaseObject *object)
		{
			if (object->File() != nullptr && object->File()->Context() != nullptr)
				return object->File()->Context();
			return object->Context();
		}
	}

	//----------------------------------------------------------------------------
	// Feature

	HBO::CClassDefinition	*CParticleRendererFeature::BuildClassDefinition(CParticleRendererFeature *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleRendererFeature>("CParticleRendererFeature");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Renderer feature")
			.AddField("FeatureName", p->m_FeatureName, HBO::FieldProp_Description("Feature name"))
			.AddField("Feature", p->m_Feature, HBO::FieldProp_Description("Feature definition"))
			.AddField("Properties", p->m_Properties, HBO::FieldProp_Description("Per renderer properties"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleRendererFeature)

	CParticleNodeTemplateExport	*CParticleRendererFeature::Toggle() const { return HBO::Cast<CParticleNodeTemplateExport>(Nodegraph::LinkedObject(m_Feature)); }

	CParticleNodeTemplateExport	*CParticleRendererFeature::Property(u32 index) const
	{
		return index < m_Properties.Count() ? HBO::Cast<CParticleNodeTemplateExport>(Nodegraph::LinkedObject(m_Properties[index])) : nullptr;
	}

	//----------------------------------------------------------------------------
	// Feature description

	HBO::CClassDefinition	*CParticleRendererFeatureDesc::BuildClassDefinition(CParticleRendererFeatureDesc *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleRendererFeatureDesc>("CParticleRendererFeatureDesc");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Renderer feature")
			.AddField("RendererInterfacePath", p->m_RendererInterfacePath, HBO::FieldProp_Semantic(13) | HBO::FieldProp_Description("Engine renderer interface path"))
			.AddField("RendererFeatureName", p->m_RendererFeatureName, HBO::FieldProp_Description("Renderer feature name"))
			.AddField("Mandatory", p->m_Mandatory, HBO::FieldProp_Description("Whether this rendering feature is mandatory or optional."))
			.AddField("EnabledByDefault", p->m_EnabledByDefault, HBO::FieldProp_Description("Whether this rendering feature is checked or disabled by default."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleRendererFeatureDesc)

	bool	CParticleRendererFeatureDesc::Resolve()
	{
		m_ResolvedFeature = nullptr;
		if (m_RendererInterfacePath.Empty() || m_RendererFeatureName.Empty())
			return false;
		const PBaseObjectFile	file = Particles::LoadConfinedFile(ContextOf(this), m_RendererInterfacePath);
		if (file == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Couldn't load '%s', cannot retrieve material properties from feature '%s'",
					  m_RendererInterfacePath.Str(), m_RendererFeatureName.Str());
			return false;
		}
		// The interface file's features, by name; the first of a name wins.
		for (const PBaseObject &object : file->Objects())
		{
			CParticleRendererFeature	*feature = HBO::Cast<CParticleRendererFeature>(object.Get());
			if (feature != nullptr && feature->m_FeatureName == m_RendererFeatureName)
			{
				m_ResolvedFeature = feature;
				return true;
			}
		}
		CLog::Log(LogLevel_Error, Particles::LogClass(), "Couldn't find renderer feature '%s' in '%s'", m_RendererFeatureName.Str(), m_RendererInterfacePath.Str());
		return false;
	}

	//----------------------------------------------------------------------------
	// Material

	HBO::CClassDefinition	*CParticleRendererMaterial::BuildClassDefinition(CParticleRendererMaterial *p)
	{
		typedef CParticleRendererMaterial	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleRendererMaterial");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Material")
			.AddField("RendererFeatures", p->m_RendererFeatures, HBO::FieldProp_OnModified(&C::_OnFeaturesChanged) | HBO::FieldProp_Description("Features available in this material"))
			.SetCategory("Internal")
			.AddField("NodeGraph", p->m_NodeGraph, HBO::FieldProp_OnModified(&C::_OnFeaturesChanged));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleRendererMaterial)

	u32		CParticleRendererMaterial::RendererFeaturesFieldIndex() { static const u32 s_Index = FindFieldIndex("RendererFeatures"); return s_Index; }
	u32		CParticleRendererMaterial::NodeGraphFieldIndex() { static const u32 s_Index = FindFieldIndex("NodeGraph"); return s_Index; }

	CParticleRendererFeatureDesc	*CParticleRendererMaterial::FeatureDesc(u32 index) const
	{
		return index < m_RendererFeatures.Count() ? HBO::Cast<CParticleRendererFeatureDesc>(Nodegraph::LinkedObject(m_RendererFeatures[index])) : nullptr;
	}

	CParticleNodeGraph	*CParticleRendererMaterial::NodeGraph() const { return HBO::Cast<CParticleNodeGraph>(Nodegraph::LinkedObject(m_NodeGraph)); }

	bool	CParticleRendererMaterial::HasFeature(CStringView name) const
	{
		for (u32 i = 0; i < m_RendererFeatures.Count(); ++i)
		{
			const CParticleRendererFeatureDesc	*desc = FeatureDesc(i);
			if (desc != nullptr && desc->m_RendererFeatureName == name)
				return true;
		}
		return false;
	}

	bool	CParticleRendererMaterial::ResolveFeatures()
	{
		for (u32 i = 0; i < m_RendererFeatures.Count(); ++i)
		{
			CParticleRendererFeatureDesc	*desc = FeatureDesc(i);
			if (desc != nullptr && !desc->IsResolved())
				desc->Resolve();
		}
		m_FeaturesResolved = true;
		return true;
	}

	void	CParticleRendererMaterial::NotifyListeners()
	{
		// A listener may drop the last other reference to the material.
		const PParticleRendererMaterial	hold(this);
		m_Listeners.Broadcast(this);
	}

	bool	CParticleRendererMaterial::_OnFeaturesChanged()
	{
		const PParticleRendererMaterial	hold(this);
		NotifyListeners();
		NotifyReferencers();
		return true;
	}

	TRefPtr<CParticleRendererMaterial>	CParticleRendererMaterial::Load(const CString &path, HBO::CContext *context, bool *outAlreadyLoaded)
	{
		if (outAlreadyLoaded != nullptr)
			*outAlreadyLoaded = false;
		if (path.Empty())
			return nullptr;
		const PBaseObjectFile	file = Particles::LoadConfinedFile(context, path, outAlreadyLoaded);
		if (file == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Failed loading renderer material \"%s\"", path.Str());
			return nullptr;
		}
		const PParticleRendererMaterial	material(HBO::Cast<CParticleRendererMaterial>(file->FindFirstObjectOfClass(m_Handler).Get()));
		if (material == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Invalid renderer material file \"%s\"", path.Str());
			return nullptr;
		}
		material->ResolveFeatures();
		return material;
	}

	//----------------------------------------------------------------------------
	// Materials cache

	HBO::CClassDefinition	*CRendererMaterialCache::BuildClassDefinition(CRendererMaterialCache *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CRendererMaterialCache>("CRendererMaterialCache");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Internal")
			.AddField("MaterialPath", p->m_MaterialPath)
			.AddField("Material", p->m_Material)
			.AddField("RendererFeaturesCache", p->m_RendererFeaturesCache);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CRendererMaterialCache)

	CParticleRendererMaterial	*CRendererMaterialCache::Material() const { return HBO::Cast<CParticleRendererMaterial>(Nodegraph::LinkedObject(m_Material)); }

	HBO::CClassDefinition	*CEffectMaterialsCache::BuildClassDefinition(CEffectMaterialsCache *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CEffectMaterialsCache>("CEffectMaterialsCache");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Internal")
			.AddField("Materials", p->m_Materials);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CEffectMaterialsCache)

	CRendererMaterialCache	*CEffectMaterialsCache::Entry(u32 index) const
	{
		return index < m_Materials.Count() ? HBO::Cast<CRendererMaterialCache>(Nodegraph::LinkedObject(m_Materials[index])) : nullptr;
	}
}
