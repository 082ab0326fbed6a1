// The sub-graph guard: whether a node that holds a graph (template, layer,
// portal, or any node library class that shows another graph) may take it.
//
// A holder node sits in its holder graph H and takes a graph G. Graph files
// are outside input: a template may name its own graph, two files may name
// each other, a file chain may go on without end, and a damaged file may link
// a layer to its own graph. Every walk that crosses from a holder into its
// graph (builds, hash reads, post-builds, notifications) nests once per
// level, so a holder refuses G when
// - G is building (the build chain came back to G), or G is H;
// - what G holds (its nodes' SubGraph, and theirs, ...) reaches H or loops;
// - the levels above H plus the levels of G would exceed kMaxSubGraphLevels.
// The levels above H are the longest chain of holders above it, counting
// both the links already made (H held by a node of a graph held by ...) and
// the holder builds in progress on this thread (the outer holders of a
// build that resolves a chain of files take their graphs only once the
// inner ones are built, so no link tells of them yet).
//
// Both walks are iterative, with a visited set: linear in the graphs and
// nodes they meet, no recursion, whatever the files hold.
//
//   Nodegraph::CSubGraphTake	take(holderGraph);		// around the check and G's build
//   if (!take.Accepts(G) || !G->Build()) ... refuse G
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CParticleNode;
	class CParticleNodeGraph;

	namespace Nodegraph
	{
		// The most levels of graphs a chain of holders may nest: a top graph with
		// 64 holders below it, each in the graph the previous one holds.
		static constexpr u32	kMaxSubGraphLevels = 64;

		// The first graph that lists `node`, or null.
		CParticleNodeGraph	*GraphOfNode(const CParticleNode *node);

		// Whether a node of `holderGraph` (null when the node is in no graph yet)
		// may take `graph`; true for a null `graph`. Counts the holder builds in
		// progress on this thread (CSubGraphTake) as levels above.
		bool	AcceptsSubGraph(const CParticleNodeGraph *holderGraph, const CParticleNodeGraph *graph);

		// A holder taking a graph: counts one holder build in progress on this
		// thread for its lifetime. Open it before the check and keep it open
		// across the build of the graph taken, so that the holders inside that
		// graph see this level above them.
		class CSubGraphTake
		{
		public:
			explicit CSubGraphTake(const CParticleNodeGraph *holderGraph);
			~CSubGraphTake();
			CSubGraphTake(const CSubGraphTake &) = delete;
			CSubGraphTake	&operator=(const CSubGraphTake &) = delete;

			bool	Accepts(const CParticleNodeGraph *graph) const { return AcceptsSubGraph(m_HolderGraph, graph); }

		private:
			const CParticleNodeGraph	*m_HolderGraph;
		};

		// The holder builds in progress on this thread.
		u32		SubGraphTakesInProgress();
	}
}
