// What a layer descriptor derives from its complete declaration: the stream
// definition and the spatial descriptors.
#include "ps_descriptor.h"
#include "ps_descriptor_spatial.h"

#include "kr_mem.h"

namespace Flarewisp
{
	// The scan is linear and returns the first match. In a definition made by BuildStreamDef the
	// index is also the field's index in the declaration.
	u32		SParticleStreamDef::FindStream(CStringId nameId) const
	{
		for (u32 i = 0; i < m_Streams.Count(); ++i)
		{
			if (m_Streams[i].m_NameId == nameId)
				return i;
		}
		return kInvalidIndex;
	}

	// A failed copy leaves no streams at all rather than a partial list, so FindStream then finds
	// nothing.
	bool	SParticleStreamDef::CopyFrom(const SParticleStreamDef &other)
	{
		if (m_Streams.Copy(other.m_Streams))
			return true;
		m_Streams.Clean();
		return false;
	}

	bool	CParticleDescriptor::BuildStreamDef()
	{
		if (m_StreamDef != nullptr)
			Mem::Delete(m_StreamDef);
		m_StreamDef = Mem::New<SParticleStreamDef>();
		if (m_StreamDef == nullptr)
			return false;
		const TArray<SParticleDeclaration::SField>	&fields = m_Declaration.m_Fields;
		// Room for every field is reserved up front, which is why the pushes below go unchecked. A
		// failure here leaves an empty definition in m_StreamDef.
		if (!m_StreamDef->m_Streams.Reserve(fields.Count()))
			return false;
		for (const SParticleDeclaration::SField &field : fields)
		{
			// A constant field still gets its entry, so indices stay in step: sizes 4, 12
			// (constant) and 4 become 4, 0 and 4.
			SParticleStreamDef::SStream	stream;
			// A constant field takes no storage.
			stream.m_StorageSize = field.m_ConstantSlot != kInvalidIndex ? 0u : field.m_StorageSize;
			stream.m_Type = field.m_Type;
			stream.m_NameId = field.m_NameId;
			m_StreamDef->m_Streams.PushBack(stream);
		}
		return true;
	}

	bool	CParticleDescriptor::CreateSpatialDescriptors()
	{
		const TArray<SParticleDeclaration::SSpatialLayer>	&layers = m_Declaration.m_SpatialLayers;
		TArray<TRefPtr<CParticleSpatialDescriptor>>			created;
		if (!created.Reserve(layers.Count()))
			return false;
		for (const SParticleDeclaration::SSpatialLayer &layer : layers)
		{
			TRefPtr<CParticleSpatialDescriptor>	spatial;
			// An old descriptor whose declaration still matches is kept, so whoever holds it or
			// listens to it survives the rebuild.
			for (const TRefPtr<CParticleSpatialDescriptor> &old : m_SpatialDescriptors)
			{
				if (old != nullptr && old->MatchesDeclaration(layer))
				{
					spatial = old;
					break;
				}
			}
			if (spatial == nullptr)
				spatial = CParticleSpatialDescriptor::Create(m_Effect, layer);
			if (spatial == nullptr)
				return false;
			created.PushBack(spatial);
		}
		// The list is replaced only once every layer has a descriptor; the early returns above
		// leave the old one untouched.
		m_SpatialDescriptors = static_cast<TArray<TRefPtr<CParticleSpatialDescriptor>>&&>(created);
		return true;
	}
}
