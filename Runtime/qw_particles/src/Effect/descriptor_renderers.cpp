// The layer descriptor's renderers: their data objects and the streams they
// read.
#include "ps_descriptor.h"
#include "ps_nodegraph_nodes_render.h"

namespace Flarewisp
{
	bool	CParticleDescriptor::CreateRendererDatas()
	{
		u64	total = 0;
		for (u32 c = 0; c < SParticleDeclaration::kRendererClassCount; ++c)
			total += m_Declaration.m_Renderers[c].Count();
		if (total == 0)
			return true;
		if (!m_RendererDatas.Reserve(u64(m_RendererDatas.Count()) + total))
			return false;
		for (u32 c = 0; c < SParticleDeclaration::kRendererClassCount; ++c)
		{
			// A null entry keeps the list in step with the records.
			for (const SParticleDeclaration::SRenderer &renderer : m_Declaration.m_Renderers[c])
				m_RendererDatas.PushBack(CRendererDataBase::Create(c, renderer));
		}
		return true;
	}

	bool	CParticleDescriptor::MarkRendererStreams(const SParticleStreamDef &streams, TMemoryView<u8> mask) const
	{
		bool	marked = false;
		for (u32 c = 0; c < SParticleDeclaration::kRendererClassCount; ++c)
		{
			for (const SParticleDeclaration::SRenderer &renderer : m_Declaration.m_Renderers[c])
			{
				for (const SRendererInput &input : renderer.m_Inputs)
				{
					if (input.m_StreamId != kInvalidIndex && input.m_StreamId < mask.Count())
					{
						mask[input.m_StreamId] = 1;
						marked = true;
					}
				}
			}
		}
		// Sound renderers read the particles' life and identity on their own.
		const bool	hasSound = m_Declaration.m_Renderers[Renderer_Sound].Count() != 0;
		if (hasSound)
		{
			static const char	*const kSoundStreams[] = { "self.invLife", "self.lifeRatio", "SelfID" };
			for (const char *name : kSoundStreams)
			{
				const u32	s = streams.FindStream(CStringId(name));
				if (s != kInvalidIndex && s < mask.Count())
					mask[s] = 1;
			}
		}
		return marked || hasSound;
	}
}
