// The resource-descriptor base: its class definition and default operations.
#include "ps_samplers_resource_desc.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor::CResourceDescriptor(u32 remapTypeIndex) : TRemappableObject<CResourceDescriptor>(remapTypeIndex) {}
	CResourceDescriptor::~CResourceDescriptor() {}

	HBO::CClassDefinition	*CResourceDescriptor::BuildClassDefinition(CResourceDescriptor *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor>("CResourceDescriptor");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor)

	void	CResourceDescriptor::AddUsageFlags(u32) {}

	bool	CResourceDescriptor::Build()
	{
		m_Built = true;
		return true;
	}

	void	CResourceDescriptor::_DeleteFromFile()
	{
		const PResourceDescriptor	hold(this);
		ClearReferencersAll();
		Unlink();
	}

	bool	CResourceDescriptor::IsEquivalent(const CResourceDescriptor *) const { return false; }

	bool	CResourceDescriptor::_NotifyModified()
	{
		NotifyReferencers();
		return true;
	}
}
