// The template node: class definition, resolution of the template by file
// and name, pins, field states, hash share, titles and creation.
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_binding.h"
#include "ps_nodegraph_subgraph_guard.h"
#include "ps_effect.h"
#include "nodegraph_holder.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_file.h"
#include "kr_path.h"

#include <string.h>

namespace Flarewisp
{
	using namespace Nodegraph;

	namespace
	{
		typedef CParticleNodeTemplate	C;

		// False for a null graph. Callers rely on this: once it returned true, they may use the
		// graph without another null test.
		bool	UsedInEventOrAny(const CParticleNodeGraph *graph)
		{
			return graph != nullptr && (graph->m_GraphUsage == CParticleNodeGraph::GraphUsage_Any || graph->m_GraphUsage == CParticleNodeGraph::GraphUsage_EventGraph);
		}
	}

	// NodeGraph is not saved: the node subscribes once it resolved its template.
	CParticleNodeTemplate::CParticleNodeTemplate() : CParticleNodeSubGraphHolder(false) {}

	CParticleNodeTemplate::~CParticleNodeTemplate()
	{
		m_DisplayName.Clear();
	}

	HBO::CClassDefinition	*CParticleNodeTemplate::BuildClassDefinition(CParticleNodeTemplate *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeTemplate");
		if (def == nullptr)
			return nullptr;
		// Fields that say which template is meant share this callback, which resolves the template
		// again. The settings below only notify, since they cannot change which graph is found.
		const HBO::SFieldProperties	onReference = HBO::FieldProp_OnModified(&C::_OnSubGraphRefModified);
		const HBO::SFieldProperties	onSetting = HBO::FieldProp_OnModified(&C::_OnSettingModified);
		const HBO::SFieldProperties	hint = onSetting | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_HintFieldState>);
		const HBO::SFieldProperties	microUpdate = onSetting | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_MicroUpdateSettingState>);
		// Each AddField falls under the last SetCategory before it, so moving a line can move a
		// field to another category. MicroUpdates uses `hint` and not `microUpdate`: its own state
		// must not depend on its value, or switching it off would hide the switch. NodeGraph is
		// transient, being derived from the path and the name each time the node is built.
		def->SetCategory("General")
			.AddField("AutoEntrypoint", p->m_AutoEntrypoint, onReference |
					  HBO::FieldProp_Description("Editor hint: opens this template automatically when the graph holding this node is opened, to skip intermediate templates."))
			.SetCategory("Template.Advanced")
			.AddField("SubGraphFilePath", p->m_SubGraphFilePath, onReference | HBO::FieldProp_Semantic(1) |
					  HBO::FieldProp_Description("Path to the effect containing the template. (empty means local template in this effect file)."))
			.AddField("SubGraphName", p->m_SubGraphName, onReference | HBO::FieldProp_Description("Name of the template in the <c>SubGraphFilePath</c> file."))
			.SetCategory("Simulation Hints.Advanced")
			.AddField("PreferredSimLocation", p->m_PreferredSimLocation, SimLocationHintFieldDesc() | hint |
					  HBO::FieldProp_Description("Where to run the simulation of the layers this template contains:\n"
												 "Auto: lets the runtime choose\nCPU: forces the CPU\nGPU: runs on the GPU when possible"))
			.AddField("PreferredStorageSize", p->m_PreferredStorageSize, StorageSizeHintFieldDesc() | hint |
					  HBO::FieldProp_Description("How large the particle storage of the layers this template contains will need to be, counting all simultaneous instances of the effect. Best left at Auto."))
			.AddField("PreferredLocalization", p->m_PreferredLocalization, LocalizationHintFieldDesc() | hint |
					  HBO::FieldProp_Description("Whether particles are inserted into localized pages:\n"
												 "Default: follows the global configuration\nLocalized: forces localized pages\nNotLocalized: forbids them"))
			.AddField("Determinism", p->m_Determinism, DeterminismHintFieldDesc() | hint |
					  HBO::FieldProp_Description("How random values behave:\nAuto: will use the layer configuration\n"
												 "Disabled: non-deterministic (cheaper, better quality)\nEnabled: deterministic\n"
												 "Enabled_Fixed: deterministic, with a seed modifier that does not depend on the parents' seed modifiers"))
			.AddField("RandomSeedModifier", p->m_RandomSeedModifier, HBO::FieldProp_Min<s32>(0) | hint |
					  HBO::FieldProp_Description("Modifies the seed of the random generator: deterministic templates that receive events from the same parent and have the same seed produce identical random values."))
			.AddField("GPUMaxSpawnCountPerFrame", p->m_GPUMaxSpawnCountPerFrame, HBO::FieldProp_Default<u32>(4096) | HBO::FieldProp_Min<u32>(0) | onSetting |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_GPUMaxSpawnCountState>) |
					  HBO::FieldProp_Description("How many particles may be spawned on the GPU in one frame. A burst spawn needs at least its count; excess particles are not spawned. The value also sizes the storage."))
			.AddField("MicroUpdates", p->m_MicroUpdates, hint | HBO::FieldProp_Description("Enables the split of the simulation update into multiple updates."))
			.AddField("MicroUpdatesTargetFPS", p->m_MicroUpdatesTargetFPS, HBO::FieldProp_Default<float>(60.0f) | HBO::FieldProp_Min<float>(1.0f) | microUpdate |
					  HBO::FieldProp_Description("Defines the target dt (timestep), in frame-per-second [1/s]."))
			.AddField("MicroUpdatesMaxCount", p->m_MicroUpdatesMaxCount, HBO::FieldProp_Default<u32>(4) | HBO::FieldProp_Min<u32>(1) | microUpdate |
					  HBO::FieldProp_Description("The most micro-updates per frame: when reached, their step grows so that the whole update still covers the frame's step."))
			.AddField("MicroUpdatesFixedDt", p->m_MicroUpdatesFixedDt, microUpdate |
					  HBO::FieldProp_Description("false: all micro-updates of a frame take the same step\ntrue: each takes exactly the target step, except the last"))
			.SetCategory("Internal")
			.AddField("NodeGraph", p->m_NodeGraph, HBO::FieldProp_Transient() | HBO::FieldProp_Reserved128() | HBO::FieldProp_OnChanged(&C::_OnNodeGraphModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeTemplate)

	u32		CParticleNodeTemplate::SubGraphFilePathFieldIndex() { static const u32 s_Index = FindFieldIndex("SubGraphFilePath"); return s_Index; }
	// The index is looked up on the first call and kept for the rest of the run. The text must
	// match the name given to AddField exactly.
	u32		CParticleNodeTemplate::SubGraphNameFieldIndex() { static const u32 s_Index = FindFieldIndex("SubGraphName"); return s_Index; }
	u32		CParticleNodeTemplate::NodeGraphFieldIndex() { static const u32 s_Index = FindFieldIndex("NodeGraph"); return s_Index; }

	//----------------------------------------------------------------------------
	// Build and resolution

	bool	CParticleNodeTemplate::Build()
	{
		// The steps depend on each other: resolving sets the sub-graph, the pins are made from
		// that graph's exports, and the base class then builds the node with its final pins.
		_RefreshDisplayName();
		_ResolveSubGraph();
		_RebuildPins();
		return CParticleNode::Build();
	}

	void	CParticleNodeTemplate::_RefreshDisplayName()
	{
		m_DisplayName.Clear();
		m_DisplayName.Set(CStringLocalized::kEnglish, m_SubGraphName);
	}

	// Returns null on failure. A path that is refused or does not exist also sets
	// Resolution_NoFile; a missing context, or a load that yields nothing, leaves m_Resolution as
	// the caller set it.
	PBaseObjectFile	CParticleNodeTemplate::_LoadTemplateFile()
	{
		HBO::CContext	*context = File() != nullptr ? File()->Context() : nullptr;
		if (context == nullptr)
			return PBaseObjectFile();
		// Only pack paths: one that climbs above the root or is absolute names
		// no file of the pack.
		CString	path(m_SubGraphFilePath);
		// Works on a copy, so the field keeps the path as it was entered. The checks below have to
		// see the purified form, because that is the one loaded.
		CFilePath::Purify(path);
		IFileSystem	*fileSystem = context->FileSystem();
		if (path.Empty() || CFilePath::ClimbsAboveRoot(path.View()) || CFilePath::IsAbsolute(path.View()) ||
			fileSystem == nullptr || !fileSystem->Exists(path, false))
		{
			m_Resolution = Resolution_NoFile;
			return PBaseObjectFile();
		}
		return context->LoadFileFromPath(path, false, nullptr, nullptr);
	}

	void	CParticleNodeTemplate::_SetNodeGraph(CParticleNodeGraph *graph)
	{
		// Goes through SetField so that the field's change callback runs, with m_SelfUpdate
		// telling the other callbacks that the node itself is writing. The old flag is restored
		// instead of being cleared, so that a nested call does not end the outer one's protection
		// early.
		const bool	selfUpdate = m_SelfUpdate;
		m_SelfUpdate = true;
		const HBO::PLinkValue	link(graph);
		SetField(NodeGraphFieldIndex(), &link);
		m_SelfUpdate = selfUpdate;
	}

	// Looks the template up by name in the effect of the chosen file, records the outcome in
	// m_Resolution and moves the NodeGraph link to match. Any failure leaves `found` null, which
	// also clears a link made by an earlier resolution.
	void	CParticleNodeTemplate::_ResolveSubGraph()
	{
		// Setting the link and notifying run other code, which may release references to this
		// node; this one keeps it alive to the end.
		const PParticleNode	hold(this);
		m_Resolution = Resolution_None;
		PParticleNodeGraph	found;
		PBaseObjectFile		file;
		// Without a name nothing is searched and the result stays Resolution_None. A name with an
		// empty path means a template in the node's own file.
		if (!m_SubGraphName.Empty())
			file = m_SubGraphFilePath.Empty() ? PBaseObjectFile(File()) : _LoadTemplateFile();
		if (file != nullptr)
		{
			// Only the first effect object in the file is searched. A null handler means there is
			// no class to search by, and the lookup then ends as not found.
			const PBaseObject	effectObject = CParticleEffect::m_Handler != nullptr ? file->FindFirstObjectOfClass(CParticleEffect::m_Handler) : PBaseObject();
			const CParticleEffect	*effect = HBO::Cast<CParticleEffect>(effectObject.Get());
			for (u32 i = 0; effect != nullptr && i < effect->m_Templates.Count(); ++i)
			{
				CParticleNodeGraph	*graph = HBO::Cast<CParticleNodeGraph>(LinkedObject(effect->m_Templates[i]));
				if (graph == nullptr || !(graph->m_CustomName == m_SubGraphName))
					continue;
				// The public flag matters only across files; a private template stays usable
				// inside its own file. For the holder's graph, m_CreatingIn takes precedence
				// because GraphOfNode searches the node's referencers, and a node still being
				// created may not be listed by its graph yet.
				if (graph->File() != File() && !graph->m_Public)
					m_Resolution = Resolution_Private;
				else if (TakeHeldGraph(m_CreatingIn != nullptr ? m_CreatingIn : GraphOfNode(this), graph))
				{
					m_Resolution = Resolution_Resolved;
					found = graph;
				}
				// The first template with the right name settles the search, even when it was
				// refused. A later one with the same name is never tried.
				break;
			}
			// Covers both a name that matched nothing and a match that TakeHeldGraph turned down.
			if (m_Resolution == Resolution_None)
				m_Resolution = Resolution_NotFound;
		}
		// `found` holds the graph by itself from here on, so the file reference need not last
		// through the callbacks below.
		file = nullptr;
		// An unchanged graph is not set again, which spares its change callback. The binding and
		// the notification below still run, because the outcome or the exports may differ even
		// when the graph is the same.
		if (found != SubGraph())
			_SetNodeGraph(found.Get());
		BindInputPinsToExports(this, SubGraph());
		_NotifyModified();
	}

	// With a template, the pins are matched to its exports; without one, the existing pins stay
	// and only lose their bindings.
	void	CParticleNodeTemplate::_RebuildPins()
	{
		CParticleNodeGraph	*graph = SubGraph();
		if (graph == nullptr)
		{
			// One index runs over both lists, inputs first. With 2 inputs and 3 outputs, i = 3 is
			// output 1.
			for (u32 i = 0; i < InputPinCount() + OutputPinCount(); ++i)
			{
				CParticleNodePinAbstract	*pin = i < InputPinCount() ? static_cast<CParticleNodePinAbstract*>(InputPin(i)) : OutputPin(i - InputPinCount());
				// Pins that are themselves exported in the parent keep their binding. The pins are
				// not removed, so a template that cannot be found for the moment does not cost the
				// node its pins.
				if (pin != nullptr && !pin->ExportInParent() && pin->BoundExport() != nullptr)
					pin->SetBoundExport(nullptr);
			}
			return;
		}
		// Changing pins can trigger callbacks, so both the node and the graph whose exports are
		// being read are held until the new lists are published.
		const PParticleNode	hold(this);
		const PParticleNodeGraph	holdGraph(graph);
		CInputPinList	inputs;
		COutputPinList	outputs;
		CDroppedPinList	dropped;
		// Both calls add to the same `dropped` list, so it can hold input and output pins
		// together. That is why the search further down casts each entry before using it.
		RebuildInputPins(inputs, m_InputPins, dropped, graph->ExportedInputs(), this);
		RebuildOutputPins(outputs, m_OutputPins, dropped, graph->ExportedOutputs(), this, false);
		// A simulation interface gets one extra output, "IsBound", which stands for no export of
		// the template. It is taken from the rebuilt outputs if present, otherwise from the
		// dropped pins, and created only when both lack it.
		if (graph->m_SimulationInterface)
		{
			// Not a static: a library shut down holds no string.
			const CString	kIsBound("IsBound");
			bool	found = false;
			for (const PParticleNodePinOut &pin : outputs)
			{
				if (pin->m_SelfName != kIsBound)
					continue;
				// The loop goes on after a match, so each output of this name is unbound and made
				// a bool.
				found = true;
				pin->SetBoundExport(nullptr);
				const s32	boolType = DataType_Bool;
				// The type is set through the field so that its callbacks run, and only when it
				// differs, so a rebuild that changes nothing stays quiet.
				if (pin->Type() != DataType_Bool)
					pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &boolType);
			}
			// Taking the old pin back, instead of making a new one, keeps the same object for
			// whatever still refers to it.
			for (u32 i = 0; !found && i < dropped.Count(); ++i)
			{
				CParticleNodePinOut	*pin = HBO::Cast<CParticleNodePinOut>(dropped[i].Get());
				if (pin == nullptr || pin->m_SelfName != kIsBound)
					continue;
				// The last entry fills the gap: {a, IsBound, c} becomes {a, c}. The order of
				// `dropped` is not kept. If the push fails, the pin stays in `dropped` and no
				// replacement is created, because `found` is set either way.
				if (outputs.PushBack(PParticleNodePinOut(pin)) != kInvalidIndex)
				{
					dropped[i] = dropped[dropped.Count() - 1];
					dropped.PopBack();
				}
				found = true;
			}
			if (!found)
			{
				const PParticleNodePinOut	pin = CParticleNodePinOut::Create(kIsBound, DataType_Bool, this, false);
				if (pin != nullptr)
					outputs.PushBack(pin);		// left out when out of memory
			}
		}
		// The node's pin lists are handed over in one step at the end, together with the pins that
		// found no place.
		PublishPins(this, inputs, outputs, dropped);
	}

	//----------------------------------------------------------------------------
	// Callbacks

	bool	CParticleNodeTemplate::_OnSubGraphRefModified()
	{
		// Before the first build there is nothing to refresh: Build sets the display name and
		// resolves the template itself.
		if (!IsBuilt())
			return true;
		_RefreshDisplayName();
		// While the node writes its own fields, the display name still follows but the lookup is
		// skipped. DeleteNode relies on this when it empties the name and the path.
		if (!m_SelfUpdate)
			_ResolveSubGraph();
		return true;
	}

	bool	CParticleNodeTemplate::_OnSettingModified()
	{
		if (!m_SelfUpdate)
			_NotifyModified();
		return true;
	}

	void	CParticleNodeTemplate::_FollowNodeGraph()
	{
		if (!IsBuilt())
			return;
		// An empty link is left empty and not resolved again. Otherwise clearing NodeGraph would
		// bring the template straight back from its name.
		if (SubGraph() != nullptr)
		{
			// This may replace or clear the sub-graph, so the graph is read anew afterwards.
			_ResolveSubGraph();
			// The resolution holds only what it built.
			if (CParticleNodeGraph *graph = SubGraph())
			{
				if (!graph->IsBuilt())
					graph->Build();
			}
		}
		// Has to follow the graph's build, so that the pins are made from the exports of a built
		// graph.
		_RebuildPins();
		_NotifyModified();
	}

	//----------------------------------------------------------------------------
	// Field states

	u32		CParticleNodeTemplate::_ExecStageState() const
	{
		const CParticleNodeGraph	*graph = SubGraph();
		// An event graph hides the node's exec stage; other usages, and a node without a template,
		// follow the base class.
		return graph != nullptr && graph->m_GraphUsage == CParticleNodeGraph::GraphUsage_EventGraph ? FieldState_Hidden : CParticleNode::_ExecStageState();
	}

	u32		CParticleNodeTemplate::_ExecFrequencyState() const
	{
		const CParticleNodeGraph	*graph = SubGraph();
		return graph != nullptr && graph->m_GraphUsage == CParticleNodeGraph::GraphUsage_EventGraph ? FieldState_Hidden : CParticleNode::_ExecFrequencyState();
	}

	u32		CParticleNodeTemplate::_HintFieldState() const
	{
		return UsedInEventOrAny(SubGraph()) ? FieldState_Shown : FieldState_Hidden;
	}

	u32		CParticleNodeTemplate::_MicroUpdateSettingState() const
	{
		// The conjunction binds tighter than the conditional: the setting is shown only for a
		// suitable graph with micro-updates switched on.
		return UsedInEventOrAny(SubGraph()) && m_MicroUpdates ? FieldState_Shown : FieldState_Hidden;
	}

	u32		CParticleNodeTemplate::_GPUMaxSpawnCountState() const
	{
		const CParticleNodeGraph	*graph = SubGraph();
		// Needs a suitable graph, at least one exported output, and GPU chosen outright; Auto is
		// not enough. The first test also protects the use of `graph` after it.
		return UsedInEventOrAny(graph) && !graph->ExportedOutputs().Empty() && m_PreferredSimLocation == SimLocation_GPU ? FieldState_Shown : FieldState_Hidden;
	}

	//----------------------------------------------------------------------------
	// Hash, titles, deletion

	void	CParticleNodeTemplate::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// With micro-updates off, their words are zero, so editing the unused settings leaves the
		// hash alone. The fixed-step flag goes into the sign bit of the target rate, which is free
		// because the field's minimum is 1: 60.0f is 0x42700000, and 0xC2700000 with the flag set.
		// The order of the words is part of the hash.
		const u32	words[8] =
		{
			u32(m_PreferredStorageSize), u32(m_PreferredLocalization), u32(m_PreferredSimLocation), u32(m_Determinism), u32(m_RandomSeedModifier),
			m_MicroUpdates ? FloatBits(m_MicroUpdatesTargetFPS) | (m_MicroUpdatesFixedDt ? 0x80000000u : 0u) : 0u,
			m_MicroUpdates ? m_MicroUpdatesMaxCount : 0u,
			0u,
		};
		HashShare(md5, words, 8, SubGraph());
	}

	CStringUnicode	CParticleNodeTemplate::StaticTitle(const CStringUnicode &name) { return name.Empty() ? FromWide(L"Template") : name; }
	CStringUnicode	CParticleNodeTemplate::StaticDocumentation() { return FromWide(L"Sub-graph"); }

	CStringUnicode	CParticleNodeTemplate::Title() const
	{
		// Uses the name of the resolved graph, so an unresolved node is titled "Template".
		// DisplayName works from m_SubGraphName instead and still shows the wanted name when the
		// lookup failed.
		const CParticleNodeGraph	*graph = SubGraph();
		return StaticTitle(graph != nullptr ? graph->m_CustomName : CStringUnicode());
	}

	CStringUnicode	CParticleNodeTemplate::Documentation() const
	{
		const CParticleNodeGraph	*graph = SubGraph();
		return graph != nullptr ? graph->m_Description.FindEnglish().m_Text : FromWide(L"Empty sub-graph");
	}

	const CStringLocalized	*CParticleNodeTemplate::DisplayName() const
	{
		return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName;
	}

	CParticleNode::SKeywords	CParticleNodeTemplate::Keywords() const
	{
		SKeywords	keywords;
		// The trailing space separates the fixed word from the template's name. The length is
		// taken after the name is appended, so it covers both.
		keywords.m_String = CString("template ");
		if (const CParticleNodeGraph *graph = SubGraph())
			keywords.m_String.AppendString(graph->m_CustomName.ToAscii());
		keywords.m_Length = keywords.m_String.Length();
		return keywords;
	}

	void	CParticleNodeTemplate::DeleteNode()
	{
		// The next call clears the references others hold to this node, and this one may then be
		// the last.
		const PParticleNode	hold(this);
		ClearReferencersAll();
		// The flag keeps the two writes below from resolving a half-cleared reference. It is
		// cleared again before the base class takes over.
		m_SelfUpdate = true;
		const CStringUnicode	noName;
		const CString			noPath;
		SetField(SubGraphNameFieldIndex(), &noName);
		SetField(SubGraphFilePathFieldIndex(), &noPath);
		m_SelfUpdate = false;
		CParticleNode::DeleteNode();
	}

	//----------------------------------------------------------------------------
	// Creation

	TRefPtr<CParticleNodeTemplate>	CParticleNodeTemplate::CreateInGraph(CParticleNodeGraph *graph, const CString &filePath, const CStringUnicode &templateName)
	{
		if (graph == nullptr)
			return nullptr;
		const PBaseObject		object = _NewInFileOf(m_Handler, graph);
		PParticleNodeTemplate	node(HBO::Cast<CParticleNodeTemplate>(object.Get()));
		if (node == nullptr)
			return nullptr;
		// The path is written before the name, so for a moment they do not belong together. The
		// flag prevents a lookup in that state; both are in place before _BuildInto runs.
		node->m_SelfUpdate = true;
		node->SetField(SubGraphFilePathFieldIndex(), &filePath);
		node->SetField(SubGraphNameFieldIndex(), &templateName);
		node->m_SelfUpdate = false;
		if (node->_BuildInto(graph))
			return node;
		// A half-made node leaves the file again.
		node->DeleteNode();
		// Null tells the caller that nothing was created, whether the object could not be made or
		// its build failed.
		return nullptr;
	}

	TRefPtr<CParticleNodeTemplate>	CParticleNodeTemplate::CreateInGraph(CParticleNodeGraph *graph, CParticleNodeGraph *templateGraph)
	{
		// The graph is turned into a file path and a name, not linked directly, so the node
		// resolves it like any other: if two templates in that file share the name, the first is
		// used. A null graph gives an empty path and name, hence a node without a template.
		const CBaseObjectFile	*file = templateGraph != nullptr ? templateGraph->File() : nullptr;
		return CreateInGraph(graph, file != nullptr ? file->Path() : CString(), templateGraph != nullptr ? templateGraph->m_CustomName : CStringUnicode());
	}
}
