// The attribute value widgets' write-back methods and colour conversions:
// whole 16-byte values that keep the lanes not edited.
#include "qw_emitter_test.h"

#include "core/qw_attribute_list.h"
#include "core/qw_audio_effect_capture.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/editor/qw_emitter_properties_editor.h"
#include "scene/qw_emitter_3d.h"

#include "ps_attributes.h"
#include "ps_test_support.h"

#include "standin/audio.hpp"
#include "standin/controls.hpp"
#include "standin/editor.hpp"
#include "standin/recorder.hpp"

#include <godot/classes/v_box_container.hpp>

#include <cmath>
#include <cstring>

using namespace Flarewisp;

namespace
{
	class AttributeWidgetsTest : public QwGodotTest::CEmitterTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			CEmitterTest::SetUpTestSuite();
			QwGodotTest::RegisterEditorClasses();
		}

		void	SetUp() override
		{
			CEmitterTest::SetUp();
			m_Emitter = memnew(godot::QWEmitter3D);
			m_Emitter->set_effect(Load(kPath));
			m_List = m_Emitter->_get_property_list();
			ASSERT_TRUE(m_List.is_valid());
			m_Editor = memnew(QWEmitterPropertiesEditor(m_Emitter));
		}

		void	TearDown() override
		{
			godot::memdelete(m_Editor);
			m_List.unref();
			godot::memdelete(m_Emitter);
			CEmitterTest::TearDown();
		}

		std::vector<u8>	Value(uint32_t id)
		{
			u8	value[16] = {};
			EXPECT_TRUE(m_List->get_attribute(id, value));
			return std::vector<u8>(value, value + 16);
		}

		static std::vector<u8>	Lanes(s32 a, s32 b = 0, s32 c = 0, s32 d = 0)
		{
			const s32	lanes[4] = { a, b, c, d };
			return std::vector<u8>(reinterpret_cast<const u8*>(lanes), reinterpret_cast<const u8*>(lanes) + 16);
		}

		godot::QWEmitter3D					*m_Emitter = nullptr;
		godot::Ref<godot::QWAttributeList>	m_List;
		QWEmitterPropertiesEditor			*m_Editor = nullptr;
	};

	constexpr uint32_t	kColour = 0;	// float3, a colour
	constexpr uint32_t	kCount = 1;		// int
	constexpr uint32_t	kFlags = 2;		// bool2
}

// One lane changes; the rest of the value stays as read. Unknown types,
// lanes and names write nothing.
TEST_F(AttributeWidgetsTest, WritesChangeOneLaneAndKeepTheRest)
{
	std::vector<u8>	flags = Value(kFlags);
	EXPECT_EQ(flags[0], 1u);
	EXPECT_EQ(flags[1], 0u);
	m_Editor->set_attribute_by_id(true, kFlags, 2, 1);
	flags[1] = 1;
	EXPECT_EQ(Value(kFlags), flags);

	m_Editor->set_attribute_by_id(7.9, kCount, 25, 0);
	EXPECT_EQ(Value(kCount), Lanes(7));
	m_Editor->set_attribute_by_name(int64_t(9), "Count", 25, 0);
	EXPECT_EQ(Value(kCount), Lanes(9));

	std::vector<u8>	colour = Value(kColour);
	m_Editor->set_attribute_by_id(0.75, kColour, 33, 2);
	const float	blue = 0.75f;
	memcpy(colour.data() + 8, &blue, 4);
	EXPECT_EQ(Value(kColour), colour);

	struct SNothing { const char *m_Name; uint32_t m_Id; int32_t m_Type; int32_t m_Index; };
	for (const SNothing &c : { SNothing{ "", kCount, 36, 0 }, SNothing{ "", kCount, 25, 4 }, SNothing{ "", kCount, 25, -1 }, SNothing{ "Missing", 0, 25, 0 } })
	{
		if (c.m_Name[0] != '\0')
			m_Editor->set_attribute_by_name(int64_t(1), c.m_Name, c.m_Type, c.m_Index);
		else
			m_Editor->set_attribute_by_id(int64_t(1), c.m_Id, c.m_Type, c.m_Index);
	}
	EXPECT_EQ(Value(kCount), Lanes(9));
	EXPECT_EQ(Value(kColour), colour);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Colours: linear 0..255 or floats stored, sRGB shown.
TEST_F(AttributeWidgetsTest, ColoursConvertBetweenStoredLinearAndShownSrgb)
{
	struct SShown { std::vector<u8> m_Value; bool m_Float; bool m_Alpha; float m_R; float m_A; };
	const float	floats[4] = { 1.0f, 0.0f, 0.0f, 0.25f };
	const std::vector<u8>	floatValue(reinterpret_cast<const u8*>(floats), reinterpret_cast<const u8*>(floats) + 16);
	for (const SShown &c : { SShown{ Lanes(255, 0, 0, 9), false, false, 1.0f, 1.0f }, SShown{ Lanes(300, 0, 0, 255), false, true, 1.0f, 1.0f },
							 SShown{ floatValue, true, true, 1.0f, 0.25f }, SShown{ floatValue, true, false, 1.0f, 1.0f } })
	{
		u8	value[16];
		memcpy(value, c.m_Value.data(), 16);
		const godot::Color	shown = QWEmitterPropertiesEditor::shown_color(value, c.m_Float, c.m_Alpha);
		EXPECT_EQ(shown.r, c.m_R);
		EXPECT_EQ(shown.g, 0.0f);
		EXPECT_EQ(shown.a, c.m_A);
	}
	u8	grey[16];
	memcpy(grey, Lanes(55, 55, 55).data(), 16);
	EXPECT_NEAR(QWEmitterPropertiesEditor::shown_color(grey, false, false).r, 0.5018f, 1e-4f);

	// Picking sRGB grey 0.5 stores 55 in every colour lane, alpha 255.
	m_Editor->set_color_attribute_by_id(godot::Color(0.5f, 0.5f, 0.5f, 1.0f), kCount, false);
	u8	stored[16];
	QWEmitterPropertiesEditor::stored_color(godot::Color(0.5f, 0.5f, 0.5f, 1.0f), false, stored);
	EXPECT_EQ(std::vector<u8>(stored, stored + 16), Lanes(55, 55, 55, 255));
	QWEmitterPropertiesEditor::stored_color(godot::Color(1.0f, 0.0f, 0.0f, 0.25f), true, stored);
	EXPECT_EQ(std::vector<u8>(stored, stored + 16), floatValue);

	// The transfer functions around their thresholds, one ulp either side.
	for (float t : { 0.0031308f, 0.04045f })
	{
		const float	below = nextafterf(t, 0.0f);
		const float	above = nextafterf(t, 1.0f);
		if (t < 0.01f)
		{
			EXPECT_EQ(QWEmitterPropertiesEditor::linear_to_srgb(below), below * 12.92f);
			EXPECT_EQ(QWEmitterPropertiesEditor::linear_to_srgb(t), float(1.055 * double(powf(t, 0.41666666f)) - 0.055));
			EXPECT_NEAR(QWEmitterPropertiesEditor::linear_to_srgb(above), 0.04045f, 1e-5f);
		}
		else
		{
			EXPECT_EQ(QWEmitterPropertiesEditor::srgb_to_linear(below), below * 0.07739938f);
			EXPECT_EQ(QWEmitterPropertiesEditor::srgb_to_linear(t), powf(float((double(t) + 0.055) * 0.9478672985781991), 2.4f));
			EXPECT_NEAR(QWEmitterPropertiesEditor::srgb_to_linear(above), 0.0031308f, 1e-6f);
		}
	}
	EXPECT_EQ(QWEmitterPropertiesEditor::srgb_to_linear(1.0f), 1.0f);
	EXPECT_EQ(QWEmitterPropertiesEditor::linear_to_srgb(1.0f), 1.0f);
	QwGodotTest::TakeErrors();
}

namespace
{
	standin::Node	*Engine(godot::Object *object) { return static_cast<standin::Node*>(object->_get_owner()); }

	// The control tree as text: "Class[title|text]" per node, children in
	// braces, in order.
	std::string	Tree(const standin::Node *node)
	{
		std::string	text = node->get_class_name().utf8();
		for (const char *p : { "title", "text" })
		{
			const standin::Variant	v = standin::Recorder::property(node, p);
			if (v.get_type() == standin::Variant::STRING)
				text += std::string("[") + v.stringify().utf8() + "]";
		}
		if (node->get_child_count(false) != 0)
		{
			text += "{";
			for (int64_t i = 0; i < node->get_child_count(false); ++i)
				text += (i != 0 ? "," : "") + Tree(node->get_child(i, false));
			text += "}";
		}
		return text;
	}
}

// The tree: the "General" section with a row per attribute (name, widget),
// then the sampler containers; hidden and empty without an effect.
TEST_F(AttributeWidgetsTest, BuildsSectionsRowsAndSamplerContainers)
{
	const standin::Node	*editor = Engine(m_Editor);
	EXPECT_EQ(Tree(editor), "QWEmitterPropertiesEditor[Attributes]{GridContainer{FoldableContainer[General]{VBoxContainer{"
							"HBoxContainer{Label[Colour],ColorPickerButton},HBoxContainer{Label[Count],GridContainer{SpinBox}},"
							"HBoxContainer{Label[Flags],GridContainer{CheckBox,CheckBox}},"
							"MarginContainer{FoldableContainer[Shape]{VBoxContainer{VBoxContainer{"
							"HBoxContainer{Label[Sample Mode],EditorProperty},HBoxContainer{Label[Transform Mode],EditorProperty},"
							"HBoxContainer{Label[Shape],EditorProperty}}}}},"
							"MarginContainer{FoldableContainer[Ramp]{VBoxContainer{Label[Unsupported]}}}}}}}");
	EXPECT_EQ(standin::Recorder::property(editor, "visible").booleanize(), true);
	EXPECT_EQ(standin::Recorder::property(editor, "h_size_flags").as<int64_t>(), 3);
	EXPECT_EQ(standin::Recorder::property(editor, "focus_mode").as<int64_t>(), 3);
	const standin::Node	*rows = editor->get_child(0, false)->get_child(0, false)->get_child(0, false);
	const standin::Node	*margin = rows->get_child(3, false);
	EXPECT_EQ(standin::Recorder::property(margin, "theme_override_constants/margin_left").as<int64_t>(), 2);
	EXPECT_EQ(standin::Recorder::property(margin, "h_size_flags").as<int64_t>(), 3);

	// Count: an int spin box over its bounds 0..10, step 1, at its value 3;
	// a change writes the lane.
	standin::Range	*count = static_cast<standin::Range*>(rows->get_child(1, false)->get_child(1, false)->get_child(0, false));
	EXPECT_EQ(count->min(), 0.0);
	EXPECT_EQ(count->max(), 10.0);
	EXPECT_EQ(count->step(), 1.0);
	EXPECT_EQ(count->value(), 3.0);
	count->set_value(6.0);
	EXPECT_EQ(Value(kCount), Lanes(6));

	// Flags: pressed, released; toggling the second writes it.
	const standin::Node	*flags = rows->get_child(2, false)->get_child(1, false);
	EXPECT_EQ(standin::Recorder::property(flags->get_child(0, false), "pressed").booleanize(), true);
	EXPECT_EQ(standin::Recorder::property(flags->get_child(1, false), "pressed").booleanize(), false);

	// "effect_changed" rebuilds anew (the old tree queued, then freed), from
	// the values as they are now.
	const standin::Node	*before = editor->get_child(0, false);
	const std::string	tree = Tree(editor);
	m_Emitter->set_effect(Load(kPath));
	EXPECT_EQ(editor->get_child_count(false), 2);
	standin::SceneTree::get()->flush_delete_queue();
	ASSERT_EQ(editor->get_child_count(false), 1);
	EXPECT_NE(editor->get_child(0, false), before);
	EXPECT_EQ(Tree(editor), tree);
	const standin::Node	*again = editor->get_child(0, false)->get_child(0, false)->get_child(0, false);
	EXPECT_EQ(static_cast<const standin::Range*>(again->get_child(1, false)->get_child(1, false)->get_child(0, false))->value(), 6.0);

	godot::QWEmitter3D	*bare = memnew(godot::QWEmitter3D);
	QWEmitterPropertiesEditor	*empty = memnew(QWEmitterPropertiesEditor(bare));
	EXPECT_EQ(standin::Recorder::property(Engine(empty), "visible").booleanize(), false);
	EXPECT_EQ(Engine(empty)->get_child_count(false), 0);
	godot::memdelete(empty);
	godot::memdelete(bare);
	QwGodotTest::TakeErrors();
}

// Only the list attached when the editor was made triggers rebuilds: a list
// put in its place later does not, while "effect_changed" still does.
TEST_F(AttributeWidgetsTest, AReplacedListDoesNotRebuildButEffectChangedDoes)
{
	const standin::Node	*editor = Engine(m_Editor);
	godot::Ref<godot::QWAttributeList>	replacement = godot::QWAttributeList::default_for_emitter(m_Emitter);
	ASSERT_TRUE(replacement.is_valid());
	m_Emitter->_set_property_list(replacement);
	replacement->emit_signal("changed");
	EXPECT_EQ(editor->get_child_count(false), 1);
	m_List->emit_signal("changed");
	EXPECT_EQ(editor->get_child_count(false), 2);
	m_Emitter->set_effect(Load(kPath));
	EXPECT_EQ(editor->get_child_count(false), 3);
	standin::SceneTree::get()->flush_delete_queue();
	EXPECT_EQ(editor->get_child_count(false), 1);
	QwGodotTest::TakeErrors();
}

// The ranges of the number widgets: a slider or a spin box over component
// k's bounds (or the type's widest), each stepping by the larger of a
// thousandth of the range and the given step.
TEST_F(AttributeWidgetsTest, NumberWidgetRanges)
{
	QwParticlesTest::CScratchFile	file("fixtures/qw_ranges.qwfx");
	struct SCase
	{
		EBaseTypeID	m_Type;
		bool		m_Slider;
		bool		m_Bounded;
		CFloat4		m_MinF, m_MaxF;
		CInt4		m_MinI, m_MaxI;
		u32			m_Component;
		double		m_Min, m_Max, m_Step;
	};
	const SCase	cases[] = {
		{ BaseType_Int, true, true, CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(5000), 0, 0.0, 5000.0, 5.0 },
		{ BaseType_Int, true, true, CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(100), 0, 0.0, 100.0, 1.0 },
		{ BaseType_Int, false, false, CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(100), 0, -2147483648.0, 2147483647.0, 1.0 },
		{ BaseType_Float, false, false, CFloat4(0.0f), CFloat4(1.0f), CInt4(0), CInt4(1), 0, -1000000000.0, 1000000000.0, 0.009999999776482582 },
		{ BaseType_Float, false, true, CFloat4(0.0f), CFloat4(100.0f), CInt4(0), CInt4(1), 0, 0.0, 100.0, double(100.0f / 1000.0f) },
		{ BaseType_Float2, false, true, CFloat4(0.0f), CFloat4(1.0f, 10.0f, 0.0f, 0.0f), CInt4(0), CInt4(1), 1, 0.0, 10.0, double(0.01f) },
		{ BaseType_Float2, true, true, CFloat4(0.0f), CFloat4(1.0f, 10.0f, 0.0f, 0.0f), CInt4(0), CInt4(1), 1, 0.0, 10.0, double(0.01f) },
	};
	for (const SCase &c : cases)
	{
		TRefPtr<CParticleAttributeDeclaration>	d = file.New<CParticleAttributeDeclaration>();
		ASSERT_NE(d, nullptr);
		d->m_ExportedType = c.m_Type;
		d->m_UseSlider = c.m_Slider;
		d->m_HasMin = c.m_Bounded;
		d->m_HasMax = c.m_Bounded;
		d->m_MinF = c.m_MinF;
		d->m_MaxF = c.m_MaxF;
		d->m_MinI = c.m_MinI;
		d->m_MaxI = c.m_MaxI;
		const bool	floats = c.m_Type != BaseType_Int;
		const QWEmitterPropertiesEditor::SRange	r = QWEmitterPropertiesEditor::number_range(*d, c.m_Component, floats);
		SCOPED_TRACE(::testing::Message() << "type " << c.m_Type << " slider " << c.m_Slider << " bounded " << c.m_Bounded);
		EXPECT_EQ(r.m_Min, c.m_Min);
		EXPECT_EQ(r.m_Max, c.m_Max);
		EXPECT_EQ(r.m_Step, c.m_Step);
	}
}

namespace
{
	using standin::Recorder;

	// The sampler panel box of the fixture's shape sampler (slot 0).
	const standin::Node	*ShapePanel(const standin::Node *editor)
	{
		const standin::Node	*rows = editor->get_child(0, false)->get_child(0, false)->get_child(0, false);
		return rows->get_child(3, false)->get_child(0, false)->get_child(0, false);
	}

	struct SEditorCase { const char *m_Path; int64_t m_Type; int64_t m_Hint; const char *m_HintText; };

	void	ExpectEditor(const standin::Node *property, const SEditorCase &c, const godot::Object *object)
	{
		SCOPED_TRACE(c.m_Path);
		EXPECT_EQ(Recorder::property(property, "path").stringify().utf8(), std::string(c.m_Path));
		EXPECT_EQ(Recorder::property(property, "property").stringify().utf8(), std::string(c.m_Path));
		EXPECT_EQ(Recorder::property(property, "type").as<int64_t>(), c.m_Type);
		EXPECT_EQ(Recorder::property(property, "hint").as<int64_t>(), c.m_Hint);
		EXPECT_EQ(Recorder::property(property, "hint_text").stringify().utf8(), std::string(c.m_HintText));
		EXPECT_EQ(Recorder::property(property, "usage").as<int64_t>(), 2);
		EXPECT_EQ(Recorder::property(property, "wide").booleanize(), false);
		EXPECT_EQ(Recorder::property(property, "object").get_object(), object->_get_owner());
		EXPECT_GE(Recorder::property(property, "update_count").as<int64_t>(), 1);
	}

	bool	HasError(const std::vector<std::string> &errors, const std::string &part)
	{
		for (const std::string &e : errors)
			if (e.find(part) != std::string::npos)
				return true;
		return false;
	}
}

// The shape panel's three rows; its third follows the sample mode, and an
// edit of the mode through its editor rebuilds the panel.
TEST_F(AttributeWidgetsTest, ShapePanelRowsFollowTheSampleMode)
{
	const standin::Node	*editor = Engine(m_Editor);
	const godot::Ref<QWAttributeSamplerShape>	shape = m_List->get_attribute_sampler_or_default<QWAttributeSamplerShape>(0);
	ASSERT_TRUE(shape.is_valid());
	EXPECT_EQ(m_List->get_attribute_sampler(0).ptr(), shape.ptr());		// made and installed by the first build
	const SEditorCase	fixed[] = {
		{ "sample_mode", 2, 2, "Shape,Node" },
		{ "transform_mode", 2, 2, "None,Parent,Node" },
	};
	const SEditorCase	third[] = {
		{ "shape", 24, 17, "BoxShape3D,CapsuleShape3D,CylinderShape3D,SphereShape3D,ConvexPolygonShape3D,ConcavePolygonShape3D,Mesh,MeshInstance3D" },
		{ "node_path", 22, 26, "MeshInstance3D" },
	};
	const char	*thirdLabel[] = { "Shape", "Node" };
	for (int mode : { 0, 1 })
	{
		SCOPED_TRACE(mode);
		const standin::Node	*box = ShapePanel(editor)->get_child(0, false);
		EXPECT_EQ(Recorder::property(box, "h_size_flags").as<int64_t>(), 3);
		for (int row = 0; row < 3; ++row)
		{
			const standin::Node	*property = box->get_child(row, false)->get_child(1, false);
			ExpectEditor(property, row < 2 ? fixed[row] : third[mode], shape.ptr());
			EXPECT_EQ(Recorder::property(property, "h_size_flags").as<int64_t>(), 3);
		}
		EXPECT_EQ(Recorder::property(box->get_child(2, false)->get_child(0, false), "text").stringify().utf8(), std::string(thirdLabel[mode]));
		if (mode == 0)
		{
			// The engine's editor reports the edit; the sampler changes and the list relays it.
			standin::Node	*modeEditor = box->get_child(0, false)->get_child(1, false);
			modeEditor->emit_signal("property_changed", { standin::StringName("sample_mode"), standin::Variant(int64_t(1)), standin::StringName(), false });
			EXPECT_EQ(int(shape->get_sample_mode()), 1);
			standin::SceneTree::get()->flush_delete_queue();
			ASSERT_EQ(editor->get_child_count(false), 1);
		}
	}
	QwGodotTest::TakeErrors();
}

// The template's errors: a slot holding another class reports and leaves
// that panel empty while the others are built; no emitter, or an id out of
// range, reports and gives null.
TEST_F(AttributeWidgetsTest, AWrongSamplerClassLeavesItsPanelEmpty)
{
	QwGodotTest::TakeErrors();
	godot::Ref<QWAttributeSamplerImage>	image;
	image.instantiate();
	ASSERT_TRUE(m_List->set_attribute_sampler(0, image));
	m_Editor->_refresh();
	standin::SceneTree::get()->flush_delete_queue();
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_TRUE(HasError(errors, "get_attribute_sampler_or_default|src/core/qw_attribute_list|Condition \"!sampler->is_class(S::get_class_static())\" is true. Returning: nullptr|"
								 "Expected type QWAttributeSamplerShape for Attribute Sampler 0, got QWAttributeSamplerImage"));
	EXPECT_EQ(ShapePanel(Engine(m_Editor))->get_child_count(false), 0);
	const standin::Node	*rows = Engine(m_Editor)->get_child(0, false)->get_child(0, false)->get_child(0, false);
	EXPECT_EQ(Tree(rows->get_child(4, false)), "MarginContainer{FoldableContainer[Ramp]{VBoxContainer{Label[Unsupported]}}}");

	EXPECT_TRUE(m_List->get_attribute_sampler_or_default<QWAttributeSamplerShape>(7).is_null());
	EXPECT_TRUE(HasError(QwGodotTest::TakeErrors(), "Condition \"attribute_samplers.size() <= p_id\" is true. Returning: nullptr"));
	godot::Ref<godot::QWAttributeList>	unbound;
	unbound.instantiate();
	EXPECT_TRUE(unbound->get_attribute_sampler_or_default<QWAttributeSamplerImage>(0).is_null());
	EXPECT_TRUE(HasError(QwGodotTest::TakeErrors(), "Condition \"emitter == nullptr\" is true. Returning: nullptr"));
}

// The audio panel: four labelled editors around the bus and capture lists;
// the lists name the buses and the captures of the sampler's bus by index.
TEST_F(AttributeWidgetsTest, AudioPanelListsBusesAndCaptures)
{
	standin::AudioServer	*server = standin::AudioServer::get();
	server->add_bus("Master");
	const int64_t	bus = server->add_bus("Music");
	server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(standin::create<standin::AudioEffect>()));
	godot::Ref<QWAudioEffectCapture>	captures[2];
	for (godot::Ref<QWAudioEffectCapture> &capture : captures)
	{
		capture.instantiate();
		server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(static_cast<standin::AudioEffect *>(capture->_get_owner())));
	}
	godot::Ref<QWAttributeSamplerAudio>	audio;
	audio.instantiate();
	// Stored as a saved scene would give it (the running instance takes no audio sampler in a shape slot).
	godot::TypedArray<QWAttributeSampler>	stored;
	stored.resize(m_List->_get_attribute_samplers().size());
	stored[0] = audio;
	m_List->_set_attribute_samplers(stored);
	godot::VBoxContainer	*panel = memnew(godot::VBoxContainer);
	m_Editor->_create_audio_sampler_editor(0, panel);
	const standin::Node	*box = Engine(panel);
	ASSERT_EQ(Tree(box), "VBoxContainer{EditorProperty,EditorProperty,MarginContainer{VBoxContainer{GridContainer{"
						 "Label[Bus Name],OptionButton,Label[Audio Effect Index],OptionButton}}},EditorProperty,EditorProperty}");
	struct SAudio { int m_Child; SEditorCase m_Editor; const char *m_Label; const char *m_Tooltip; };
	const SAudio	editors[] = {
		{ 0, { "is_qw_channel_global", 1, 0, "" }, "Is Flarewisp Channel Global",
		  "If `true`, the flarewisp channel name that you set will be global.\nIe. all the audio samplers sharing that name share the same data.\nIf `false`, the audio captured by this sampler will affect this sampler only.\n" },
		{ 1, { "target_flarewisp_channel_group_string", 21, 23, "" }, "Target Flarewisp Channel",
		  "The name of the channel in Flarewisp to which to send the audio data, and read the audio data from.\n" },
		{ 3, { "smoothing_factor", 3, 1, "0, 1" }, "Smoothing Factor",
		  "Interpolate the values between this frame and the previous one.\n0 means no smoothing, 1 means the value of the last frame (no movement)." },
		{ 4, { "scale_factor", 3, 0, "" }, "Scale Factor", "Scale the values.\n" },
	};
	for (const SAudio &e : editors)
	{
		const standin::Node	*property = box->get_child(e.m_Child, false);
		ExpectEditor(property, e.m_Editor, audio.ptr());
		EXPECT_EQ(Recorder::property(property, "label").stringify().utf8(), std::string(e.m_Label));
		EXPECT_EQ(Recorder::property(property, "tooltip_text").stringify().utf8(), std::string(e.m_Tooltip));
		EXPECT_EQ(Recorder::property(property, "selectable").booleanize(), false);
	}
	const standin::Node	*margin = box->get_child(2, false);
	EXPECT_EQ(Recorder::property(margin, "v_size_flags").as<int64_t>(), 3);
	const standin::Node	*grid = margin->get_child(0, false)->get_child(0, false);
	EXPECT_EQ(Recorder::property(grid, "columns").as<int64_t>(), 2);
	standin::OptionButton	*buses = static_cast<standin::OptionButton*>(grid->get_child(1, false));
	standin::OptionButton	*effects = static_cast<standin::OptionButton*>(grid->get_child(3, false));
	EXPECT_EQ(Recorder::property(buses, "allow_reselect").booleanize(), true);

	// No bus of the sampler's name: "(None)" and no captures.
	ASSERT_EQ(buses->item_count(), 3);
	EXPECT_EQ(buses->get_item_text(0).utf8(), std::string("(None)"));
	EXPECT_EQ(buses->get_selected(), 0);
	EXPECT_EQ(effects->item_count(), 0);

	// Choosing "Music" stores it and lists its two captures (the bare effect at 0 is left out).
	buses->select(2);
	buses->emit_signal("item_selected", { int64_t(2) });
	EXPECT_EQ(godot::String(audio->_get_bus_name()).utf8().get_data(), std::string("Music"));
	EXPECT_EQ(buses->get_selected(), 2);
	ASSERT_EQ(effects->item_count(), 2);
	for (int64_t k = 0; k < 2; ++k)
	{
		EXPECT_EQ(effects->get_item_text(k).utf8(), "QWCapture at index " + std::to_string(k + 1));
		EXPECT_EQ(effects->get_item_id(k), k + 1);
	}
	effects->select(1);
	effects->emit_signal("item_selected", { int64_t(1) });
	EXPECT_EQ(audio->_get_effect_index(), 2);

	// "(None)" clears the name and the captures.
	buses->select(0);
	buses->emit_signal("item_selected", { int64_t(0) });
	EXPECT_TRUE(godot::String(audio->_get_bus_name()).is_empty());
	EXPECT_EQ(effects->item_count(), 0);

	godot::memdelete(panel);
	server->clear_buses();
	QwGodotTest::TakeErrors();
}

namespace
{
	// The fixture's panel parts an edit goes through: the "Count" spin box and
	// the shape sampler's "Sample Mode" editor.
	standin::Range	*CountBox(const standin::Node *editor)
	{
		const standin::Node	*rows = editor->get_child(0, false)->get_child(0, false)->get_child(0, false);
		return static_cast<standin::Range*>(rows->get_child(1, false)->get_child(1, false)->get_child(0, false));
	}
	standin::Node	*SampleModeEditor(const standin::Node *editor)
	{
		const standin::Node	*rows = editor->get_child(0, false)->get_child(0, false)->get_child(0, false);
		return rows->get_child(3, false)->get_child(0, false)->get_child(0, false)->get_child(0, false)->get_child(0, false)->get_child(1, false);
	}
	void	EditSampleMode(standin::Node *modeEditor, int64_t mode)
	{
		modeEditor->emit_signal("property_changed", { standin::StringName("sample_mode"), standin::Variant(mode), standin::StringName(), false });
	}
}

// A tool script puts another list in the emitter's place and drops the one
// the panel was built for, without "effect_changed": an edit of a sampler
// that list held (the panel still shows it) is not lost on it, nor taken as
// one of the list now held; the panel is rebuilt for that list, whose edits
// then reach it.
TEST_F(AttributeWidgetsTest, AListReplacedUnderThePanelRebuildsItAtTheNextEdit)
{
	const standin::Node	*editor = Engine(m_Editor);
	const godot::Ref<QWAttributeSamplerShape>	shown = m_List->get_attribute_sampler_or_default<QWAttributeSamplerShape>(0);
	godot::Ref<godot::QWAttributeList>	replacement = godot::QWAttributeList::default_for_emitter(m_Emitter);
	ASSERT_TRUE(replacement.is_valid());
	m_Emitter->_set_property_list(replacement);
	m_List.unref();
	EditSampleMode(SampleModeEditor(editor), 1);
	EXPECT_EQ(int(shown->get_sample_mode()), 0) << "the edit of a sampler out of the list is dropped";
	standin::SceneTree::get()->flush_delete_queue();
	ASSERT_EQ(editor->get_child_count(false), 1) << "rebuilt";
	const godot::Ref<QWAttributeSamplerShape>	held = replacement->get_attribute_sampler_or_default<QWAttributeSamplerShape>(0);
	ASSERT_TRUE(held.is_valid());
	EXPECT_NE(held.ptr(), shown.ptr());
	EXPECT_EQ(Recorder::property(SampleModeEditor(editor), "object").get_object(), held->_get_owner());
	EditSampleMode(SampleModeEditor(editor), 1);
	EXPECT_EQ(int(held->get_sample_mode()), 1);

	// The rebuilt panel follows the list it shows: a change of that list rebuilds it.
	standin::SceneTree::get()->flush_delete_queue();
	const standin::Node	*before = editor->get_child(0, false);
	replacement->emit_signal("changed");
	standin::SceneTree::get()->flush_delete_queue();
	ASSERT_EQ(editor->get_child_count(false), 1);
	EXPECT_NE(editor->get_child(0, false), before);
	m_List = replacement;
	QwGodotTest::TakeErrors();
}

// The emitter freed while the panel shows it, and another of the same
// effect made: the panel's next edits, of a value (through a widget or a
// script) or of a sampler it showed, reach neither (the sampler's change
// would have rebuilt the panel from the freed emitter), and the panel is
// emptied and hidden.
TEST_F(AttributeWidgetsTest, AnEmitterFreedUnderThePanelIsNoLongerEdited)
{
	const standin::Node	*editor = Engine(m_Editor);
	standin::Range		*count = CountBox(editor);
	standin::Node		*modeEditor = SampleModeEditor(editor);
	const godot::Ref<QWAttributeSamplerShape>	shown = m_List->get_attribute_sampler_or_default<QWAttributeSamplerShape>(0);
	godot::memdelete(m_Emitter);
	m_Emitter = memnew(godot::QWEmitter3D);
	m_Emitter->set_effect(Load(kPath));
	const godot::Ref<godot::QWAttributeList>	other = m_Emitter->_get_property_list();
	ASSERT_TRUE(other.is_valid());
	const std::vector<u8>	before = QwGodotTest::Raw(other->_get_attribute_data());
	count->set_value(6.0);
	EditSampleMode(modeEditor, 1);
	EXPECT_EQ(QwGodotTest::Raw(other->_get_attribute_data()), before);
	EXPECT_EQ(int(shown->get_sample_mode()), 0);
	EXPECT_TRUE(other->get_attribute_sampler(0u).is_null()) << "no panel was built for it";
	standin::SceneTree::get()->flush_delete_queue();
	EXPECT_EQ(editor->get_child_count(false), 0);
	EXPECT_EQ(Recorder::property(editor, "visible").booleanize(), false);
	m_Editor->set_attribute_by_name(int64_t(9), "Count", 25, 0);
	EXPECT_EQ(QwGodotTest::Raw(other->_get_attribute_data()), before);
	QwGodotTest::TakeErrors();
}
