// The VectorField resource descriptor: its class definition.
#include "ps_samplers_vectorfield.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_VectorField::CResourceDescriptor_VectorField() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_VectorField::~CResourceDescriptor_VectorField() {}

	HBO::CClassDefinition	*CResourceDescriptor_VectorField::BuildClassDefinition(CResourceDescriptor_VectorField *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_VectorField>("CResourceDescriptor_VectorField");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_VectorField)
}
