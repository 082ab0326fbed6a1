// The EventStream resource descriptor and its payload class: their class
// definitions and the payload's hash contribution.
#include "ps_samplers_event_stream.h"
#include "ps_nodegraph_fields.h"
#include "samplers_node_internal.h"

#include "hbo_class_definition.h"
#include "kr_checksum.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Payload

	CResourceDescriptor_EventStream_Payload::CResourceDescriptor_EventStream_Payload() {}
	CResourceDescriptor_EventStream_Payload::~CResourceDescriptor_EventStream_Payload() {}

	HBO::CClassDefinition	*CResourceDescriptor_EventStream_Payload::BuildClassDefinition(CResourceDescriptor_EventStream_Payload *p)
	{
		typedef CResourceDescriptor_EventStream_Payload	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_EventStream_Payload");
		if (def == nullptr)
			return nullptr;
		def->AddField("SelfName", p->m_SelfName, HBO::FieldProp_Default<CString>(CString()) |
					  HBO::FieldProp_Description("Determines if the payload is enabled or disabled (falls-through its data)"))
			.AddField("Type", p->m_Type, Nodegraph::EnumFieldDesc<EType>(Type_Float, {
						{ "float", Type_Float }, { "float2", Type_Float2 }, { "float3", Type_Float3 }, { "float4", Type_Float4 },
						{ "int", Type_Int }, { "int2", Type_Int2 }, { "int3", Type_Int3 }, { "int4", Type_Int4 },
						{ "bool", Type_Bool }, { "bool2", Type_Bool2 }, { "bool3", Type_Bool3 }, { "bool4", Type_Bool4 },
						{ "orientation", Type_Orientation } }))
			.SetCategory("Internal")
			.AddField("ValuesF4", p->m_ValuesF4)
			.AddField("ValuesI4", p->m_ValuesI4)
			.AddField("ValuesB4", p->m_ValuesB4);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_EventStream_Payload)

	void	CResourceDescriptor_EventStream_Payload::HashInto(CMD5 &md5) const
	{
		const u32	block[4] = { u32(m_Type), 0, 0, 0 };
		md5.Update(block, sizeof(block));
		md5.Update(m_SelfName.Data(), m_SelfName.Length());
		// Entries are whole vectors whatever the component count.
		switch (m_Type)
		{
		case Type_Float: case Type_Float2: case Type_Float3: case Type_Float4: case Type_Orientation:
			SamplerNode::HashElements(md5, m_ValuesF4.Data(), m_ValuesF4.Count(), u32(sizeof(CFloat4)));
			break;
		case Type_Int: case Type_Int2: case Type_Int3: case Type_Int4:
			SamplerNode::HashElements(md5, m_ValuesI4.Data(), m_ValuesI4.Count(), u32(sizeof(CInt4)));
			break;
		case Type_Bool: case Type_Bool2: case Type_Bool3: case Type_Bool4:
			SamplerNode::HashElements(md5, m_ValuesB4.Data(), m_ValuesB4.Count(), u32(sizeof(CBool4)));
			break;
		default:
			break;
		}
	}

	//----------------------------------------------------------------------------
	// Descriptor

	CResourceDescriptor_EventStream::CResourceDescriptor_EventStream() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_EventStream::~CResourceDescriptor_EventStream() {}

	HBO::CClassDefinition	*CResourceDescriptor_EventStream::BuildClassDefinition(CResourceDescriptor_EventStream *p)
	{
		typedef CResourceDescriptor_EventStream	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_EventStream");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Event Stream")
			.AddField("EventSource", p->m_EventSource, Nodegraph::EnumFieldDesc<ESource>(Source_Inline, { { "Inline", Source_Inline }, { "External", Source_External } }) |
					  HBO::FieldProp_OnModified(&C::_NotifyModified))
			.AddField("EventStreamResource", p->m_EventStreamResource, HBO::FieldProp_Semantic(10) |
					  HBO::FieldProp_Description("Path to the file containing the sim-cache (.qwsc)") | HBO::FieldProp_OnModified(&C::_NotifyModified))
			.SetCategory("Internal")
			.AddField("Times", p->m_Times, HBO::FieldProp_OnModified(&C::_NotifyModified))
			.AddField("Payload", p->m_Payload, HBO::FieldProp_OnModified(&C::_NotifyModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_EventStream)
}
