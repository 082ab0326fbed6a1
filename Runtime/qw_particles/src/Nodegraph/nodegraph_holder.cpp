// The helpers the holder nodes share.
#include "nodegraph_holder.h"
#include "ps_nodegraph_subgraph_guard.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_binding.h"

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

		void	HashShare(CMD5 &md5, const u32 *words, u32 count, CParticleNodeGraph *graph)
		{
			u8	bytes[16 * 4 + kHashSize];
			count = count < 16 ? count : 16;
			for (u32 i = 0; i < count; ++i)
				for (u32 k = 0; k < 4; ++k)
					bytes[4 * i + k] = u8(words[i] >> (8 * k));
			u32	size = count * 4;
			if (graph != nullptr)
			{
				memcpy(bytes + size, HeldGraphHash(graph), kHashSize);
				size += kHashSize;
			}
			md5.Update(bytes, size);
		}

		u32		FloatBits(float f)
		{
			u32	bits;
			memcpy(&bits, &f, 4);
			return bits;
		}
	}
}
