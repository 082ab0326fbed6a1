// The DoubleCurve resource descriptor: its class definition.
#include "ps_samplers_curve.h"

#include "hbo_class_definition.h"
#include "hbo_field_properties.h"

#include <math.h>

namespace Flarewisp
{
	CResourceDescriptor_DoubleCurve::CResourceDescriptor_DoubleCurve() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_DoubleCurve::~CResourceDescriptor_DoubleCurve() {}

	HBO::CClassDefinition	*CResourceDescriptor_DoubleCurve::BuildClassDefinition(CResourceDescriptor_DoubleCurve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_DoubleCurve>("CResourceDescriptor_DoubleCurve");
		if (def == nullptr)
			return nullptr;
		def->AddField("ValueType", p->m_ValueType,
					  HBO::FieldProp_EnumValue<u32>("Float1", 1u) | HBO::FieldProp_EnumValue<u32>("Float2", 2u) |
					  HBO::FieldProp_EnumValue<u32>("Float3", 3u) | HBO::FieldProp_EnumValue<u32>("Float4", 4u) |
					  HBO::FieldProp_Default<u32>(1u) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("Interpolator", p->m_Interpolator,
					  HBO::FieldProp_EnumValue<u32>("Step", 0u) | HBO::FieldProp_EnumValue<u32>("Linear", 1u) |
					  HBO::FieldProp_EnumValue<u32>("Spline", 2u) | HBO::FieldProp_Default<u32>(1u) |
					  HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("MinLimits", p->m_MinLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(-INFINITY)) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified))
			.AddField("MaxLimits", p->m_MaxLimits, HBO::FieldProp_Default<CFloat4>(CFloat4(INFINITY)) | HBO::FieldProp_OnModified(&CResourceDescriptor::_NotifyModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_DoubleCurve)

	u32		CResourceDescriptor_DoubleCurve::FieldIndex(CStringView name)
	{
		return FindFieldIndex(name);
	}
}
