// The attribute list: its class definition and the rebuilds of what it derives.
#include "ps_attribute_list.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleAttributeList::CParticleAttributeList() {}
	CParticleAttributeList::~CParticleAttributeList() {}

	HBO::CClassDefinition	*CParticleAttributeList::BuildClassDefinition(CParticleAttributeList *p)
	{
		typedef CParticleAttributeList	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleAttributeList");
		if (def == nullptr)
			return nullptr;
		def->AddField("AttributeAndSamplerList", p->m_AttributeAndSamplerList, HBO::FieldProp_OnModified(&C::_OnAttributeAndSamplerListChanged));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleAttributeList)

	bool	CParticleAttributeList::VirtualLink() { return CBaseObject::VirtualLink(); }
	void	CParticleAttributeList::_RebuildDefaultAttrs() {}
	bool	CParticleAttributeList::_OnAttributeAndSamplerListChanged() { return true; }
	void	CParticleAttributeList::_CountEntries() {}
	void	CParticleAttributeList::_RebuildAttributeList() {}
	void	CParticleAttributeList::_RebuildSamplerList() {}
	void	CParticleAttributeList::_RebuildAll() {}

	SAttributesContainer	*CParticleAttributeList::Create(u32, u32) { return nullptr; }
	SAttributesContainer	*CParticleAttributeList::Copy(const SAttributesContainer *) { return nullptr; }
	void	CParticleAttributeList::CopyInto(const SAttributesContainer *, SAttributesContainer *, bool, bool) {}
	void	CParticleAttributeList::Destroy(SAttributesContainer *) {}

	TMemoryView<SAttributeValue>	SAttributesContainer::AttributeValues(SAttributesContainer *) { return TMemoryView<SAttributeValue>(); }
	TMemoryView<const SAttributeValue>	SAttributesContainer::AttributeValues(const SAttributesContainer *) { return TMemoryView<const SAttributeValue>(); }
	TMemoryView<PParticleSamplerDescriptor>	SAttributesContainer::AttributeSamplers(SAttributesContainer *) { return TMemoryView<PParticleSamplerDescriptor>(); }
	TMemoryView<const PParticleSamplerDescriptor>	SAttributesContainer::AttributeSamplers(const SAttributesContainer *) { return TMemoryView<const PParticleSamplerDescriptor>(); }
}
