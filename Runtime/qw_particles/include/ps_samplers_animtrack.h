// Animation-track samplers: data type 22 "dataAnimPath": the resource descriptor
// (CResourceDescriptor_AnimTrack), the CPU sampler
// (CParticleSamplerCPU_AnimTrack) and the sampler-data node
// (CParticleNodeSamplerData_AnimTrack). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

#include "ps_updaters_transforms_storage.h"

#include "ge_animation_track.h"
#include "kr_callback_chain.h"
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

	// The runtime form of an animation-track sampler: the tracks of one clip,
	// each reduced to its translation, rotation and scale curves, and the two
	// transforms that place the animation. The sampling operations belong
	// to the CPU anim-track sampler.
	class CParticleSamplerDescriptor_AnimTrack : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_AnimTrack(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}

		virtual u64		MemoryFootprint() const = 0;
		virtual u32		GetTrackCount() const = 0;
		// The end of the track's time range minus its start; 0 outside the table.
		virtual float	GetTrackDuration(u32 track) const = 0;
		virtual float	GetTrackLength(u32 track) const = 0;
	};

	// The curves belong to the clip last bound. The descriptor holds a
	// reference to that clip and to every curve it points at: unloading the
	// clip's file drops the clip's own links to its tracks, and the curves
	// must outlive that while a sampler still reads them. The two matrices
	// belong to whoever set them (the anim-track resource descriptor points
	// them at its own), and are the shared identity otherwise.
	class CParticleSamplerDescriptor_AnimTrack_Default : public CParticleSamplerDescriptor_AnimTrack
	{
	public:
		// The id every anim-track runtime descriptor carries.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_AnimTrack); }
		// The process-wide identity matrix a new descriptor points at.
		static const CFloat4x4	&IdentityMatrix();

		// One usable track: the curves of its channels bound to "Translation",
		// "Rotation" and "Scale" (null when absent), the union of their key
		// time ranges and the track's length.
		struct STrack
		{
			const CCurveDescriptor	*m_Translation;
			const CCurveDescriptor	*m_Rotation;
			const CCurveDescriptor	*m_Scale;
			CFloat2					m_TimeRange;
			float					m_Length;

			STrack(const CCurveDescriptor *translation, const CCurveDescriptor *rotation, const CCurveDescriptor *scale, float length);
		};

		CParticleSamplerDescriptor_AnimTrack_Default();
		~CParticleSamplerDescriptor_AnimTrack_Default() override;

		// Rebinds the tracks from the clip (null allowed: no track): one entry
		// per track, in order, that has at least one of the three channels
		// (semantics compared exactly; the last channel of a semantic wins).
		// Keeps references to the clip and the bound curves. False when the
		// table cannot grow (the entries appended before stay). The matrices
		// and the quality stay.
		bool			SetupFromAnimation(const CAnimationClip *clip);

		u64				MemoryFootprint() const override { return sizeof(*this); }
		u32				GetTrackCount() const override { return m_Tracks.Count(); }
		float			GetTrackDuration(u32 track) const override;
		float			GetTrackLength(u32 track) const override;
		virtual bool	IsValid() const { return true; }

		TArray<STrack>			m_Tracks;
		const CFloat4x4			*m_Transform;
		const CFloat4x4			*m_TransformNoScale;
		u32						m_Quality = 0;

	private:
		TRefPtr<const CAnimationClip>			m_Clip;
		TArray<TRefPtr<const CSamplerCurve>>	m_BoundCurves;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_AnimTrack_Default>	PParticleSamplerDescriptor_AnimTrack_Default;

	// An animation-track resource: the baked ".qwan" file beside the source
	// named by AnimResource, placed by Position, Orientation (Euler degrees)
	// and Scale. The three switches are for the node and the CPU sampler; the
	// quality is passed on to the sampler descriptor. The sampler descriptor
	// points at this descriptor's two matrices, rewritten in place on every
	// transform edit, and at the curves of the loaded clip; the former clip is
	// released only once the sampler descriptor is rebound.
	class CResourceDescriptor_AnimTrack : public HBO::TBaseObjectConstructor<CResourceDescriptor_AnimTrack>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_AnimTrack>, public CBasicTransformsStorageHelper
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_AnimTrack);
	public:
		enum ESamplingQuality : s32 { Quality_Auto = 0, Quality_VeryHigh, Quality_High, Quality_Medium, Quality_Low };
		typedef TCallbackChain<void*>	CEvent;

		CResourceDescriptor_AnimTrack();
		~CResourceDescriptor_AnimTrack() override;

		// Loads the track file, rebuilds the transforms and the sampler descriptor.
		bool			Build() override;
		// Same class, same path (case-sensitive), the same three switches and
		// Position, Orientation and Scale equal component by component (a NaN
		// never equals). The sampling quality does not count.
		bool			IsEquivalent(const CResourceDescriptor *other) const override;
		// The placement matrix, then the two derived ones.
		void			BuildTransforms(CFloat4x4 &outMatrix) override;

		// The loaded animation clip, null until the track file is loaded.
		bool			HasLoadedAnimation() const { return m_AnimationClip != nullptr; }
		CAnimationClip	*AnimationClip() const { return m_AnimationClip.Get(); }
		const CFloat4x4	&Transforms() const { return m_Transforms; }
		const CFloat4x4	&TransformsNoScale() const { return m_TransformsNoScale; }

		// A separate sampler descriptor on this descriptor's matrices, bound to
		// the loaded clip; null when out of memory.
		PParticleSamplerDescriptor_AnimTrack_Default	NewDefaultDescriptor() const;

		// Field reactions.
		bool			_OnAnimResourceModified();
		bool			_OnPositionModified();
		bool			_OnOrientationModified();
		bool			_OnScaleModified();
		bool			_OnSamplingQualityModified();
		void			_UpdateTransformMatrices();
		// Every caller rebinds. Null (none held) when out of memory.
		CParticleSamplerDescriptor_AnimTrack_Default	*_CreateOrUpdateSamplerDescriptor(bool rebind);

		// Saved fields, in declaration order (Position and Orientation live in
		// the transforms part).
		CString			m_AnimResource;				// path of the animation resource
		bool			m_TransformTranslate = true;
		bool			m_TransformRotate = true;
		bool			m_TransformScale = true;
		CFloat3			m_Scale = CFloat3(0.0f);
		ESamplingQuality	m_GPUSamplingQuality = Quality_Auto;

		// Raised when the sampling quality changes.
		CEvent			m_OnSamplingQualityModified;

		// The clip loaded from the track file (null when none is).
		TRefPtr<CAnimationClip>	m_AnimationClip;

	private:
		void			_CopyQuality();

		CFloat4x4		m_Transforms = CFloat4x4::Identity();
		CFloat4x4		m_TransformsNoScale = CFloat4x4::Identity();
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
