// Shape samplers: data type 15 "dataGeometry": the resource descriptor
// (CResourceDescriptor_Shape), the CPU sampler
// (CParticleSamplerCPU_Shape) and the sampler-data node
// (CParticleNodeSamplerData_Shape). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Shape

	class CResourceDescriptor_Shape : public HBO::TBaseObjectConstructor<CResourceDescriptor_Shape>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Shape>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Shape);
	public:
		CResourceDescriptor_Shape();
		~CResourceDescriptor_Shape() override;
	};
	typedef TRefPtr<CResourceDescriptor_Shape>	PResourceDescriptor_Shape;

	class CParticleSamplerCPU_Shape : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Shape(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Shape() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Shape>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Shape *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Shape>	PParticleSamplerCPU_Shape;

	class CParticleNodeSamplerData_Shape : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Shape>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Shape);
	public:
		CParticleNodeSamplerData_Shape();
		~CParticleNodeSamplerData_Shape() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Shape	*ResourceDesc_Shape() const { return _KindDescriptor<CResourceDescriptor_Shape>(); }

		static TRefPtr<CParticleNodeSamplerData_Shape>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Shape	m_CachedSampler;
	};
}
