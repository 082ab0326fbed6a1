// The Shape resource descriptor: its class definition.
#include "ps_samplers_shape.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Shape::CResourceDescriptor_Shape() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Shape::~CResourceDescriptor_Shape() {}

	HBO::CClassDefinition	*CResourceDescriptor_Shape::BuildClassDefinition(CResourceDescriptor_Shape *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Shape>("CResourceDescriptor_Shape");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Shape)
}
