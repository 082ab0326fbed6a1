/*
 * Copies a runtime declaration into a resource that Godot can save, and registers the properties
 * it is saved through. Both from_declaration functions share _FromDeclaration, which fills the
 * common fields with the same setters Godot calls when it loads a scene; the attribute version
 * then adds the default value's bytes. raw_default_value goes the other way, from the stored array
 * to a fixed block. Both _bind_methods rely on _BindStored, which derives the accessor names from
 * the property name.
 */
#include "qw_attribute_desc.h"

#include "core/qw_runtime_string.h"

#include "ps_attributes.h"

#include <cstring>
#include <string>

#include <godot/core/class_db.hpp>

namespace godot
{
	namespace
	{
		// Storage only: saved with the resource, never shown in the inspector.
		template<class T, class S, class G>
		void	_BindStored(Variant::Type type, const char *name, S setter, G getter)
		{
			// For "type" these are "_set_type" and "_get_type". Both methods are bound before
			// add_property, which looks them up by name.
			const std::string	setterName = std::string("_set_") + name;
			const std::string	getterName = std::string("_get_") + name;
			ClassDB::bind_method(D_METHOD(setterName.c_str(), name), setter);
			ClassDB::bind_method(D_METHOD(getterName.c_str()), getter);
			ClassDB::add_property(T::get_class_static(), PropertyInfo(type, name, PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_STORAGE),
								  StringName(setterName.c_str()), StringName(getterName.c_str()));
		}

		template<class D, class Declaration>
		Ref<D>	_FromDeclaration(const Declaration &declaration, int32_t index)
		{
			Ref<D>	desc;
			desc.instantiate();
			desc->_set_name(ToGodotString(declaration.m_ExportedName));
			desc->_set_type(int32_t(declaration.m_ExportedType));
			desc->_set_index(index);
			// The cast keeps the bits, so an invalid UID of ~0u is stored as -1, equal to
			// kInvalidUid.
			desc->_set_uid(int32_t(declaration.UID()));
			return desc;
		}
	}

	Ref<QWAttributeDesc>	QWAttributeDesc::from_declaration(const Flarewisp::CParticleAttributeDeclaration &declaration, int32_t index)
	{
		Ref<QWAttributeDesc>	desc = _FromDeclaration<QWAttributeDesc>(declaration, index);
		const Flarewisp::SAttributeValue	value = declaration.GetDefaultValue();
		desc->m_DefaultValue.resize(kValueSize);
		std::memcpy(desc->m_DefaultValue.ptrw(), value.m_Bytes, kValueSize);
		return desc;
	}

	void	QWAttributeDesc::raw_default_value(Flarewisp::u8 (&out)[16]) const
	{
		std::memset(out, 0, sizeof(out));
		const int64_t	size = m_DefaultValue.size();
		// The copy is bounded on both sides: 4 stored bytes fill out[0] to out[3] and leave the
		// rest zero, while of 20 only the first 16 are taken. An empty array is skipped, as its
		// pointer may be null.
		if (size > 0)
			std::memcpy(out, m_DefaultValue.ptr(), size_t(size < kValueSize ? size : kValueSize));
	}

	void	QWAttributeDesc::_bind_methods()
	{
		// These names are the keys written into saved scenes: after a rename, values saved under
		// the old name would no longer load.
		_BindStored<QWAttributeDesc>(Variant::INT, "type", &QWAttributeDesc::_set_type, &QWAttributeDesc::_get_type);
		_BindStored<QWAttributeDesc>(Variant::INT, "index", &QWAttributeDesc::_set_index, &QWAttributeDesc::_get_index);
		_BindStored<QWAttributeDesc>(Variant::INT, "uid", &QWAttributeDesc::_set_uid, &QWAttributeDesc::_get_uid);
		_BindStored<QWAttributeDesc>(Variant::STRING, "name", &QWAttributeDesc::_set_name, &QWAttributeDesc::_get_name);
		_BindStored<QWAttributeDesc>(Variant::PACKED_BYTE_ARRAY, "default_value", &QWAttributeDesc::_set_default_value, &QWAttributeDesc::_get_default_value);
	}

	Ref<QWAttributeSamplerDesc>	QWAttributeSamplerDesc::from_declaration(const Flarewisp::CParticleAttributeSamplerDeclaration &declaration, int32_t index)
	{
		return _FromDeclaration<QWAttributeSamplerDesc>(declaration, index);
	}

	void	QWAttributeSamplerDesc::_bind_methods()
	{
		_BindStored<QWAttributeSamplerDesc>(Variant::INT, "type", &QWAttributeSamplerDesc::_set_type, &QWAttributeSamplerDesc::_get_type);
		_BindStored<QWAttributeSamplerDesc>(Variant::INT, "index", &QWAttributeSamplerDesc::_set_index, &QWAttributeSamplerDesc::_get_index);
		_BindStored<QWAttributeSamplerDesc>(Variant::INT, "uid", &QWAttributeSamplerDesc::_set_uid, &QWAttributeSamplerDesc::_get_uid);
		_BindStored<QWAttributeSamplerDesc>(Variant::STRING, "name", &QWAttributeSamplerDesc::_set_name, &QWAttributeSamplerDesc::_get_name);
	}
}
