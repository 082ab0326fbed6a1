// CAssetGeneratorVectorField_Constant: every cell of every frame holds one
// vector.
//
// One field after the base's (RivudIrede_AssetGeneratorVectorField.h):
//   Vector  CFloat3, default (0, 0, 0).
// GenerateCells fails only for a field without room for its cells.
#pragma once

#include "RivudIrede_AssetGeneratorVectorField.h"

namespace Flarewisp
{
	class CAssetGeneratorVectorField_Constant : public HBO::TBaseObjectConstructor<CAssetGeneratorVectorField_Constant>, public CAssetGeneratorVectorField
	{
		HBO_DECLARE_CLASS(CAssetGeneratorVectorField_Constant);
	public:
		bool	GenerateCells(CVectorField &field, CMessageStream &messages) override;

		CFloat3		m_Vector = CFloat3(0.0f);
	};
}
