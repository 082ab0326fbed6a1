// The sub-graph guard: the longest chains of graphs below and above a graph,
// found by explicit-stack walks with a visited set, and the holder builds in
// progress on this thread.
#include "ps_nodegraph_subgraph_guard.h"
#include "ps_nodegraph_graph.h"

#include "kr_containers_hash.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Any chain longer than the limit is as good as endless.
			constexpr u32	kRefused = 0xFFFFFFFFu;

			struct SFrame
			{
				const CParticleNodeGraph	*m_Graph;
				u32		m_Cursor;
				u32		m_Sub;
				u32		m_Longest;		// graphs in the longest chain below found so far
			};

			// Below: the graphs the nodes of `graph` hold, in node order.
			const CParticleNodeGraph	*NextBelow(SFrame &frame)
			{
				while (frame.m_Cursor < frame.m_Graph->NodeCount())
				{
					const CParticleNode	*node = frame.m_Graph->Node(frame.m_Cursor++);
					if (const CParticleNodeGraph *held = node != nullptr ? node->SubGraph() : nullptr)
						return held;
				}
				return nullptr;
			}

			// Above: the graphs that list a node holding `graph`.
			const CParticleNodeGraph	*NextAbove(SFrame &frame)
			{
				const CBaseObject::CReferencerList	&holders = frame.m_Graph->Referencers();
				while (frame.m_Cursor < holders.Count())
				{
					const CParticleNode	*holder = HBO::Cast<CParticleNode>(holders[frame.m_Cursor].m_Referencer.Get());
					if (holder != nullptr && holder->SubGraph() == frame.m_Graph)
					{
						const CBaseObject::CReferencerList	&lists = holder->Referencers();
						while (frame.m_Sub < lists.Count())
						{
							if (const CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(lists[frame.m_Sub++].m_Referencer.Get()))
								return graph;
						}
					}
					++frame.m_Cursor;
					frame.m_Sub = 0;
				}
				return nullptr;
			}

			// The number of graphs in the longest chain that starts at `start`
			// (1: it alone), or kRefused when that exceeds `limit`, when the walk
			// meets `forbidden` or a loop, or when memory runs out.
			template<const CParticleNodeGraph *(*_Next)(SFrame &)>
			u32		LongestChain(const CParticleNodeGraph *start, const CParticleNodeGraph *forbidden, u32 limit)
			{
				if (limit == 0)
					return kRefused;
				// A graph's entry is 0 while it is on the walk's path, then the length
				// of the longest chain from it.
				THashMap<const CParticleNodeGraph*, u32>	lengths;
				TSmallArray<SFrame, 16>						path;
				if (lengths.Insert(start, 0u) == nullptr)
					return kRefused;
				path.PushBack(SFrame{ start, 0, 0, 0 });		// inline room: cannot fail
				while (!path.Empty())
				{
					SFrame	&frame = path.Last();
					const CParticleNodeGraph	*next = _Next(frame);
					if (next != nullptr)
					{
						if (next == forbidden)
							return kRefused;
						if (const u32 *known = lengths.Find(next))
						{
							if (*known == 0)
								return kRefused;		// a loop
							if (*known > frame.m_Longest)
								frame.m_Longest = *known;
							continue;
						}
						if (path.Count() + 1 > limit || lengths.Insert(next, 0u) == nullptr ||
							path.PushBack(SFrame{ next, 0, 0, 0 }) == kInvalidIndex)
							return kRefused;
						continue;
					}
					const u32	length = frame.m_Longest + 1;
					if (length > limit)
						return kRefused;
					*lengths.Find(frame.m_Graph) = length;
					path.PopBack();
					if (!path.Empty() && length > path.Last().m_Longest)
						path.Last().m_Longest = length;
				}
				return *lengths.Find(start);
			}

			// Levels above `graph`: holders above it, each in a graph of its own.
			u32		LevelsAbove(const CParticleNodeGraph *graph)
			{
				if (graph == nullptr)
					return 0;
				const u32	chain = LongestChain<&NextAbove>(graph, nullptr, kMaxSubGraphLevels + 1);
				return chain == kRefused ? kRefused : chain - 1;
			}

			struct STakes
			{
				u32		m_Count = 0;
				u32		m_BaseLevels = 0;	// the levels above the outermost holder's graph
			};
			thread_local STakes	t_Takes;
		}

		CParticleNodeGraph	*GraphOfNode(const CParticleNode *node)
		{
			if (node == nullptr)
				return nullptr;
			const CBaseObject::CReferencerList	&referencers = node->Referencers();
			for (u32 i = 0; i < referencers.Count(); ++i)
			{
				if (CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(referencers[i].m_Referencer.Get()))
					return graph;
			}
			return nullptr;
		}

		bool	AcceptsSubGraph(const CParticleNodeGraph *holderGraph, const CParticleNodeGraph *graph)
		{
			if (graph == nullptr)
				return true;
			if (graph->IsBuilding() || graph == holderGraph)
				return false;
			const STakes	&takes = t_Takes;
			u32		above = LevelsAbove(holderGraph);
			if (above == kRefused)
				return false;
			if (takes.m_Count != 0)
			{
				// The taking holder's own level counts here: the builds in progress
				// are its own and those of the holders around it.
				const u32	building = takes.m_BaseLevels == kRefused ? kRefused : takes.m_BaseLevels + takes.m_Count - 1;
				if (building > above)
					above = building;
			}
			if (above >= kMaxSubGraphLevels)
				return false;
			return LongestChain<&NextBelow>(graph, holderGraph, kMaxSubGraphLevels - above) != kRefused;
		}

		CSubGraphTake::CSubGraphTake(const CParticleNodeGraph *holderGraph)
		:	m_HolderGraph(holderGraph)
		{
			STakes	&takes = t_Takes;
			if (takes.m_Count == 0)
				takes.m_BaseLevels = LevelsAbove(holderGraph);
			++takes.m_Count;
		}

		CSubGraphTake::~CSubGraphTake()
		{
			--t_Takes.m_Count;
		}

		u32		SubGraphTakesInProgress() { return t_Takes.m_Count; }
	}
}
