/*
 * Builds a graph of library nodes, wires some of them while their values are still valid, then
 * writes extreme counts and enumerations straight into their members. A second function takes one
 * node, runs the pin and state queries shared by every class, and then those of the first class in
 * its cast chain that matches. The results are dropped: what matters is that each call copes with
 * the values the node holds.
 */
#include "fuzz_nodegraph_library.h"
#include "ps_test_support.h"

namespace QwParticlesFuzz
{
	void	ExerciseLibraryNode(CParticleNode *node)
	{
		// The node is not asked how many pins it has, so PinDescription must also answer for
		// indices 0 to 5 that have no pin behind them.
		for (u32 i = 0; i < 6; ++i)
		{
			node->PinDescription(i, true);
			node->PinDescription(i, false);
		}
		node->_ExecStageState();
		node->_ExecFrequencyState();
		if (CParticleNodeConstant *c = HBO::Cast<CParticleNodeConstant>(node))
		{
			c->EffectiveSemantic();
			c->EffectiveTransformMode();
			for (const HBO::CFieldDefinition *field : c->GetClassDefinition()->AllFields())
				field->IsIgnored(c);
		}
		else if (CParticleNodeArithmetic *a = HBO::Cast<CParticleNodeArithmetic>(node))
		{
			a->EffectiveInputCount(true);
			a->EffectiveInputCount(false);
			CParticleNodeArithmetic::OperationName(a->Operation());
			const u32	count = 0xFFFFFFFFu;
			// Here the huge count goes through SetField, whereas LibraryNodes writes m_InputCount
			// directly.
			a->SetField(CParticleNodeArithmetic::FindFieldIndex("InputCount"), &count);
		}
		else if (CParticleNodeCompare *cmp = HBO::Cast<CParticleNodeCompare>(node))
			CParticleNodeCompare::OperationName(cmp->Operation());
		else if (CParticleNodeConstructor *ctor = HBO::Cast<CParticleNodeConstructor>(node))
			ctor->RebuildPins();
		else if (CParticleNodeSplitter *split = HBO::Cast<CParticleNodeSplitter>(node))
			split->RebuildPins();
	}

	void	LibraryNodes(CParticleNodeGraph *graph)
	{
		using namespace QwParticlesTest;
		// The order is relied on below: the indices and static_casts take 3 as the event start, 5
		// constant, 6 constructor, 7 splitter, 8 arithmetic and 9 compare.
		const PParticleNode	nodes[] =
		{
			CParticleNodeEventTrigger::CreateInGraph(graph), CParticleNodeEventGenerator::CreateInGraph(graph),
			CParticleNodeStreamEventGenerator::CreateInGraph(graph), CParticleNodeEventStart::CreateInGraph(graph),
			CParticleNodeEventParent::CreateInGraph(graph), CParticleNodeConstant::CreateInGraph(graph, Nodegraph::DataType_Float3),
			CParticleNodeConstructor::CreateInGraph(graph, 3), CParticleNodeSplitter::CreateInGraph(graph, 4),
			CParticleNodeArithmetic::CreateInGraph(graph, CParticleNodeArithmetic::Op_Add), CParticleNodeCompare::CreateInGraph(graph, 1),
		};
		for (const PParticleNode &n : nodes)
			if (n == nullptr)
				return;
		const CStringUnicode	name = CStringUnicode::FromUTF8("Track");
		nodes[3]->SetField(CParticleNodeEventStart::FindFieldIndex("EventName"), &name);
		// Wired before the members are damaged, while the pins still match the counts the nodes
		// were created with.
		Connect(nodes[5].Get(), 0, nodes[8].Get(), 1);
		Connect(nodes[8].Get(), 0, nodes[9].Get(), 0);
		Connect(nodes[7].Get(), 2, nodes[6].Get(), 1);
		// Stored as a damaged file would hold them: counts of 2^32-1 and
		// enumerations of 2^31, past every setter.
		CParticleNodeConstant	*c = static_cast<CParticleNodeConstant*>(nodes[5].Get());
		// As an s32 this is -2147483648, so a range check that tests only the upper bound would
		// let it through.
		c->m_Semantic = CParticleNodeConstant::EDataSemantic(s32(0x80000000u));
		c->m_TransformSpace = CParticleNodeConstant::ETransformSpace(s32(0x80000000u));
		c->m_TransformMode = CParticleNodeConstant::ETransformMode(s32(0x80000000u));
		// A plain member write rebuilds no pins: the node keeps those it was wired with until
		// RebuildPins meets this count.
		static_cast<CParticleNodeConstructor*>(nodes[6].Get())->m_Dimension = 0xFFFFFFFFu;
		static_cast<CParticleNodeConstructor*>(nodes[6].Get())->m_Mode = Nodegraph::ECoordinateAccess(s32(0x80000000u));
		static_cast<CParticleNodeSplitter*>(nodes[7].Get())->m_Dimension = 0xFFFFFFFFu;
		static_cast<CParticleNodeArithmetic*>(nodes[8].Get())->m_InputCount = 0xFFFFFFFFu;
		static_cast<CParticleNodeArithmetic*>(nodes[8].Get())->m_Operation = 0x80000000u;
		static_cast<CParticleNodeCompare*>(nodes[9].Get())->m_Operation = 0x80000000u;
	}
}
