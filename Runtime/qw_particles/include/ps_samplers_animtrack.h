// Animation-track samplers: data type 22 "dataAnimPath": the resource descriptor
// (CResourceDescriptor_AnimTrack), the CPU sampler
// (CParticleSamplerCPU_AnimTrack) and the sampler-data node
// (CParticleNodeSamplerData_AnimTrack). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// AnimTrack

	class CResourceDescriptor_AnimTrack : public HBO::TBaseObjectConstructor<CResourceDescriptor_AnimTrack>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_AnimTrack>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_AnimTrack);
	public:
		CResourceDescriptor_AnimTrack();
		~CResourceDescriptor_AnimTrack() override;
	};
	typedef TRefPtr<CResourceDescriptor_AnimTrack>	PResourceDescriptor_AnimTrack;

	class CParticleSamplerCPU_AnimTrack : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_AnimTrack(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_AnimTrack() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_AnimTrack>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_AnimTrack>	PParticleSamplerCPU_AnimTrack;

	class CParticleNodeSamplerData_AnimTrack : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_AnimTrack>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_AnimTrack);
	public:
		CParticleNodeSamplerData_AnimTrack();
		~CParticleNodeSamplerData_AnimTrack() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_AnimTrack	*ResourceDesc_AnimTrack() const { return _KindDescriptor<CResourceDescriptor_AnimTrack>(); }

		static TRefPtr<CParticleNodeSamplerData_AnimTrack>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_AnimTrack	m_CachedSampler;
	};
}
