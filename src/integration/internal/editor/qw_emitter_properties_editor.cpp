// The properties editor's write-back methods and colour conversions.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_emitter_properties_editor.h"

#include "core/qw_attribute_desc.h"
#include "core/qw_attribute_list.h"
#include "core/qw_audio_effect_capture.h"
#include "core/qw_runtime_string.h"
#include "core/qw_effect.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "scene/qw_emitter_3d.h"

#include "ps_attribute_list.h"
#include "ps_attributes.h"
#include "ps_effect.h"

#include <godot/classes/audio_server.hpp>
#include <godot/classes/check_box.hpp>
#include <godot/classes/editor_inspector.hpp>
#include <godot/classes/editor_interface.hpp>
#include <godot/classes/editor_property.hpp>
#include <godot/classes/color_picker_button.hpp>
#include <godot/classes/editor_spin_slider.hpp>
#include <godot/classes/grid_container.hpp>
#include <godot/classes/h_box_container.hpp>
#include <godot/classes/label.hpp>
#include <godot/classes/margin_container.hpp>
#include <godot/classes/option_button.hpp>
#include <godot/classes/spin_box.hpp>
#include <godot/classes/v_box_container.hpp>
#include <godot/core/class_db.hpp>
#include <godot/variant/callable_method_pointer.hpp>

#include <climits>
#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// A null emitter, which is what _Emitter() gives once the node is freed, yields an empty
		// reference, so callers need to test only the list.
		godot::Ref<godot::QWAttributeList>	_ListOf(const godot::QWEmitter3D *emitter)
		{
			return emitter != nullptr ? emitter->_get_property_list() : godot::Ref<godot::QWAttributeList>();
		}

		// Zero stands for "no list", as it does in m_ListId: going from no list to no list
		// therefore counts as no change in _FollowList and _Show.
		uint64_t	_IdOf(const godot::Ref<godot::QWAttributeList> &list)
		{
			return list.is_valid() ? uint64_t(list->get_instance_id()) : 0;
		}

		constexpr int32_t	kExpandFill = 3;
		const auto			kFocusAccessibility = godot::Control::FocusMode(3);

		// The pointer returned is borrowed from the runtime effect: the references taken here end
		// with the call, so use it only while the emitter keeps that effect, and do not store it.
		// Null without an emitter, an effect or a runtime effect.
		const CParticleAttributeList	*_Declarations(const godot::QWEmitter3D *emitter)
		{
			const godot::Ref<godot::QWEffect>	effect = emitter != nullptr ? emitter->get_effect() : godot::Ref<godot::QWEffect>();
			const TRefPtr<CParticleEffect>		runtime = effect.is_valid() ? effect->get_effect() : TRefPtr<CParticleEffect>();
			return runtime != nullptr ? runtime->AttributeFlatList.Get() : nullptr;
		}

		// Hands the same pointer back, so that a control can be made, set to expand and added in
		// one expression.
		template<typename T>
		T	*_Expanding(T *control)
		{
			control->set_h_size_flags(kExpandFill);
			return control;
		}

		// The clamp comes before the division: -5 gives 0, 300 gives 1, and 128 gives about 0.502.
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

	// The emitter is kept by instance id, not by pointer, so that a panel that outlives its node
	// finds out instead of reaching freed memory.
	QWEmitterPropertiesEditor::QWEmitterPropertiesEditor(godot::Object *p_emitter)
	:	m_EmitterId(p_emitter != nullptr ? uint64_t(p_emitter->get_instance_id()) : 0)
	{
		// Works without an emitter too: the panel then stays empty and hidden.
		_build();
		// The rows are bound to indices into the effect's declarations, so another effect makes
		// every one of them stale and the panel has to be rebuilt.
		if (godot::QWEmitter3D *emitter = _Emitter())
			emitter->connect("effect_changed", callable_mp(this, &QWEmitterPropertiesEditor::_refresh));
	}

	godot::Object	*QWEmitterPropertiesEditor::get_emitter() const
	{
		return m_EmitterId != 0 ? godot::ObjectDB::get_instance(m_EmitterId) : nullptr;
	}

	// Null for a freed emitter and also for an object of another class, since the constructor
	// accepts any object.
	godot::QWEmitter3D	*QWEmitterPropertiesEditor::_Emitter() const
	{
		return godot::Object::cast_to<godot::QWEmitter3D>(get_emitter());
	}

	// Moves the "changed" connection from the list shown so far to this one, so that a list the
	// emitter has dropped no longer rebuilds the panel. Called by each _build; m_ListId is then
	// the list the widgets stand for.
	void	QWEmitterPropertiesEditor::_FollowList(const godot::Ref<godot::QWAttributeList> &list)
	{
		const uint64_t	id = _IdOf(list);
		if (id == m_ListId)
			return;
		const godot::Callable	rebuild = callable_mp(this, &QWEmitterPropertiesEditor::_refresh);
		// The former list may be gone already; the lookup by id then gives null and there is
		// nothing to disconnect.
		if (godot::Object *shown = m_ListId != 0 ? godot::ObjectDB::get_instance(m_ListId) : nullptr)
		{
			// Godot reports an error when a missing connection is removed or an existing one is
			// made again, hence the tests here and below.
			if (shown->is_connected("changed", rebuild))
				shown->disconnect("changed", rebuild);
		}
		// Stored for an empty list as well, as 0, so that a list that comes later is seen as new.
		m_ListId = id;
		if (list.is_valid() && !list->is_connected("changed", rebuild))
			list->connect("changed", rebuild);
	}

	// The emitter's list, but only while it is the one the widgets were built from. Otherwise the
	// panel is rebuilt and the caller gets nothing, so that an event from an old widget is dropped
	// rather than applied to a list it never showed.
	godot::Ref<godot::QWAttributeList>	QWEmitterPropertiesEditor::_ShownList()
	{
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(_Emitter());
		// The validity test is needed beside the comparison: with no list on either side both ids
		// are 0 and would match.
		if (list.is_valid() && _IdOf(list) == m_ListId)
			return list;
		// The emitter freed, or its list replaced under the panel: what the
		// widgets were built for is gone.
		_refresh();
		return godot::Ref<godot::QWAttributeList>();
	}

	godot::Ref<godot::QWAttributeList>	QWEmitterPropertiesEditor::_WrittenList()
	{
		// A value is written to the list the emitter holds, matched to the
		// effect the panel was built for, whichever list the panel shows: a
		// tool script may swap the list and then write. Without a list (the
		// emitter freed) the panel empties.
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(_Emitter());
		// Called for its refresh alone: without a list it takes its rebuilding path, and what it
		// returns is empty.
		if (list.is_null())
			_ShownList();
		return list;
	}

	// Run after a write. When the list written is the one shown, the widgets stay, so the control
	// the user is working with is not replaced by this call; when a script swapped the list, the
	// panel is rebuilt for the new one.
	void	QWEmitterPropertiesEditor::_Show(const godot::Ref<godot::QWAttributeList> &list)
	{
		if (_IdOf(list) != m_ListId)
			_refresh();
	}

	// The gate for callbacks that carry a sampler bound when the panel was built. The pointer is
	// only compared with the samplers now in the list's slots, never read through, so the test
	// holds even for a sampler that has left its slot. Callers must leave the sampler alone when
	// this is false.
	bool	QWEmitterPropertiesEditor::_ShowsSampler(const godot::Object *sampler)
	{
		const godot::Ref<godot::QWAttributeList>	list = _ShownList();
		if (list.is_null() || sampler == nullptr)
			return false;
		const godot::TypedArray<godot::QWAttributeSampler>	samplers = list->_get_attribute_samplers();
		for (int64_t i = 0; i < samplers.size(); ++i)
		{
			if (static_cast<godot::Object*>(samplers[i]) == sampler)
				return true;
		}
		// Put out of its slot by a script: the panel shows what is there now.
		_refresh();
		return false;
	}

	// Also runs from signals of the very widgets it removes, so the old children are queued for
	// deletion rather than deleted: they live until the current call chain is over, beside the new
	// ones.
	void	QWEmitterPropertiesEditor::_refresh()
	{
		// Queueing does not take a child out of the panel at once, so the count and the indices
		// hold during the loop.
		for (int32_t i = 0; i < get_child_count(); ++i)
			get_child(i)->queue_free();
		// The sections point into the tree just queued for deletion; left in place,
		// _get_or_create_section would put new rows into dying containers.
		sections.clear();
		// Reset here because _build can return before it makes another grid.
		attributes_grid = nullptr;
		_build();
	}

	// Builds the whole panel from the effect's declarations, while the values come from the
	// emitter's list. It expects no sections from an earlier build, hence the clearing in
	// _refresh.
	void	QWEmitterPropertiesEditor::_build()
	{
		const godot::QWEmitter3D	*emitter = _Emitter();
		const CParticleAttributeList	*declarations = _Declarations(emitter);
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(emitter);
		const bool	hasList = list.is_valid();
		// Before the early return, so that a hidden panel still listens to its list and comes back
		// when the list changes.
		_FollowList(list);
		// Nothing to edit: no loaded effect, no list, or an effect that declares neither
		// attributes nor samplers.
		if (declarations == nullptr || !hasList || (declarations->m_AttributeList.Empty() && declarations->m_SamplerList.Empty()))
		{
			set_visible(false);
			return;
		}
		set_visible(true);
		attributes_grid = memnew(godot::GridContainer);
		attributes_grid->set_columns(1);
		add_child(attributes_grid);
		set_title("Attributes");
		set_h_size_flags(kExpandFill);
		set_focus_mode(kFocusAccessibility);

		// The index is the id under which the widgets read and write the value, so a null
		// declaration is skipped without renumbering: with entry 1 null, entry 2 keeps id 2.
		for (u32 i = 0; i < declarations->m_AttributeList.Count(); ++i)
		{
			const CParticleAttributeDeclaration	*declaration = declarations->m_AttributeList[i];
			if (declaration == nullptr)
				continue;
			godot::VBoxContainer	*content = _get_or_create_section(ToGodotString(declaration->m_CategoryName.EnglishOrFirst().m_Text.ToUTF8()));
			godot::HBoxContainer	*row = memnew(godot::HBoxContainer);
			content->add_child(row);
			godot::Label	*label = memnew(godot::Label);
			label->set_text(ToGodotString(declaration->m_ExportedName));
			row->add_child(label);
			row->add_child(_create_row_widget(*declaration, i));
		}
		// Samplers are numbered from 0 again, apart from the attributes, but share the sections:
		// in a category that has both, the attributes come first.
		for (u32 i = 0; i < declarations->m_SamplerList.Count(); ++i)
		{
			const CParticleAttributeSamplerDeclaration	*declaration = declarations->m_SamplerList[i];
			if (declaration == nullptr)
				continue;
			godot::VBoxContainer	*content = _get_or_create_section(ToGodotString(declaration->m_CategoryName.EnglishOrFirst().m_Text.ToUTF8()));
			godot::VBoxContainer	*panel = _create_sampler_container(content, ToGodotString(declaration->m_ExportedName));
			switch (declaration->m_ExportedType)
			{
			case CParticleAttributeSamplerDeclaration::SamplerType_Geometry:
				_create_shape_sampler_editor(i, panel);
				break;
			case CParticleAttributeSamplerDeclaration::SamplerType_Image:
				_create_image_sampler_editor(i, panel);
				break;
			case CParticleAttributeSamplerDeclaration::SamplerType_Audio:
				_create_audio_sampler_editor(i, panel);
				break;
			// The sampler keeps its titled container, so the user sees that it exists though it
			// cannot be edited here.
			default:
			{
				godot::Label	*label = memnew(godot::Label);
				label->set_text("Unsupported");
				panel->add_child(label);
			}
			}
		}
		// Sections join the grid last, in the order in which their categories were first met.
		for (auto &section : sections)
			attributes_grid->add_child(section.second.container);
	}

	// Finds the section by its exact category, or makes one. An empty category is titled "General"
	// but keyed by its empty name, so a category really called "General" gets a section of its own
	// beside it.
	godot::VBoxContainer	*QWEmitterPropertiesEditor::_get_or_create_section(const godot::String &category)
	{
		for (auto &section : sections)
		{
			if (section.first == category)
				return section.second.content;
		}
		godot::FoldableContainer	*container = memnew(godot::FoldableContainer);
		container->set_title(category.is_empty() ? godot::String("General") : category);
		container->set_h_size_flags(kExpandFill);
		container->set_focus_mode(kFocusAccessibility);
		godot::VBoxContainer	*content = memnew(godot::VBoxContainer);
		container->add_child(content);
		// The container is only recorded here; _build adds it to the grid once every row is in
		// place.
		sections.push_back({ category, SSection{ container, content } });
		return content;
	}

	// Nests a margin, a foldable container and a box under the parent, and returns the innermost
	// box, where the sampler's editors go.
	godot::VBoxContainer	*QWEmitterPropertiesEditor::_create_sampler_container(godot::VBoxContainer *parent, const godot::String &name)
	{
		godot::MarginContainer	*margin = memnew(godot::MarginContainer);
		margin->add_theme_constant_override("margin_left", 2);
		margin->set_h_size_flags(kExpandFill);
		godot::FoldableContainer	*container = memnew(godot::FoldableContainer);
		container->set_title(name.is_empty() ? godot::String("Unnamed Sampler") : name);
		container->set_h_size_flags(kExpandFill);
		container->set_focus_mode(kFocusAccessibility);
		godot::VBoxContainer	*content = memnew(godot::VBoxContainer);
		container->add_child(content);
		margin->add_child(container);
		parent->add_child(margin);
		return content;
	}

	// Makes one of Godot's own property editors for a property of the object and routes its edits
	// to _property_changed. Null when Godot has no editor for the property; callers then leave the
	// place empty.
	godot::EditorProperty	*QWEmitterPropertiesEditor::_create_property_editor(godot::Object *object, int32_t type, const godot::String &path, int32_t hint,
																				const godot::String &hint_text, uint32_t usage, bool wide)
	{
		godot::EditorProperty	*editor = godot::EditorInspector::instantiate_property_editor(object, godot::Variant::Type(type), path,
																							  godot::PropertyHint(hint), hint_text, usage, wide);
		if (editor == nullptr)
			return nullptr;
		// Must precede update_property, which reads the value to display from this object and
		// property.
		editor->set_object_and_property(object, godot::StringName(path));
		editor->update_property();
		// The bound object comes after the signal's own four arguments and so becomes the fifth
		// parameter of _property_changed.
		editor->connect("property_changed", callable_mp(this, &QWEmitterPropertiesEditor::_property_changed).bind(object));
		return editor;
	}

	namespace
	{
		// These repeat the numbers of Godot's Variant::Type and PropertyHint and are cast to those
		// enums where an editor is made, so they must stay equal to them.
		constexpr int32_t	kTypeBool = 1, kTypeInt = 2, kTypeFloat = 3, kTypeStringName = 21, kTypeNodePath = 22, kTypeObject = 24;
		constexpr int32_t	kHintNone = 0, kHintRange = 1, kHintEnum = 2, kHintResourceType = 17, kHintTypeString = 23, kHintNodePathValidTypes = 26;
		constexpr uint32_t	kUsageStorage = 2;

		// The shape panel's third row, by sample mode.
		struct SShapeRow { const char *m_Label; const char *m_Path; int32_t m_Type; int32_t m_Hint; const char *m_HintText; };
		// Indexed by the sampler's sample mode: 0 takes the shape row, 1 the node row. The order
		// must match the "Shape,Node" choices of the mode's own editor.
		const SShapeRow	kShapeRows[] = {
			{ "Shape", "shape", kTypeObject, kHintResourceType,
			  "BoxShape3D,CapsuleShape3D,CylinderShape3D,SphereShape3D,ConvexPolygonShape3D,ConcavePolygonShape3D,Mesh,MeshInstance3D" },
			{ "Node", "node_path", kTypeNodePath, kHintNodePathValidTypes, "MeshInstance3D" },
		};

		// The audio panel's labelled property editors, in panel order.
		struct SAudioRow { const char *m_Path; int32_t m_Type; int32_t m_Hint; const char *m_HintText; const char *m_Label; const char *m_Tooltip; };
		// The position matters: the audio panel puts its bus and capture lists between the second
		// and the third entry.
		const SAudioRow	kAudioRows[] = {
			{ "is_qw_channel_global", kTypeBool, kHintNone, "", "Is Flarewisp Channel Global",
			  "If `true`, the flarewisp channel name that you set will be global.\nIe. all the audio samplers sharing that name share the same data.\nIf `false`, the audio captured by this sampler will affect this sampler only.\n" },
			{ "target_flarewisp_channel_group_string", kTypeStringName, kHintTypeString, "", "Target Flarewisp Channel",
			  "The name of the channel in Flarewisp to which to send the audio data, and read the audio data from.\n" },
			{ "smoothing_factor", kTypeFloat, kHintRange, "0, 1", "Smoothing Factor",
			  "Interpolate the values between this frame and the previous one.\n0 means no smoothing, 1 means the value of the last frame (no movement)." },
			{ "scale_factor", kTypeFloat, kHintNone, "", "Scale Factor", "Scale the values.\n" },
		};

		godot::Label	*_LabelOf(const char *text)
		{
			godot::Label	*label = memnew(godot::Label);
			label->set_text(text);
			return label;
		}
	}

	// The first two rows are fixed; the third depends on the sample mode at the time of the build,
	// so only a rebuild can change it.
	void	QWEmitterPropertiesEditor::_create_shape_sampler_editor(uint32_t id, godot::VBoxContainer *parent)
	{
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(_Emitter());
		const godot::Ref<QWAttributeSamplerShape>	sampler = list.is_valid() ? list->get_attribute_sampler_or_default<QWAttributeSamplerShape>(id) : godot::Ref<QWAttributeSamplerShape>();
		if (sampler.is_null())
			return;
		const s32	mode = s32(sampler->get_sample_mode());
		// A mode other than 0 or 1 gets a row without a path, which leaves an empty line with no
		// editor instead of an index past the end of kShapeRows.
		const SShapeRow	rows[] = {
			{ "Sample Mode", "sample_mode", kTypeInt, kHintEnum, "Shape,Node" },
			{ "Transform Mode", "transform_mode", kTypeInt, kHintEnum, "None,Parent,Node" },
			mode == 0 || mode == 1 ? kShapeRows[mode] : SShapeRow{ "", nullptr, 0, 0, "" },
		};
		godot::VBoxContainer	*box = _Expanding(memnew(godot::VBoxContainer));
		for (const SShapeRow &row : rows)
		{
			godot::HBoxContainer	*line = memnew(godot::HBoxContainer);
			line->add_child(_LabelOf(row.m_Label));
			if (row.m_Path != nullptr)
			{
				godot::EditorProperty	*editor = _create_property_editor(sampler.ptr(), row.m_Type, row.m_Path, row.m_Hint, row.m_HintText, kUsageStorage, false);
				// Without an editor the line keeps its label alone.
				if (editor != nullptr)
					line->add_child(_Expanding(editor));
			}
			box->add_child(line);
		}
		parent->add_child(box);
	}

	void	QWEmitterPropertiesEditor::_create_image_sampler_editor(uint32_t id, godot::VBoxContainer *parent)
	{
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(_Emitter());
		const godot::Ref<QWAttributeSamplerImage>	sampler = list.is_valid() ? list->get_attribute_sampler_or_default<QWAttributeSamplerImage>(id) : godot::Ref<QWAttributeSamplerImage>();
		if (sampler.is_null())
			return;
		godot::EditorProperty	*editor = _create_property_editor(sampler.ptr(), kTypeObject, "image_resource", kHintResourceType, "Texture2D", kUsageStorage, false);
		if (editor != nullptr)
			parent->add_child(_Expanding(editor));
	}

	// Works in three steps: make the property editors, lay them out around the bus and capture
	// lists, then connect the signals once everything shows its starting value.
	void	QWEmitterPropertiesEditor::_create_audio_sampler_editor(uint32_t id, godot::VBoxContainer *parent)
	{
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(_Emitter());
		const godot::Ref<QWAttributeSamplerAudio>	sampler = list.is_valid() ? list->get_attribute_sampler_or_default<QWAttributeSamplerAudio>(id) : godot::Ref<QWAttributeSamplerAudio>();
		if (sampler.is_null())
			return;
		// An editor that Godot cannot make leaves its entry null, and the loops below skip it, so
		// the others keep their places.
		godot::EditorProperty	*editors[4] = {};
		for (u32 k = 0; k < 4; ++k)
		{
			const SAudioRow	&row = kAudioRows[k];
			godot::EditorProperty	*editor = godot::EditorInspector::instantiate_property_editor(sampler.ptr(), godot::Variant::Type(row.m_Type), row.m_Path,
																								  godot::PropertyHint(row.m_Hint), row.m_HintText, kUsageStorage, false);
			if (editor == nullptr)
				continue;
			editor->set_object_and_property(sampler.ptr(), godot::StringName(row.m_Path));
			editor->set_label(row.m_Label);
			editor->set_tooltip_text(row.m_Tooltip);
			editor->set_selectable(false);
			editor->update_property();
			editors[k] = editor;
		}
		// The bus and capture lists sit between the channel rows and the factors.
		godot::MarginContainer	*margin = _Expanding(memnew(godot::MarginContainer));
		margin->set_v_size_flags(kExpandFill);
		godot::VBoxContainer	*box = _Expanding(memnew(godot::VBoxContainer));
		godot::GridContainer	*grid = _Expanding(memnew(godot::GridContainer));
		grid->set_columns(2);
		godot::OptionButton	*busButton = _Expanding(memnew(godot::OptionButton));
		godot::OptionButton	*captureButton = _Expanding(memnew(godot::OptionButton));
		// Picking the current entry again still sends item_selected. Choosing the same bus once
		// more therefore reads its effects anew, which shows captures added to it since the panel
		// was built.
		busButton->set_allow_reselect(true);
		captureButton->set_allow_reselect(true);
		grid->add_child(_Expanding(_LabelOf("Bus Name")));
		grid->add_child(busButton);
		grid->add_child(_Expanding(_LabelOf("Audio Effect Index")));
		grid->add_child(captureButton);
		box->add_child(grid);
		margin->add_child(box);
		for (u32 k = 0; k < 4; ++k)
		{
			// At k = 2 two channel editors have been added and two factors remain. The test does
			// not depend on editors[k], so the lists appear even if that editor is missing.
			if (k == 2)
				parent->add_child(margin);
			if (editors[k] != nullptr)
				parent->add_child(editors[k]);
		}
		_fill_audio_bus_options(busButton, captureButton, sampler.ptr());
		// The buttons are bound by id: a callback that arrives after they were freed gets null
		// from _ListById instead of a dangling pointer.
		const uint64_t	busId = uint64_t(busButton->get_instance_id());
		const uint64_t	captureId = uint64_t(captureButton->get_instance_id());
		// The signal brings the item's index; the two ids and the sampler follow it as bound
		// arguments.
		busButton->connect("item_selected", callable_mp(this, &QWEmitterPropertiesEditor::_audio_bus_selected).bind(busId, captureId, sampler.ptr()));
		captureButton->connect("item_selected", callable_mp(this, &QWEmitterPropertiesEditor::_audio_effect_selected).bind(busId, captureId, sampler.ptr()));
		for (godot::EditorProperty *editor : editors)
		{
			if (editor != nullptr)
				editor->connect("property_changed", callable_mp(this, &QWEmitterPropertiesEditor::_property_changed).bind(sampler.ptr()));
		}
	}

	// Writes the property as a whole through Godot's set; the field name and the "changing" flag
	// are ignored, so each step of a drag is written.
	void	QWEmitterPropertiesEditor::_on_property_changed(const godot::StringName &property, const godot::Variant &value, const godot::StringName &, bool, godot::Object *object)
	{
		if (object != nullptr)
			object->set(property, value);
	}

	// Fills both lists from the audio server as it is now. Item 0 of the bus list is "(None)" and
	// bus i is item i + 1, so bus 2 is item 3.
	void	QWEmitterPropertiesEditor::_fill_audio_bus_options(godot::OptionButton *bus_button, godot::OptionButton *capture_button, QWAttributeSamplerAudio *sampler)
	{
		if (bus_button == nullptr || capture_button == nullptr || sampler == nullptr)
			return;
		godot::AudioServer		*server = godot::AudioServer::get_singleton();
		const godot::StringName	busName = sampler->_get_bus_name();
		const int32_t			busIndex = server->get_bus_index(busName);
		bus_button->clear();
		capture_button->clear();
		bus_button->add_item("(None)", -1);
		// Godot's option button selects the first item it is given; this undoes that, so that only
		// a bus of the sampler's name becomes selected below.
		bus_button->select(-1);
		const int32_t	busCount = server->get_bus_count();
		for (int32_t i = 0; i < busCount; ++i)
		{
			const godot::String	name = server->get_bus_name(i);
			bus_button->add_item(name, -1);
			if (godot::StringName(name) == busName)
				bus_button->select(i + 1);
		}
		// No bus has the sampler's name (none is set, or the bus was removed or renamed). "(None)"
		// is shown and the capture list stays empty; past this point busIndex names a real bus.
		if (bus_button->get_selected() <= 0)
		{
			bus_button->select(0);
			return;
		}
		capture_button->select(-1);
		const int32_t	effectCount = server->get_bus_effect_count(busIndex);
		for (int32_t j = 0; j < effectCount; ++j)
		{
			const godot::Ref<godot::AudioEffect>	effect = server->get_bus_effect(busIndex, j);
			// The item's id is the effect's index on the bus, not its row: captures at effects 1
			// and 4 become rows 0 and 1 with ids 1 and 4. _on_audio_effect_selected relies on that
			// id.
			if (effect.is_valid() && effect->is_class("QWAudioEffectCapture"))
				capture_button->add_item(godot::String("QWCapture at index ") + godot::String::num_int64(j), j);
		}
	}

	// Item 0, "(None)", clears the sampler's bus name; any other item gives its text, which is the
	// bus name itself.
	void	QWEmitterPropertiesEditor::_on_audio_bus_selected(int32_t index, godot::OptionButton *bus_button, godot::OptionButton *capture_button, QWAttributeSamplerAudio *sampler)
	{
		if (bus_button == nullptr || sampler == nullptr)
			return;
		// Through Godot's set, as every edit of the panel: it marks the sampler
		// edited, so that the editor's save writes the file that holds it.
		sampler->set("bus_name", index < 1 ? godot::StringName() : godot::StringName(bus_button->get_item_text(bus_button->get_selected())));
		// After the name is set, since the refill reads it back from the sampler to find the
		// selected bus and its captures.
		_fill_audio_bus_options(bus_button, capture_button, sampler);
	}

	void	QWEmitterPropertiesEditor::_on_audio_effect_selected(int32_t index, godot::OptionButton *, godot::OptionButton *capture_button, QWAttributeSamplerAudio *sampler)
	{
		if (index < 0 || capture_button == nullptr || sampler == nullptr)
			return;
		// Takes the id rather than the row: choosing row 1 in a list with ids 1 and 4 stores 4.
		sampler->set("effect_index", capture_button->get_item_id(capture_button->get_selected()));
	}

	// The order counts: the sampler is first proved to be in a slot, then written, then noted as
	// edited. An edit to a sampler that has been replaced is dropped, and the panel rebuilt.
	void	QWEmitterPropertiesEditor::_property_changed(const godot::StringName &property, const godot::Variant &value, const godot::StringName &field, bool changing, godot::Object *object)
	{
		if (!_ShowsSampler(object))
			return;
		_on_property_changed(property, value, field, changing, object);
		_NoteEdited(object);
	}

	void	QWEmitterPropertiesEditor::_NoteEdited(const godot::Object *sampler)
	{
		// The panel's controls are not the inspector's own editors, whose
		// edits reach the editor's undo history: unmarked, the scene would be
		// closed, or the editor quit, without a question, and what the user
		// set lost.
		if (godot::EditorInterface *editor = godot::EditorInterface::get_singleton())
			editor->mark_scene_as_unsaved();
		// Null means that a plain attribute value was written, so there is no sampler slot to
		// note.
		if (sampler == nullptr)
			return;
		// The slot is the user's now, also on the instance of a sub-scene.
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(_Emitter());
		if (list.is_valid())
			list->note_sampler_edited(godot::Object::cast_to<godot::QWAttributeSampler>(sampler));
	}

	namespace
	{
		// Null when the button has been freed; the handlers it is passed to test for that.
		godot::OptionButton	*_ListById(uint64_t id)
		{
			return godot::Object::cast_to<godot::OptionButton>(godot::ObjectDB::get_instance(id));
		}
	}

	void	QWEmitterPropertiesEditor::_audio_bus_selected(int32_t index, uint64_t bus_button, uint64_t capture_button, QWAttributeSamplerAudio *sampler)
	{
		if (!_ShowsSampler(sampler))
			return;
		_on_audio_bus_selected(index, _ListById(bus_button), _ListById(capture_button), sampler);
		_NoteEdited(sampler);
	}

	void	QWEmitterPropertiesEditor::_audio_effect_selected(int32_t index, uint64_t bus_button, uint64_t capture_button, QWAttributeSamplerAudio *sampler)
	{
		if (!_ShowsSampler(sampler))
			return;
		_on_audio_effect_selected(index, _ListById(bus_button), _ListById(capture_button), sampler);
		_NoteEdited(sampler);
	}

	// The 16 bytes are defined whatever happens: all zero on failure. The row builders ignore the
	// result and show those zeros.
	bool	QWEmitterPropertiesEditor::_read_value(uint32_t id, u8 (&out)[16]) const
	{
		memset(out, 0, 16);
		const godot::Ref<godot::QWAttributeList>	list = _ListOf(_Emitter());
		if (list.is_null() || !list->get_attribute(id, out))
		{
			// Cleared again because a read that failed may have written part of the value.
			memset(out, 0, 16);
			return false;
		}
		return true;
	}

	// Chooses the widget by type code. Codes 1 to 4 are bools with that many lanes, 25 to 28
	// integers and 31 to 34 floats with 1 to 4 lanes: 27 gives 27 - 24 = 3 integers, 34 gives 34 -
	// 30 = 4 floats. Only values of three or four lanes can be colours, and only four have an
	// alpha to edit. set_attribute_by_id uses the same codes.
	godot::Control	*QWEmitterPropertiesEditor::_create_row_widget(const CParticleAttributeDeclaration &declaration, uint32_t id)
	{
		const s32	type = s32(declaration.m_ExportedType);
		const bool	colour = declaration.m_Semantic == CParticleAttributeDeclaration::DataSemantic_Color;
		if (type >= 1 && type <= 4)
			return _create_bool_editor(declaration, id, u32(type));
		if (type == 25 || type == 26)
			return _create_number_editor(declaration, id, u32(type - 24), false);
		if (type == 27 || type == 28)
			return colour ? _create_color_editor(declaration, id, false, type == 28) : _create_number_editor(declaration, id, u32(type - 24), false);
		if (type == 31 || type == 32)
			return _create_number_editor(declaration, id, u32(type - 30), true);
		if (type == 33 || type == 34)
			return colour ? _create_color_editor(declaration, id, true, type == 34) : _create_number_editor(declaration, id, u32(type - 30), true);
		godot::Label	*label = memnew(godot::Label);
		label->set_text("Unsupported");
		return label;
	}

	// A bool lane takes one byte of the value, so box k shows byte k; number lanes take four bytes
	// each.
	godot::Control	*QWEmitterPropertiesEditor::_create_bool_editor(const CParticleAttributeDeclaration &declaration, uint32_t id, uint32_t n)
	{
		u8	value[16];
		_read_value(id, value);
		godot::GridContainer	*grid = _Expanding(memnew(godot::GridContainer));
		grid->set_columns(int32_t(n));
		for (u32 k = 0; k < n; ++k)
		{
			godot::CheckBox	*box = memnew(godot::CheckBox);
			// Without a signal, so that showing the value can never write it back.
			box->set_pressed_no_signal(value[k] != 0);
			// The id, the type code and the lane follow the signal's bool, in the parameter order
			// of set_attribute_by_id.
			box->connect("toggled", callable_mp(this, &QWEmitterPropertiesEditor::set_attribute_by_id).bind(id, s32(declaration.m_ExportedType), s32(k)));
			grid->add_child(box);
		}
		return grid;
	}

	// The step is a thousandth of the range, but not below 0.01 for floats or 1 for integers.
	// Floats from 0 to 50 step by 0.05 and from 0 to 1 by 0.01; integers from 0 to 5000 step by 5
	// and from 0 to 10 by 1.
	QWEmitterPropertiesEditor::SRange	QWEmitterPropertiesEditor::number_range(const CParticleAttributeDeclaration &declaration, uint32_t k, bool floats)
	{
		// The range in the inspector's frame, lane by lane: where the frame
		// negates a component, a lone bound of the declaration bounds that
		// lane from the other side, and the side it left holds its limit.
		const SAttributeRange	bounds = declaration.GetRange();
		const SAttributeValue	lo = bounds.LowerBound();
		const SAttributeValue	hi = bounds.UpperBound();
		SRange		range;
		if (floats)
		{
			const float	step = 0.01f;
			// An infinite bound counts as none, and so does an integer bound at its type's limit
			// below: the wide default is used and the range no longer sets the step.
			const bool	hasMin = bounds.m_HasMin && std::isfinite(lo.m_Float[k]);
			const bool	hasMax = bounds.m_HasMax && std::isfinite(hi.m_Float[k]);
			range.m_Min = hasMin ? double(lo.m_Float[k]) : -1000000000.0;
			range.m_Max = hasMax ? double(hi.m_Float[k]) : 1000000000.0;
			const float	thousandth = hasMin && hasMax ? float(hi.m_Float[k] - lo.m_Float[k]) / 1000.0f : 0.0f;
			range.m_Step = double(thousandth > step ? thousandth : step);
		}
		else
		{
			const s32	step = 1;
			const bool	hasMin = bounds.m_HasMin && lo.m_Int[k] != INT_MIN;
			const bool	hasMax = bounds.m_HasMax && hi.m_Int[k] != INT_MAX;
			range.m_Min = hasMin ? double(lo.m_Int[k]) : -2147483648.0;
			range.m_Max = hasMax ? double(hi.m_Int[k]) : 2147483647.0;
			// Subtracted in 64 bits, since the span can exceed 32: from -2000000000 to 2000000000
			// it is 4000000000, and its thousandth, 4000000, fits again.
			const s32	thousandth = hasMin && hasMax ? s32((s64(hi.m_Int[k]) - s64(lo.m_Int[k])) / 1000) : 0;
			range.m_Step = double(thousandth > step ? thousandth : step);
		}
		return range;
	}

	godot::Control	*QWEmitterPropertiesEditor::_create_number_editor(const CParticleAttributeDeclaration &declaration, uint32_t id, uint32_t n, bool floats)
	{
		u8	value[16];
		_read_value(id, value);
		godot::GridContainer	*grid = _Expanding(memnew(godot::GridContainer));
		grid->set_columns(int32_t(n));
		for (u32 k = 0; k < n; ++k)
		{
			// Both controls derive from Godot's Range, so the limits, value and signal below are
			// set the same way for either.
			godot::Range	*control = declaration.m_UseSlider ? static_cast<godot::Range*>(memnew(godot::EditorSpinSlider))
															   : static_cast<godot::Range*>(memnew(godot::SpinBox));
			const SRange	range = number_range(declaration, k, floats);
			// Limits and step come before the value: a Range clamps what it is given, and its
			// default minimum of 0 would turn -5 into 0.
			control->set_min(range.m_Min);
			control->set_max(range.m_Max);
			control->set_step(range.m_Step);
			float	f;
			s32		i;
			// The same four bytes are copied out both as a float and as an integer, and the type
			// picks one. Lane 2 is bytes 8 to 11.
			memcpy(&f, value + 4 * k, 4);
			memcpy(&i, value + 4 * k, 4);
			control->set_value(floats ? double(f) : double(i));
			// Connected only after the value is set, so that building the panel does not write the
			// value back, clamped or rounded to the step.
			control->connect("value_changed", callable_mp(this, &QWEmitterPropertiesEditor::set_attribute_by_id).bind(id, s32(declaration.m_ExportedType), s32(k)));
			control->set_h_size_flags(kExpandFill);
			grid->add_child(control);
		}
		return grid;
	}

	// One button edits all the lanes together, so its signal goes to set_color_attribute_by_id,
	// which needs no lane index. Without alpha editing the colour is shown opaque.
	godot::Control	*QWEmitterPropertiesEditor::_create_color_editor(const CParticleAttributeDeclaration &, uint32_t id, bool use_float, bool edit_alpha)
	{
		godot::ColorPickerButton	*button = memnew(godot::ColorPickerButton);
		button->set_edit_alpha(edit_alpha);
		button->set_h_size_flags(kExpandFill);
		u8	value[16];
		_read_value(id, value);
		button->set_pick_color(shown_color(value, use_float, edit_alpha));
		button->connect("color_changed", callable_mp(this, &QWEmitterPropertiesEditor::set_color_attribute_by_id).bind(id, use_float));
		return button;
	}

	// Changes one lane: the whole value is read, the lane replaced and the value written back, so
	// the other lanes keep what the list holds now and not what the widgets showed.
	void	QWEmitterPropertiesEditor::set_attribute_by_id(const godot::Variant &p_value, uint32_t p_attribute_id, int32_t typeid_, int32_t p_index)
	{
		// Keeps the write inside the 16 bytes: lane 3 of a number ends at byte 4 * 3 + 4 = 16.
		if (p_index < 0 || p_index > 3)
			return;
		const godot::Ref<godot::QWAttributeList>	list = _WrittenList();
		if (list.is_null())
			return;
		u8	value[16] = {};
		list->get_attribute(p_attribute_id, value);
		// The type code decides the lane's size and form, as in _create_row_widget. A code outside
		// the three groups returns without writing anything.
		if (typeid_ >= 1 && typeid_ <= 4)
			value[p_index] = bool(p_value) ? 1 : 0;
		else if (typeid_ >= 25 && typeid_ <= 28)
		{
			// The number controls send doubles even for integers; the conversion goes through
			// Godot's 64-bit integer and then to the lane's 32 bits.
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
		_WriteValue(list, p_attribute_id, value);
	}

	void	QWEmitterPropertiesEditor::set_attribute_by_name(const godot::Variant &p_value, const godot::String &attribute_name, int32_t typeid_, int32_t p_index)
	{
		const godot::Ref<godot::QWAttributeList>	list = _WrittenList();
		if (list.is_null())
			return;
		// The name is resolved in the list the emitter holds now, and the description's index
		// serves as the id. An unknown name writes nothing.
		const godot::Ref<godot::QWAttributeDesc>	desc = list->_find_attribute_desc(attribute_name);
		if (desc.is_valid())
			set_attribute_by_id(p_value, uint32_t(desc->_get_index()), typeid_, p_index);
	}

	// Replaces all four lanes, so nothing is read first. For a three-lane colour the fourth lane
	// receives the picker's alpha.
	void	QWEmitterPropertiesEditor::set_color_attribute_by_id(const godot::Color &color, uint32_t p_attribute_id, bool use_float)
	{
		const godot::Ref<godot::QWAttributeList>	list = _WrittenList();
		if (list.is_null())
			return;
		u8	value[16];
		stored_color(color, use_float, value);
		_WriteValue(list, p_attribute_id, value);
	}

	void	QWEmitterPropertiesEditor::_WriteValue(const godot::Ref<godot::QWAttributeList> &list, uint32_t id, const u8 (&value)[16])
	{
		// A write the list refuses marks neither the list nor the scene as edited.
		if (list->set_attribute(id, value))
		{
			// The value block set again through Godot's set, which changes
			// nothing but marks the list edited: a list that is a file of its
			// own (a preset) is written by the editor's next save, as the
			// scene that holds any other is.
			list->set("attribute_data", list->_get_attribute_data());
			_NoteEdited(nullptr);
		}
		// Runs whether or not the write was accepted, and after it, so that a rebuilt panel reads
		// the new value.
		_Show(list);
	}

	// The standard sRGB curve: a straight line near zero, a power above it. 0.5 becomes about
	// 0.735. Negative input takes the straight part, so powf never gets a negative base, and
	// values above 1 are not clamped.
	float	QWEmitterPropertiesEditor::linear_to_srgb(float c)
	{
		if (c < 0.0031308f)
			return c * 12.92f;
		return float(1.055 * double(powf(c, 0.41666666f)) - 0.055);
	}

	// The inverse of linear_to_srgb, with the matching threshold on the sRGB side: 0.5 becomes
	// about 0.214.
	float	QWEmitterPropertiesEditor::srgb_to_linear(float c)
	{
		if (c < 0.04045f)
			return c * 0.07739938f;
		const float	base = float((double(c) + 0.055) * 0.9478672985781991);
		return powf(base, 2.4f);
	}

	// The attribute holds linear colour while the picker works in sRGB, so red, green and blue are
	// converted and alpha is not. An integer lane of 128 is 0.502 linear and is shown as about
	// 0.737. Float lanes are not clamped.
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

	// The way back from shown_color: red, green and blue to linear, alpha as it is. A picker value
	// of 0.5 is stored as 0.214 in a float lane, or as 55 in an integer lane (0.214 * 255 is about
	// 54.6, rounded).
	void	QWEmitterPropertiesEditor::stored_color(const godot::Color &color, bool use_float, u8 (&out)[16])
	{
		const float	rgba[4] = { srgb_to_linear(color.r), srgb_to_linear(color.g), srgb_to_linear(color.b), color.a };
		if (use_float)
		{
			// Float lanes keep values above 1, which the integer form below cuts to 255.
			memcpy(out, rgba, 16);
			return;
		}
		s32	lanes[4];
		for (u32 i = 0; i < 4; ++i)
		{
			const float	scaled = roundf(rgba[i] * 255.0f);	// halves away from zero
			// Clamped while still a float, because converting a float beyond the integer's range
			// is undefined in C++.
			lanes[i] = scaled < 0.0f ? 0 : scaled > 255.0f ? 255 : s32(scaled);
		}
		memcpy(out, lanes, 16);
	}
}
#endif
