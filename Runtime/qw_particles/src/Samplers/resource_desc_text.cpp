// The Text resource descriptor: its class definition.
#include "ps_samplers_text.h"

#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Text::CResourceDescriptor_Text() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Text::~CResourceDescriptor_Text() {}

	HBO::CClassDefinition	*CResourceDescriptor_Text::BuildClassDefinition(CResourceDescriptor_Text *p)
	{
		typedef CResourceDescriptor_Text	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Text");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Text")
			.AddField("DataSource", p->m_DataSource, Nodegraph::EnumFieldDesc<ESource>(Source_Inline, { { "Inline", Source_Inline }, { "External", Source_External } }) |
					  HBO::FieldProp_OnModified(&C::_NotifyModified) |
					  HBO::FieldProp_Description("Specifies where the sampler fetches the text data<ul><li><c>Inline</c>: text is specified directly in the sampler properties</li>"
												 "<li><c>External</c>: sampler will load an external text file</li></ul>"))
			.AddField("InlineText", p->m_InlineText, HBO::FieldProp_Semantic(26) | HBO::FieldProp_Description("Text to be sampled") |
					  HBO::FieldProp_OnModified(&C::_NotifyModified))
			.AddField("ExternalResource", p->m_ExternalResource, HBO::FieldProp_Semantic(13) |
					  HBO::FieldProp_Description("Path to the text file containing the text to be sampled") | HBO::FieldProp_OnModified(&C::_NotifyModified))
			.AddField("FontFile", p->m_FontFile, HBO::FieldProp_Semantic(4) |
					  HBO::FieldProp_Description("Path to the font file to be used for font metrics (width / kerning)") | HBO::FieldProp_OnModified(&C::_NotifyModified))
			.AddField("UseKerning", p->m_UseKerning, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_OnModified(&C::_NotifyModified) |
					  HBO::FieldProp_Description("If disabled, will not use kerning information, but still use glyph widths contained in the kerning file"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Text)
}
