// Text samplers: data type 21 "dataText": the resource descriptor
// (CResourceDescriptor_Text), the CPU sampler
// (CParticleSamplerCPU_Text) and the sampler-data node
// (CParticleNodeSamplerData_Text). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Text

	class CResourceDescriptor_Text : public HBO::TBaseObjectConstructor<CResourceDescriptor_Text>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Text>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Text);
	public:
		CResourceDescriptor_Text();
		~CResourceDescriptor_Text() override;
	};
	typedef TRefPtr<CResourceDescriptor_Text>	PResourceDescriptor_Text;

	class CParticleSamplerCPU_Text : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Text(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Text() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Text>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Text>	PParticleSamplerCPU_Text;

	class CParticleNodeSamplerData_Text : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Text>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Text);
	public:
		CParticleNodeSamplerData_Text();
		~CParticleNodeSamplerData_Text() override;

		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Text	*ResourceDesc_Text() const { return _KindDescriptor<CResourceDescriptor_Text>(); }

		static TRefPtr<CParticleNodeSamplerData_Text>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();
	};
}
