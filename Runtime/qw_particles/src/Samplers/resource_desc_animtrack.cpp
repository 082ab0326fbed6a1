// The AnimTrack resource descriptor: its class definition.
#include "ps_samplers_animtrack.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_AnimTrack::CResourceDescriptor_AnimTrack() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_AnimTrack::~CResourceDescriptor_AnimTrack() {}

	HBO::CClassDefinition	*CResourceDescriptor_AnimTrack::BuildClassDefinition(CResourceDescriptor_AnimTrack *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_AnimTrack>("CResourceDescriptor_AnimTrack");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_AnimTrack)
}
