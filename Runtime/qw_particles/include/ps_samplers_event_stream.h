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

	// One named value that every event of an inline stream carries, one entry
	// per event time in the value array of its type (16-byte float4 or int4
	// entries, 4-byte bool4 entries; a value of n components in the first n).
	class CResourceDescriptor_EventStream_Payload : public HBO::TBaseObjectConstructor<CResourceDescriptor_EventStream_Payload>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_EventStream_Payload);
	public:
		// The script base type of the values.
		enum EType : u32
		{
			Type_Bool = 1, Type_Bool2, Type_Bool3, Type_Bool4,
			Type_Int = 25, Type_Int2, Type_Int3, Type_Int4,
			Type_Float = 31, Type_Float2, Type_Float3, Type_Float4,
			Type_Orientation = 36,
		};

		CResourceDescriptor_EventStream_Payload();
		~CResourceDescriptor_EventStream_Payload() override;

		// What the payload adds to its node's content hash: a 16-byte block (Type,
		// then zeros), the characters of SelfName, then the entries of the value
		// array of its type (none for a type outside the table).
		void			HashInto(CMD5 &md5) const;

		// Saved fields, in declaration order.
		CString						m_SelfName;
		EType						m_Type = Type_Float;
		HBO::TFieldArray<CFloat4>	m_ValuesF4;
		HBO::TFieldArray<CInt4>		m_ValuesI4;
		HBO::TFieldArray<CBool4>	m_ValuesB4;
	};
	typedef TRefPtr<CResourceDescriptor_EventStream_Payload>	PResourceDescriptor_EventStream_Payload;

	class CResourceDescriptor_EventStream : public HBO::TBaseObjectConstructor<CResourceDescriptor_EventStream>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_EventStream>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_EventStream);
	public:
		enum ESource : u32 { Source_Inline = 0, Source_External = 1 };

		CResourceDescriptor_EventStream();
		~CResourceDescriptor_EventStream() override;

		// Saved fields, in declaration order.
		ESource			m_EventSource = Source_Inline;
		CString			m_EventStreamResource;		// path of the simulation-cache file
		HBO::TFieldArray<float>		m_Times;
		HBO::TFieldArray<HBO::TClassLink<CResourceDescriptor_EventStream_Payload>>	m_Payload;
	};
	typedef TRefPtr<CResourceDescriptor_EventStream>	PResourceDescriptor_EventStream;

	class CParticleSamplerCPU_EventStream : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_EventStream(CParticleUpdater_CPU *updater, CResourceDescriptor_EventStream *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_EventStream() override;
		const char	*KindName() const override { return "EventStream"; }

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
		// EventSource, the path when External, the bytes of Times, then each
		// payload's own contribution (null links add nothing).
		void			HashSpecificData(CMD5 &md5) override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_EventStream	*ResourceDesc_EventStream() const { return _KindDescriptor<CResourceDescriptor_EventStream>(); }

		static TRefPtr<CParticleNodeSamplerData_EventStream>	CreateNode(CParticleNodeGraph *graph);

		// The symbol of an effect attribute sampler of data type 23 (no node).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
									   CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up. DeclareScriptType declares
		// "samplerEventStream" with the members the graph front end calls
		// (generate, buildPayloadElement, sampleFieldF1 to sampleFieldI4) and
		// duration; it fills a type of that name registered earlier without
		// members, and fails on one that has members.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_EventStream	m_CachedSampler;
	};
}
