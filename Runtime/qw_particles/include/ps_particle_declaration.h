// SParticleDeclaration: what a compiled layer declares, read by the graph
// front end while it compiles the layer and by the creation of CPU samplers.
//
// - fields: a name id, a compiler base type and an index into the
//   declaration's value-range table (kInvalidIndex for no range);
// - the spawn event (SEvent): the event through which the layer is spawned;
//   its payload list gives the elements of the payload the layer receives;
// - the value-range table the range indexes point to.
//
// SEvent: the name id, a flag word whose bit 0 asks for payload checks, the
// payload list (name id, compiler base type, flags, builtin kind, range
// index) and the object that declared the event (borrowed, may be null).
//
// SSampler: the sampler's name, its flags (bit 1: a plain sampler of the
// layer, not an exported attribute sampler), the usage flags the compiled
// scripts need of its data, its kind, its resource path and the object that
// defines it (its default resource descriptor; not owned, null for an inline
// sampler).
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "cp_ir_value_range.h"

namespace Flarewisp
{
	class CBaseObject;

	struct SParticleDeclaration
	{
		struct SField
		{
			CStringId	m_NameId;
			s32			m_BaseType = 0;
			u32			m_RangeIndex = kInvalidIndex;

			bool	operator==(const SField &o) const { return m_NameId == o.m_NameId && m_BaseType == o.m_BaseType && m_RangeIndex == o.m_RangeIndex; }
		};

		struct SEvent
		{
			// Builtin kinds of a payload element.
			enum EBuiltin : u32 { Builtin_Generic = 0, Builtin_XFormsPositions, Builtin_XFormsOrientations, Builtin_EmittedCount };
			static constexpr u32	kFlag_CheckPayloads = 1u;

			struct SPayload
			{
				CStringId	m_NameId;
				s32			m_BaseType = 0;
				u32			m_Flags = 0;
				u32			m_Builtin = Builtin_Generic;
				u32			m_RangeIndex = kInvalidIndex;

				bool	operator==(const SPayload &o) const
				{
					return m_NameId == o.m_NameId && m_BaseType == o.m_BaseType && m_Flags == o.m_Flags &&
						   m_Builtin == o.m_Builtin && m_RangeIndex == o.m_RangeIndex;
				}
			};

			CStringId			m_NameId;
			u32					m_Flags = 0;
			TArray<SPayload>	m_Payloads;
			const CBaseObject	*m_Reference = nullptr;

			SEvent() = default;
			SEvent(const SEvent &) = delete;
			SEvent	&operator=(const SEvent &) = delete;
			SEvent(SEvent &&) = default;
			SEvent	&operator=(SEvent &&) = default;

			// False when the payload list cannot be copied (this one is then
			// left with an empty list).
			bool	CopyFrom(const SEvent &other);
			// The index of the payload of that name, or kInvalidIndex.
			u32		FindPayload(CStringId nameId) const;
			bool	operator==(const SEvent &other) const;
			bool	operator!=(const SEvent &other) const { return !(*this == other); }
		};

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
			CString				m_ResourcePath;
			const CBaseObject	*m_Definition = nullptr;

			SSampler(CStringId nameId, const CBaseObject *definition) : m_NameId(nameId), m_Definition(definition) {}
			SSampler(const CString &resourcePath, u32 type) : m_Type(type), m_ResourcePath(resourcePath) {}
			~SSampler() {}
		};

		TArray<SField>			m_Fields;
		SEvent					m_SpawnEvent;
		TArray<SValueRange>		m_Ranges;

		SParticleDeclaration() = default;
		SParticleDeclaration(const SParticleDeclaration &) = delete;
		SParticleDeclaration	&operator=(const SParticleDeclaration &) = delete;

		// The index of the field of that name, or kInvalidIndex.
		u32		FindField(CStringId nameId) const;
	};
}
