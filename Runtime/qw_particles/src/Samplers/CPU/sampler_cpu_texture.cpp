// The Texture CPU sampler: its creation.
#include "ps_samplers_image.h"

namespace Flarewisp
{
	CParticleSamplerCPU_Texture::CParticleSamplerCPU_Texture(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags)
	:	CParticleSamplerCPU(updater, resource, samplerIndex, usageFlags)
	{
	}

	CParticleSamplerCPU_Texture::~CParticleSamplerCPU_Texture() {}

	// The last argument is left unnamed because it isn't used here: _Create gets what it needs
	// from the declaration entry alone.
	void	CParticleSamplerCPU_Texture::Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *)
	{
		_Create<CParticleSamplerCPU_Texture, CResourceDescriptor_Image>(result, updater, samplerIndex, entry);
	}

	TRefPtr<CParticleSamplerCPU_Texture>	CParticleSamplerCPU_Texture::CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags)
	{
		return _CreateFromResource<CParticleSamplerCPU_Texture>(updater, resource, samplerIndex, usageFlags);
	}

	// Returns a borrowed pointer, so a caller that keeps the image must take its own reference.
	CImage	*CParticleSamplerCPU_Texture::Image() const
	{
		// An override image hides the resource's image for as long as it is set.
		if (m_OverrideImage != nullptr)
			return m_OverrideImage.Get();
		// The unchecked cast relies on the constructor, which takes no resource type other than
		// CResourceDescriptor_Image.
		const CResourceDescriptor_Image	*resource = static_cast<const CResourceDescriptor_Image*>(ResourceDescriptor());
		return resource != nullptr ? resource->m_Resource.Get() : nullptr;
	}
}
