// The evaluation-control nodes: empty class definitions, pins and
// documentation. The front end knows them by class alone.
#include "ps_nodegraph_nodes_compiler.h"
#include "nodegraph_library.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

		// Shared by the four node classes below, which register no fields. The node type is
		// deduced from the prototype pointer, while the name is a separate string that the
		// compiler cannot check against it, so a copied call must have both changed.
		template<typename _Node>
		HBO::CClassDefinition	*EmptyDefinition(const char *name, _Node *prototype)
		{
			HBO::CClassDefinition	*def = HBO::NewClassDefinition<_Node>(name);
			// A failed creation is passed on as null and the finalize step is skipped, so it never
			// receives a null definition.
			return def != nullptr ? HBO::FinalizeClassDefinition(def, prototype) : nullptr;
		}

		// Pin texts by (input, index); null for a pin that has none.
		CStringUnicode	PinText(u32 pinIndex, bool input, std::initializer_list<const wchar_t*> inputs, std::initializer_list<const wchar_t*> outputs)
		{
			// Both operands are lvalues of the same type, so the reference binds to the chosen
			// parameter itself and no temporary is made. The arrays behind the lists live until
			// the end of the caller's full expression, long enough for the lookup but not for
			// keeping a pointer to them.
			const std::initializer_list<const wchar_t*>	&texts = input ? inputs : outputs;
			// The unsigned comparison covers a list that is too short as well as an empty one:
			// with one text, index 0 returns it and index 1 returns an empty string.
			return pinIndex < texts.size() ? FromWide(texts.begin()[pinIndex]) : CStringUnicode();
		}
	}

	HBO::CClassDefinition	*CParticleNodeDiscretizationPoint::BuildClassDefinition(CParticleNodeDiscretizationPoint *p) { return EmptyDefinition("CParticleNodeDiscretizationPoint", p); }
	HBO_DEFINE_CLASS(CParticleNodeDiscretizationPoint)

	CStringUnicode	CParticleNodeDiscretizationPoint::StaticTitle() { return FromWide(L"DiscretizationPoint"); }
	CStringUnicode	CParticleNodeDiscretizationPoint::StaticDocumentation()
	{
		return FromWide(L"Marks \"discretization paths\": forces the graph to load and store the value from one frame to the next, and therefore discretizes it.\n"
						L"The editor outlines such load/store paths in yellow, so they are easy to spot.\n"
						L"This node can be seen as a generalized \"store\" node.");
	}
	CParticleNode::SKeywords	CParticleNodeDiscretizationPoint::StaticKeywords() { return ConstantKeywords("discretize discretization store ="); }
	CStringUnicode	CParticleNodeDiscretizationPoint::PinDescription(u32 pinIndex, bool input) const
	{
		return PinText(pinIndex, input, { L"Value to discretize (store)" }, { L"Same value as the input value" });
	}
	TRefPtr<CParticleNodeDiscretizationPoint>	CParticleNodeDiscretizationPoint::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Both pins are named "Value", so the side is needed along with the name to tell them
		// apart. No initializer is passed because the class has no fields to set.
		return CreateCoreNode<CParticleNodeDiscretizationPoint>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeEvaluateAtSpawn::BuildClassDefinition(CParticleNodeEvaluateAtSpawn *p) { return EmptyDefinition("CParticleNodeEvaluateAtSpawn", p); }
	HBO_DEFINE_CLASS(CParticleNodeEvaluateAtSpawn)

	CStringUnicode	CParticleNodeEvaluateAtSpawn::StaticTitle() { return FromWide(L"EvaluateAtSpawn"); }
	CStringUnicode	CParticleNodeEvaluateAtSpawn::StaticDocumentation()
	{
		return FromWide(L"Evaluates the graph wired into its input pin at spawn.\n"
						L"`evolve` nodes wired into the input will yield the value they had at the initial spawn.\n"
						L"This is the only node that can turn an `evolve` value back into a `spawn` value.");
	}
	CParticleNode::SKeywords	CParticleNodeEvaluateAtSpawn::StaticKeywords() { return ConstantKeywords("eval spawn birth"); }
	CStringUnicode	CParticleNodeEvaluateAtSpawn::PinDescription(u32 pinIndex, bool input) const
	{
		return PinText(pinIndex, input, { L"Input `Evolve` value" }, { L"Output `Spawn` value" });
	}
	TRefPtr<CParticleNodeEvaluateAtSpawn>	CParticleNodeEvaluateAtSpawn::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The pin types are the same on both sides; the change from an evolving value to a spawn
		// value described in the documentation is not expressed in this pin list.
		return CreateCoreNode<CParticleNodeEvaluateAtSpawn>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeAssign::BuildClassDefinition(CParticleNodeAssign *p) { return EmptyDefinition("CParticleNodeAssign", p); }
	HBO_DEFINE_CLASS(CParticleNodeAssign)

	CStringUnicode	CParticleNodeAssign::StaticTitle() { return FromWide(L"Assign"); }
	CStringUnicode	CParticleNodeAssign::StaticDocumentation()
	{
		return FromWide(L"Mainly useful with discretization paths and the `DiscretizationPoint` node.\n"
						L"Redirects the load/store path: assigns a new value without changing the load-store path.");
	}
	CParticleNode::SKeywords	CParticleNodeAssign::StaticKeywords() { return ConstantKeywords("= store set assignment"); }
	CStringUnicode	CParticleNodeAssign::PinDescription(u32 pinIndex, bool input) const
	{
		// The texts are matched to pins by position, so they must follow the order used in
		// CreateInGraph. Input 1 gives the text for NewValue, while output 1 is past the end of
		// its list and gives an empty string.
		return PinText(pinIndex, input, { L"Original value / discretization path", L"Value to inject into the discretization path in place of the `Value` input." },
					   { L"New value, will always be equal to the `NewValue` pin" });
	}
	TRefPtr<CParticleNodeAssign>	CParticleNodeAssign::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Value comes first as the existing path and NewValue second as its replacement. Swapping
		// them would attach the descriptions above to the wrong pins.
		return CreateCoreNode<CParticleNodeAssign>(graph, { { "Value", DataType_Auto }, { "NewValue", DataType_Auto } }, { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeDisableOptimizations::BuildClassDefinition(CParticleNodeDisableOptimizations *p) { return EmptyDefinition("CParticleNodeDisableOptimizations", p); }
	HBO_DEFINE_CLASS(CParticleNodeDisableOptimizations)

	CStringUnicode	CParticleNodeDisableOptimizations::StaticTitle() { return FromWide(L"DisableOptimizations"); }
	CStringUnicode	CParticleNodeDisableOptimizations::StaticDocumentation()
	{
		return FromWide(L"Disables compiler optimizations along a wire.\nOnly works for numeric wires, not for events, spatial layers, or samplers.");
	}
	CParticleNode::SKeywords	CParticleNodeDisableOptimizations::StaticKeywords() { return ConstantKeywords("noopt"); }
	TRefPtr<CParticleNodeDisableOptimizations>	CParticleNodeDisableOptimizations::CreateInGraph(CParticleNodeGraph *graph)
	{
		// This pin layout is identical to that of DiscretizationPoint and EvaluateAtSpawn, so the
		// pins cannot tell these nodes apart; the class has to.
		return CreateCoreNode<CParticleNodeDisableOptimizations>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } });
	}
}
