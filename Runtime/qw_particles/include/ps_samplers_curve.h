// Curve and double-curve samplers: data type 14 "dataCurve": the resource descriptor
// (CResourceDescriptor_Curve, CResourceDescriptor_DoubleCurve), the CPU sampler
// (CParticleSamplerCPU_Curve, CParticleSamplerCPU_DoubleCurve) and the sampler-data node
// (CParticleNodeSamplerData_Curve, CParticleNodeSamplerData_DoubleCurve). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Curve

	class CResourceDescriptor_Curve : public HBO::TBaseObjectConstructor<CResourceDescriptor_Curve>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Curve>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Curve);
	public:
		CResourceDescriptor_Curve();
		~CResourceDescriptor_Curve() override;
	};
	typedef TRefPtr<CResourceDescriptor_Curve>	PResourceDescriptor_Curve;

	class CParticleSamplerCPU_Curve : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Curve(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Curve() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Curve>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Curve *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Curve>	PParticleSamplerCPU_Curve;

	class CParticleNodeSamplerData_Curve : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Curve>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Curve);
	public:
		CParticleNodeSamplerData_Curve();
		~CParticleNodeSamplerData_Curve() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Curve	*ResourceDesc_Curve() const { return _KindDescriptor<CResourceDescriptor_Curve>(); }

		static TRefPtr<CParticleNodeSamplerData_Curve>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareIntrinsicSignatures();

		PParticleSamplerCPU_Curve	m_CachedSampler;
	};

	//----------------------------------------------------------------------------
	// DoubleCurve

	class CResourceDescriptor_DoubleCurve : public HBO::TBaseObjectConstructor<CResourceDescriptor_DoubleCurve>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_DoubleCurve>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_DoubleCurve);
	public:
		CResourceDescriptor_DoubleCurve();
		~CResourceDescriptor_DoubleCurve() override;
	};
	typedef TRefPtr<CResourceDescriptor_DoubleCurve>	PResourceDescriptor_DoubleCurve;

	class CParticleSamplerCPU_DoubleCurve : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_DoubleCurve(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_DoubleCurve() override;

		static TRefPtr<CParticleSamplerCPU_DoubleCurve>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_DoubleCurve *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_DoubleCurve>	PParticleSamplerCPU_DoubleCurve;

	class CParticleNodeSamplerData_DoubleCurve : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_DoubleCurve>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_DoubleCurve);
	public:
		CParticleNodeSamplerData_DoubleCurve();
		~CParticleNodeSamplerData_DoubleCurve() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_DoubleCurve	*ResourceDesc_DoubleCurve() const { return _KindDescriptor<CResourceDescriptor_DoubleCurve>(); }

		static TRefPtr<CParticleNodeSamplerData_DoubleCurve>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_DoubleCurve	m_CachedSampler;
	};
}
