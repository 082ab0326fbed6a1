// The pass-through and set-life nodes: class definitions, titles and
// creation.
#include "ps_nodegraph_simple_nodes.h"
#include "nodegraph_core_create.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

	// Presumably run once per class to describe its fields to the object system; a null from
	// NewClassDefinition is handed straight back, so the caller has to cope with a class that has
	// no definition.
	HBO::CClassDefinition	*CParticleNodePassThrough::BuildClassDefinition(CParticleNodePassThrough *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodePassThrough>("CParticleNodePassThrough");
		if (def == nullptr)
			return nullptr;
		// Presentation only: no change callback, the hash does not move.
		def->SetCategory("Internal")
			.AddField("Portal", p->m_Portal, HBO::FieldProp_Default<bool>(false) | HBO::FieldProp_Description("When enabled, hide the wire between passthrough"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodePassThrough)

	CStringUnicode	CParticleNodePassThrough::StaticTitle(bool portal) { return FromWide(portal ? L"Wire Portal" : L"Passthrough"); }
	// The flag changes only the wording. Title and documentation have to test it the same way, or
	// a portal would show the text of a plain passthrough.
	CStringUnicode	CParticleNodePassThrough::StaticDocumentation(bool portal)
	{
		return FromWide(portal ? L"Teleports the wire to another location in the nodegraph" : L"Allows to reroute wires");
	}

	TRefPtr<CParticleNodePassThrough>	CParticleNodePassThrough::CreateInGraph(CParticleNodeGraph *graph)
	{
		// One input and one output, both named "Value" and both DataType_Auto, so no concrete type
		// is fixed at creation.
		return CreateCoreNode<CParticleNodePassThrough>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeSetLife::BuildClassDefinition(CParticleNodeSetLife *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSetLife>("CParticleNodeSetLife");
		if (def == nullptr)
			return nullptr;
		// Unlike the Portal field above, this one has a change callback: a new value goes through
		// _NotifyModified, because it changes how particles behave and not just how the node is
		// drawn.
		def->SetCategory("Advanced")
			.AddField("InfiniteLifeCheck", p->m_InfiniteLifeCheck, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_OnModified(&CParticleNode::_NotifyModified) |
					  HBO::FieldProp_Description("When enabled, will kill infinite-life particle when the effect is stopped in the game engine through the `effect Stop()/Terminate()` API."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSetLife)

	CStringUnicode	CParticleNodeSetLife::StaticTitle() { return FromWide(L"SetLife"); }
	CStringUnicode	CParticleNodeSetLife::StaticDocumentation()
	{
		return FromWide(L"Sets the lifespan of the particle.\n"
						L"Usually takes a constant, or `spawn` value, but you can also use this node with an `evolve` value.\n"
						L"Note that setting the lifespan at evolve will not work as expected, it will only extend the remainder of the particle's life.\n"
						L"For more information, see the **online documentation** (`F1`).\n"
						L"Note that if you want to kill a particle at evolve, it is better to use a `kill` node with a condition rather than using the condition to select between the regular lifespan and a lifespan of zero.");
	}
	// The keyword is given in lower case and as one word, next to the title "SetLife".
	CParticleNode::SKeywords	CParticleNodeSetLife::StaticKeywords() { return ConstantKeywords("setlife"); }

	TRefPtr<CParticleNodeSetLife>	CParticleNodeSetLife::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The empty second list means the node has no output pin: it consumes a float "Life" and
		// passes nothing on.
		return CreateCoreNode<CParticleNodeSetLife>(graph, { { "Life", DataType_Float } }, {});
	}
}
