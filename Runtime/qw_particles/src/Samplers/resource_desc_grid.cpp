// The Grid resource descriptor: its class definition.
#include "ps_samplers_grid.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Grid::CResourceDescriptor_Grid() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Grid::~CResourceDescriptor_Grid() {}

	HBO::CClassDefinition	*CResourceDescriptor_Grid::BuildClassDefinition(CResourceDescriptor_Grid *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CResourceDescriptor_Grid>("CResourceDescriptor_Grid");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Grid)
}
