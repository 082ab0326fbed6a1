// SParticleDeclaration: what a compiled layer declares. Today only its
// sampler entry, the record from which CPU samplers are created.
//
// SSampler: the sampler's name, its flags (bit 1: a plain sampler of the
// layer, not an exported attribute sampler), the usage flags the compiled
// scripts need of its data, its kind, and the object that defines it (its
// default resource descriptor; not owned, null for an inline sampler).
#pragma once

#include "kr_types.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	class CBaseObject;

	struct SParticleDeclaration
	{
		struct SSampler
		{
			enum ESamplerType : u32
			{
				SamplerType_None = 0,
				SamplerType_AnimTrack, SamplerType_Audio, SamplerType_Curve, SamplerType_EventStream, SamplerType_Geometry,
				SamplerType_Image, SamplerType_ImageAtlas, SamplerType_Grid, SamplerType_Text, SamplerType_VectorField,
			};

			CStringId			m_NameId;
			u32					m_Flags = 0;
			u32					m_UsageFlags = 0;
			u32					m_Type = SamplerType_None;
			const CBaseObject	*m_Definition = nullptr;

			SSampler(CStringId nameId, const CBaseObject *definition) : m_NameId(nameId), m_Definition(definition) {}
			~SSampler() {}
		};
	};
}
