// The constant vector-field generator.
#include "RivudIrede_AssetGeneratorVectorField_Constant.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Fills a vector field with the single vector in m_Vector, which BuildClassDefinition
	// registers as a field that defaults to zero.
	HBO::CClassDefinition	*CAssetGeneratorVectorField_Constant::BuildClassDefinition(CAssetGeneratorVectorField_Constant *p)
	{
		typedef CAssetGeneratorVectorField_Constant	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CAssetGeneratorVectorField_Constant");
		if (def == nullptr)
			return nullptr;
		def->AddField("Vector", p->m_Vector, HBO::FieldProp_Default<CFloat3>(CFloat3(0.0f)) |
					  HBO::FieldProp_Description("Vector to fill the vector-field with"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorVectorField_Constant)

	bool	CAssetGeneratorVectorField_Constant::GenerateCells(CVectorField &field, CMessageStream &)
	{
		// Tested first because the loop below writes through m_Data with no check of its own; a
		// field without writable cells makes the generation fail.
		if (!VectorFieldGenerators::HasWritableCells(field))
			return false;
		CFloat3		*cells = field.m_Data->DataAs<CFloat3>();
		const u64	count = VectorFieldGenerators::CellCount(field.m_Dimensions);
		for (u64 i = 0; i < count; ++i)
			cells[i] = m_Vector;
		return true;
	}
}
