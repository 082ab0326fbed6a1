// Grid samplers: data type 20 "dataGrid": the resource descriptor
// (CResourceDescriptor_Grid), the CPU sampler
// (CParticleSamplerCPU_Grid) and the sampler-data node
// (CParticleNodeSamplerData_Grid). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Grid

	class CResourceDescriptor_Grid : public HBO::TBaseObjectConstructor<CResourceDescriptor_Grid>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Grid>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Grid);
	public:
		CResourceDescriptor_Grid();
		~CResourceDescriptor_Grid() override;
	};
	typedef TRefPtr<CResourceDescriptor_Grid>	PResourceDescriptor_Grid;

	class CParticleSamplerCPU_Grid : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Grid(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Grid() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Grid>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Grid>	PParticleSamplerCPU_Grid;

	class CParticleNodeSamplerData_Grid : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Grid>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Grid);
	public:
		CParticleNodeSamplerData_Grid();
		~CParticleNodeSamplerData_Grid() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Grid	*ResourceDesc_Grid() const { return _KindDescriptor<CResourceDescriptor_Grid>(); }

		static TRefPtr<CParticleNodeSamplerData_Grid>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Grid	m_CachedSampler;
	};
}
