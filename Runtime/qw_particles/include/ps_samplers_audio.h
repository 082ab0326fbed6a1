// Audio samplers: data type 18 "dataAudio": the resource descriptor
// (CResourceDescriptor_Audio), the CPU sampler
// (CParticleSamplerCPU_Spectrum) and the sampler-data node
// (CParticleNodeSamplerData_Audio). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Audio

	// The runtime form of an audio sampler: the channel group to read. The
	// sampling mode stays with the resource descriptor (or the inline
	// sampler), which passes it to every Sample call.
	class CParticleSamplerDescriptor_Audio : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_Audio(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}

		virtual u64		MemoryFootprint() const = 0;
		// Samples one run: result element i from cursor i (a stride-0 cursor
		// for every particle); true when the whole result was written, false
		// when the caller must supply zeros.
		virtual bool	Sample(CParticleMediumCollection *collection, u32 spectrum, u32 filter, s32 spare, const TStridedMemoryView<const float> &cursor,
							   const TStridedMemoryView<const float> &level, const SParticleEvaluationBuffer &result) const = 0;
	};

	// The analysed sound of one channel group, read from the particle scene of
	// the medium collection on every call (the host refreshes it every frame).
	//
	// Sample: `spectrum` nonzero reads the scene's spectrum levels, 0 its
	// waveform. The first element of `level` (0 when the view is empty) picks
	// one level for the whole run: trunc(f * (levels - 1)), clamped to the
	// last, coarsest level, which a negative or NaN f picks too. Cursors are
	// clamped to [0, 1] (NaN is 0); `filter` is 1 linear, 2 cubic
	// (Catmull-Rom; the spectrum is kept at or above 0), anything else point.
	// Point maps [0, 1] onto the level's samples as equal cells, linear and
	// cubic onto the intervals between them, both scaled by 0.99999 so that a
	// cursor of 1 stays inside the level. Results go at the result's stride
	// (a stride-0 result gets one value). Fails without a scene (with a
	// warning, every call), without data for the channel group, or when the
	// picked level holds no sample. `spare` is not read.
	//
	// A packed cursor (stride 4) and a packed result, both 16-byte aligned,
	// take the four-lane path; other layouts of more than four particles
	// count one slow call on the thread's profiler counter 0. Both paths give
	// the same bits.
	class CParticleSamplerDescriptor_Audio_Default : public CParticleSamplerDescriptor_Audio
	{
	public:
		// The id every audio runtime descriptor carries.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_Audio); }

		CParticleSamplerDescriptor_Audio_Default() : CParticleSamplerDescriptor_Audio(ClassSamplerKindID()) {}
		explicit CParticleSamplerDescriptor_Audio_Default(CStringId channelGroup) : CParticleSamplerDescriptor_Audio(ClassSamplerKindID()), m_ChannelGroupID(channelGroup) {}

		u64			MemoryFootprint() const override { return sizeof(*this); }
		bool		Sample(CParticleMediumCollection *collection, u32 spectrum, u32 filter, s32 spare, const TStridedMemoryView<const float> &cursor,
						   const TStridedMemoryView<const float> &level, const SParticleEvaluationBuffer &result) const override;

		CStringId	m_ChannelGroupID;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_Audio_Default>	PParticleSamplerDescriptor_Audio_Default;

	class CResourceDescriptor_Audio : public HBO::TBaseObjectConstructor<CResourceDescriptor_Audio>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Audio>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Audio);
	public:
		enum EMode : u32 { Mode_Waveform = 0, Mode_Spectrum = 1 };

		CResourceDescriptor_Audio();
		~CResourceDescriptor_Audio() override;

		// Linking resolves the channel group and builds the sampler descriptor.
		bool			VirtualLink() override;
		// Same class, the same channel group (exact bytes) and the same Mode.
		bool			IsEquivalent(const CResourceDescriptor *other) const override;

		// Field reactions. The channel group's id is interned from
		// ChannelGroup, "Master" when it is empty; every reaction rebuilds the
		// sampler descriptor in place and announces the change; all answer
		// true, also when no sampler descriptor could be allocated (none is
		// held then).
		virtual bool	_OnChannelGroupModified();
		virtual bool	_RebuildSamplerDescriptor();
		virtual bool	_OnModeModified();

		// Creates the sampler descriptor if none is held and, with `update`,
		// writes the channel id into it; no announcement. Null, holding none,
		// when the allocation fails.
		CParticleSamplerDescriptor_Audio_Default			*_CreateOrUpdateSamplerDescriptor(bool update);
		// A separate sampler descriptor carrying the channel id; null when out of memory.
		TRefPtr<CParticleSamplerDescriptor_Audio_Default>	NewDefaultDescriptor() const;

		// Saved fields, in declaration order.
		CString		m_ChannelGroup = CString("Master");	// the host's channel group listened to
		EMode		m_Mode = Mode_Spectrum;

		// The id of the channel group in use (0 until linked).
		CStringId	m_ChannelGroupID;
	};
	typedef TRefPtr<CResourceDescriptor_Audio>	PResourceDescriptor_Audio;

	// The audio CPU sampler. Inline (no audio definition), it owns a
	// descriptor of the "Master" channel group and samples the spectrum;
	// from a resource, it reads the resource's descriptor and takes its Mode.
	class CParticleSamplerCPU_Spectrum : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Spectrum(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Spectrum() override;
		const char	*KindName() const override { return "Spectrum"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_Audio; }
		// Adds the effective descriptor's footprint to counter 6.
		SMemoryFootprint	MemoryFootprint() const override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Spectrum>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags);

		// Takes the resource's Mode again; true.
		bool		NotifyResourceUsage(u32 usageFlags);

		// The entry: every element of the result, run by run of particles of
		// the scene context that resolve to one audio descriptor (an
		// instance's override of this kind, else the sampler's), each run
		// sampled through the scene context's medium collection; what cannot
		// be sampled (no scene context or collection, no descriptor, a failed
		// Sample) is zeros.
		void		Sample(u32 mode, u32 filter, s32 spare, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const float> &cursor,
						   const TStridedMemoryView<const float> &level, const CParticleContextScene *scene) const;

		u32			m_Mode = CResourceDescriptor_Audio::Mode_Spectrum;
	};
	typedef TRefPtr<CParticleSamplerCPU_Spectrum>	PParticleSamplerCPU_Spectrum;

	class CParticleNodeSamplerData_Audio : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Audio>, public CParticleNodeSamplerData,
		public TRemappableObjectSpecialization<CParticleNodeSamplerData_Audio>
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Audio);
	public:
		CParticleNodeSamplerData_Audio();
		~CParticleNodeSamplerData_Audio() override;

		// A 16-byte block (Mode, then zeros), then the characters of ChannelGroup.
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		// Declares the symbol without reading the descriptor, and never with a
		// bound sampler: audio data changes every frame.
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Audio	*ResourceDesc_Audio() const { return _KindDescriptor<CResourceDescriptor_Audio>(); }
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_Audio>(); }

		static TRefPtr<CParticleNodeSamplerData_Audio>	CreateNode(CParticleNodeGraph *graph);

		// The symbol of an effect attribute sampler of data type 18 (no node).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
									   CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up. DeclareFilterType registers
		// "spectrumFilter" with its int constants Point 0, Linear 1 and Cubic
		// 2 (false when the name cannot be registered); DeclareScriptType
		// declares "samplerAudio" with its member "sample" (false when the name
		// is known already).
		static bool		DeclareFilterType(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();
	};
}
