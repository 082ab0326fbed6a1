// Animation-track samplers: data type 22 "dataAnimPath": the resource descriptor
// (CResourceDescriptor_AnimTrack), the CPU sampler
// (CParticleSamplerCPU_AnimTrack) and the sampler-data node
// (CParticleNodeSamplerData_AnimTrack). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

#include "mt_vector.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	class CCompilerIR;
	struct SIROptimizerOptions;
	struct SCompilerIRConstant;
	namespace Compiler { namespace IR { struct SOp_Generic; class CRegID; } }

	//----------------------------------------------------------------------------
	// AnimTrack

	class CResourceDescriptor_AnimTrack : public HBO::TBaseObjectConstructor<CResourceDescriptor_AnimTrack>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_AnimTrack>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_AnimTrack);
	public:
		enum ESamplingQuality : u32 { Quality_Auto = 0, Quality_VeryHigh, Quality_High, Quality_Medium, Quality_Low };

		CResourceDescriptor_AnimTrack();
		~CResourceDescriptor_AnimTrack() override;

		// Same class, same path (case-sensitive), the same three switches and
		// Position, Orientation and Scale equal component by component (a NaN
		// never equals). The sampling quality does not count.
		bool			IsEquivalent(const CResourceDescriptor *other) const override;
		// The loaded animation clip, null until the track file is loaded.
		bool			HasLoadedAnimation() const { return m_AnimationClip != nullptr; }

		// Saved fields, in declaration order.
		CString			m_AnimResource;				// path of the animation resource
		bool			m_TransformTranslate = true;
		bool			m_TransformRotate = true;
		bool			m_TransformScale = true;
		CFloat3			m_Position;
		CFloat3			m_Orientation;				// Euler angles in degrees
		CFloat3			m_Scale = CFloat3(1.0f);
		ESamplingQuality	m_GPUSamplingQuality = Quality_Auto;

		PBaseObject		m_AnimationClip;
	};
	typedef TRefPtr<CResourceDescriptor_AnimTrack>	PResourceDescriptor_AnimTrack;

	class CParticleSamplerCPU_AnimTrack : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_AnimTrack(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_AnimTrack() override;
		const char	*KindName() const override { return "Animtrack"; }

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_AnimTrack>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags);

		// The descriptor's switches at creation (all set without a descriptor).
		bool	m_TransformTranslate = true;
		bool	m_TransformRotate = true;
		bool	m_TransformScale = true;
	};
	typedef TRefPtr<CParticleSamplerCPU_AnimTrack>	PParticleSamplerCPU_AnimTrack;

	class CParticleNodeSamplerData_AnimTrack : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_AnimTrack>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_AnimTrack);
	public:
		CParticleNodeSamplerData_AnimTrack();
		~CParticleNodeSamplerData_AnimTrack() override;

		void			VirtualUnlink() override;
		// A 48-byte block (bit 0 TransformTranslate, bit 1 TransformRotate, bit 2
		// TransformScale, then Position, Orientation and Scale, zero-padded),
		// then the characters of AnimResource.
		void			HashSpecificData(CMD5 &md5) override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		// Warning 1601 for a path that is set but did not load.
		void			_CheckResource(CCompilerMessageStream &messages) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_AnimTrack	*ResourceDesc_AnimTrack() const { return _KindDescriptor<CResourceDescriptor_AnimTrack>(); }

		static TRefPtr<CParticleNodeSamplerData_AnimTrack>	CreateNode(CParticleNodeGraph *graph);

		// The symbol of an effect attribute sampler of data type 22 (no node).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
									   CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up. DeclareScriptType declares
		// "samplerAnimPath" with its nineteen members; false, changing nothing,
		// when the library knows the name already.
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		// The folding hook of the track queries: never folds by itself.
		static bool		_FoldCall(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op,
								  const Compiler::IR::CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
								  u32 out[4], u32 &outOperand);

		PParticleSamplerCPU_AnimTrack	m_CachedSampler;
	};
}
