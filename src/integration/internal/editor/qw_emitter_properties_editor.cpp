// The properties editor's write-back methods and colour conversions.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_emitter_properties_editor.h"

#include "core/qw_attribute_desc.h"
#include "core/qw_attribute_list.h"
#include "scene/qw_emitter_3d.h"

#include <godot/core/class_db.hpp>

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		godot::Ref<godot::QWAttributeList>	_ListOf(godot::Object *emitter)
		{
			const godot::QWEmitter3D	*node = godot::Object::cast_to<godot::QWEmitter3D>(emitter);
			return node != nullptr ? node->_get_property_list() : godot::Ref<godot::QWAttributeList>();
		}

		float	_Clamped255(s32 v)
		{
			return float(v < 0 ? 0 : v > 255 ? 255 : v) / 255.0f;
		}
	}

	void	QWEmitterPropertiesEditor::_bind_methods()
	{
		using godot::ClassDB;
		using godot::D_METHOD;
		ClassDB::bind_method(D_METHOD("set_attribute_by_id", "p_value", "p_attribute_id", "typeid", "p_index"),
							 &QWEmitterPropertiesEditor::set_attribute_by_id, DEFVAL(godot::Variant()), DEFVAL(0), DEFVAL(0));
		ClassDB::bind_method(D_METHOD("set_attribute_by_name", "p_value", "attribute_name", "typeid", "p_index"),
							 &QWEmitterPropertiesEditor::set_attribute_by_name, DEFVAL(godot::Variant()), DEFVAL(godot::String()), DEFVAL(0));
		ClassDB::bind_method(D_METHOD("set_color_attribute_by_id", "color", "p_attribute_id", "use_float"),
							 &QWEmitterPropertiesEditor::set_color_attribute_by_id, DEFVAL(godot::Variant()), DEFVAL(0), DEFVAL(false));
	}

	void	QWEmitterPropertiesEditor::set_attribute_by_id(const godot::Variant &p_value, uint32_t p_attribute_id, int32_t typeid_, int32_t p_index)
	{
		if (p_index < 0 || p_index > 3)
			return;
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(emitter);
		if (list.is_null())
			return;
		u8	value[16] = {};
		list->get_attribute(p_attribute_id, value);
		if (typeid_ >= 1 && typeid_ <= 4)
			value[p_index] = bool(p_value) ? 1 : 0;
		else if (typeid_ >= 25 && typeid_ <= 28)
		{
			const s32	lane = s32(int64_t(p_value));
			memcpy(value + 4 * p_index, &lane, 4);
		}
		else if (typeid_ >= 31 && typeid_ <= 34)
		{
			const float	lane = float(double(p_value));
			memcpy(value + 4 * p_index, &lane, 4);
		}
		else
			return;
		list->set_attribute(p_attribute_id, value);
	}

	void	QWEmitterPropertiesEditor::set_attribute_by_name(const godot::Variant &p_value, const godot::String &attribute_name, int32_t typeid_, int32_t p_index)
	{
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(emitter);
		if (list.is_null())
			return;
		const godot::Ref<godot::QWAttributeDesc>	desc = list->_find_attribute_desc(attribute_name);
		if (desc.is_valid())
			set_attribute_by_id(p_value, uint32_t(desc->_get_index()), typeid_, p_index);
	}

	void	QWEmitterPropertiesEditor::set_color_attribute_by_id(const godot::Color &color, uint32_t p_attribute_id, bool use_float)
	{
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(emitter);
		if (list.is_null())
			return;
		u8	value[16];
		stored_color(color, use_float, value);
		list->set_attribute(p_attribute_id, value);
	}

	float	QWEmitterPropertiesEditor::linear_to_srgb(float c)
	{
		if (c < 0.0031308f)
			return c * 12.92f;
		return float(1.055 * double(powf(c, 0.41666666f)) - 0.055);
	}

	float	QWEmitterPropertiesEditor::srgb_to_linear(float c)
	{
		if (c < 0.04045f)
			return c * 0.07739938f;
		const float	base = float((double(c) + 0.055) * 0.9478672985781991);
		return powf(base, 2.4f);
	}

	godot::Color	QWEmitterPropertiesEditor::shown_color(const u8 (&value)[16], bool use_float, bool edit_alpha)
	{
		float	rgba[4];
		if (use_float)
			memcpy(rgba, value, 16);
		else
		{
			s32	lanes[4];
			memcpy(lanes, value, 16);
			for (u32 i = 0; i < 4; ++i)
				rgba[i] = _Clamped255(lanes[i]);
		}
		return godot::Color(linear_to_srgb(rgba[0]), linear_to_srgb(rgba[1]), linear_to_srgb(rgba[2]), edit_alpha ? rgba[3] : 1.0f);
	}

	void	QWEmitterPropertiesEditor::stored_color(const godot::Color &color, bool use_float, u8 (&out)[16])
	{
		const float	rgba[4] = { srgb_to_linear(color.r), srgb_to_linear(color.g), srgb_to_linear(color.b), color.a };
		if (use_float)
		{
			memcpy(out, rgba, 16);
			return;
		}
		s32	lanes[4];
		for (u32 i = 0; i < 4; ++i)
		{
			const float	scaled = roundf(rgba[i] * 255.0f);	// halves away from zero
			lanes[i] = scaled < 0.0f ? 0 : scaled > 255.0f ? 255 : s32(scaled);
		}
		memcpy(out, lanes, 16);
	}
}
#endif
