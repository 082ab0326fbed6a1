// Node gathering and the two dependency sorts: chains both ways, fence
// parents, duplicate wires, the cycle rules (templates released last), and
// sources/sinks next to annotations.
#include "ps_test_scope.h"
#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_template.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace QwParticlesTest;

namespace
{
	// Nodes named by one letter, each with inputs "a", "b", "c" and output
	// "out"; a wire "AB" joins A's output to B's next free input. Upper-case
	// letters are plain nodes, 'T' a template, 'N' an annotation.
	class CLetterGraph
	{
	public:
		explicit CLetterGraph(const char *wires)
		{
			m_Graph = m_File.New<CParticleNodeGraph>();
			for (const char *w = wires; w[0] != 0 && w[1] != 0; w += (w[2] == ' ' ? 3 : 2))
			{
				CParticleNode	*from = Node(w[0]);
				CParticleNode	*to = Node(w[1]);
				EXPECT_TRUE(Connect(from, 0, to, m_UsedInputs[w[1]]++));
			}
		}
		CParticleNode	*Node(char name)
		{
			PParticleNode	&node = m_Nodes[name];
			if (node == nullptr)
			{
				if (name == 'T')
					node = m_File.New<CParticleNodeTemplate>();
				else if (name == 'N')
					node = m_File.New<CParticleNodeAnnotation>();
				else
					node = m_File.New<CParticleNode>();
				for (const char *pin : { "a", "b", "c" })
					node->AddInputPin(pin, Nodegraph::DataType_Float, true);
				node->AddOutputPin("out", Nodegraph::DataType_Float, true);
				m_Graph->AddNode(node.Get());
			}
			return node.Get();
		}
		std::string	Names(const Nodegraph::CNodeList &list)
		{
			std::string	names;
			for (CParticleNode *n : list)
			{
				for (auto &entry : m_Nodes)
				{
					if (entry.second.Get() == n)
						names += entry.first;
				}
			}
			return names;
		}
		std::string	Sort(bool upstream, const char *given)
		{
			Nodegraph::CNodeList	nodes, out;
			for (const char *c = given; *c != 0; ++c)
				nodes.PushBack(Node(*c));
			const bool	ok = upstream ? Nodegraph::SortUpstream(nodes.View(), out) : Nodegraph::SortDownstream(nodes.View(), out);
			EXPECT_TRUE(ok);
			return Names(out);
		}

		CParticlesScope					m_Scope;
		CScratchFile					m_File;
		PParticleNodeGraph				m_Graph;
		std::map<char, PParticleNode>	m_Nodes;
		std::map<char, u32>				m_UsedInputs;
	};

	struct SSortCase
	{
		const char	*m_Wires;
		bool		m_Upstream;
		const char	*m_Given;
		const char	*m_Expected;
	};

	TEST(FrontendOrder, Sorts)
	{
		const SSortCase	cases[] =
		{
			{ "AB BC", true, "C", "ABC" },
			{ "AB BC", false, "A", "ABC" },
			{ "AB BC", true, "", "" },
			{ "AB BC", false, "", "" },
			// Nothing downstream of C, nothing upstream of A.
			{ "AB BC", false, "C", "C" },
			{ "AB BC", true, "A", "A" },
			// Diamond: D waits for both branches.
			{ "AB AC BD CD", true, "D", "ABCD" },
			{ "AB AC BD CD", false, "A", "ABCD" },
			// Duplicate wires count twice and release twice.
			{ "AB AB BC", true, "C", "ABC" },
			{ "AB AB BC", false, "A", "ABC" },
			// A given node listed twice is sorted once.
			{ "AB", true, "BB", "AB" },
			// Cycles end: upstream releases the first smallest count.
			{ "AB BA", true, "A", "AB" },
			{ "AB BC CA", true, "A", "ABC" },
			{ "AA", true, "A", "A" },
			{ "AA", false, "A", "A" },
			// Downstream: a template in a cycle is released after the other.
			{ "TB BT", false, "T", "BT" },
			{ "AB BA", false, "A", "AB" },
		};
		for (const SSortCase &c : cases)
		{
			CLetterGraph	graph(c.m_Wires);
			EXPECT_EQ(graph.Sort(c.m_Upstream, c.m_Given), c.m_Expected) << c.m_Wires << (c.m_Upstream ? " up " : " down ") << c.m_Given;
		}
	}

	TEST(FrontendOrder, FenceParentsOrderUpstream)
	{
		CLetterGraph	graph("AB");
		CParticleNode	*c = graph.Node('C');
		// B waits for C without a wire; C named twice is released twice.
		graph.Node('B')->m_FenceParents.PushBack(HBO::TClassLink<CParticleNode>(c));
		graph.Node('B')->m_FenceParents.PushBack(HBO::TClassLink<CParticleNode>(c));
		const std::string	order = graph.Sort(true, "B");
		ASSERT_EQ(order.size(), 3u);
		EXPECT_LT(order.find('C'), order.find('B'));
		EXPECT_LT(order.find('A'), order.find('B'));
		// Downstream ignores fences.
		EXPECT_EQ(graph.Sort(false, "C"), "C");
	}

	TEST(FrontendOrder, GatherSkipsConnectedPinsAndRejectedNodes)
	{
		// N is an annotation wired into A: A is still no source.
		CLetterGraph			graph("NA AB DB");
		graph.Node('E');
		Nodegraph::CNodeList	sources, sinks, all;
		ASSERT_TRUE(graph.m_Graph->GatherSourceNodes(sources, Nodegraph::IsNotAnnotation));
		ASSERT_TRUE(graph.m_Graph->GatherSinkNodes(sinks, Nodegraph::IsNotAnnotation));
		ASSERT_TRUE(graph.m_Graph->GatherSourceNodes(all, nullptr));
		EXPECT_EQ(graph.Names(sources), "DE");
		EXPECT_EQ(graph.Names(sinks), "BE");
		EXPECT_EQ(graph.Names(all), "NDE");
		// An empty entry in the node list is skipped.
		graph.m_Graph->AddNode(nullptr);
		sinks.Clear();
		ASSERT_TRUE(graph.m_Graph->GatherSinkNodes(sinks, Nodegraph::IsNotAnnotation));
		EXPECT_EQ(graph.Names(sinks), "BE");
	}
}

namespace
{
	// The plain scan the sorts must reproduce: one pass over the whole list
	// per scan, linear searches for positions.
	std::vector<CParticleNode*>	ReferenceSort(const std::vector<CParticleNode*> &given, bool upstream)
	{
		std::vector<CParticleNode*>	list;
		std::vector<s32>			counts;
		auto	find = [&list](CParticleNode *n) -> size_t { for (size_t i = 0; i < list.size(); ++i) if (list[i] == n) return i; return size_t(-1); };
		auto	peers = [](CParticleNode *n, bool inputs, u32 p) { return inputs ? n->InputPin(p)->AbstractConnectedPins() : n->OutputPin(p)->AbstractConnectedPins(); };
		for (CParticleNode *n : given)
		{
			if (find(n) == size_t(-1)) { list.push_back(n); counts.push_back(0); }
		}
		for (size_t i = 0; i < list.size(); ++i)
		{
			CParticleNode	*n = list[i];
			const u32		pins = upstream ? n->InputPinCount() : n->OutputPinCount();
			for (u32 p = 0; p < pins; ++p)
			{
				const auto	view = peers(n, upstream, p);
				for (u32 c = 0; c < view.Count(); ++c)
				{
					CParticleNode	*o = view[c]->Owner();
					const size_t	at = find(o);
					if (upstream)
					{
						if (at == size_t(-1)) { list.push_back(o); counts.push_back(0); }
						++counts[i];
					}
					else if (at == size_t(-1)) { list.push_back(o); counts.push_back(1); }
					else
						++counts[at];
				}
			}
			for (u32 f = 0; upstream && f < n->m_FenceParents.Count(); ++f)
			{
				CParticleNode	*o = n->m_FenceParents[f].Get();
				if (find(o) == size_t(-1)) { list.push_back(o); counts.push_back(0); }
				++counts[i];
			}
		}
		std::vector<CParticleNode*>	out;
		while (!list.empty())
		{
			bool	took = false;
			for (size_t i = 0; i < list.size(); ++i)
			{
				if (counts[i] != 0)
					continue;
				CParticleNode	*n = list[i];
				list[i] = list.back(); counts[i] = counts.back();
				list.pop_back(); counts.pop_back();
				out.push_back(n);
				took = true;
				for (u32 p = 0; p < n->OutputPinCount(); ++p)
				{
					const auto	view = n->OutputPin(p)->AbstractConnectedPins();
					for (u32 c = 0; c < view.Count(); ++c)
					{
						const size_t	at = find(view[c]->Owner());
						if (at != size_t(-1))
							--counts[at];
					}
				}
				for (size_t j = 0; upstream && j < list.size(); ++j)
				{
					for (u32 f = 0; f < list[j]->m_FenceParents.Count(); ++f)
						counts[j] -= list[j]->m_FenceParents[f].Get() == n ? 1 : 0;
				}
			}
			if (took)
				continue;
			size_t	pick = 0;
			if (upstream)
			{
				for (size_t i = 1; i < list.size(); ++i)
					pick = counts[i] < counts[pick] ? i : pick;
			}
			else
			{
				size_t	below = 0;
				for (size_t i = 1; i < list.size() && below == 0; ++i)
					below = counts[i] < counts[0] ? i : 0;
				pick = below;
			}
			counts[pick] = 0;
		}
		return out;
	}

	TEST(FrontendOrder, RandomGraphsMatchThePlainScan)
	{
		CParticlesScope	scope;
		CScratchFile	file;
		u32				seed = 12345;
		auto			next = [&seed](u32 range) { seed = seed * 1664525u + 1013904223u; return (seed >> 8) % range; };
		for (u32 round = 0; round < 6; ++round)
		{
			std::vector<PParticleNode>	nodes;
			const u32					count = 40 + 60 * round;
			for (u32 i = 0; i < count; ++i)
			{
				nodes.push_back(file.New<CParticleNode>());
				for (const char *pin : { "a", "b", "c" })
					nodes.back()->AddInputPin(pin, Nodegraph::DataType_Float, true);
				nodes.back()->AddOutputPin("out", Nodegraph::DataType_Float, true);
			}
			// Mostly forward wires, some backward ones (cycles), some fences.
			for (u32 i = 0; i < count; ++i)
			{
				for (u32 p = 0; p < 3; ++p)
				{
					const u32	r = next(10);
					if (r < 6 && i > 0)
					{
						EXPECT_TRUE(Connect(nodes[next(i)].Get(), 0, nodes[i].Get(), p));
					}
					else if (r == 6)
					{
						EXPECT_TRUE(Connect(nodes[next(count)].Get(), 0, nodes[i].Get(), p));
					}
				}
				if (next(8) == 0)
					nodes[i]->m_FenceParents.PushBack(HBO::TClassLink<CParticleNode>(nodes[next(count)].Get()));
			}
			for (bool upstream : { true, false })
			{
				std::vector<CParticleNode*>	given = { nodes[next(count)].Get(), nodes[next(count)].Get(), nodes[count - 1].Get() };
				Nodegraph::CNodeList		out;
				const bool					ok = upstream ? Nodegraph::SortUpstream(TMemoryView<CParticleNode* const>(given.data(), u32(given.size())), out) :
															Nodegraph::SortDownstream(TMemoryView<CParticleNode* const>(given.data(), u32(given.size())), out);
				ASSERT_TRUE(ok);
				const std::vector<CParticleNode*>	expected = ReferenceSort(given, upstream);
				EXPECT_EQ(std::vector<CParticleNode*>(out.begin(), out.end()), expected) << "round " << round << (upstream ? " up" : " down");
			}
		}
	}
}
