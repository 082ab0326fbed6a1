// The value attribute declaration's value operations: bounds, clamping and
// the default in the runtime's representation.
#include "ps_attributes.h"

namespace Flarewisp
{
	SAttributeValue	CParticleAttributeDeclaration::GetMinValue() const { return SAttributeValue(); }
	SAttributeValue	CParticleAttributeDeclaration::GetMaxValue() const { return SAttributeValue(); }
	SAttributeValue	CParticleAttributeDeclaration::GetDefaultValue() const { return SAttributeValue(); }
	void	CParticleAttributeDeclaration::ClampValue(SAttributeValue &) const {}
	void	CParticleAttributeDeclaration::SetDefaultValue(const SAttributeValue &) {}
	CParticleAttributeDeclaration::EDataSemantic	CParticleAttributeDeclaration::GetDataSemantic() const { return m_Semantic; }
}
