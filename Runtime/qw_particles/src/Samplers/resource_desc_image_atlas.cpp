// The ImageAtlas resource descriptor: its class definition.
#include "ps_samplers_image_atlas.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_ImageAtlas::CResourceDescriptor_ImageAtlas() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_ImageAtlas::~CResourceDescriptor_ImageAtlas() {}

	HBO::CClassDefinition	*CResourceDescriptor_ImageAtlas::BuildClassDefinition(CResourceDescriptor_ImageAtlas *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_ImageAtlas>("CResourceDescriptor_ImageAtlas");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_ImageAtlas)
}
