// The DoubleCurve resource descriptor: its class definition.
#include "ps_samplers_curve.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_DoubleCurve::CResourceDescriptor_DoubleCurve() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_DoubleCurve::~CResourceDescriptor_DoubleCurve() {}

	HBO::CClassDefinition	*CResourceDescriptor_DoubleCurve::BuildClassDefinition(CResourceDescriptor_DoubleCurve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_DoubleCurve>("CResourceDescriptor_DoubleCurve");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_DoubleCurve)
}
