// QWEmitterPropertiesEditor: the inspector panel of an emitter's attributes
// and samplers, made by the inspector plug-in for one QWEmitter3D.
//
// It holds the emitter as Godot's inspector holds what it edits, by instance
// id, and knows the list it was built for by id too: the emitter may be
// freed while the panel shows it (the panel then edits nothing and empties),
// and a tool script may put another list in its place, and drop the one
// shown, without "effect_changed". A value written through the panel goes
// to the list the emitter holds (matched to the same effect, its ids are the
// panel's), and the panel is rebuilt for that list when it showed another;
// the edit of a sampler the list held no longer is dropped and the panel
// rebuilt. A sampler edited through the panel is set on the list
// (QWAttributeList::note_sampler_edited). Every edit through the panel (a
// value, a colour, a sampler's field, an audio bus or capture) marks the
// edited scene unsaved, as the inspector's own edits do, so that Godot asks
// to save it, and reaches the object through Godot's set of a stored
// property (a value: the list's "attribute_data" set again once written),
// which marks the object edited: Godot's save of the scene writes the file
// that holds it, be it a list or a sampler saved as a file of its own,
// which it skips unmarked. Building the panel, which fills empty sampler
// slots with defaults, marks nothing. The panel is rebuilt when a sampler
// it shows changes (the list relays its "changed"): the shape panel's third
// row follows the Sample Mode.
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
#include <godot/classes/ref.hpp>
#include <godot/variant/color.hpp>

#include <utility>
#include <vector>

namespace godot
{
	class Control;
	class QWAttributeList;
	class QWEmitter3D;
	class EditorProperty;
	class GridContainer;
	class OptionButton;
	class VBoxContainer;
}

namespace Flarewisp
{
	class CParticleAttributeDeclaration;
	class QWAttributeSamplerAudio;

	class QWEmitterPropertiesEditor : public godot::FoldableContainer
	{
		GDCLASS(QWEmitterPropertiesEditor, godot::FoldableContainer)

	public:
		// The class database makes instances without an emitter; those edit nothing.
		QWEmitterPropertiesEditor() = default;
		// Builds the tree, then rebuilds on the emitter's "effect_changed" and
		// on "changed" of the attribute list it shows.
		explicit QWEmitterPropertiesEditor(godot::Object *p_emitter);

		// Every child queued for deletion, the sections forgotten, a new build.
		void	_refresh();
		// The sections in foldable containers by category ("General" for the
		// empty one), in the order met: a row per attribute (its name and its
		// value widget), then a container per sampler.
		void	_build();
		godot::VBoxContainer	*_get_or_create_section(const godot::String &category);
		godot::VBoxContainer	*_create_sampler_container(godot::VBoxContainer *parent, const godot::String &name);

		// An inspector editor of one property of `object`, whose edits are set
		// back on the object.
		godot::EditorProperty	*_create_property_editor(godot::Object *object, int32_t type, const godot::String &path, int32_t hint,
														 const godot::String &hint_text, uint32_t usage, bool wide);
		// The sampler panels; a slot that yields no sampler leaves the panel empty.
		void	_create_shape_sampler_editor(uint32_t id, godot::VBoxContainer *parent);
		void	_create_image_sampler_editor(uint32_t id, godot::VBoxContainer *parent);
		void	_create_audio_sampler_editor(uint32_t id, godot::VBoxContainer *parent);

		static void	_on_property_changed(const godot::StringName &property, const godot::Variant &value, const godot::StringName &field, bool changing, godot::Object *object);
		// The bus list ("(None)" then every bus, the sampler's selected) and,
		// for a selected bus, its capture effects by their index in the bus.
		static void	_fill_audio_bus_options(godot::OptionButton *bus_button, godot::OptionButton *capture_button, QWAttributeSamplerAudio *sampler);
		static void	_on_audio_bus_selected(int32_t index, godot::OptionButton *bus_button, godot::OptionButton *capture_button, QWAttributeSamplerAudio *sampler);
		static void	_on_audio_effect_selected(int32_t index, godot::OptionButton *bus_button, godot::OptionButton *capture_button, QWAttributeSamplerAudio *sampler);

		// The row widgets, each starting from the attribute's current value.
		godot::Control	*_create_row_widget(const CParticleAttributeDeclaration &declaration, uint32_t id);
		godot::Control	*_create_bool_editor(const CParticleAttributeDeclaration &declaration, uint32_t id, uint32_t n);
		godot::Control	*_create_number_editor(const CParticleAttributeDeclaration &declaration, uint32_t id, uint32_t n, bool floats);
		godot::Control	*_create_color_editor(const CParticleAttributeDeclaration &declaration, uint32_t id, bool use_float, bool edit_alpha);

		// The range the number widget (slider or spin box) of component k
		// gets: that component's bounds in the runtime's frame, the type's
		// widest on a side without one, stepping by the larger of a
		// thousandth of the range (bounded on both sides) and the given step.
		struct SRange { double m_Min; double m_Max; double m_Step; };
		static SRange	number_range(const CParticleAttributeDeclaration &declaration, uint32_t k, bool floats);

		// Null once the emitter is freed.
		godot::Object	*get_emitter() const;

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
		struct SSection
		{
			godot::Control			*container = nullptr;	// the section's FoldableContainer
			godot::VBoxContainer	*content = nullptr;
		};
		bool	_read_value(uint32_t id, u8 (&out)[16]) const;
		godot::QWEmitter3D	*_Emitter() const;
		// The emitter's list, while the panel shows it; otherwise null, the
		// panel rebuilt for what the emitter holds now (emptied without one).
		godot::Ref<godot::QWAttributeList>	_ShownList();
		// The emitter's list, which values are written to; null (the panel
		// emptied) without one.
		godot::Ref<godot::QWAttributeList>	_WrittenList();
		// The panel rebuilt for the list written to, when it shows another.
		void	_Show(const godot::Ref<godot::QWAttributeList> &list);
		// Whether the list shown holds the sampler (the same test first).
		bool	_ShowsSampler(const godot::Object *sampler);
		// Where every edit the user makes through the panel ends: the edited
		// scene marked unsaved, and the slot of the sampler edited (null for
		// a value) set on the list.
		void	_NoteEdited(const godot::Object *sampler);
		// A value written to the list, an edit when the list takes it.
		void	_WriteValue(const godot::Ref<godot::QWAttributeList> &list, uint32_t id, const u8 (&value)[16]);
		// The list shown from now on: its "changed" rebuilds the panel.
		void	_FollowList(const godot::Ref<godot::QWAttributeList> &list);
		// Signal targets: the static handlers above reached through the editor.
		// The two lists are bound by instance id, as each list's connection
		// outlives its sibling while the panel is freed.
		void	_property_changed(const godot::StringName &property, const godot::Variant &value, const godot::StringName &field, bool changing, godot::Object *object);
		void	_audio_bus_selected(int32_t index, uint64_t bus_button, uint64_t capture_button, QWAttributeSamplerAudio *sampler);
		void	_audio_effect_selected(int32_t index, uint64_t bus_button, uint64_t capture_button, QWAttributeSamplerAudio *sampler);

		godot::GridContainer	*attributes_grid = nullptr;
		uint64_t				m_EmitterId = 0;		// the emitter edited, by instance id
		uint64_t				m_ListId = 0;			// the list shown, by instance id; 0 for none
		std::vector<std::pair<godot::String, SSection>>	sections;	// in insertion order
	};
}
