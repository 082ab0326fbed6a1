// QWEmitterPropertiesEditor: the inspector panel of an emitter's attributes
// and samplers, made by the inspector plug-in for one QWEmitter3D.
//
// Its value widgets write whole 16-byte raw values back into the emitter's
// attribute list through three bound methods (scripts may call them too):
// set_attribute_by_id changes one lane of the current value (bool byte k,
// int or float lane k) and keeps the others; set_attribute_by_name finds the
// id first; set_color_attribute_by_id writes a picked (sRGB) colour as the
// linear red, green, blue and alpha, in floats or in 0..255 integers.
#pragma once

#include "kr_types.h"

#include <godot/classes/foldable_container.hpp>
#include <godot/variant/color.hpp>

namespace Flarewisp
{
	class QWEmitterPropertiesEditor : public godot::FoldableContainer
	{
		GDCLASS(QWEmitterPropertiesEditor, godot::FoldableContainer)

	public:
		// The class database makes instances without an emitter; those edit nothing.
		QWEmitterPropertiesEditor() = default;
		explicit QWEmitterPropertiesEditor(godot::Object *p_emitter) : emitter(p_emitter) {}

		godot::Object	*get_emitter() const { return emitter; }

		void	set_attribute_by_id(const godot::Variant &p_value, uint32_t p_attribute_id, int32_t typeid_, int32_t p_index);
		void	set_attribute_by_name(const godot::Variant &p_value, const godot::String &attribute_name, int32_t typeid_, int32_t p_index);
		void	set_color_attribute_by_id(const godot::Color &color, uint32_t p_attribute_id, bool use_float);

		// The sRGB transfer function and its inverse, at the precisions the
		// stored colours were made with (see the definitions).
		static float	linear_to_srgb(float c);
		static float	srgb_to_linear(float c);
		// The colour a colour widget shows for a raw value: integer lanes
		// clamped to 0..255 and scaled, alpha 1 unless edited, red, green and
		// blue converted to sRGB.
		static godot::Color	shown_color(const u8 (&value)[16], bool use_float, bool edit_alpha);
		// The raw value a picked colour is stored as.
		static void			stored_color(const godot::Color &color, bool use_float, u8 (&out)[16]);

	protected:
		static void	_bind_methods();

	private:
		godot::Object	*emitter = nullptr;		// not owned
	};
}
