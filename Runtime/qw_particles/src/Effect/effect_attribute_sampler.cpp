// The attribute-sampler declaration: its class definition.
#include "ps_effect_attributes.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleAttributeSamplerDeclaration::CParticleAttributeSamplerDeclaration() {}
	CParticleAttributeSamplerDeclaration::~CParticleAttributeSamplerDeclaration() {}

	HBO::CClassDefinition	*CParticleAttributeSamplerDeclaration::BuildClassDefinition(CParticleAttributeSamplerDeclaration *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleAttributeSamplerDeclaration>("CParticleAttributeSamplerDeclaration");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Internal")
			.AddField("AttribSamplerDefaultValue", p->m_AttribSamplerDefaultValue);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleAttributeSamplerDeclaration)
}
