// The Image resource descriptor: its class definition.
#include "ps_samplers_image.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Image::CResourceDescriptor_Image() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Image::~CResourceDescriptor_Image() {}

	HBO::CClassDefinition	*CResourceDescriptor_Image::BuildClassDefinition(CResourceDescriptor_Image *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Image>("CResourceDescriptor_Image");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Image)
}
