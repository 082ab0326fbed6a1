// The layer node: class definition, the "Spawn" pin rule, hash share, title
// and creation (the rest is the holders' base, nodegraph_holder.cpp).
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_binding.h"
#include "nodegraph_holder.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

	namespace
	{
		typedef CParticleNodeLayer	C;
	}

	CParticleNodeLayer::CParticleNodeLayer() : CParticleNodeSubGraphHolder(true) {}
	CParticleNodeLayer::~CParticleNodeLayer() {}

	// Binds each field name to the member of `p` that stores it, together with its default, limits
	// and callbacks. Answers null if the definition cannot be created.
	HBO::CClassDefinition	*CParticleNodeLayer::BuildClassDefinition(CParticleNodeLayer *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeLayer");
		if (def == nullptr)
			return nullptr;
		// Shared by all the settings, so that editing any of them reaches _OnSettingModified.
		// NodeGraph is the exception: it has its own callback, _OnNodeGraphModified.
		const HBO::SFieldProperties	change = HBO::FieldProp_OnModified(&C::_OnSettingModified);
		// Adds to `change` a visibility rule that asks _LODDistanceState. LODMetricOverride itself
		// takes plain `change`, so the rule does not apply to the switch.
		const HBO::SFieldProperties	lod = change | HBO::FieldProp_Semantic(19) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_LODDistanceState>);
		// Used by the two tick limits only; the subdivision choice above them takes plain
		// `change`.
		const HBO::SFieldProperties	prewarm = change | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_PrewarmTickState>);
		// Used by the three micro-update details, while MicroUpdates itself takes plain `change`.
		const HBO::SFieldProperties	micro = change | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_MicroUpdateSettingState>);
		// A category applies to the fields added after it, up to the next SetCategory, so moving a
		// field in this chain can also change its group. The name "NodeGraph" at the end is looked
		// up as text by NodeGraphFieldIndex and has to match it.
		def->SetCategory("General")
			.AddField("AutoEntrypoint", p->m_AutoEntrypoint, change |
					  HBO::FieldProp_Description("Editor hint: opens the layer's graph automatically when the graph that contains this node is opened (a quick jump past intermediate templates)."))
			.SetCategory("LOD")
			.AddField("LODMetricOverride", p->m_LODMetricOverride, change |
					  HBO::FieldProp_Description("If enabled, will override the layer's LOD metrics. Otherwise, will use the effect's default settings"))
			.AddField("LODDistanceMin", p->m_LODDistanceMin, HBO::FieldProp_Default<float>(-1.0f) | lod |
					  HBO::FieldProp_Description("Distance below which the LOD level is at highest detail (lod = 0.0). A negative value will use the effect's default value."))
			.AddField("LODDistanceMax", p->m_LODDistanceMax, HBO::FieldProp_Default<float>(-1.0f) | lod |
					  HBO::FieldProp_Description("Distance above which the LOD level is at lowest detail (lod = 1.0). A negative value will use the effect's default value."))
			.SetCategory("Prewarm")
			.AddField("PrewarmPreferredSubdivision", p->m_PrewarmPreferredSubdivision,
					  EnumFieldDesc<EPrewarmSubdivisionHint>(PrewarmSubdivision_Default, { { "Default", PrewarmSubdivision_Default }, { "Enabled", PrewarmSubdivision_Enabled },
																						  { "Disabled", PrewarmSubdivision_Disabled } }) | change |
					  HBO::FieldProp_Description("How to subdivide the prewarm frame:\nDefault: uses the effect's setting\nEnabled: forces the subdivision\nDisabled: forbids it"))
			.AddField("PrewarmMaxTickDelta", p->m_PrewarmMaxTickDelta, HBO::FieldProp_Default<float>(0.2f) | HBO::FieldProp_Min<float>(0.001f) | prewarm |
					  HBO::FieldProp_Description("Maximum delta time used to subdivide and compute the first frame to prewarm the layer."))
			.AddField("PrewarmMaxTickCount", p->m_PrewarmMaxTickCount, HBO::FieldProp_Default<u32>(10) | HBO::FieldProp_Min<u32>(1) | prewarm |
					  HBO::FieldProp_Description("Maximum number of subdivisions of the prewarm. When that count at the maximum delta does not cover the prewarm time, the delta grows to fit."))
			.SetCategory("Simulation Hints.Advanced")
			.AddField("PreferredSimLocation", p->m_PreferredSimLocation, SimLocationHintFieldDesc() | change |
					  HBO::FieldProp_Description("Where to run the simulation:\nAuto: lets the runtime choose for the platform\nCPU: forces the CPU\nGPU: runs it on the GPU when possible"))
			.AddField("PreferredStorageSize", p->m_PreferredStorageSize, StorageSizeHintFieldDesc() | change |
					  HBO::FieldProp_Description("How large the layer's particle storage will need to be in the game,\ncounting all simultaneous instances of the effect.\n"
												 "Best left at Auto.\n"))
			.AddField("PreferredLocalization", p->m_PreferredLocalization, LocalizationHintFieldDesc() | change |
					  HBO::FieldProp_Description("Whether particles are inserted into localized pages:\nDefault: follows the global configuration\nLocalized: forces localized pages\nNotLocalized: forbids them"))
			.AddField("Determinism", p->m_Determinism, DeterminismHintFieldDesc() | change |
					  HBO::FieldProp_Description("How random values behave:\nAuto: uses the project defaults\nDisabled: non-deterministic (cheaper, better quality)\n"
												 "Enabled: deterministic\nEnabled_Fixed: deterministic, with a seed modifier that does not depend on the parents' seed modifiers"))
			.AddField("RandomSeedModifier", p->m_RandomSeedModifier, HBO::FieldProp_Default<s32>(1) | HBO::FieldProp_Min<s32>(0) | change |
					  HBO::FieldProp_Description("Modifies the seed of the random generator: deterministic layers that receive events from the same parent and have the same seed produce identical random values."))
			.AddField("GPUMaxSpawnCountPerFrame", p->m_GPUMaxSpawnCountPerFrame, HBO::FieldProp_Default<u32>(4096) | HBO::FieldProp_Min<u32>(0) | change |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_GPUMaxSpawnCountState>) |
					  HBO::FieldProp_Description("How many particles the layer may spawn on the GPU in one frame. A burst spawn needs at least the burst's count; particles beyond the budget are not spawned. The budget also sizes the layer's storage."))
			.AddField("MicroUpdates", p->m_MicroUpdates, change | HBO::FieldProp_Description("Enables the split of the simulation update into multiple updates."))
			.AddField("MicroUpdatesTargetFPS", p->m_MicroUpdatesTargetFPS, HBO::FieldProp_Default<float>(60.0f) | HBO::FieldProp_Min<float>(1.0f) | micro |
					  HBO::FieldProp_Description("Defines the target dt (timestep), in frame-per-second [1/s]."))
			.AddField("MicroUpdatesMaxCount", p->m_MicroUpdatesMaxCount, HBO::FieldProp_Default<u32>(4) | HBO::FieldProp_Min<u32>(1) | micro |
					  HBO::FieldProp_Description("Maximum number of micro-updates. When it is reached, the step of each micro-update grows so that the whole update still covers the frame's time step."))
			.AddField("MicroUpdatesFixedDt", p->m_MicroUpdatesFixedDt, micro |
					  HBO::FieldProp_Description("false: all micro-updates of a frame take the same step\ntrue: every micro-update takes exactly the target step, except the last one"))
			.SetCategory("Internal")
			.AddField("NodeGraph", p->m_NodeGraph, HBO::FieldProp_OnChanged(&C::_OnNodeGraphModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeLayer)

	u32		CParticleNodeLayer::NodeGraphFieldIndex() { static const u32 s_Index = FindFieldIndex("NodeGraph"); return s_Index; }

	// Brings the pins in line with what the held graph exports. The new lists are made on the side
	// and handed over by PublishPins at the end. Without a graph the present pins stay untouched.
	void	CParticleNodeLayer::_RebuildPins()
	{
		CParticleNodeGraph	*graph = SubGraph();
		if (graph == nullptr)
			return;
		// These references keep the node and its graph alive until the end, since setting fields
		// and publishing pins can run change callbacks that let go of them.
		const PParticleNode			hold(this);
		const PParticleNodeGraph	holdGraph(graph);
		CInputPinList	inputs;
		COutputPinList	outputs;
		CDroppedPinList	dropped;
		// Both calls add to the same `dropped` list, so it can hold input and output pins
		// together.
		RebuildInputPins(inputs, m_InputPins, dropped, graph->ExportedInputs(), this);
		RebuildOutputPins(outputs, m_OutputPins, dropped, graph->ExportedOutputs(), this, false);

		// "Spawn": the dropped pin of that name, else one the exports made; never a new one.
		PParticleNodePinIn	spawn;
		// The dropped pins come first: a "Spawn" pin that no export matched is the layer's own
		// event input, and keeping that object also keeps its connections.
		for (u32 i = 0; spawn == nullptr && i < dropped.Count(); ++i)
		{
			// The cast gives null for an output pin, so an output named "Spawn" is passed over.
			CParticleNodePinIn	*pin = HBO::Cast<CParticleNodePinIn>(dropped[i].Get());
			if (pin != nullptr && pin->m_SelfName == "Spawn")
			{
				// The reference is taken before the slot is overwritten, or the pin could be
				// destroyed there. Taking it off the list keeps PublishPins from handling it as
				// dropped.
				spawn = pin;
				dropped[i] = dropped[dropped.Count() - 1];
				dropped.PopBack();
			}
		}
		// Runs only if no dropped pin matched, in which case an exported input named "Spawn" takes
		// the role.
		for (u32 i = 0; spawn == nullptr && i < inputs.Count(); ++i)
		{
			if (inputs[i]->m_SelfName == "Spawn")
			{
				spawn = inputs[i];
				// The last input fills the gap, so the order can change: A, Spawn, B, C becomes A,
				// C, B, and after the insertion below Spawn, A, C, B.
				inputs[i] = inputs[inputs.Count() - 1];
				inputs.PopBack();
			}
		}
		if (spawn != nullptr)
		{
			// The pin belongs to the layer and not to an export of the graph, so a binding it may
			// have received is removed.
			spawn->SetBoundExport(nullptr);
			const s32	event = DataType_Event;
			// Type and base type are both forced to event, but written only where they differ, so
			// an unchanged pin goes through no field setter.
			if (spawn->Type() != DataType_Event)
				spawn->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &event);
			if (spawn->BaseType() != DataType_Event)
				spawn->SetField(CParticleNodePinAbstract::BaseTypeFieldIndex(), &event);
			inputs.Insert(0, spawn);		// lost when out of memory (then deleted with nothing)
		}
		PublishPins(this, inputs, outputs, dropped);
	}

	// The budget is shown only when the location is explicitly GPU and the graph has at least one
	// exported output; with Auto it stays hidden even if the layer ends up on the GPU.
	u32		CParticleNodeLayer::_GPUMaxSpawnCountState() const
	{
		const CParticleNodeGraph	*graph = SubGraph();
		return graph != nullptr && !graph->ExportedOutputs().Empty() && m_PreferredSimLocation == SimLocation_GPU ? FieldState_Shown : FieldState_Hidden;
	}

	// Adds the layer's settings to its hash in a fixed order. Moving, adding or removing a word
	// changes the hash of every layer.
	void	CParticleNodeLayer::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// Stands in for both distances while the override is off, so values left in the hidden
		// fields do not affect the hash. It equals their default, so switching the override on
		// without editing them gives the same words.
		const u32	none = FloatBits(-1.0f);
		// Micro-update settings count as 0 while the feature is off. The fixed step flag goes into
		// the sign bit of the target rate, which is free because the rate is at least 1: 60.0 is
		// 0x42700000, and 0xC2700000 with the flag.
		const u32	words[12] =
		{
			u32(m_PreferredStorageSize), u32(m_PreferredLocalization), u32(m_PreferredSimLocation), u32(m_RandomSeedModifier),
			m_LODMetricOverride ? FloatBits(m_LODDistanceMin) : none,
			m_LODMetricOverride ? FloatBits(m_LODDistanceMax) : none,
			u32(m_PrewarmPreferredSubdivision), FloatBits(m_PrewarmMaxTickDelta), m_PrewarmMaxTickCount,
			m_MicroUpdates ? FloatBits(m_MicroUpdatesTargetFPS) | (m_MicroUpdatesFixedDt ? 0x80000000u : 0u) : 0u,
			m_MicroUpdates ? m_MicroUpdatesMaxCount : 0u,
			0u,
		};
		// The count must match the size of the array above.
		HashShare(md5, words, 12, SubGraph());
	}

	CStringUnicode	CParticleNodeLayer::Title() const { return HolderTitle(m_CustomName, SubGraph(), L"Layer"); }
	// An empty name falls back to "Layer"; any other is returned unchanged.
	CStringUnicode	CParticleNodeLayer::StaticTitle(const CStringUnicode &name) { return name.Empty() ? FromWide(L"Layer") : name; }
	CStringUnicode	CParticleNodeLayer::StaticDocumentation() { return FromWide(L"The layer node represents a particle simulation."); }
	CParticleNode::SKeywords	CParticleNodeLayer::StaticKeywords()
	{
		SKeywords	k;
		// The text is a literal and its length is set by hand, so the two must be changed
		// together.
		k.m_Text = "layer";
		k.m_Length = 5;
		return k;
	}

	// Creates a layer in the file of `graph`, gives it `heldGraph` and builds it into `graph`.
	// Answers null when any checked step fails.
	TRefPtr<CParticleNodeLayer>	CParticleNodeLayer::CreateInGraph(CParticleNodeGraph *graph, CParticleNodeGraph *heldGraph)
	{
		if (graph == nullptr)
			return nullptr;
		// Keeps the new object alive until the typed reference below has taken it; the cast gives
		// null if creation failed.
		const PBaseObject	object = _NewInFileOf(m_Handler, graph);
		PParticleNodeLayer	node(HBO::Cast<CParticleNodeLayer>(object.Get()));
		if (node == nullptr)
			return nullptr;
		// The pin has to be made here, because _RebuildPins keeps or adopts a "Spawn" pin but does
		// not create one. AddInputPin answers kInvalidIndex on failure, and the steps below are
		// then skipped.
		bool	ok = node->AddInputPin(CStringView("Spawn"), DataType_Event, true) != kInvalidIndex;
		if (ok)
		{
			const HBO::PLinkValue	link(heldGraph);
			// Set through the field setter and not by direct assignment, so that the field's
			// change callback runs.
			node->SetField(NodeGraphFieldIndex(), &link);
			ok = node->_BuildInto(graph);
		}
		// Past this point either the pin or the build has failed. The qualified call below runs
		// the base class's DeleteNode directly, without going through an override.
		if (ok)
			return node;
		// A half-made node leaves the file again; the graph it was given stays.
		node->CParticleNode::DeleteNode();
		return nullptr;
	}
}
