// The Text resource descriptor: its fields, the reading of its text, the
// loading of its font metrics and its runtime descriptor.
#include "ps_samplers_text.h"

#include "ps_nodegraph_fields.h"
#include "ps_particles.h"
#include "resource_desc_loading.h"

#include "hbo_class_definition.h"
#include "kr_file.h"
#include "kr_log.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	CParticleSamplerDescriptor_Text_Default::CParticleSamplerDescriptor_Text_Default() : CParticleSamplerDescriptor(SamplerKindID()) {}
	CParticleSamplerDescriptor_Text_Default::~CParticleSamplerDescriptor_Text_Default() {}

	u32		CParticleSamplerDescriptor_Text_Default::SamplerKindID() { return SamplerKinds::KindID(SamplerKind_Text); }

	//----------------------------------------------------------------------------

	CResourceDescriptor_Text::CResourceDescriptor_Text() : CResourceDescriptor(ClassRemapTypeIndex()) {}

	CResourceDescriptor_Text::~CResourceDescriptor_Text()
	{
		// The metrics resource can outlive this object, so the listener is removed while the
		// handle still leads to it; otherwise a later reload would call into a destroyed object.
		_LeaveMetricsReloads();
		m_FontMetrics.Clear();
	}

	HBO::CClassDefinition	*CResourceDescriptor_Text::BuildClassDefinition(CResourceDescriptor_Text *p)
	{
		typedef CResourceDescriptor_Text	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Text");
		if (def == nullptr)
			return nullptr;
		// Shared by the fields whose edit reruns _ReloadText. UseKerning is among them although it
		// does not change the text, because that path ends in the Setup call that passes the flag
		// on. FontFile has its own handler.
		const auto	text = HBO::FieldProp_OnModified(&C::_ReloadText);
		def->SetCategory("Text")
			.AddField("DataSource", p->m_DataSource, Nodegraph::EnumFieldDesc<ESource>(Source_Inline, { { "Inline", Source_Inline }, { "External", Source_External } }) | text |
					  HBO::FieldProp_Description("Specifies where the sampler fetches the text data<ul><li><c>Inline</c>: text is specified directly in the sampler properties</li>"
												 "<li><c>External</c>: sampler will load an external text file</li></ul>"))
			.AddField("InlineText", p->m_InlineText, HBO::FieldProp_Semantic(26) | HBO::FieldProp_Description("Text to be sampled") | text |
					  HBO::FieldProp_IsIgnored(&C::_IsInlineIgnored))
			.AddField("ExternalResource", p->m_ExternalResource, HBO::FieldProp_Semantic(13) | text | HBO::FieldProp_IsIgnored(&C::_IsExternalIgnored) |
					  HBO::FieldProp_Description("Path to the text file containing the text to be sampled"))
			.AddField("FontFile", p->m_FontFile, HBO::FieldProp_Semantic(4) | HBO::FieldProp_OnModified(&C::_ReloadFontMetrics) |
					  HBO::FieldProp_Description("Path to the font file to be used for font metrics (width / kerning)"))
			.AddField("UseKerning", p->m_UseKerning, HBO::FieldProp_Default<bool>(true) | text |
					  HBO::FieldProp_Description("If disabled, will not use kerning information, but still use glyph widths contained in the kerning file"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Text)

	bool	CResourceDescriptor_Text::Build()
	{
		// Each call refreshes the runtime descriptor, so it is complete after the second one, when
		// both the text and the metrics are current.
		_ReloadText();
		_ReloadFontMetrics();
		return CResourceDescriptor::Build();
	}

	void	CResourceDescriptor_Text::VirtualUnlink()
	{
		// Same order as in the destructor, which finds the handle empty afterwards and has nothing
		// left to remove.
		_LeaveMetricsReloads();
		m_FontMetrics.Clear();
		CResourceDescriptor::VirtualUnlink();
	}

	void	CResourceDescriptor_Text::_LeaveMetricsReloads()
	{
		// The listener is built again from the same object and method as in _ReloadFontMetrics;
		// both places must name the same pair for the removal to find it.
		if (CFontMetrics *metrics = m_FontMetrics.Get())
			metrics->m_OnReloaded.Remove(CFontMetrics::CListenerChain::Make<CResourceDescriptor_Text, &CResourceDescriptor_Text::_OnFontMetricsReloaded>(this));
	}

	bool	CResourceDescriptor_Text::_ReloadText()
	{
		// Cleared first, so a missing file or an empty path leaves an empty text rather than the
		// previous one. An empty path is not logged. Escape sequences are resolved for inline
		// text, while an external file is taken as read.
		m_Text = CString();
		if (m_DataSource == Source_External)
		{
			if (!m_ExternalResource.Empty())
			{
				// Read through the file system's virtual paths, which keep it
				// inside the mounted packs. No manager counts as no file.
				CResourceManager	*manager = ResourceDescLoading::Manager(*this);
				IFileSystem			*fs = manager != nullptr ? manager->FileSystem() : nullptr;
				if (fs != nullptr && fs->Exists(m_ExternalResource, false))
					m_Text = fs->BufferizeToString(m_ExternalResource, false);
				else
					CLog::Log(LogLevel_Error, Particles::LogClass(), "text sampler : failed loading external text file '%s'", m_ExternalResource.Str());
			}
		}
		else
			m_Text = Strings::Unescaped(m_InlineText);
		// Runs after a failure too, so the runtime descriptor does not keep the old text.
		_CreateOrUpdateSamplerDescriptor(true);
		_NotifyModified();
		return true;
	}

	bool	CResourceDescriptor_Text::_ReloadFontMetrics()
	{
		// Must precede the assignment below, after which m_FontMetrics no longer leads to the
		// former resource.
		_LeaveMetricsReloads();
		TResourcePtr<CFontMetrics>	loaded = ResourceDescLoading::Load<CFontMetrics>(*this, m_FontFile);
		// Loaded before the former metrics go, so that a cached file stays cached.
		m_FontMetrics = static_cast<TResourcePtr<CFontMetrics>&&>(loaded);
		// An empty FontFile is a valid choice and logs nothing, unlike a path that fails to load.
		// Either way the descriptor is then set up with null metrics.
		if (CFontMetrics *metrics = m_FontMetrics.Get())
			metrics->m_OnReloaded.Add(CFontMetrics::CListenerChain::Make<CResourceDescriptor_Text, &CResourceDescriptor_Text::_OnFontMetricsReloaded>(this));
		else if (!m_FontFile.Empty())
			CLog::Log(LogLevel_Error, Particles::LogClass(), "text sampler : failed loading text kerning file '%s'", m_FontFile.Str());
		_CreateOrUpdateSamplerDescriptor(true);
		return true;
	}

	void	CResourceDescriptor_Text::_OnFontMetricsReloaded(CFontMetrics *)
	{
		// The argument is not needed: the load is repeated from m_FontFile, which also renews the
		// listener and refreshes the descriptor.
		_ReloadFontMetrics();
	}

	CParticleSamplerDescriptor_Text_Default	*CResourceDescriptor_Text::_CreateOrUpdateSamplerDescriptor(bool rebind)
	{
		PParticleSamplerDescriptor_Text_Default	desc = static_cast<CParticleSamplerDescriptor_Text_Default*>(m_SamplerDescriptor.Get());
		// An existing descriptor is refilled in place, so whoever holds it sees the new text and
		// metrics. With rebind false an existing one is left untouched and a new one is created
		// without being set up.
		if (desc == nullptr)
			desc = Mem::New<CParticleSamplerDescriptor_Text_Default>();
		if (desc != nullptr && rebind)
			desc->Setup(m_Text, m_FontMetrics.Get(), m_UseKerning);
		m_SamplerDescriptor = desc;
		// The raw pointer stays valid through the reference held by m_SamplerDescriptor; it is
		// null if the allocation failed.
		return desc.Get();
	}

	PParticleSamplerDescriptor_Text_Default	CResourceDescriptor_Text::NewDefaultDescriptor() const
	{
		// A separate descriptor filled from the current state and not stored here, so later edits
		// do not call Setup on it.
		PParticleSamplerDescriptor_Text_Default	desc = Mem::New<CParticleSamplerDescriptor_Text_Default>();
		if (desc != nullptr)
			desc->Setup(m_Text, m_FontMetrics.Get(), m_UseKerning);
		return desc;
	}

	bool	CResourceDescriptor_Text::IsEquivalent(const CResourceDescriptor *other) const
	{
		const CResourceDescriptor_Text	*o = HBO::Cast<CResourceDescriptor_Text>(other);
		// Compares the authored fields, not the loaded text or metrics. Two External descriptors
		// with the same path but different InlineText are not equivalent, even though the inline
		// text is unused.
		return o != nullptr && m_DataSource == o->m_DataSource &&
			   m_InlineText == o->m_InlineText && m_ExternalResource == o->m_ExternalResource && m_FontFile == o->m_FontFile &&
			   m_UseKerning == o->m_UseKerning;
	}
}
