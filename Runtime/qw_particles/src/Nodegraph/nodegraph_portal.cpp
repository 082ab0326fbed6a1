// The event-graph portal node: class definition, hash share, title and
// creation; the layer node's frame without its own pin.
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_binding.h"
#include "nodegraph_holder.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

	namespace
	{
		// Defines a graph node that holds an event graph through its NodeGraph field and carries
		// simulation hints for it. Several of these hints go into the node's hash together with
		// the sub-graph, so changing one of them gives another hash. The pins are rebuilt from the
		// sub-graph by the shared holder code. CreateInGraph makes the node in the parent graph's
		// file, links the event graph and only then builds the node into the parent.
		typedef CParticleNodeEventGraphPortal	C;
	}

	CParticleNodeEventGraphPortal::CParticleNodeEventGraphPortal() : CParticleNodeSubGraphHolder(true) {}
	CParticleNodeEventGraphPortal::~CParticleNodeEventGraphPortal() {}

	HBO::CClassDefinition	*CParticleNodeEventGraphPortal::BuildClassDefinition(CParticleNodeEventGraphPortal *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeEventGraphPortal");
		if (def == nullptr)
			return nullptr;
		// Shared by the settings below, so an edit of any of them runs the same handler. NodeGraph
		// names a handler of its own instead.
		const HBO::SFieldProperties	change = HBO::FieldProp_OnModified(&C::_OnSettingModified);
		def->SetCategory("General")
			.AddField("AutoEntrypoint", p->m_AutoEntrypoint, change |
					  HBO::FieldProp_Description("Editor hint: opens the portal's event graph automatically when the graph that contains this node is opened (a quick jump past intermediate templates)."))
			.SetCategory("Simulation Hints.Advanced")
			.AddField("PreferredSimLocation", p->m_PreferredSimLocation, SimLocationHintFieldDesc() | change |
					  HBO::FieldProp_Description("Where to run the simulation:\nAuto: lets the runtime choose for the platform\nCPU: forces the CPU\nGPU: runs it on the GPU when possible"))
			.AddField("PreferredStorageSize", p->m_PreferredStorageSize, StorageSizeHintFieldDesc() | change |
					  HBO::FieldProp_Description("How large the layer's particle storage will need to be in the game,\ncounting all simultaneous instances of the effect.\n"
												 "Best left at Auto."))
			.AddField("PreferredLocalization", p->m_PreferredLocalization, LocalizationHintFieldDesc() | change |
					  HBO::FieldProp_Description("Whether particles are inserted into localized pages:\nDefault: follows the global configuration\nLocalized: forces localized pages\nNotLocalized: forbids them"))
			.AddField("Determinism", p->m_Determinism, DeterminismHintFieldDesc() | change |
					  HBO::FieldProp_Description("How random values behave:\nAuto: will use the layer configuration\nDisabled: non-deterministic (cheaper, better quality)\n"
												 "Enabled: deterministic\nEnabled_Fixed: deterministic, with a seed modifier that does not depend on the parents' seed modifiers"))
			.AddField("RandomSeedModifier", p->m_RandomSeedModifier, HBO::FieldProp_Default<s32>(1) | HBO::FieldProp_Min<s32>(0) | change |
					  HBO::FieldProp_Description("Modifies the seed of the random generator: deterministic layers that receive events from the same parent and have the same seed produce identical random values."))
			.AddField("GPUMaxSpawnCountPerFrame", p->m_GPUMaxSpawnCountPerFrame, HBO::FieldProp_Default<u32>(4096) | HBO::FieldProp_Min<u32>(0) | change |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_GPUMaxSpawnCountState>) |
					  HBO::FieldProp_Description("How many particles the layer may spawn on the GPU in one frame. A burst spawn needs at least the burst's count; particles beyond the budget are not spawned. The budget also sizes the layer's storage."))
			.SetCategory("Internal")
			.AddField("NodeGraph", p->m_NodeGraph, HBO::FieldProp_OnChanged(&C::_OnNodeGraphModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventGraphPortal)

	u32		CParticleNodeEventGraphPortal::NodeGraphFieldIndex() { static const u32 s_Index = FindFieldIndex("NodeGraph"); return s_Index; }

	void	CParticleNodeEventGraphPortal::_RebuildPins()
	{
		RebuildPins(this, SubGraph(), true);
	}

	void	CParticleNodeEventGraphPortal::HashSpecificData(CMD5 &md5)
	{
		// The base class adds its share first. The order of the shares is part of the result, so
		// moving this call would change the hash of each portal.
		CParticleNode::HashSpecificData(md5);
		// The three small hints share the first word, each starting at its own byte. Storage size
		// 2, localization 1 and simulation location 1 give 0x2 | 0x100 | 0x10000 = 0x10102. The
		// storage size is masked to its byte, so a negative value cannot run into the bits of the
		// others. The order of the words counts as well, and the last one is a constant zero.
		const u32	words[4] =
		{
			(u32(m_PreferredStorageSize) & 0xFFu) | (u32(m_PreferredLocalization) << 8) | (u32(m_PreferredSimLocation) << 16),
			u32(m_Determinism), u32(m_RandomSeedModifier), 0u,
		};
		HashShare(md5, words, 4, SubGraph());
	}

	CStringUnicode	CParticleNodeEventGraphPortal::Title() const { return HolderTitle(m_CustomName, SubGraph(), L"Portal"); }
	// An empty name falls back to the plain word, so the title is never blank.
	CStringUnicode	CParticleNodeEventGraphPortal::StaticTitle(const CStringUnicode &name) { return name.Empty() ? FromWide(L"Portal") : name; }
	CParticleNode::SKeywords	CParticleNodeEventGraphPortal::StaticKeywords()
	{
		SKeywords	k;
		k.m_Text = "portal layergraph eventgraph";
		// The character count without the terminator; it must follow the text: 6 + 1 + 10 + 1 + 10
		// = 28.
		k.m_Length = 28;
		return k;
	}

	TRefPtr<CParticleNodeEventGraphPortal>	CParticleNodeEventGraphPortal::CreateInGraph(CParticleNodeGraph *graph, CParticleNodeGraph *eventGraph)
	{
		if (graph == nullptr)
			return nullptr;
		const PBaseObject	object = _NewInFileOf(m_Handler, graph);
		// The new object arrives as a base object, so the null check after this cast covers both a
		// failed creation and an object of another class.
		PParticleNodeEventGraphPortal	node(HBO::Cast<CParticleNodeEventGraphPortal>(object.Get()));
		if (node == nullptr)
			return nullptr;
		const HBO::PLinkValue	link(eventGraph);
		// The link is set before the node is built into the graph, so the build already finds the
		// sub-graph.
		node->SetField(NodeGraphFieldIndex(), &link);
		// On failure the code goes on to the removal, where the qualified name runs the base
		// class's DeleteNode and not an override.
		if (node->_BuildInto(graph))
			return node;
		// A half-made node leaves the file again; the graph it was given stays.
		node->CParticleNode::DeleteNode();
		return nullptr;
	}
}
