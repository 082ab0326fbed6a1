// The EventStream resource descriptor: its class definition.
#include "ps_samplers_event_stream.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_EventStream::CResourceDescriptor_EventStream() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_EventStream::~CResourceDescriptor_EventStream() {}

	HBO::CClassDefinition	*CResourceDescriptor_EventStream::BuildClassDefinition(CResourceDescriptor_EventStream *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_EventStream>("CResourceDescriptor_EventStream");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_EventStream)
}
