// The Audio resource descriptor: its class definition.
#include "ps_samplers_audio.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Audio::CResourceDescriptor_Audio() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Audio::~CResourceDescriptor_Audio() {}

	HBO::CClassDefinition	*CResourceDescriptor_Audio::BuildClassDefinition(CResourceDescriptor_Audio *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Audio>("CResourceDescriptor_Audio");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Audio)
}
