// Renderer features, engine renderer interfaces, feature descriptions,
// materials and the effect materials cache: class definitions, loading,
// resolution, the material's listeners and the baker's removals.
#include "ps_renderer_material.h"
#include "ps_nodegraph_graph.h"
#include "ps_renderer_declaration.h"
#include "ps_particles.h"

#include "hbo_class_definition.h"
#include "hbo_file.h"
#include "kr_log.h"
#include "kr_path.h"

namespace Flarewisp
{
	namespace Particles
	{
		// Loads a file through the context by a path that must stay below the context's root. Both
		// LoadEngineRendererInterface and CParticleRendererMaterial::Load go through here. A null
		// context, an empty path or one that climbs above the root gives a null file, without a
		// log: the callers log the failure themselves.
		PBaseObjectFile	LoadConfinedFile(HBO::CContext *context, const CString &path, bool *outAlreadyLoaded)
		{
			// Written before the early returns, so that the caller's flag holds a defined value on
			// refusal too.
			if (outAlreadyLoaded != nullptr)
				*outAlreadyLoaded = false;
			if (context == nullptr || path.Empty())
				return PBaseObjectFile();
			CString	pure(path);
			// The tests run on the purified copy, and that same copy is loaded, so what was
			// checked is what gets opened. Testing the raw text instead could judge a different
			// path. Purifying may also leave nothing, hence the second test for empty.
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
			// The context of the owning file goes first; the object's own context is the fallback
			// for an object outside a file, or in a file without a context.
			if (object->File() != nullptr && object->File()->Context() != nullptr)
				return object->File()->Context();
			return object->Context();
		}

		// The field set through the setter (change hooks run); false when refused.
		template<typename T>
		bool	SetByName(CBaseObject *object, const char *name, const T &value)
		{
			// T is deduced from the argument, so callers must pass just the type the field holds:
			// a CString, a bool or a TFieldArray of links. An unknown name is refused here, before
			// SetField sees the index.
			const u32	index = object->FindFieldIndex(CStringView(name));
			return index != kInvalidIndex && object->SetField(index, &value);
		}

		// Copies the link array `field` of `object` into `copy`, then empties
		// the field through the setter; false (the field kept) when the copy
		// cannot be made or the setter refuses.
		template<typename T>
		bool	TakeLinks(CBaseObject *object, const char *name, const HBO::TFieldArray<T> &field, TArray<T> &copy)
		{
			// Room is made before anything is copied, and the field is emptied last. A failed
			// reservation thus leaves the object as it was, and the links are not lost between the
			// two steps.
			if (!copy.Reserve(copy.Count() + field.Count()))
				return false;
			for (const T &link : field)
				copy.PushBack(link);
			return SetByName(object, name, HBO::TFieldArray<T>());
		}
	}

	//----------------------------------------------------------------------------
	// Feature

	HBO::CClassDefinition	*CParticleRendererFeature::BuildClassDefinition(CParticleRendererFeature *p)
	{
		// The sample object p supplies the members that AddField describes. The quoted names
		// matter at run time as well: Destroy() finds "Properties" by its string through
		// TakeLinks, so a rename has to be made in both places.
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

	// Null for an index past the end, as well as for a link whose object is not a template export,
	// so callers can pass an index without checking it first.
	CParticleNodeTemplateExport	*CParticleRendererFeature::Property(u32 index) const
	{
		return index < m_Properties.Count() ? HBO::Cast<CParticleNodeTemplateExport>(Nodegraph::LinkedObject(m_Properties[index])) : nullptr;
	}

	// Deletes the toggle node, then the property nodes, then takes the feature itself out of its
	// file. When the property links cannot be taken over, it stops early and the feature stays in
	// the file.
	void	CParticleRendererFeature::Destroy()
	{
		// Deleting nodes and leaving the file can drop the last outside reference; members are
		// still used after those steps, so the object must live until the return.
		const PParticleRendererFeature	hold(this);
		if (CParticleNodeTemplateExport *toggle = Toggle())
			toggle->DeleteNode();
		TArray<HBO::TClassLink<CParticleNodeTemplateExport>>	properties;
		if (!TakeLinks(this, "Properties", m_Properties, properties))
			return;
		// Walks the copy, since the field is already empty by now. Changes made to the feature
		// while nodes are being deleted cannot disturb this loop.
		for (const HBO::TClassLink<CParticleNodeTemplateExport> &link : properties)
		{
			if (CParticleNodeTemplateExport *e = HBO::Cast<CParticleNodeTemplateExport>(Nodegraph::LinkedObject(link)))
				e->DeleteNode();
		}
		RemoveFromFile();
	}

	//----------------------------------------------------------------------------
	// Engine renderer interface

	HBO::CClassDefinition	*CEngineRendererInterface::BuildClassDefinition(CEngineRendererInterface *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CEngineRendererInterface>("CEngineRendererInterface");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Engine Renderer Interface")
			.AddField("InterfaceName", p->m_InterfaceName, HBO::FieldProp_Description("Interface name (ie. UE4, Unity, O3DE, ..)"))
			.AddField("RendererFeatures", p->m_RendererFeatures, HBO::FieldProp_Description("Renderer features supported by target engine"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CEngineRendererInterface)

	CParticleRendererFeature	*CEngineRendererInterface::FindFeature(CStringView name) const
	{
		// The first feature of that name wins. Links that give no feature are passed over rather
		// than ending the search.
		for (const HBO::TClassLink<CParticleRendererFeature> &link : m_RendererFeatures)
		{
			CParticleRendererFeature	*feature = HBO::Cast<CParticleRendererFeature>(Nodegraph::LinkedObject(link));
			if (feature != nullptr && feature->m_FeatureName == name)
				return feature;
		}
		return nullptr;
	}

	// Returns the one interface object of the file. None at all, or more than one, is an error
	// that is logged and answered with null. The flag in outAlreadyLoaded tells about the file, so
	// it may be true even when the result is null.
	CEngineRendererInterface	*LoadEngineRendererInterface(const CString &path, HBO::CContext *context, bool *outAlreadyLoaded)
	{
		if (outAlreadyLoaded != nullptr)
			*outAlreadyLoaded = false;
		if (path.Empty())
			return nullptr;
		const PBaseObjectFile	file = Particles::LoadConfinedFile(context, path, outAlreadyLoaded);
		if (file == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Failed to load engine renderer interface \"%s\"", path.Str());
			return nullptr;
		}
		CEngineRendererInterface	*found = nullptr;
		for (const PBaseObject &object : file->Objects())
		{
			CEngineRendererInterface	*candidate = HBO::Cast<CEngineRendererInterface>(object.Get());
			if (candidate == nullptr)
				continue;
			// The scan goes on after the first hit just to notice a second one. With two
			// interfaces there is no rule to pick between them, so neither is returned.
			if (found != nullptr)
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Multiple engine renderer interfaces are defined in the file \"%s\"", path.Str());
				return nullptr;
			}
			found = candidate;
		}
		if (found == nullptr)
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Invalid engine renderer interface \"%s\"", path.Str());
		// The context keeps the file, and with it the interface.
		return found;
	}

	//----------------------------------------------------------------------------
	// Feature description

	HBO::CClassDefinition	*CParticleRendererFeatureDesc::BuildClassDefinition(CParticleRendererFeatureDesc *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleRendererFeatureDesc>("CParticleRendererFeatureDesc");
		if (def == nullptr)
			return nullptr;
		// The path and the name decide what the description resolves to, so a change to either
		// runs _OnPathChanged. The two flags take no part in resolution and have no hook.
		def->SetCategory("Renderer feature")
			.AddField("RendererInterfacePath", p->m_RendererInterfacePath, HBO::FieldProp_Semantic(13) | HBO::FieldProp_Description("Engine renderer interface path") |
																		   HBO::FieldProp_OnModified(&CParticleRendererFeatureDesc::_OnPathChanged))
			.AddField("RendererFeatureName", p->m_RendererFeatureName, HBO::FieldProp_Description("Renderer feature name") |
																	   HBO::FieldProp_OnModified(&CParticleRendererFeatureDesc::_OnPathChanged))
			.AddField("Mandatory", p->m_Mandatory, HBO::FieldProp_Description("Whether this rendering feature is mandatory or optional."))
			.AddField("EnabledByDefault", p->m_EnabledByDefault, HBO::FieldProp_Description("Whether this rendering feature is checked or disabled by default."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleRendererFeatureDesc)

	bool	CParticleRendererFeatureDesc::Setup(const CString &interfacePath, const CString &featureName, bool mandatory)
	{
		// The setters for the path and the name each run _OnPathChanged. Without the suspension,
		// setting the name would load the interface at once, before the description is complete.
		// The caller is expected to call Resolve() afterwards, as AddFeature does.
		m_SuspendResolve = 1;
		// Stops at the first refused field; values set before it are kept, so on false the caller
		// should drop the description.
		const bool	ok = SetByName(this, "RendererInterfacePath", interfacePath) &&
						 SetByName(this, "RendererFeatureName", featureName) &&
						 SetByName(this, "Mandatory", mandatory);
		// Lifted on failure too, otherwise later edits of the path would no longer resolve.
		m_SuspendResolve = 0;
		return ok;
	}

	// Answers true whatever Resolve() returns: an edit that leads to no feature is still an
	// accepted edit, and shows up as a null resolved feature.
	bool	CParticleRendererFeatureDesc::_OnPathChanged()
	{
		if (m_SuspendResolve == 0)
			Resolve();
		return true;
	}

	bool	CParticleRendererFeatureDesc::EnsureResolved()
	{
		// Resolve() starts by clearing the earlier result and may load a file, so it is skipped
		// when the result is already complete.
		return IsFullyResolved() || Resolve();
	}

	// Fills the resolved feature from the copies stored in the effect. When no entry matches, the
	// answer is still true and m_ResolvedFeature stays null, so a caller that needs the feature
	// must test the pointer, not just the result.
	bool	CParticleRendererFeatureDesc::_ResolveFromCache(const CEffectMaterialsCache &cache)
	{
		// Every material cache is looked at: a later match replaces an earlier one.
		for (u32 m = 0; m < cache.EntryCount(); ++m)
		{
			const CRendererMaterialCache	*material = cache.Entry(m);
			if (material == nullptr)
				continue;
			const CRendererFeatureCache	*match = nullptr;
			// Within one material the first match ends the loop, unlike the outer loop. Path and
			// name must both be equal, because two interfaces may define features of the same
			// name.
			for (u32 f = 0; f < material->FeatureCacheCount() && match == nullptr; ++f)
			{
				const CRendererFeatureCache	*candidate = material->FeatureCache(f);
				if (candidate != nullptr && candidate->m_RendererInterfacePath == m_RendererInterfacePath && candidate->m_FeatureName == m_RendererFeatureName)
					match = candidate;
			}
			if (match == nullptr)
				continue;
			m_ResolvedFeature = match->Feature();
			// An entry that matches but has lost its feature ends the whole search with false,
			// even if an earlier material had supplied one; the pointer is null by then.
			if (m_ResolvedFeature == nullptr)
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Couldn't find material properties from feature '%s' in effect materials cache", m_RendererFeatureName.Str());
				return false;
			}
		}
		// The copies live in the description's own file, so that file is recorded here instead of
		// the interface's file.
		m_ResolvedFile = File();
		return true;
	}

	// Looks up the feature behind the path and name. Sources are tried in a fixed order: the
	// materials cache in the description's own file, then the interface file through the context.
	// Once a cache exists its answer is final, and there is no fall back to the interface file.
	bool	CParticleRendererFeatureDesc::Resolve()
	{
		// Cleared before any test, so that a failure, or a path that was just emptied, cannot
		// leave pointers to the previous feature.
		m_ResolvedFile = nullptr;
		m_ResolvedInterface = nullptr;
		m_ResolvedFeature = nullptr;
		// During Setup() this counts as success with nothing resolved.
		if (m_SuspendResolve != 0)
			return true;
		// A half-filled description is a normal state while editing, so this is refused without a
		// log.
		if (m_RendererInterfacePath.Empty() || m_RendererFeatureName.Empty())
			return false;
		// A baked effect answers from its own copies, and never reads the interface file.
		if (File() != nullptr)
		{
			const TRefPtr<CEffectMaterialsCache>	cache(HBO::Cast<CEffectMaterialsCache>(File()->FindFirstObjectOfClass(CEffectMaterialsCache::m_Handler).Get()));
			if (cache != nullptr)
				return _ResolveFromCache(*cache);
		}
		m_ResolvedInterface = LoadEngineRendererInterface(m_RendererInterfacePath, ContextOf(this));
		if (m_ResolvedInterface == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Couldn't load '%s', cannot retrieve material properties from feature '%s'",
					  m_RendererInterfacePath.Str(), m_RendererFeatureName.Str());
			return false;
		}
		m_ResolvedFeature = m_ResolvedInterface->FindFeature(m_RendererFeatureName.View());
		// On this failure m_ResolvedInterface stays set while the feature and the file are null.
		// The file is recorded last, after the feature is known.
		if (m_ResolvedFeature == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Couldn't find renderer feature '%s' in '%s'", m_RendererFeatureName.Str(), m_RendererInterfacePath.Str());
			return false;
		}
		m_ResolvedFile = m_ResolvedInterface->File();
		return true;
	}

	//----------------------------------------------------------------------------
	// Material

	HBO::CClassDefinition	*CParticleRendererMaterial::BuildClassDefinition(CParticleRendererMaterial *p)
	{
		typedef CParticleRendererMaterial	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleRendererMaterial");
		if (def == nullptr)
			return nullptr;
		// Both fields share one hook: replacing the feature list and replacing the node graph are
		// announced to listeners in the same way.
		def->SetCategory("Material")
			.AddField("RendererFeatures", p->m_RendererFeatures, HBO::FieldProp_OnModified(&C::_OnFeaturesChanged) | HBO::FieldProp_Description("Features available in this material"))
			.SetCategory("Internal")
			.AddField("NodeGraph", p->m_NodeGraph, HBO::FieldProp_OnModified(&C::_OnFeaturesChanged));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleRendererMaterial)

	u32		CParticleRendererMaterial::RendererFeaturesFieldIndex() { static const u32 s_Index = FindFieldIndex("RendererFeatures"); return s_Index; }
	// The index is looked up on the first call and kept for later ones. The string must be the one
	// given to AddField above.
	u32		CParticleRendererMaterial::NodeGraphFieldIndex() { static const u32 s_Index = FindFieldIndex("NodeGraph"); return s_Index; }

	// Null for an index past the end or a link that gives no description. The loops below
	// therefore test each result, and their indices still count such empty slots.
	CParticleRendererFeatureDesc	*CParticleRendererMaterial::FeatureDesc(u32 index) const
	{
		return index < m_RendererFeatures.Count() ? HBO::Cast<CParticleRendererFeatureDesc>(Nodegraph::LinkedObject(m_RendererFeatures[index])) : nullptr;
	}

	CParticleNodeGraph	*CParticleRendererMaterial::NodeGraph() const { return HBO::Cast<CParticleNodeGraph>(Nodegraph::LinkedObject(m_NodeGraph)); }

	// Goes by the descriptions' names alone: a feature that is listed but could not be resolved
	// counts as present. FindFeature() is the call that asks for the resolved feature.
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

	// Gives each description that is not fully resolved another try. Single failures do not change
	// the result: true and m_FeaturesResolved mean that the pass was made, not that each feature
	// was found.
	bool	CParticleRendererMaterial::ResolveFeatures()
	{
		for (u32 i = 0; i < m_RendererFeatures.Count(); ++i)
		{
			CParticleRendererFeatureDesc	*desc = FeatureDesc(i);
			if (desc != nullptr && !desc->IsFullyResolved())
				desc->Resolve();
		}
		m_FeaturesResolved = true;
		return true;
	}

	u32		CParticleRendererMaterial::FindFeatureIndex(CStringView name) const
	{
		for (u32 i = 0; i < m_RendererFeatures.Count(); ++i)
		{
			const CParticleRendererFeatureDesc	*desc = FeatureDesc(i);
			if (desc != nullptr && desc->m_RendererFeatureName == name)
				return i;
		}
		return kInvalidIndex;
	}

	CParticleRendererFeatureDesc	*CParticleRendererMaterial::FindFeatureDesc(CStringView name) const
	{
		const u32	index = FindFeatureIndex(name);
		return index != kInvalidIndex ? FeatureDesc(index) : nullptr;
	}

	// Null has two causes: no description carries the name, or one does but has not been resolved.
	// This call does not resolve by itself.
	CParticleRendererFeature	*CParticleRendererMaterial::FindFeature(CStringView name) const
	{
		const CParticleRendererFeatureDesc	*desc = FindFeatureDesc(name);
		return desc != nullptr ? desc->ResolvedFeature() : nullptr;
	}

	u32		CParticleRendererMaterial::OptionalFeatureCount() const
	{
		u32	count = 0;
		for (u32 i = 0; i < m_RendererFeatures.Count(); ++i)
		{
			const CParticleRendererFeatureDesc	*desc = FeatureDesc(i);
			// The comparison adds 0 or 1. A slot without a description counts as neither optional
			// nor mandatory, so it adds 0.
			count += desc != nullptr && !desc->m_Mandatory;
		}
		return count;
	}

	// Derives the renderer class from the geometry feature the material lists. The order of the
	// descriptions decides when several are present: with "GeometryMesh" before "GeometryRibbon"
	// the result is 2, not 1. Without a geometry feature the result is Renderer_None.
	u32		CParticleRendererMaterial::FindRendererClass() const
	{
		// The position in this table is the returned class value, so the order must follow the
		// renderer class enumeration. The assertion below catches a missing or extra name, but not
		// two swapped ones.
		static const char	*const kGeometries[] = {
			"GeometryBillboard", "GeometryRibbon", "GeometryMesh", "GeometryTriangle", "GeometryDecal", "GeometryLight", "GeometrySound",
		};
		static_assert(QW_ARRAY_COUNT(kGeometries) == Renderer_None);
		for (u32 i = 0; i < m_RendererFeatures.Count(); ++i)
		{
			const CParticleRendererFeatureDesc	*desc = FeatureDesc(i);
			if (desc == nullptr)
				continue;
			for (u32 c = 0; c < Renderer_None; ++c)
			{
				if (desc->m_RendererFeatureName == CStringView(kGeometries[c]))
					return c;
			}
		}
		return Renderer_None;
	}

	// Inserts a new description at insertIndex, or at the end for kInvalidIndex. A feature that is
	// already present and resolved is a success with nothing changed, even if it sits at another
	// index. False can also mean that the description was added but its feature could not be
	// resolved.
	bool	CParticleRendererMaterial::AddFeature(const CString &interfacePath, const CString &featureName, bool mandatory, u32 insertIndex)
	{
		if (interfacePath.Empty() || featureName.Empty())
			return false;
		// A description of that name whose feature is unresolved does not count.
		const CParticleRendererFeatureDesc	*existing = FindFeatureDesc(featureName.View());
		if (existing != nullptr && existing->IsResolved())
			return true;
		const u32	count = m_RendererFeatures.Count();
		// An index equal to the count is allowed and appends.
		if (insertIndex != kInvalidIndex && insertIndex > count)
			return false;
		const PParticleRendererFeatureDesc	desc = HBO::CContext::NewObject<CParticleRendererFeatureDesc>(File());
		if (desc == nullptr)
			return false;
		// The new list is built aside and set once, so that listeners are notified a single time
		// and a failure halfway leaves the material's list untouched.
		HBO::TFieldArray<HBO::TClassLink<CParticleRendererFeatureDesc>>	list;
		const u32	at = insertIndex == kInvalidIndex ? count : insertIndex;
		bool	ok = desc->Setup(interfacePath, featureName, mandatory) && list.Reserve(u64(count) + 1);
		// Runs one step past the old count so that an append gets its turn. With 3 features and
		// index 1 the steps push old 0, then new and old 1, then old 2, then nothing. With
		// kInvalidIndex, at is 3 and the last step pushes the new one.
		for (u32 i = 0; ok && i <= count; ++i)
		{
			if (i == at)
				list.PushBack(HBO::TClassLink<CParticleRendererFeatureDesc>(desc.Get()));
			if (i < count)
				list.PushBack(m_RendererFeatures[i]);
		}
		if (!ok)
		{
			// The description was created in the file, so dropping the reference is not enough; it
			// has to be removed there too.
			desc->RemoveFromFile();
			return false;
		}
		// Resolved before the list is set: the setter runs _OnFeaturesChanged, and listeners
		// should find the new description already resolved.
		const bool	resolved = desc->Resolve();
		if (!SetByName(this, "RendererFeatures", list))
		{
			desc->RemoveFromFile();
			return false;
		}
		return resolved;
	}

	// Removes the descriptions and then the material from the file. Emptying the list goes through
	// the setter, so listeners are notified while the material is still in its file, and see it
	// with no features.
	void	CParticleRendererMaterial::Destroy()
	{
		const PParticleRendererMaterial	hold(this);
		TArray<HBO::TClassLink<CParticleRendererFeatureDesc>>	descs;
		if (!TakeLinks(this, "RendererFeatures", m_RendererFeatures, descs))
			return;
		for (const HBO::TClassLink<CParticleRendererFeatureDesc> &link : descs)
		{
			if (CBaseObject *desc = Nodegraph::LinkedObject(link))
				desc->RemoveFromFile();
		}
		RemoveFromFile();
	}

	void	CParticleRendererMaterial::NotifyListeners()
	{
		// A listener may drop the last other reference to the material.
		const PParticleRendererMaterial	hold(this);
		m_Listeners.Broadcast(this);
	}

	bool	CParticleRendererMaterial::_OnFeaturesChanged()
	{
		// The reference held inside NotifyListeners() ends when that call returns, and
		// NotifyReferencers() still needs the object, so this one spans both calls.
		const PParticleRendererMaterial	hold(this);
		NotifyListeners();
		NotifyReferencers();
		return true;
	}

	// Returns the first material found in the file, with its features resolved as far as possible.
	// A feature that cannot be resolved does not fail the load, so callers have to expect null
	// from FindFeature(). A missing file and a file without a material are logged separately.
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

	HBO::CClassDefinition	*CRendererFeatureCache::BuildClassDefinition(CRendererFeatureCache *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CRendererFeatureCache>("CRendererFeatureCache");
		if (def == nullptr)
			return nullptr;
		// Path and name are the key that _ResolveFromCache compares; the third field links the
		// feature copy that answers for it.
		def->SetCategory("Internal")
			.AddField("RendererInterfacePath", p->m_RendererInterfacePath)
			.AddField("FeatureName", p->m_FeatureName)
			.AddField("RendererFeature", p->m_RendererFeature);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CRendererFeatureCache)

	CParticleRendererFeature	*CRendererFeatureCache::Feature() const { return HBO::Cast<CParticleRendererFeature>(Nodegraph::LinkedObject(m_RendererFeature)); }

	// Takes the cached feature along, which in turn deletes its property nodes. The feature goes
	// first, while the link to it can still be followed.
	void	CRendererFeatureCache::Destroy()
	{
		const PRendererFeatureCache	hold(this);
		if (CParticleRendererFeature *feature = Feature())
			feature->Destroy();
		RemoveFromFile();
	}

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

	CRendererFeatureCache	*CRendererMaterialCache::FeatureCache(u32 index) const
	{
		return index < m_RendererFeaturesCache.Count() ? HBO::Cast<CRendererFeatureCache>(Nodegraph::LinkedObject(m_RendererFeaturesCache[index])) : nullptr;
	}

	// Destroys the cached material, then the feature caches, then the entry. If the feature links
	// cannot be taken over, the entry stays in the file with those links, although its material
	// has been destroyed.
	void	CRendererMaterialCache::Destroy()
	{
		const PRendererMaterialCache	hold(this);
		if (CParticleRendererMaterial *material = Material())
			material->Destroy();
		TArray<HBO::TClassLink<CRendererFeatureCache>>	features;
		if (!TakeLinks(this, "RendererFeaturesCache", m_RendererFeaturesCache, features))
			return;
		for (const HBO::TClassLink<CRendererFeatureCache> &link : features)
		{
			if (CRendererFeatureCache *cache = HBO::Cast<CRendererFeatureCache>(Nodegraph::LinkedObject(link)))
				cache->Destroy();
		}
		RemoveFromFile();
	}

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

	// Compares the stored text as it is, without purifying either side, so the caller must pass
	// the path in the form it was stored in.
	bool	CEffectMaterialsCache::HasMaterial(CStringView materialPath) const
	{
		for (u32 i = 0; i < EntryCount(); ++i)
		{
			const CRendererMaterialCache	*entry = Entry(i);
			if (entry != nullptr && entry->m_MaterialPath == materialPath)
				return true;
		}
		return false;
	}

	// Looks for the same pair of name and interface path that _ResolveFromCache matches. It does
	// not check that the entry still leads to a feature.
	bool	CEffectMaterialsCache::HasFeature(CStringView featureName, CStringView interfacePath) const
	{
		for (u32 i = 0; i < EntryCount(); ++i)
		{
			const CRendererMaterialCache	*entry = Entry(i);
			for (u32 f = 0; entry != nullptr && f < entry->FeatureCacheCount(); ++f)
			{
				const CRendererFeatureCache	*feature = entry->FeatureCache(f);
				if (feature != nullptr && feature->m_FeatureName == featureName && feature->m_RendererInterfacePath == interfacePath)
					return true;
			}
		}
		return false;
	}

	// Top of the removal chain: each entry destroys its material and feature caches, and those
	// destroy their features and nodes. With the cache gone from the file, Resolve() no longer
	// finds it and goes back to the interface file.
	void	CEffectMaterialsCache::Destroy()
	{
		const PEffectMaterialsCache	hold(this);
		TArray<HBO::TClassLink<CRendererMaterialCache>>	materials;
		if (!TakeLinks(this, "Materials", m_Materials, materials))
			return;
		for (const HBO::TClassLink<CRendererMaterialCache> &link : materials)
		{
			if (CRendererMaterialCache *entry = HBO::Cast<CRendererMaterialCache>(Nodegraph::LinkedObject(link)))
				entry->Destroy();
		}
		RemoveFromFile();
	}
}
