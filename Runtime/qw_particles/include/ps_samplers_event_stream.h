// Event-stream samplers: data type 23 "dataEventStream": the resource descriptor
// (CResourceDescriptor_EventStream), the CPU sampler
// (CParticleSamplerCPU_EventStream) and the sampler-data node
// (CParticleNodeSamplerData_EventStream). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// EventStream

	class CResourceDescriptor_EventStream : public HBO::TBaseObjectConstructor<CResourceDescriptor_EventStream>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_EventStream>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_EventStream);
	public:
		CResourceDescriptor_EventStream();
		~CResourceDescriptor_EventStream() override;
	};
	typedef TRefPtr<CResourceDescriptor_EventStream>	PResourceDescriptor_EventStream;

	class CParticleSamplerCPU_EventStream : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_EventStream(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_EventStream() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_EventStream>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_EventStream>	PParticleSamplerCPU_EventStream;

	class CParticleNodeSamplerData_EventStream : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_EventStream>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_EventStream);
	public:
		CParticleNodeSamplerData_EventStream();
		~CParticleNodeSamplerData_EventStream() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_EventStream	*ResourceDesc_EventStream() const { return _KindDescriptor<CResourceDescriptor_EventStream>(); }

		static TRefPtr<CParticleNodeSamplerData_EventStream>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_EventStream	m_CachedSampler;
	};
}
