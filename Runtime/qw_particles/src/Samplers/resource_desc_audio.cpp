// The Audio resource descriptor: its class definition.
#include "ps_samplers_audio.h"

#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CResourceDescriptor_Audio::CResourceDescriptor_Audio() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Audio::~CResourceDescriptor_Audio() {}

	HBO::CClassDefinition	*CResourceDescriptor_Audio::BuildClassDefinition(CResourceDescriptor_Audio *p)
	{
		typedef CResourceDescriptor_Audio	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Audio");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Audio")
			.AddField("ChannelGroup", p->m_ChannelGroup, HBO::FieldProp_Default<CString>(CString("Master")) | HBO::FieldProp_OnModified(&C::_NotifyModified) |
					  HBO::FieldProp_Description("Name of the channel group the spectrum analyzer should listen to. By default, set to the master channel (global)"))
			.AddField("Mode", p->m_Mode, Nodegraph::EnumFieldDesc<EMode>(Mode_Spectrum, { { "Waveform", Mode_Waveform }, { "Spectrum", Mode_Spectrum } }) |
					  HBO::FieldProp_OnModified(&C::_NotifyModified) |
					  HBO::FieldProp_Description("Tells the sampler what to sample<ul><li><c>Spectrum</c>: will sample the frequency spectrum of the audio channel</li>"
												 "<li><c>Waveform</c>: will sample the raw audio waveform</li></ul>"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Audio)
}
