// Text samplers: data type 21 "dataText": the resource descriptor
// (CResourceDescriptor_Text), the CPU sampler
// (CParticleSamplerCPU_Text) and the sampler-data node
// (CParticleNodeSamplerData_Text). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"
#include "ps_resource_font_metrics.h"

#include "kr_resources.h"
#include "mt_vector.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Text

	// The runtime descriptor of a text sampler: the text laid out once by
	// Setup, with the font metrics (may be null) it was laid out with and
	// whether kerning applied, then only read (by many worker threads at once).
	//
	// Layout: a line ends at '\n' or '\r', and each of CR LF and LF CR is one
	// break; the lines hold no break characters. For each of the L bytes of
	// the text: its line and its offset in that line (the sum of the advances
	// before it: the font's, kerned with the following byte when kerning
	// applies; 1.0 per character without font). m_CharOffsets has L + 1
	// entries, the last one the width of the last line; the second byte of a
	// CR LF pair has the first one's line and offset. m_Lines holds the lines
	// and then a closing entry {L, 0}: a line id past the last line reads an
	// empty line at the end of the text. An empty text has no entry at all
	// (0 characters, 0 lines). Lines are m_LineHeight apart: the font's line
	// height, 3.0 without font.
	//
	// The sampling operations write one element per element of their output
	// (a stride-0 view repeats element 0 of an input); ids are read as signed
	// and compared as unsigned, so negative ids count as very large. Each
	// answers false, writing nothing, when the layout cannot answer (no text,
	// no line): the caller zero-fills then.
	class CParticleSamplerDescriptor_Text_Default : public CParticleSamplerDescriptor
	{
	public:
		struct SLine
		{
			u32		m_FirstChar = 0;
			u32		m_CharCount = 0;	// the break excluded
		};

		CParticleSamplerDescriptor_Text_Default();
		~CParticleSamplerDescriptor_Text_Default() override;

		static u32		SamplerKindID();

		// Clears, then keeps the text, the metrics and the switch and lays the
		// text out. False only when memory runs out (the descriptor is then
		// cleared).
		bool			Setup(const CString &text, CFontMetrics *metrics, bool kerning);
		// No text, no metrics, empty tables (storage kept), line height 0.
		void			Clear();
		// The object, its tables' capacities and the text's bytes.
		u64				GetMemoryUsage() const;

		// The byte at min(id, L), sign-extended (0 at or past the end).
		bool	SampleCharCodeFromCharID(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &charIds) const;
		// (line id, index in line): the byte, or 0 past the line's end.
		bool	SampleCharCodeFromCharAndLineID(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const CInt2> &lineAndIndex) const;
		// (line id, index in its line) of the character min(id, L - 1).
		bool	SampleCharLineIDFromCharID(const TStridedMemoryView<CInt2> &out, const TStridedMemoryView<const s32> &charIds) const;
		// The offset of a character in its line; a negative index gives 0, an
		// index at or past the line's end the line's width.
		bool	SampleCharOffsetFromCharID(const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds, const TStridedMemoryView<const s32> &indices) const;
		// line id (signed) x m_LineHeight; never fails.
		bool	SampleLineOffsetFromLineID(const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds) const;
		bool	GetCharCountFromLineID(const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &lineIds) const;
		// L; never fails.
		bool	GetCharCount(const TStridedMemoryView<s32> &out) const;
		// The lines (the closing entry not counted); never fails.
		bool	GetLineCount(const TStridedMemoryView<s32> &out) const;

		u32				CharCount() const { return m_Text.Length(); }
		u32				LineCount() const { return m_Lines.Empty() ? 0u : m_Lines.Count() - 1; }

		CString			m_Text;
		PFontMetrics	m_FontMetrics;
		bool			m_UseKerning = false;
		TArray<u32>		m_CharLineIDs;		// L entries
		TArray<float>	m_CharOffsets;		// L + 1 entries
		TArray<SLine>	m_Lines;			// the lines, then {L, 0}
		float			m_LineHeight = 0.0f;

	private:
		bool			_Layout();
		const SLine		&_Line(s32 lineId) const;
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

	// The runtime text sampler: its own descriptor (m_SamplerDescriptor) or
	// its resource's. Its entries answer the "samplerText" script functions
	// over a batch of particles: each runs one descriptor operation per run of
	// particles that resolve to the same descriptor (an effect instance's
	// override of this sampler of the text kind, else SamplerDescriptor), and
	// writes zeros where there is no descriptor or it cannot answer.
	class CParticleSamplerCPU_Text : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Text(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Text() override;
		const char	*KindName() const override { return "Text"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_Text; }
		// Counter 6: the effective descriptor's memory usage.
		SMemoryFootprint	MemoryFootprint() const override;

		// A sampler of the entry's text resource descriptor; an entry without
		// one gets a descriptor of its own laid out from the entry's data text
		// (no font). Null when memory runs out.
		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Text>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Text *resource, u32 samplerIndex, u32 usageFlags);

		// The entries (a null context: SamplerDescriptor for the whole batch).
		// The result view's count is the batch size.
		void	SampleCharCode(const CParticleContext *context, const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &charIds) const;
		void	SampleCharCodeInLine(const CParticleContext *context, const TStridedMemoryView<s32> &out, const TStridedMemoryView<const CInt2> &lineAndIndex) const;
		void	SampleCharLineID(const CParticleContext *context, const TStridedMemoryView<CInt2> &out, const TStridedMemoryView<const s32> &charIds) const;
		void	SampleCharOffset(const CParticleContext *context, const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds, const TStridedMemoryView<const s32> &indices) const;
		void	SampleLineOffset(const CParticleContext *context, const TStridedMemoryView<float> &out, const TStridedMemoryView<const s32> &lineIds) const;
		void	GetCharCountInLine(const CParticleContext *context, const TStridedMemoryView<s32> &out, const TStridedMemoryView<const s32> &lineIds) const;
		void	GetCharCount(const CParticleContext *context, const TStridedMemoryView<s32> &out) const;
		void	GetLineCount(const CParticleContext *context, const TStridedMemoryView<s32> &out) const;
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
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_Text>(); }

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
