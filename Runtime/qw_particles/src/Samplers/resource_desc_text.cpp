// The Text resource descriptor: its class definition.
#include "ps_samplers_text.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Text::CResourceDescriptor_Text() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Text::~CResourceDescriptor_Text() {}

	HBO::CClassDefinition	*CResourceDescriptor_Text::BuildClassDefinition(CResourceDescriptor_Text *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Text>("CResourceDescriptor_Text");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Text)
}
