// Animation-track samplers: data type 22 "dataAnimPath": the resource descriptor
// (CResourceDescriptor_AnimTrack), the CPU sampler
// (CParticleSamplerCPU_AnimTrack) and the sampler-data node
// (CParticleNodeSamplerData_AnimTrack). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

#include "ps_updaters_transforms_storage.h"

#include "ge_animation_track.h"
#include "ge_mesh_resource.h"
#include "kr_callback_chain.h"
#include "kr_resources.h"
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

		// The bits of a transform mask: which parts of the track (and of the
		// static placement) a sampled value inherits.
		enum ETransformFlags : u32 { Transform_Translate = 1, Transform_Rotate = 2, Transform_Scale = 4, Transform_All = 7 };

		typedef TStridedMemoryView<const float>	CCursors;
		typedef TStridedMemoryView<const s32>	CTrackIndices;

		virtual u64		MemoryFootprint() const = 0;
		virtual u32		GetTrackCount() const = 0;
		// The end of the track's time range minus its start; 0 outside the table.
		virtual float	GetTrackDuration(u32 track) const = 0;
		virtual float	GetTrackLength(u32 track) const = 0;

		// The batch operations. A cursor maps linearly onto the track's time
		// range (0 its start, 1 its end; not clamped, the curves hold their end
		// values). A source view of stride 0 is uniform; other strides are read
		// as they are. Each operation writes every element of `dst` (one
		// element for a stride-0 destination): the track's value, or the
		// default (zeros, (1, 1, 1), the identity, the input point) where
		// nothing can be sampled, then the static placement. Indices given per
		// element clamp into the table (negative: track 0); a uniform index is
		// read unsigned (negative: the last track).
		virtual void	SamplePosition(const TStridedMemoryView<CFloat3> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const = 0;
		// Destinations of another stride than 0 or at least 16 bytes are left alone.
		virtual void	SampleOrientation(const TStridedMemoryView<CQuaternion> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const = 0;
		virtual void	SampleScale(const TStridedMemoryView<CFloat3> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const = 0;
		// Each point carried by the track at its cursor: p' = T + R (S * p),
		// with only the parts `flags` asks for. `dst` may be `points`.
		virtual void	Transform(const TStridedMemoryView<CFloat3> &dst, const TStridedMemoryView<const CFloat3> &points, const CCursors &cursors,
								  const CTrackIndices &trackIndices, u32 flags) const = 0;
		// The track count in every element; the duration or length of each
		// element's track (clamped as the uniform or per-element rule says;
		// the only track's value whatever the indices; 0 without tracks).
		virtual void	GetTrackCount(const TStridedMemoryView<s32> &dst) const = 0;
		virtual void	GetTrackDuration(const TStridedMemoryView<float> &dst, const CTrackIndices &trackIndices) const = 0;
		virtual void	GetTrackLength(const TStridedMemoryView<float> &dst, const CTrackIndices &trackIndices) const = 0;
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

		// Sampling (sampler_cpu_animtrack_sampling.cpp). The scratch of a
		// batch lives on the stack up to a few KiB and on the heap above; a
		// failed allocation writes the defaults, then the static placement.
		void			SamplePosition(const TStridedMemoryView<CFloat3> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const override;
		void			SampleOrientation(const TStridedMemoryView<CQuaternion> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const override;
		void			SampleScale(const TStridedMemoryView<CFloat3> &dst, const CCursors &cursors, const CTrackIndices &trackIndices) const override;
		// A curve that cannot be evaluated (no keys, a broken layout, ...) leaves its
		// step out for the points of that call.
		void			Transform(const TStridedMemoryView<CFloat3> &dst, const TStridedMemoryView<const CFloat3> &points, const CCursors &cursors,
								  const CTrackIndices &trackIndices, u32 flags) const override;
		void			GetTrackCount(const TStridedMemoryView<s32> &dst) const override;
		void			GetTrackDuration(const TStridedMemoryView<float> &dst, const CTrackIndices &trackIndices) const override;
		void			GetTrackLength(const TStridedMemoryView<float> &dst, const CTrackIndices &trackIndices) const override;

		// The static placement of position-like values for a transform mask:
		// rows 0-2 from m_Transform (scale) or m_TransformNoScale, or, with
		// scale but without rotation, the signed row lengths of m_Transform on
		// the diagonal; row 3 the translation when asked for.
		CFloat4x4		StaticMatrix(u32 flags) const;
		// The rotation of m_TransformNoScale as a unit quaternion.
		CQuaternion		StaticRotation() const;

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

		// The baked clip a track named `path` plays: the same path with the
		// extension ".qwan" (the descriptor, the CPU sampler and the effect's
		// dependency list all read it there).
		static CString	BakedClipPath(CStringView path);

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

	// The runtime CPU sampler of the kind. An inline sampler (Create) owns its
	// descriptor, filled from the clip of the ".qwan" file beside the
	// declaration's path and rebuilt whenever that file's mesh resource
	// reloads (the mesh load exists only for its reload notice; reloads must
	// not overlap an update sampling this sampler, the table is rebuilt
	// without a lock). A resource sampler (CreateFromResource) follows its
	// resource descriptor's sampler descriptor and copies its three switches.
	class CParticleSamplerCPU_AnimTrack : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_AnimTrack(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags);
		// Stops listening to the mesh resource, then releases the clip, the
		// object context, the resource and the own descriptor.
		~CParticleSamplerCPU_AnimTrack() override;
		const char	*KindName() const override { return "Animtrack"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_AnimTrack; }
		// The sampler object alone.
		SMemoryFootprint	MemoryFootprint() const override;

		// `argument` is the CResourceManager the clip loads through (may be
		// null: nothing loads). A definition of the kind makes a resource sampler.
		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_AnimTrack>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_AnimTrack *resource, u32 samplerIndex, u32 usageFlags);

		// Translate 1, rotate 2, scale 4 (see CParticleSamplerDescriptor_AnimTrack::ETransformFlags).
		u32		TransformFlags() const { return (m_TransformTranslate ? 1u : 0u) | (m_TransformRotate ? 2u : 0u) | (m_TransformScale ? 4u : 0u); }

		// The reload listener: the clip read again (reload) through m_Context,
		// then the own descriptor rebuilt from it; a failed read leaves no track.
		void	OnAnimResourceReloaded(CResourceMesh *resource);
		// The own descriptor's tracks from m_Animation (nothing without one).
		bool	_RebuildDescriptor();
		// The three switches from the resource descriptor again; true.
		bool	_CopyResourceSettings();

		// Whether sampled values inherit the track's translations, rotations
		// and scales: all set by Create, the resource's by CreateFromResource.
		bool	m_TransformTranslate = false;
		bool	m_TransformRotate = false;
		bool	m_TransformScale = false;

		// The inline sampler's clip, the object context it loads through, the
		// mesh resource of the same path (for its reload notice) and the
		// remapped ".qwan" path.
		TRefPtr<CAnimationClip>		m_Animation;
		HBO::CContext				*m_Context = nullptr;
		TResourcePtr<CResourceMesh>	m_AnimResource;
		CString						m_AnimPath;

	private:
		// The clip of the file at m_AnimPath, read again when `reload`.
		void	_LoadAnimation(bool reload);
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
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_AnimTrack>(); }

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
