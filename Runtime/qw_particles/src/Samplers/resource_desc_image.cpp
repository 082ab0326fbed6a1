// The Image resource descriptor: its class definition.
#include "ps_samplers_image.h"

#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Image::CResourceDescriptor_Image() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Image::~CResourceDescriptor_Image() {}

	HBO::CClassDefinition	*CResourceDescriptor_Image::BuildClassDefinition(CResourceDescriptor_Image *p)
	{
		typedef CResourceDescriptor_Image	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Image");
		if (def == nullptr)
			return nullptr;
		const auto	notify = HBO::FieldProp_OnModified(&C::_NotifyModified);
		def->AddField("TextureResource", p->m_TextureResource, notify)
			.AddField("AtlasSource", p->m_AtlasSource, Nodegraph::EnumFieldDesc<u32>(C::AtlasSource_Procedural, { { "Procedural", C::AtlasSource_Procedural }, { "External", C::AtlasSource_External } }) | notify)
			.AddField("AtlasSubdiv", p->m_AtlasSubdiv, HBO::FieldProp_Default<CInt2>(CInt2(1)) | notify)
			.AddField("AtlasDefinition", p->m_AtlasDefinition, notify)
			.AddField("OutputType", p->m_OutputType, Nodegraph::EnumFieldDesc<u32>(C::OutputType_Float4, { { "float", C::OutputType_Float }, { "float4", C::OutputType_Float4 } }) | notify)
			.AddField("SampleRawValues", p->m_SampleRawValues, HBO::FieldProp_Default<bool>(false) | notify)
			.AddField("SourceGamma", p->m_SourceGamma, HBO::FieldProp_Default<u32>(0u) | notify)
			.AddField("OutputGamma", p->m_OutputGamma, HBO::FieldProp_Default<u32>(0u) | notify)
			.AddField("DensityPower", p->m_DensityPower, HBO::FieldProp_Default<float>(1.0f) | notify)
			.AddField("DensitySrc", p->m_DensitySrc, HBO::FieldProp_Default<u32>(0u) | notify)
			.AddField("DensityRGBAWeights", p->m_DensityRGBAWeights, HBO::FieldProp_Default<CFloat4>(CFloat4(0.0f)) | notify)
			.AddField("DensityProfile", p->m_DensityProfile, notify)
			.AddField("IgnoreSizeWarnings", p->m_IgnoreSizeWarnings, HBO::FieldProp_Default<bool>(false) | notify);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Image)
}
