// Snapshots of an effect's exported declarations, saved with an emitter's
// attribute list in its scene:
// - QWAttributeDesc: one attribute (name, position, EBaseTypeID type code,
//   the declaration's UID, its default value as a raw 16-byte block);
// - QWAttributeSamplerDesc: one attribute sampler (name, position, sampler
//   type code, UID).
//
// A raw value packs its components from byte 0: bools one byte each (zero
// false), ints and floats 32 bits little-endian, an orientation four floats.
// The block is stored in scenes, so its layout never changes.
//
// Every property is storage only (saved, never shown). The setters store
// what they are given unchecked, as a hand-edited scene may hold anything:
// raw_default_value reads a short default_value as zero-padded.
#pragma once

#include "kr_types.h"

#include <godot/classes/resource.hpp>
#include <godot/variant/packed_byte_array.hpp>
#include <godot/variant/string.hpp>

namespace Flarewisp
{
	class CParticleAttributeDeclaration;
	class CParticleAttributeSamplerDeclaration;
}

namespace godot
{
	class QWAttributeDesc : public Resource
	{
		GDCLASS(QWAttributeDesc, Resource)

	public:
		static constexpr int32_t	kInvalidUid = -1;		// the runtime's invalid CGuid
		static constexpr int64_t	kValueSize = 16;

		static Ref<QWAttributeDesc>	from_declaration(const Flarewisp::CParticleAttributeDeclaration &declaration, int32_t index);

		// The first 16 bytes of default_value, zeros past its end.
		void	raw_default_value(Flarewisp::u8 (&out)[16]) const;

		void	_set_type(int32_t type) { m_Type = type; }
		int32_t	_get_type() const { return m_Type; }
		void	_set_index(int32_t index) { m_Index = index; }
		int32_t	_get_index() const { return m_Index; }
		void	_set_uid(int32_t uid) { m_Uid = uid; }
		int32_t	_get_uid() const { return m_Uid; }
		void	_set_name(const String &name) { m_Name = name; }
		String	_get_name() const { return m_Name; }
		void	_set_default_value(const PackedByteArray &value) { m_DefaultValue = value; }
		PackedByteArray	_get_default_value() const { return m_DefaultValue; }

	protected:
		static void	_bind_methods();

	private:
		String			m_Name;
		int32_t			m_Index = 0;
		int32_t			m_Type = 0;
		int32_t			m_Uid = kInvalidUid;
		PackedByteArray	m_DefaultValue;
	};

	class QWAttributeSamplerDesc : public Resource
	{
		GDCLASS(QWAttributeSamplerDesc, Resource)

	public:
		static Ref<QWAttributeSamplerDesc>	from_declaration(const Flarewisp::CParticleAttributeSamplerDeclaration &declaration, int32_t index);

		void	_set_type(int32_t type) { m_Type = type; }
		int32_t	_get_type() const { return m_Type; }
		void	_set_index(int32_t index) { m_Index = index; }
		int32_t	_get_index() const { return m_Index; }
		void	_set_uid(int32_t uid) { m_Uid = uid; }
		int32_t	_get_uid() const { return m_Uid; }
		void	_set_name(const String &name) { m_Name = name; }
		String	_get_name() const { return m_Name; }

	protected:
		static void	_bind_methods();

	private:
		String	m_Name;
		int32_t	m_Index = 0;
		int32_t	m_Type = 0;
		int32_t	m_Uid = QWAttributeDesc::kInvalidUid;
	};
}
