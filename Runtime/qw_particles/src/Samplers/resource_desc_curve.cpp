// The Curve resource descriptor: its class definition.
#include "ps_samplers_curve.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Curve::CResourceDescriptor_Curve() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Curve::~CResourceDescriptor_Curve() {}

	HBO::CClassDefinition	*CResourceDescriptor_Curve::BuildClassDefinition(CResourceDescriptor_Curve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Curve>("CResourceDescriptor_Curve");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Curve)
}
