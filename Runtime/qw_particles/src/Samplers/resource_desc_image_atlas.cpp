// The ImageAtlas resource descriptor: its class definition.
#include "ps_samplers_image_atlas.h"

#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_ImageAtlas::CResourceDescriptor_ImageAtlas() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_ImageAtlas::~CResourceDescriptor_ImageAtlas() {}

	HBO::CClassDefinition	*CResourceDescriptor_ImageAtlas::BuildClassDefinition(CResourceDescriptor_ImageAtlas *p)
	{
		typedef CResourceDescriptor_ImageAtlas	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_ImageAtlas");
		if (def == nullptr)
			return nullptr;
		const auto	notify = HBO::FieldProp_OnModified(&C::_NotifyModified);
		def->AddField("AtlasSource", p->m_AtlasSource, Nodegraph::EnumFieldDesc<u32>(C::AtlasSource_Procedural, { { "Procedural", C::AtlasSource_Procedural }, { "External", C::AtlasSource_External } }) | notify)
			.AddField("AtlasSubdiv", p->m_AtlasSubdiv, HBO::FieldProp_Default<CInt2>(CInt2(1)) | notify)
			.AddField("AtlasDefinition", p->m_AtlasDefinition, notify);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_ImageAtlas)
}
