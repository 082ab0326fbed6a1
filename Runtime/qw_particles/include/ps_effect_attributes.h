// CParticleAttributeSamplerDeclaration: the declaration of an effect
// attribute sampler. Today only its link to the default resource descriptor
// ("AttribSamplerDefaultValue", category "Internal"), which keeps that
// descriptor in the file when a sampler-data node using it is deleted.
#pragma once

#include "ps_samplers_resource_desc.h"

namespace Flarewisp
{
	class CParticleAttributeSamplerDeclaration : public HBO::TBaseObjectConstructor<CParticleAttributeSamplerDeclaration>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleAttributeSamplerDeclaration);
	public:
		CParticleAttributeSamplerDeclaration();
		~CParticleAttributeSamplerDeclaration() override;

		HBO::TClassLink<CResourceDescriptor>	m_AttribSamplerDefaultValue;
	};
	typedef TRefPtr<CParticleAttributeSamplerDeclaration>	PParticleAttributeSamplerDeclaration;
}
