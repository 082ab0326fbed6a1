// Audio samplers: data type 18 "dataAudio": the resource descriptor
// (CResourceDescriptor_Audio), the CPU sampler
// (CParticleSamplerCPU_Spectrum) and the sampler-data node
// (CParticleNodeSamplerData_Audio). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Audio

	class CResourceDescriptor_Audio : public HBO::TBaseObjectConstructor<CResourceDescriptor_Audio>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Audio>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Audio);
	public:
		CResourceDescriptor_Audio();
		~CResourceDescriptor_Audio() override;
	};
	typedef TRefPtr<CResourceDescriptor_Audio>	PResourceDescriptor_Audio;

	class CParticleSamplerCPU_Spectrum : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Spectrum(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Spectrum() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Spectrum>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Spectrum>	PParticleSamplerCPU_Spectrum;

	class CParticleNodeSamplerData_Audio : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Audio>, public CParticleNodeSamplerData,
		public TRemappableObjectSpecialization<CParticleNodeSamplerData_Audio>
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Audio);
	public:
		CParticleNodeSamplerData_Audio();
		~CParticleNodeSamplerData_Audio() override;

		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Audio	*ResourceDesc_Audio() const { return _KindDescriptor<CResourceDescriptor_Audio>(); }

		static TRefPtr<CParticleNodeSamplerData_Audio>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareFilterType(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();
	};
}
