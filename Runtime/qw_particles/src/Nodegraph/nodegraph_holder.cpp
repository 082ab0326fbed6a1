// The helpers the holder nodes share.
#include "nodegraph_holder.h"
#include "ps_nodegraph_subgraph_guard.h"
#include "ps_nodegraph_fields.h"

#include <string.h>

namespace Flarewisp
{
	namespace Nodegraph
	{
		bool	TakeHeldGraph(const CParticleNodeGraph *holderGraph, CParticleNodeGraph *graph)
		{
			if (graph == nullptr)
				return false;
			// Open across the build, so that the holders inside see this level.
			const CSubGraphTake	take(holderGraph);
			return take.Accepts(graph) && (graph->IsBuilt() || graph->Build());
		}

		CStringUnicode	HolderTitle(const CStringLocalized &customName, const CParticleNodeGraph *graph, const wchar_t *fallback)
		{
			CStringUnicode	candidate;
			if (!customName.Empty())
				candidate = customName.FindEnglish().m_Text;
			else if (graph != nullptr)
				candidate = graph->m_CustomName;
			return candidate.Empty() ? FromWide(fallback) : candidate;
		}

		void	DeleteGraphHeldOnlyBy(const CParticleNode *holder, CParticleNodeGraph *graph)
		{
			if (graph == nullptr)
				return;
			const CBaseObject::CReferencerList	&referencers = graph->Referencers();
			if (referencers.Count() == 1 && referencers[0].m_Referencer.Get() == holder)
				CParticleNodeGraph::DeleteWithNodes(graph);
		}

		void	HashWords(CMD5 &md5, const u32 *words, u32 count)
		{
			u8	bytes[16 * 4];
			for (u32 i = 0; i < count && i < 16; ++i)
				for (u32 k = 0; k < 4; ++k)
					bytes[4 * i + k] = u8(words[i] >> (8 * k));
			md5.Update(bytes, (count < 16 ? count : 16) * 4);
		}

		u32		FloatBits(float f)
		{
			u32	bits;
			memcpy(&bits, &f, 4);
			return bits;
		}
	}
}
