// Text samplers: data type 21 "dataText": the resource descriptor
// (CResourceDescriptor_Text), the CPU sampler
// (CParticleSamplerCPU_Text) and the sampler-data node
// (CParticleNodeSamplerData_Text). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"
#include "ps_resource_font_metrics.h"

#include "kr_resources.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Text

	// The runtime descriptor of a text sampler: the text and the font metrics
	// (may be null) it is laid out with, and whether kerning applies. The
	// layout itself (characters, lines, advances) is the text sampler's.
	class CParticleSamplerDescriptor_Text_Default : public CParticleSamplerDescriptor
	{
	public:
		CParticleSamplerDescriptor_Text_Default();
		~CParticleSamplerDescriptor_Text_Default() override;

		static u32		SamplerKindID();

		// Drops what it held, then keeps the text, the metrics and the switch.
		bool			Setup(const CString &text, CFontMetrics *metrics, bool kerning);

		CString			m_Text;
		PFontMetrics	m_FontMetrics;
		bool			m_UseKerning = false;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_Text_Default>	PParticleSamplerDescriptor_Text_Default;

	// The text is InlineText unescaped (any DataSource but External), or the
	// whole file ExternalResource names, read through the context's file
	// system (virtual path); the font metrics are loaded from FontFile through
	// the context's resource manager (the handler's cache, an empty resource
	// for a file that does not hold metrics) and listened to: their reload
	// sets the runtime descriptor up again.
	class CResourceDescriptor_Text : public HBO::TBaseObjectConstructor<CResourceDescriptor_Text>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Text>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Text);
	public:
		enum ESource : u32 { Source_Inline = 0, Source_External = 1 };

		CResourceDescriptor_Text();
		~CResourceDescriptor_Text() override;

		// The text, then the font metrics, then the base build.
		bool		Build() override;
		// Leaves the metrics' reload list and releases them; the text and the
		// runtime descriptor stay.
		void		VirtualUnlink() override;
		// Same class (or derived), then DataSource, the three strings and UseKerning.
		bool		IsEquivalent(const CResourceDescriptor *other) const override;

		// Rebuilds m_Text and the runtime descriptor, then notifies. A missing
		// external file is logged ("text sampler : failed loading external
		// text file '%s'").
		bool		_ReloadText();
		// Reloads the metrics and renews the subscription, then sets the
		// runtime descriptor up again (no notification). A FontFile that gives
		// no metrics is logged ("text sampler : failed loading text kerning
		// file '%s'").
		bool		_ReloadFontMetrics();
		void		_OnFontMetricsReloaded(CFontMetrics *metrics);
		CParticleSamplerDescriptor_Text_Default	*_CreateOrUpdateSamplerDescriptor(bool rebind);
		// A separate runtime descriptor set up like the held one.
		PParticleSamplerDescriptor_Text_Default	NewDefaultDescriptor() const;

		u32			_InlineFieldState() const { return m_DataSource == Source_Inline ? 0u : 1u; }
		u32			_ExternalFieldState() const { return m_DataSource == Source_External ? 0u : 1u; }

		// Saved fields, in declaration order.
		ESource		m_DataSource = Source_Inline;
		CString		m_InlineText;
		CString		m_ExternalResource;		// path of the text file
		CString		m_FontFile;				// path of the font metrics file
		bool		m_UseKerning = true;

		TResourcePtr<CFontMetrics>	m_FontMetrics;
		// The text handed to the sampler: for an External source, what the file
		// held; empty until loaded.
		CString		m_Text;

	private:
		bool		_IsInlineIgnored() { return _InlineFieldState() != 0; }
		bool		_IsExternalIgnored() { return _ExternalFieldState() != 0; }
		void		_LeaveMetricsReloads();
	};
	typedef TRefPtr<CResourceDescriptor_Text>	PResourceDescriptor_Text;

	class CParticleSamplerCPU_Text : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Text(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Text() override;
		const char	*KindName() const override { return "Text"; }

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Text>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Text>	PParticleSamplerCPU_Text;

	class CParticleNodeSamplerData_Text : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Text>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Text);
	public:
		CParticleNodeSamplerData_Text();
		~CParticleNodeSamplerData_Text() override;

		// A 16-byte block (DataSource, UseKerning as 0 or 1, zeros), the
		// characters of ExternalResource (not Inline) or InlineText (Inline),
		// then those of FontFile when UseKerning is set.
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		// Warning 1612 for an External text whose file loaded empty.
		void			_CheckResource(CCompilerMessageStream &messages) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_Text	*ResourceDesc_Text() const { return _KindDescriptor<CResourceDescriptor_Text>(); }

		static TRefPtr<CParticleNodeSamplerData_Text>	CreateNode(CParticleNodeGraph *graph);

		// The symbol of an effect attribute sampler of data type 21 (no node);
		// text symbols never carry a bound sampler, the options are not read.
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable);
		static void		_DeclareSymbol(CCompilerASTContext &context, CCompilerSymbolRegistry *registry, CStringId nameId, bool overridable);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up. DeclareScriptType declares
		// "samplerText" with its six members; false when the name is known.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();
	};
}
