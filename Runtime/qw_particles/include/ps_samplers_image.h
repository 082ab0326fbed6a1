// Image samplers: data type 16 "dataImage": the resource descriptor
// (CResourceDescriptor_Image), the CPU sampler
// (CParticleSamplerCPU_Texture) and the sampler-data node
// (CParticleNodeSamplerData_Image). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Image

	class CResourceDescriptor_Image : public HBO::TBaseObjectConstructor<CResourceDescriptor_Image>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Image>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Image);
	public:
		CResourceDescriptor_Image();
		~CResourceDescriptor_Image() override;
	};
	typedef TRefPtr<CResourceDescriptor_Image>	PResourceDescriptor_Image;

	class CParticleSamplerCPU_Texture : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Texture(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Texture() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Texture>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Texture>	PParticleSamplerCPU_Texture;

	class CParticleNodeSamplerData_Image : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Image>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Image);
	public:
		CParticleNodeSamplerData_Image();
		~CParticleNodeSamplerData_Image() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Image	*ResourceDesc_Image() const { return _KindDescriptor<CResourceDescriptor_Image>(); }

		static TRefPtr<CParticleNodeSamplerData_Image>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareTextureEnums(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Texture	m_CachedSampler;
	};
}
