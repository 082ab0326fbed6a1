// The annotation: its class definition and scale arithmetic.
#include "ps_annotation.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

#include <math.h>

namespace Flarewisp
{
	CAnnotation::CAnnotation() {}
	CAnnotation::~CAnnotation() {}

	HBO::CClassDefinition	*CAnnotation::BuildClassDefinition(CAnnotation *p)
	{
		typedef CAnnotation	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAnnotation");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("Title", p->m_Title, HBO::FieldProp_Semantic(27) | HBO::FieldProp_Description("Annotation title"))
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(28) | HBO::FieldProp_Description("Annotation contents"))
			.SetCategory("Appearance")
			.AddField("Scale", p->m_Scale, HBO::FieldProp_Default<s32>(0) | HBO::FieldProp_MinMax<s32>(-4, 4) | HBO::FieldProp_Semantic(24) |
					  HBO::FieldProp_Description("Annotation relative scale"))
			.AddField("PostItType", p->m_PostItType,
					  Nodegraph::EnumFieldDesc<u32>(PostIt_Yellow, { { "Yellow", PostIt_Yellow }, { "Red", PostIt_Red }, { "Green", PostIt_Green }, { "Blue", PostIt_Blue },
													 { "Orange", PostIt_Orange }, { "Custom", PostIt_Custom } }) |
					  HBO::FieldProp_Description("Post-it color type. 'Custom' allows you to specify a custom color"))
			.AddField("Color", p->m_Color, HBO::FieldProp_Default<CFloat4>(CFloat4(1.0f)) | HBO::FieldProp_Semantic(17) |
					  HBO::FieldProp_IsIgnored(&C::_IsColorIgnored) | HBO::FieldProp_Description("Custom background color"))
			.SetCategory("Internal")
			.AddField("InternalKey", p->m_InternalKey, HBO::FieldProp_Default<CUint4>(CUint4(0u)))
			.AddField("Position", p->m_Position, HBO::FieldProp_Default<CFloat3>(CFloat3(0.0f)))
			.AddField("Size", p->m_Size, HBO::FieldProp_Default<CFloat3>(CFloat3(0.0f)));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAnnotation)

	float	CAnnotation::RelativeScale() const
	{
		const float	scale = exp2f(float(m_Scale) * 0.5f);
		return scale < 0.25f ? 0.25f : scale > 4.0f ? 4.0f : scale;
	}

	CFloat3	CAnnotation::ScaledSize() const
	{
		const float	scale = RelativeScale();
		return CFloat3(m_Size.x() * scale, m_Size.y() * scale, m_Size.z() * scale);
	}

	bool	CAnnotation::SetScaledSize(const CFloat3 &displayed)
	{
		static const u32	s_SizeIndex = FindFieldIndex("Size");
		const float	scale = RelativeScale();
		const CFloat3	size(displayed.x() / scale, displayed.y() / scale, displayed.z() / scale);
		if (size.x() == m_Size.x() && size.y() == m_Size.y() && size.z() == m_Size.z())
			return false;
		SetField(s_SizeIndex, &size);
		return true;
	}
}
