// The library's class registration, in the fixed orders.
#include "RivudIrede_Classes.h"
#include "RivudIrede_BakeConfig.h"
#include "RivudIrede_BakeConfig_Mesh.h"
#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Oven_StraightCopy.h"
#include "RivudIrede_Oven_TextureAtlas.h"
#include "RivudIrede_Oven_VectorField.h"
#include "RivudIrede_BakeConfig_Texture.h"
#include "RivudIrede_AssetGeneratorTexture_Atlas.h"
#include "RivudIrede_AssetGeneratorTexture_BAT.h"
#include "RivudIrede_AssetGeneratorTexture_Constant.h"
#include "RivudIrede_AssetGeneratorTexture_Font.h"
#include "RivudIrede_AssetGeneratorGeometry_Graph.h"
#include "RivudIrede_AssetGeneratorTexture_Graph.h"
#include "RivudIrede_AssetGeneratorVectorField_Constant.h"
#include "RivudIrede_AssetGeneratorVectorField_Graph.h"

namespace Flarewisp
{
	bool	RegisterBakerClasses()
	{
		COvenBakeConfig_Base::RegisterHandler();
		COvenBakeConfig_HBO::RegisterHandler();
		COvenBakeConfig_Font::RegisterHandler();
		COvenBakeConfig_Mesh::RegisterHandler();
		COvenBakeConfig_TextureLookup::RegisterHandler();
		COvenBakeConfig_Texture::RegisterHandler();
		COvenBakeConfig_TextureAtlas::RegisterHandler();
		COvenBakeConfig_VectorField::RegisterHandler();
		COvenBakeConfig_ParticleCompiler::RegisterHandler();
		COvenBakeConfig_Particle::RegisterHandler();
		COvenBakeConfig_StraightCopy::RegisterHandler();
		COvenBakeConfig_Audio::RegisterHandler();
		CAssetGeneratorTexture::RegisterHandler();
		CAssetGeneratorTexture_Atlas::RegisterHandler();
		CAssetGeneratorTexture_Constant::RegisterHandler();
		CAssetGeneratorTexture_Font::RegisterHandler();
		CAssetGeneratorTexture_Graph::RegisterHandler();
		CAssetGeneratorTexture_BAT::RegisterHandler();
		CAssetGeneratorGeometry::RegisterHandler();
		CAssetGeneratorGeometry_Graph::RegisterHandler();
		CAssetGeneratorVectorField::RegisterHandler();
		CAssetGeneratorVectorField_Constant::RegisterHandler();
		CAssetGeneratorVectorField_Graph::RegisterHandler();
		return true;
	}

	void	UnregisterBakerClasses()
	{
		CAssetGeneratorVectorField_Graph::UnregisterHandler();
		CAssetGeneratorVectorField_Constant::UnregisterHandler();
		CAssetGeneratorVectorField::UnregisterHandler();
		CAssetGeneratorTexture_BAT::UnregisterHandler();
		CAssetGeneratorGeometry_Graph::UnregisterHandler();
		CAssetGeneratorGeometry::UnregisterHandler();
		CAssetGeneratorTexture_Graph::UnregisterHandler();
		CAssetGeneratorTexture_Font::UnregisterHandler();
		CAssetGeneratorTexture_Constant::UnregisterHandler();
		CAssetGeneratorTexture_Atlas::UnregisterHandler();
		CAssetGeneratorTexture::UnregisterHandler();
		COvenBakeConfig_Audio::UnregisterHandler();
		COvenBakeConfig_StraightCopy::UnregisterHandler();
		COvenBakeConfig_Particle::UnregisterHandler();
		COvenBakeConfig_ParticleCompiler::UnregisterHandler();
		COvenBakeConfig_VectorField::UnregisterHandler();
		COvenBakeConfig_TextureAtlas::UnregisterHandler();
		COvenBakeConfig_Texture::UnregisterHandler();
		COvenBakeConfig_TextureLookup::UnregisterHandler();
		COvenBakeConfig_Font::UnregisterHandler();
		COvenBakeConfig_Mesh::UnregisterHandler();
		COvenBakeConfig_HBO::UnregisterHandler();
		COvenBakeConfig_Base::UnregisterHandler();
	}
}
