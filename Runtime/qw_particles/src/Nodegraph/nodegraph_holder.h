// What the layer, portal and template nodes share beyond their base
// (ps_nodegraph_subgraph_holder.h) and the pin binding: taking a held graph
// past the guard, the title rule, the deletion of a held graph nothing else
// links, and the word records of their hash shares.
#pragma once

#include "ps_nodegraph_binding.h"
#include "ps_nodegraph_graph.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// The held graph accepted by the sub-graph guard for a node of
		// `holderGraph`, and built (it is built already, or its Build succeeds).
		bool	TakeHeldGraph(const CParticleNodeGraph *holderGraph, CParticleNodeGraph *graph);

		// A non-empty CustomName gives its English entry; else the held graph's
		// CustomName; an empty result gives `fallback`.
		CStringUnicode	HolderTitle(const CStringLocalized &customName, const CParticleNodeGraph *graph, const wchar_t *fallback);

		// Deletes `graph` with its nodes when `holder` is the only object that
		// links to it.
		void	DeleteGraphHeldOnlyBy(const CParticleNode *holder, CParticleNodeGraph *graph);

		// Feeds 32-bit words as little-endian bytes (at most 16 words), then the
		// held graph's hash when there is one, in one update.
		void	HashShare(CMD5 &md5, const u32 *words, u32 count, CParticleNodeGraph *graph);
		u32		FloatBits(float f);
	}
}
