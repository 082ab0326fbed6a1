// Vector-field samplers: data type 19 "dataVectorField": the resource descriptor
// (CResourceDescriptor_VectorField), the CPU sampler
// (CParticleSamplerCPU_Turbulence) and the sampler-data node
// (CParticleNodeSamplerData_VectorField). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// VectorField

	class CResourceDescriptor_VectorField : public HBO::TBaseObjectConstructor<CResourceDescriptor_VectorField>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_VectorField>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_VectorField);
	public:
		CResourceDescriptor_VectorField();
		~CResourceDescriptor_VectorField() override;
	};
	typedef TRefPtr<CResourceDescriptor_VectorField>	PResourceDescriptor_VectorField;

	class CParticleSamplerCPU_Turbulence : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Turbulence(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Turbulence() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Turbulence>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Turbulence>	PParticleSamplerCPU_Turbulence;

	class CParticleNodeSamplerData_VectorField : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_VectorField>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_VectorField);
	public:
		CParticleNodeSamplerData_VectorField();
		~CParticleNodeSamplerData_VectorField() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_VectorField	*ResourceDesc_VectorField() const { return _KindDescriptor<CResourceDescriptor_VectorField>(); }

		static TRefPtr<CParticleNodeSamplerData_VectorField>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Turbulence	m_CachedSampler;
	};
}
