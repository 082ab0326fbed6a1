// The Audio resource descriptor: its class definition, the channel group's
// resolution and the build of its sampler descriptor.
#include "ps_samplers_audio.h"

#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Resolves the channel group's name to an id and hands that id to the sampler descriptor.
	// Linking and name edits resolve the id first, then refresh the descriptor and notify; a mode
	// edit goes straight to the refresh. The descriptor holds its own copy of the id, so a new
	// name reaches it only through that refresh.
	CResourceDescriptor_Audio::CResourceDescriptor_Audio() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_Audio::~CResourceDescriptor_Audio() {}

	HBO::CClassDefinition	*CResourceDescriptor_Audio::BuildClassDefinition(CResourceDescriptor_Audio *p)
	{
		typedef CResourceDescriptor_Audio	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_Audio");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Audio")
			.AddField("ChannelGroup", p->m_ChannelGroup, HBO::FieldProp_Default<CString>(CString("Master")) | HBO::FieldProp_OnModified(&C::_OnChannelGroupModified) |
					  HBO::FieldProp_Description("Name of the channel group the spectrum analyzer should listen to. By default, set to the master channel (global)"))
			.AddField("Mode", p->m_Mode, Nodegraph::EnumFieldDesc<EMode>(Mode_Spectrum, { { "Waveform", Mode_Waveform }, { "Spectrum", Mode_Spectrum } }) |
					  HBO::FieldProp_OnModified(&C::_OnModeModified) |
					  HBO::FieldProp_Description("Tells the sampler what to sample<ul><li><c>Spectrum</c>: will sample the frequency spectrum of the audio channel</li>"
												 "<li><c>Waveform</c>: will sample the raw audio waveform</li></ul>"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_Audio)

	bool	CResourceDescriptor_Audio::VirtualLink()
	{
		// The base has to link first; if it fails, no id is resolved and no descriptor is made.
		if (!CResourceDescriptor::VirtualLink())
			return false;
		return _OnChannelGroupModified();
	}

	bool	CResourceDescriptor_Audio::_OnChannelGroupModified()
	{
		// An empty name falls back to "Master", the same group as the field's default.
		m_ChannelGroupID = m_ChannelGroup.Empty() ? CStringId("Master") : CStringId(m_ChannelGroup);
		return _RebuildSamplerDescriptor();
	}

	bool	CResourceDescriptor_Audio::_OnModeModified()
	{
		// The mode is read from the descriptor: the rebuild only announces it.
		return _RebuildSamplerDescriptor();
	}

	bool	CResourceDescriptor_Audio::_RebuildSamplerDescriptor()
	{
		// An existing descriptor is updated in place, so whoever already holds it sees the new id.
		_CreateOrUpdateSamplerDescriptor(true);
		return _NotifyModified();
	}

	CParticleSamplerDescriptor_Audio_Default	*CResourceDescriptor_Audio::_CreateOrUpdateSamplerDescriptor(bool update)
	{
		CParticleSamplerDescriptor_Audio_Default	*desc = static_cast<CParticleSamplerDescriptor_Audio_Default*>(m_SamplerDescriptor.Get());
		if (desc == nullptr)
		{
			const PParticleSamplerDescriptor_Audio_Default	created = Mem::New<CParticleSamplerDescriptor_Audio_Default>();
			if (created == nullptr)
			{
				m_SamplerDescriptor = nullptr;
				return nullptr;
			}
			// The member takes its reference before the local one ends, which keeps the raw
			// pointer valid on return.
			m_SamplerDescriptor = created;
			desc = created.Get();
		}
		// Without update, an existing descriptor keeps the id it had.
		if (update)
			desc->m_ChannelGroupID = m_ChannelGroupID;
		return desc;
	}

	// The caller gets a separate descriptor with the id as it is now; later name edits do not
	// reach it. Null when allocation fails.
	TRefPtr<CParticleSamplerDescriptor_Audio_Default>	CResourceDescriptor_Audio::NewDefaultDescriptor() const
	{
		const PParticleSamplerDescriptor_Audio_Default	desc = Mem::New<CParticleSamplerDescriptor_Audio_Default>();
		if (desc != nullptr)
			desc->m_ChannelGroupID = m_ChannelGroupID;
		return desc;
	}

	// Compares the authored name, not the id: an empty name and "Master" differ here although both
	// resolve to the same group.
	bool	CResourceDescriptor_Audio::IsEquivalent(const CResourceDescriptor *other) const
	{
		const CResourceDescriptor_Audio	*o = HBO::Cast<CResourceDescriptor_Audio>(other);
		return o != nullptr && m_ChannelGroup == o->m_ChannelGroup && m_Mode == o->m_Mode;
	}
}
