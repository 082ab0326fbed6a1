// The renderer node base: its fields, the material it loads and listens to,
// the gathering of the material's properties and the pins built from them.
#include "ps_nodegraph_nodes_render.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles.h"
#include "nodegraph_core_create.h"
#include "ps_nodegraph_subgraph_guard.h"

#include "hbo_class_definition.h"
#include "hbo_file.h"
#include "kr_log.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

		// Keeps a renderer node's input pins in step with the properties of its material. Loading
		// or setting a material registers the node as its listener; a gather pass then turns the
		// material's feature descriptions and its graph's exports into one ordered property list,
		// and a rebuild pass reuses, creates or drops pins to match. Changes to the material, its
		// path or an unconnected pin lead back to that rebuild. The passes announce field changes
		// themselves, so m_RebuildingPins and m_GatheringProperties stop them from starting again
		// inside their own work, and new callers of _RebuildPins must test the first.
		typedef CParticleNodeRendererBase			CRenderer;
		typedef CParticleNodeTemplateExport			CExport;
		typedef HBO::TFieldArray<HBO::TClassLink<CParticleNodePinIn>>	CInputLinks;

		// Adding and removing both build their callback here, so Remove is given the same node and
		// method pair that Add was given.
		CParticleRendererMaterial::CListeners::SCallback	ListenerOf(CRenderer *node)
		{
			return CParticleRendererMaterial::CListeners::Make<CRenderer, &CRenderer::_OnMaterialChanged>(node);
		}

		u32		PinFieldIndex(const char *name)
		{
			return CParticleNodePinIn::FindFieldIndex(name);
		}
		// The name is looked up on the first call and the index kept in a function static. The
		// next three work the same way.
		u32		ValueBIndex() { static const u32 s_Index = PinFieldIndex("ValueB"); return s_Index; }
		u32		ValueFIndex() { static const u32 s_Index = PinFieldIndex("ValueF"); return s_Index; }
		u32		ValueIIndex() { static const u32 s_Index = PinFieldIndex("ValueI"); return s_Index; }
		u32		ValueDIndex() { static const u32 s_Index = PinFieldIndex("ValueD"); return s_Index; }

		bool	IsConnected(const CParticleNodePinAbstract *pin) { return !pin->AbstractConnectedPins().Empty(); }

		// Codes 1, 5 to 13 and 15 to 18: the property types renderers read.
		bool	IsRendererPropertyType(EDataType type)
		{
			// The range tests depend on the numeric order of EDataType: a type inserted inside
			// either range is accepted without a change here.
			return type == DataType_Bool || (type >= DataType_Int && type <= DataType_Orientation) ||
				   (type >= DataType_DataGeometry && type <= DataType_DataAudio);
		}

		bool	HasExportNamed(const CRenderer::CGatheredProperties &list, const CString &name)
		{
			// Reads m_Export without a null test, so a list must never hold a null export; the
			// gather code tests each pointer before pushing it.
			for (const CRenderer::SGatheredProperty &entry : list)
			{
				if (entry.m_Export->m_ExportedName == name)
					return true;
			}
			return false;
		}

		CExport	*FindGraphExport(TMemoryView<CExport* const> exports, const CString &name)
		{
			for (CExport *e : exports)
			{
				// Null entries are skipped and the first match wins; a name that is not found
				// gives null.
				if (e != nullptr && e->m_ExportedName == name)
					return e;
			}
			return nullptr;
		}

		// A copy of the list; false when out of memory.
		bool	CopyGathered(CRenderer::CGatheredProperties &to, const CRenderer::CGatheredProperties &from)
		{
			to.Clear();
			// Reserving first gives each PushBack below its room, which is why their results are
			// not tested.
			if (!to.Reserve(from.Count()))
				return false;
			for (const CRenderer::SGatheredProperty &entry : from)
				to.PushBack(entry);
			return true;
		}

		void	SetPinType(CParticleNodePinIn *pin, EDataType type)
		{
			pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &type);
			pin->SetField(CParticleNodePinAbstract::BaseTypeFieldIndex(), &type);
		}

		// The export's default of the pin's kind.
		void	ApplyExportDefault(CParticleNodePinIn *pin, const CExport *e)
		{
			const SDataTypeInfo	&info = DataTypeInfo(e->ExportedType());
			// The scalar type picks the value field, so a Float3 export fills ValueF just as a
			// Float one does. Orientation is matched by its full type, ahead of the integer test.
			// A type that fits no branch leaves the pin's values as they were created.
			if (info.m_ScalarType == DataType_Bool)
				pin->SetField(ValueBIndex(), &e->m_DefaultB);
			else if (info.m_ScalarType == DataType_Float || info.m_Type == DataType_Orientation)
				pin->SetField(ValueFIndex(), &e->m_DefaultF);
			else if (info.m_ScalarType == DataType_Int)
				pin->SetField(ValueIIndex(), &e->m_DefaultI);
			else if ((info.m_Flags & DataTypeFlag_SamplerData) != 0)
				pin->SetField(ValueDIndex(), &e->m_DefaultValueData);
		}

		bool	Contains(const CInputLinks &list, const CParticleNodePinIn *pin)
		{
			for (const HBO::TClassLink<CParticleNodePinIn> &link : list)
			{
				if (LinkedObject(link) == pin)
					return true;
			}
			return false;
		}

		bool	SameList(const CInputLinks &a, const CInputLinks &b)
		{
			// Order counts: the same pins in another order compare as different, so a rebuild that
			// only reorders pins still writes the list.
			if (a.Count() != b.Count())
				return false;
			for (u32 i = 0; i < a.Count(); ++i)
			{
				if (LinkedObject(a[i]) != LinkedObject(b[i]))
					return false;
			}
			return true;
		}
	}

	const char	*RendererClassName(u32 rendererClass)
	{
		// The names must follow the order of ERendererClass. Renderer__Count must not exceed the 7
		// entries, or the test below would let an index run past the table.
		static const char	*const	kNames[] = { "Billboard", "Ribbon", "Mesh", "Triangle", "Decal", "Light", "Sound" };
		return rendererClass < Renderer__Count ? kNames[rendererClass] : "Unknown";
	}

	//----------------------------------------------------------------------------
	// Class

	CRenderer::CParticleNodeRendererBase() {}

	CRenderer::~CParticleNodeRendererBase()
	{
		// A node destroyed without being unlinked must not stay a listener.
		_StopListening();
	}

	HBO::CClassDefinition	*CRenderer::BuildClassDefinition(CRenderer *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CRenderer>("CParticleNodeRendererBase");
		if (def == nullptr)
			return nullptr;
		// The strings "Material" and "RendererFeatures" are looked up again by the field index
		// methods below, so renaming a field means changing both places.
		def->SetCategory("General")
			.AddField("Material", p->m_Material, HBO::FieldProp_Description("Path to the material file") | HBO::FieldProp_Semantic(11) |
												 HBO::FieldProp_OnModified(&CRenderer::_OnMaterialFieldModified))
			.SetCategory("Deprecated.Advanced")
			.AddField("LegacyDrawOrder", p->m_LegacyDrawOrder, HBO::FieldProp_Default<s32>(0) | HBO::FieldProp_OnModified(&CRenderer::_OnLegacyDrawOrderModified) |
															   HBO::FieldProp_Description("Deprecated: global sort override of the draw calls, ignored. "
																						  "Set up the material's property \"Transparent.GLobalSortOverride\" instead."))
			.SetCategory("Internal")
			.AddField("RendererFeatures", p->m_RendererFeatures);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeRendererBase)

	u32		CRenderer::MaterialFieldIndex() { static const u32 s_Index = FindFieldIndex("Material"); return s_Index; }
	u32		CRenderer::RendererFeaturesFieldIndex() { static const u32 s_Index = FindFieldIndex("RendererFeatures"); return s_Index; }

	TRefPtr<CRenderer>	CRenderer::CreateInGraph(CParticleNodeGraph *graph) { return CreateCoreNode<CRenderer>(graph, {}, {}); }

	ERendererClass	CRenderer::RendererClass() const
	{
		// Reached only when a derived class does not override the method. The value returned after
		// the assert is out of range on purpose of the type's count, and RendererClassName turns
		// it into "Unknown".
		QW_RELEASE_ASSERT_MESSAGE(false, "Method not overridden");
		return Renderer__Count;
	}

	CParticleNodeGraph	*CRenderer::SubGraph() const
	{
		return m_RendererMaterial != nullptr ? m_RendererMaterial->NodeGraph() : nullptr;
	}

	//----------------------------------------------------------------------------
	// Material

	void	CRenderer::_Listen()
	{
		if (m_RendererMaterial != nullptr)
			m_RendererMaterial->Listeners().Add(ListenerOf(this));
	}

	void	CRenderer::_StopListening()
	{
		// Works on the current m_RendererMaterial, so it has to run before that member is cleared
		// or replaced; afterwards the old material could no longer be reached to unregister from
		// it.
		if (m_RendererMaterial != nullptr)
			m_RendererMaterial->Listeners().Remove(ListenerOf(this));
	}

	// The material's graph, checked (it must not reach the graph holding this
	// node) and built when it is not; false when it is refused. Without a
	// graph, true.
	bool	CRenderer::_PrepareMaterialGraph(bool postBuild)
	{
		CParticleNodeGraph	*graph = m_RendererMaterial->NodeGraph();
		if (graph == nullptr)
			return true;
		const Nodegraph::CSubGraphTake	take(Nodegraph::GraphOfNode(this));
		if (!take.Accepts(graph))
			return false;
		if (!graph->IsBuilt())
			graph->Build();
		// LoadMaterial passes false and leaves this step to the node's own PostBuild; SetMaterial
		// passes true and has it done at once.
		if (postBuild)
			graph->PostBuild();
		return true;
	}

	bool	CRenderer::LoadMaterial()
	{
		// Unregister, clear, then load: whichever step fails later, the node ends with no material
		// and no listener, never with the previous material.
		_StopListening();
		m_RendererMaterial = nullptr;
		// A baked effect carries its materials: only its cache is read then.
		const CEffectMaterialsCache	*cache = File() != nullptr ? HBO::Cast<CEffectMaterialsCache>(File()->FindFirstObjectOfClass(CEffectMaterialsCache::m_Handler).Get()) : nullptr;
		// The presence of the cache decides, not a match in it. If no entry has this path, the
		// material stays null and nothing is loaded from the path.
		if (cache != nullptr)
		{
			for (u32 i = 0; i < cache->EntryCount(); ++i)
			{
				const CRendererMaterialCache	*entry = cache->Entry(i);
				if (entry == nullptr || !(entry->m_MaterialPath == m_Material))
					continue;
				m_RendererMaterial = entry->Material();
				if (m_RendererMaterial != nullptr)
					m_RendererMaterial->ResolveFeatures();
				// The first entry with the path ends the search, even when its material is null.
				break;
			}
		}
		else
		{
			// The context of the node's file is preferred; the node's own context serves when
			// there is no file or the file has none.
			HBO::CContext	*context = File() != nullptr && File()->Context() != nullptr ? File()->Context() : Context();
			m_RendererMaterial = CParticleRendererMaterial::Load(m_Material, context);
		}
		if (m_RendererMaterial == nullptr)
			return false;
		if (!_PrepareMaterialGraph(false))
		{
			// Dropped before _Listen is reached, so a refused material never gets this node as a
			// listener.
			m_RendererMaterial = nullptr;
			return false;
		}
		_Listen();
		return true;
	}

	void	CRenderer::SetMaterial(const PParticleRendererMaterial &material)
	{
		_StopListening();
		m_RendererMaterial = material;
		if (m_RendererMaterial != nullptr && !_PrepareMaterialGraph(true))
			m_RendererMaterial = nullptr;
		// Does nothing when the material was null or has just been refused.
		_Listen();
		if (m_RendererMaterial == nullptr)
			return;
		_RelinkPinExports();
		// When called from inside a rebuild, only the relinking above is done; a nested rebuild
		// would change the pin list under the outer one.
		if (!m_RebuildingPins)
			_RebuildPins(false);
	}

	void	CRenderer::_OnMaterialChanged(CParticleRendererMaterial *)
	{
		// Before the node is built there is nothing to bring up to date: Build loads the material
		// and makes the pins itself.
		if (!IsBuilt())
			return;
		if (m_RendererMaterial != nullptr)
		{
			_RelinkPinExports();
			if (!m_RebuildingPins)
				_RebuildPins(false);
		}
		_NotifyModified();
	}

	bool	CRenderer::_OnMaterialFieldModified()
	{
		if (!IsBuilt())
			return true;
		LoadMaterial();
		// True switches on the pins that the newly chosen material enables by default. Build and
		// _OnMaterialChanged pass false, so values already set on the pins survive those.
		if (m_RendererMaterial != nullptr && !m_RebuildingPins)
			_RebuildPins(true);
		_NotifyModified();
		return true;
	}

	bool	CRenderer::_OnLegacyDrawOrderModified()
	{
		if (IsBuilt())
			_NotifyModified();
		return true;
	}

	bool	CRenderer::HasRendererFeature(CStringView name) const
	{
		for (const CString &feature : m_RendererFeatures)
		{
			if (feature == name)
				return true;
		}
		return false;
	}

	CExport	*CRenderer::FindFeatureProperty(CStringView name) const
	{
		// Searches the exports kept by the last gather that succeeded. They come from the
		// material's features; inputs that only the material's graph exports are not among them.
		for (const PParticleNodeTemplateExport &e : m_FeatureProperties)
		{
			if (e->m_ExportedName == name)
				return e.Get();
		}
		return nullptr;
	}

	//----------------------------------------------------------------------------
	// Gathering

	void	CRenderer::_SyncRendererFeatures()
	{
		// The stored names are rewritten when one is unknown to the material or when the counts
		// differ. A node listing A and B with a material offering A and C ends with A and C; a
		// node listing only A does too, because 1 is not 2. The same names in another order are
		// left alone. The material must not be null, which _Gather tests first.
		bool	missing = false;
		for (const CString &name : m_RendererFeatures)
		{
			if (!m_RendererMaterial->HasFeature(name))
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Missing Feature %s in Material '%s', removed on renderer.", name.Str(), m_Material.Str());
				missing = true;
			}
		}
		const u32	count = m_RendererMaterial->FeatureDescCount();
		if (!missing && m_RendererFeatures.Count() == count)
			return;
		HBO::TFieldArray<CString>	names;
		if (!names.Reserve(count))
			return;
		for (u32 i = 0; i < count; ++i)
		{
			const CParticleRendererFeatureDesc	*desc = m_RendererMaterial->FeatureDesc(i);
			// An invalid description still adds an empty name, so the list keeps one entry per
			// description and the count can match.
			names.PushBack(desc != nullptr ? desc->m_RendererFeatureName : CString());
		}
		SetField(RendererFeaturesFieldIndex(), &names);
	}

	bool	CRenderer::_GatherFeatureProperties(const CParticleRendererFeatureDesc *desc, CGatheredProperties &list)
	{
		// A true result means the gather may go on, even if this feature added nothing. A false
		// result makes _Gather empty the whole list.
		const CString	&materialPath = m_RendererMaterial->FilePath();
		if (desc == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Material '%s' contains invalid rendering features.", materialPath.Str());
			return true;
		}
		const CParticleRendererFeature	*feature = desc->ResolvedFeature();
		if (feature == nullptr)
			return true;
		// An optional feature puts its toggle in the list before its own properties, so the
		// toggle's pin precedes theirs. A mandatory feature has no toggle entry and goes straight
		// to its properties.
		if (!desc->m_Mandatory)
		{
			CExport	*toggle = feature->Toggle();
			if (toggle == nullptr)
				return false;
			if (HasExportNamed(list, toggle->m_ExportedName))
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Material '%s' contains duplicated rendering feature '%s'.", materialPath.Str(), toggle->m_ExportedName.Str());
				return false;
			}
			if (list.PushBack(SGatheredProperty{ PParticleNodeTemplateExport(toggle), desc->m_EnabledByDefault }) == kInvalidIndex)
				return false;
			// The default decides only while the pin does not exist. With a default of on but a
			// pin whose ValueB.x is false and which is not exported in the parent, only the toggle
			// is listed and the feature's properties are left out. A pin exported in the parent
			// counts as on whatever its value here.
			bool	on = desc->m_EnabledByDefault;
			if (const CParticleNodePinIn *pin = InputPinCount() != 0 ? FindInputPin(desc->m_RendererFeatureName) : nullptr)
				on = pin->m_ValueB.x() || pin->m_ExportInParent;
			if (!on)
				return true;
		}
		for (u32 i = 0; i < feature->PropertyCount(); ++i)
		{
			CExport	*e = feature->Property(i);
			if (e == nullptr)
				return false;
			// A missing category skips just this property and leaves the gather good, while an
			// unsupported type or a repeated name below fails it.
			if (e->m_CategoryName.EnglishOrFirst().m_Text.Empty())
			{
				CLog::Log(LogLevel_Warning, Particles::LogClass(), "Rendering feature property '%s' of rendering feature '%s' has no 'CategoryName': property will be ignored.",
						  e->m_ExportedName.Str(), desc->m_RendererFeatureName.Str());
				continue;
			}
			if (!IsRendererPropertyType(e->ExportedType()))
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Material '%s' rendering feature property '%s' has an unsupported type '%s'.",
						  materialPath.Str(), e->m_ExportedName.Str(), DataTypeInfo(e->ExportedType()).m_Name);
				return false;
			}
			if (HasExportNamed(list, e->m_ExportedName))
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Material '%s' contains duplicated rendering feature property '%s'.", materialPath.Str(), e->m_ExportedName.Str());
				return false;
			}
			if (list.PushBack(SGatheredProperty{ PParticleNodeTemplateExport(e), desc->m_EnabledByDefault }) == kInvalidIndex)
				return false;
			if (!desc->m_Mandatory && !(e->m_RendererFeatureName == feature->m_FeatureName))
				e->m_RendererFeatureName = feature->m_FeatureName;
		}
		return true;
	}

	bool	CRenderer::_Gather(CGatheredProperties &out)
	{
		// Cleared before the tests, so a call without a material, or one nested in a running
		// gather, gives an empty list along with false.
		out.Clear();
		if (m_RendererMaterial == nullptr || m_GatheringProperties)
			return false;
		// Holds the material: a change announced below may make the node drop it.
		const PParticleRendererMaterial	material = m_RendererMaterial;
		// Lowered again only at the end of the method. An early return added in between would have
		// to lower it too, or later gathers would all be refused.
		m_GatheringProperties = true;
		_SyncRendererFeatures();
		CGatheredProperties	gathered;
		bool	good = true;
		// The call stands to the left of &&, so the remaining features are still read and their
		// errors logged after one has failed.
		for (u32 i = 0; i < material->FeatureDescCount(); ++i)
			good = _GatherFeatureProperties(material->FeatureDesc(i), gathered) && good;
		// From here there are two lists: `gathered` keeps the features' own exports for
		// m_FeatureProperties, while `out` is adjusted to the material's graph for the pins.
		good = CopyGathered(out, gathered) && good;
		if (const CParticleNodeGraph *graph = material->NodeGraph())
		{
			const TMemoryView<CExport* const>	inputs = graph->ExportedInputs();
			const TMemoryView<CExport* const>	outputs = graph->ExportedOutputs();
			// The index advances only when the entry is kept. With A, B, C and B removed at 1, C
			// then stands at 1 and must be tested there.
			for (u32 i = 0; i < out.Count(); )
			{
				const CString	&name = out[i].m_Export->m_ExportedName;
				CExport		*input = FindGraphExport(inputs, name);
				// A name that the graph only outputs needs no pin, so it is removed. A name that
				// is also a graph input stays and takes the input's export instead of the
				// feature's.
				if (FindGraphExport(outputs, name) != nullptr && input == nullptr)
				{
					out.Remove(i);
					continue;
				}
				if (input != nullptr)
					out[i].m_Export = input;
				++i;
			}
			// Graph inputs that no feature describes come last and are never enabled by default.
			for (CExport *input : inputs)
			{
				if (input != nullptr && !HasExportNamed(out, input->m_ExportedName) &&
					out.PushBack(SGatheredProperty{ PParticleNodeTemplateExport(input), false }) == kInvalidIndex)
					good = false;
			}
		}
		if (good)
		{
			// The kept exports are replaced only when their number, order or identity changed. The
			// new array is filled before the move, so if memory runs out the previous one stays
			// whole.
			bool	same = m_FeatureProperties.Count() == gathered.Count();
			for (u32 i = 0; same && i < gathered.Count(); ++i)
				same = m_FeatureProperties[i] == gathered[i].m_Export;
			if (!same)
			{
				TArray<PParticleNodeTemplateExport>	exports;
				if (exports.Reserve(gathered.Count()))
				{
					for (const SGatheredProperty &entry : gathered)
						exports.PushBack(entry.m_Export);
					m_FeatureProperties = std::move(exports);
				}
			}
		}
		else
			out.Clear();
		m_GatheringProperties = false;
		return good;
	}

	bool	CRenderer::GatherProperties(CGatheredProperties &out)
	{
		return _Gather(out);
	}

	//----------------------------------------------------------------------------
	// Pins

	bool	CRenderer::RebuildPins(bool applyEnabledDefaults)
	{
		// Returns true even when nothing was rebuilt, so the result does not tell whether the pins
		// changed.
		if (m_RendererMaterial != nullptr && !m_RebuildingPins)
			_RebuildPins(applyEnabledDefaults);
		return true;
	}

	void	CRenderer::_RebuildPins(bool applyEnabledDefaults)
	{
		// Keeps the node alive to the end of the method, since the field changes below run other
		// code while its members are still in use.
		const PParticleNode	hold(this);
		m_RebuildingPins = true;
		CGatheredProperties	properties;
		// The result is not tested: after a failed gather the property list is empty, and the
		// steps below then keep only the connected pins.
		_Gather(properties);
		CInputLinks			previous;
		if (!HBO::TValueTraits<CInputLinks>::Assign(previous, m_InputPins))
		{
			m_RebuildingPins = false;
			return;
		}
		CInputLinks			pins;
		TArray<PParticleNodePinIn>	createdPins;
		// Only the first component is set, the one the gather reads as ValueB.x to see whether a
		// feature is on.
		const CBool4		enabled(true, false, false, false);
		for (const SGatheredProperty &entry : properties)
		{
			CExport	*e = entry.m_Export.Get();
			if (e->m_ExportedName.Empty() || !e->Active())
				continue;
			PParticleNodePinIn	pin;
			for (u32 i = 0; i < previous.Count() && pin == nullptr; ++i)
			{
				CParticleNodePinIn	*candidate = HBO::Cast<CParticleNodePinIn>(LinkedObject(previous[i]));
				// Pins are matched by name. The Contains test keeps one pin from serving two
				// properties when a name occurs twice.
				if (candidate != nullptr && candidate->m_SelfName == e->m_ExportedName && !Contains(pins, candidate))
					pin = candidate;
			}
			// A reused pin keeps its value and its connections; only its export and, where it
			// differs, its type are updated. Defaults are applied to new pins alone.
			if (pin != nullptr)
			{
				pin->SetBoundExport(e);
				if (pin->m_Type != e->ExportedType())
					SetPinType(pin.Get(), e->ExportedType());
			}
			else
			{
				pin = CParticleNodePinIn::Create(e->m_ExportedName, e->ExportedType(), this, e->m_VisibleByDefault && e->ExportsPin());
				if (pin == nullptr)
					continue;
				// New pins are remembered so that those missing from the final list can be
				// unlinked at the end. One that cannot be remembered is unlinked at once.
				if (createdPins.PushBack(pin) == kInvalidIndex)
				{
					pin->Unlink();
					continue;
				}
				pin->SetBoundExport(e);
				ApplyExportDefault(pin.Get(), e);
			}
			if (applyEnabledDefaults && entry.m_EnabledByDefault)
				pin->SetField(ValueBIndex(), &enabled);
			pins.PushBack(HBO::TClassLink<CParticleNodePinIn>(pin.Get()));
		}
		// Pins the material no longer provides stay while connected; the others
		// (and unconnected second pins of one name) go.
		TArray<PParticleNodePinIn>	dropped;
		// For example, with old pins A, B, C, a material now giving A and D, and only B connected,
		// the list becomes A, D, B and C is dropped.
		for (u32 i = 0; i < previous.Count(); ++i)
		{
			CParticleNodePinIn	*pin = HBO::Cast<CParticleNodePinIn>(LinkedObject(previous[i]));
			if (pin == nullptr || Contains(pins, pin))
				continue;
			if (IsConnected(pin))
				pins.PushBack(HBO::TClassLink<CParticleNodePinIn>(pin));
			else if (dropped.IndexOf(PParticleNodePinIn(pin)) == kInvalidIndex)
				dropped.PushBack(PParticleNodePinIn(pin));
		}
		// An unchanged list is not set again, which spares a change notice for nothing.
		if (!SameList(pins, m_InputPins))
			SetField(InputPinsFieldIndex(), &pins);
		// Pins leave the file only once the list no longer holds them (a list
		// that could not be made or set keeps the old pins and drops new ones).
		for (const PParticleNodePinIn &pin : dropped)
		{
			if (!Contains(m_InputPins, pin.Get()))
				_DeletePinObject(pin.Get());
		}
		for (const PParticleNodePinIn &pin : createdPins)
		{
			if (!Contains(m_InputPins, pin.Get()))
				pin->Unlink();
		}
		// Taken from the final list while the flag is still up, so _FixupInputPinOwners can later
		// tell a changed pin from a changed list.
		m_InputPinsFingerprint = ComputeInputPinsFingerprint();
		m_RebuildingPins = false;
	}

	void	CRenderer::_RelinkPinExports()
	{
		for (const PParticleNodeTemplateExport &e : m_FeatureProperties)
		{
			CParticleNodePinIn	*pin = FindInputPin(e->m_ExportedName);
			// Binding is skipped when the pin already has this export, and exports without a pin
			// are passed over.
			if (pin != nullptr && pin->BoundExport() != e.Get())
				pin->SetBoundExport(e.Get());
		}
	}

	void	CRenderer::_RelinkPinExportsIFN()
	{
		if (m_RendererMaterial != nullptr)
			_RelinkPinExports();
	}

	u32		CRenderer::ComputeInputPinsFingerprint() const
	{
		CMD5	md5;
		md5.Init();
		for (u32 i = 0; i < m_InputPins.Count(); ++i)
		{
			// The address stands for the pin, so a pin's value does not affect the result but its
			// place in the list does. Bytes go in lowest first: 0x1234 is fed as 34, 12 and six
			// zeros. As addresses differ between runs, the result must not be stored.
			const u64	address = u64(reinterpret_cast<uintptr_t>(LinkedObject(m_InputPins[i])));
			u8			bytes[8];
			for (u32 b = 0; b < 8; ++b)
				bytes[b] = u8(address >> (8 * b));
			md5.Update(bytes, 8);
		}
		const u32	count = m_InputPins.Count();
		const u8	countBytes[4] = { u8(count), u8(count >> 8), u8(count >> 16), u8(count >> 24) };
		md5.Update(countBytes, 4);
		SDigest128	digest;
		md5.Finalize(digest);
		return u32(digest.m_Bytes[0]) | (u32(digest.m_Bytes[1]) << 8) | (u32(digest.m_Bytes[2]) << 16) | (u32(digest.m_Bytes[3]) << 24);
	}

	//----------------------------------------------------------------------------
	// Virtual operations

	bool	CRenderer::Build()
	{
		// The result is ignored because a node without a material still builds, keeping the pins
		// it has.
		LoadMaterial();
		if (m_RendererMaterial != nullptr)
		{
			_RelinkPinExports();
			if (!m_RebuildingPins)
				_RebuildPins(false);
		}
		// The null pin keeps the override below from rebuilding again and leaves only the base
		// class handling.
		_OnFieldModified(nullptr);
		return CParticleNode::Build();
	}

	void	CRenderer::PostBuild()
	{
		if (m_RendererMaterial != nullptr)
		{
			if (CParticleNodeGraph *graph = m_RendererMaterial->NodeGraph())
				graph->PostBuild();
		}
	}

	void	CRenderer::VirtualUnlink()
	{
		// Unregistering needs the material pointer, so it comes before the reference is dropped.
		_StopListening();
		m_RendererMaterial = nullptr;
		CParticleNode::VirtualUnlink();
	}

	bool	CRenderer::_FixupInputPinOwners(const void *previous)
	{
		if (IsBuilt())
		{
			const u32	fingerprint = ComputeInputPinsFingerprint();
			const u32	before = m_InputPinsFingerprint;
			// Stored whether or not a rebuild follows: a list with other pins only updates the
			// record, and the next notice with those same pins triggers the rebuild.
			m_InputPinsFingerprint = fingerprint;
			// The same pins announced again (a pin changed): the pins may have to follow.
			if (fingerprint == before && !m_RebuildingPins && m_RendererMaterial != nullptr)
				_RebuildPins(false);
		}
		return CParticleNode::_FixupInputPinOwners(previous);
	}

	void	CRenderer::_OnFieldModified(CParticleNodePinAbstract *pin)
	{
		// The value of an unconnected toggle pin decides whether its feature's properties are
		// listed, so changing it may add or remove other pins.
		if (IsBuilt() && pin != nullptr && !IsConnected(pin) && !m_RebuildingPins && m_RendererMaterial != nullptr)
			_RebuildPins(false);
		CParticleNode::_OnFieldModified(pin);
	}

	void	CRenderer::DeleteNode()
	{
		const PParticleNode	hold(this);
		// Both flags are raised so that no rebuild or gather runs while the base class takes the
		// node apart. The reference held above keeps the node alive until they are lowered again.
		m_RebuildingPins = true;
		m_GatheringProperties = true;
		m_FeatureProperties.Clear();
		CParticleNode::DeleteNode();
		m_RebuildingPins = false;
		m_GatheringProperties = false;
	}
}
