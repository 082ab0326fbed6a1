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
	// sampling mode stays with the resource descriptor, where the CPU sampler
	// reads it. Sampling belongs to the CPU sampler.
	class CParticleSamplerDescriptor_Audio : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_Audio(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
	};

	class CParticleSamplerDescriptor_Audio_Default : public CParticleSamplerDescriptor_Audio
	{
	public:
		// The id every audio runtime descriptor carries.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_Audio); }

		CParticleSamplerDescriptor_Audio_Default() : CParticleSamplerDescriptor_Audio(ClassSamplerKindID()) {}

		u64			MemoryFootprint() const { return sizeof(*this); }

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

	class CParticleSamplerCPU_Spectrum : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Spectrum(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Spectrum() override;
		const char	*KindName() const override { return "Spectrum"; }

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Spectrum>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Audio *resource, u32 samplerIndex, u32 usageFlags);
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
