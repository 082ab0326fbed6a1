// Image-atlas samplers: data type 17 "dataImageAtlas": the resource descriptor
// (CResourceDescriptor_ImageAtlas), the CPU sampler
// (CParticleSamplerCPU_TextureAtlas) and the sampler-data node
// (CParticleNodeSamplerData_ImageAtlas). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// ImageAtlas

	class CResourceDescriptor_ImageAtlas : public HBO::TBaseObjectConstructor<CResourceDescriptor_ImageAtlas>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_ImageAtlas>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_ImageAtlas);
	public:
		CResourceDescriptor_ImageAtlas();
		~CResourceDescriptor_ImageAtlas() override;
	};
	typedef TRefPtr<CResourceDescriptor_ImageAtlas>	PResourceDescriptor_ImageAtlas;

	class CParticleSamplerCPU_TextureAtlas : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_TextureAtlas(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_TextureAtlas() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_TextureAtlas>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_TextureAtlas>	PParticleSamplerCPU_TextureAtlas;

	class CParticleNodeSamplerData_ImageAtlas : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_ImageAtlas>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_ImageAtlas);
	public:
		CParticleNodeSamplerData_ImageAtlas();
		~CParticleNodeSamplerData_ImageAtlas() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_ImageAtlas	*ResourceDesc_ImageAtlas() const { return _KindDescriptor<CResourceDescriptor_ImageAtlas>(); }

		static TRefPtr<CParticleNodeSamplerData_ImageAtlas>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_TextureAtlas	m_CachedSampler;
	};
}
