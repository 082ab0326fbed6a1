// The TextureAtlas CPU sampler: its creation.
#include "ps_samplers_image_atlas.h"

namespace Flarewisp
{
	CParticleSamplerCPU_TextureAtlas::CParticleSamplerCPU_TextureAtlas(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_TextureAtlas::~CParticleSamplerCPU_TextureAtlas() {}

	void	CParticleSamplerCPU_TextureAtlas::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_TextureAtlas, CResourceDescriptor_ImageAtlas>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_TextureAtlas>	CParticleSamplerCPU_TextureAtlas::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_TextureAtlas>(updater, resource, samplerIndex, usageFlags);
	}
}
