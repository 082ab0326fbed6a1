// The AnimTrack resource descriptor: its class definition and equivalence.
#include "ps_samplers_animtrack.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_AnimTrack::CResourceDescriptor_AnimTrack() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_AnimTrack::~CResourceDescriptor_AnimTrack() {}

	HBO::CClassDefinition	*CResourceDescriptor_AnimTrack::BuildClassDefinition(CResourceDescriptor_AnimTrack *p)
	{
		typedef CResourceDescriptor_AnimTrack	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_AnimTrack");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Animation Track")
			.AddField("AnimResource", p->m_AnimResource, HBO::FieldProp_Semantic(6) | HBO::FieldProp_Description("Animation resource path (.fbx)") |
					  HBO::FieldProp_OnModified(&C::_NotifyModified))
			.SetCategory("Transforms")
			.AddField("TransformTranslate", p->m_TransformTranslate, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("If deactivated, the sampled properties will not inherit the animtrack's translations"))
			.AddField("TransformRotate", p->m_TransformRotate, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("If deactivated, the sampled properties will not inherit the animtrack's rotations"))
			.AddField("TransformScale", p->m_TransformScale, HBO::FieldProp_Default<bool>(true) |
					  HBO::FieldProp_Description("If deactivated, the sampled properties will not inherit the animtrack's scales"))
			.AddField("Position", p->m_Position, HBO::FieldProp_Semantic(20) | HBO::FieldProp_Description("Track position") |
					  HBO::FieldProp_OnModified(&C::_NotifyModified))
			.AddField("Orientation", p->m_Orientation, HBO::FieldProp_Description("Track orientation in euler angles (degrees)") |
					  HBO::FieldProp_OnModified(&C::_NotifyModified))
			.AddField("Scale", p->m_Scale, HBO::FieldProp_Default<CFloat3>(CFloat3(1.0f)) | HBO::FieldProp_Semantic(22) |
					  HBO::FieldProp_Description("Track scale") | HBO::FieldProp_OnModified(&C::_NotifyModified))
			.SetCategory("Optimization")
			.AddField("GPUSamplingQuality", p->m_GPUSamplingQuality,
					  Nodegraph::EnumFieldDesc<ESamplingQuality>(Quality_Auto, { { "Auto", Quality_Auto }, { "VeryHigh", Quality_VeryHigh },
																				 { "High", Quality_High }, { "Medium", Quality_Medium }, { "Low", Quality_Low } }));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_AnimTrack)

	namespace
	{
		// Float comparison: a NaN never equals, -0 equals +0.
		bool	SameVector(const CFloat3 &a, const CFloat3 &b)
		{
			return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
		}
	}

	bool	CResourceDescriptor_AnimTrack::IsEquivalent(const CResourceDescriptor *other) const
	{
		const CResourceDescriptor_AnimTrack	*o = HBO::Cast<CResourceDescriptor_AnimTrack>(other);
		return o != nullptr && m_AnimResource == o->m_AnimResource &&
			   m_TransformTranslate == o->m_TransformTranslate && m_TransformRotate == o->m_TransformRotate && m_TransformScale == o->m_TransformScale &&
			   SameVector(m_Position, o->m_Position) && SameVector(m_Orientation, o->m_Orientation) && SameVector(m_Scale, o->m_Scale);
	}
}
