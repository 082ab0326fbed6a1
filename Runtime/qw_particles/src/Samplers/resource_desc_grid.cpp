// The Grid resource descriptor: its class definition.
#include "ps_samplers_grid.h"

#include "hbo_class_definition.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	CResourceDescriptor_Grid::CResourceDescriptor_Grid() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Grid::~CResourceDescriptor_Grid() {}

	HBO::CClassDefinition	*CResourceDescriptor_Grid::BuildClassDefinition(CResourceDescriptor_Grid *p)
	{
		typedef CResourceDescriptor_Grid	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Grid");
		if (def == nullptr)
			return nullptr;
		const auto	notify = HBO::FieldProp_OnModified(&C::_NotifyModified);
		def->AddField("Dimension", p->m_Dimension, HBO::FieldProp_Default<u32>(1u) | notify)
			.AddField("Type", p->m_Type, HBO::FieldProp_Default<u32>(12u) | notify)
			.AddField("Dimensions4", p->m_Dimensions4, HBO::FieldProp_Default<CInt4>(CInt4(1)) | notify);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Grid)

	CInt4	CResourceDescriptor_Grid::EffectiveDimensions() const
	{
		CInt4	dims(1);
		for (u32 axis = 0; axis < 4 && axis < m_Dimension; ++axis)
			dims[axis] = m_Dimensions4[axis];
		return dims;
	}

	s32	CResourceDescriptor_Grid::ElementBaseType() const
	{
		// Node-graph data types 5 to 8 are int to int4, 9 to 12 float to float4.
		if (m_Type >= 5 && m_Type <= 8)
			return s32(BaseType_Int) + s32(m_Type - 5);
		if (m_Type >= 9 && m_Type <= 12)
			return s32(BaseType_Float) + s32(m_Type - 9);
		return BaseType_Void;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::Dimensions(const TStridedMemoryView<CInt4> &out) const
	{
		if (out.Empty() || (out.Stride() != sizeof(CInt4) && out.Count() > 1))
			return false;
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = m_Dimensions;
		return true;
	}
}
