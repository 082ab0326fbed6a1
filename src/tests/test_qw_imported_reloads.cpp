// A Godot user's values through re-imports and reloads: a capsule sampled
// at its Godot size, values that follow their attribute through a re-bake
// that adds, removes or reorders attributes (and sampler slots), a bool
// retyped, the instances of a packed scene with lists of their own, and
// reloads that restart emitters only when the effect changed.
#include "qw_box_mesh.h"
#include "qw_imported_effect_helpers.h"

#include "core/qw_attribute_desc.h"
#include "core/qw_attribute_list.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/editor/qw_emitter_properties_editor.h"

#include "standin/editor.hpp"
#include "standin/meshes.hpp"
#include "standin/packed_scene.hpp"

#include "ps_attributes.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "kr_file.h"
#include "kr_profiler_scope.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <functional>
#include <thread>

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/mesh.hpp>

using Flarewisp::QWEmitterPropertiesEditor;
using namespace QwImportedEffects;

namespace
{
	// A user's values for bounded's four attributes, one of each kind.
	std::array<std::pair<const char*, SRaw>, 4>	BoundedValues()
	{
		return { { { "Lift", Raw<float>({ 0.0f, 0.5f, 0.25f }) }, { "Size", Raw<float>({ 0.5f }) },
				   { "Steps", Raw<int32_t>({ 3 }) }, { "Tint", Raw<float>({ 0.1f, 0.2f, 0.3f, 0.5f }) } } };
	}
}

// A Godot capsule's height spans its caps. "Shaped" edited to stand its
// ten particles on the capsule's axis, at y from -1.5 to 1.5, each moved
// along x by the capsule's distance field there: for radius 0.5 and height 2
// the surface is at |y| = 1, and inside the body the axis lies 0.5 deep.
TEST_F(ImportedEffectTest, AGodotCapsuleIsSampledAtItsOwnLength)
{
	const std::string	source = Edited(Sample("sampled.qwfx"), { {
		"float u = float(sim.selfId().x % 10) / 10.0;\\np = effect.position() + shape.samplePosition(float3(u, 0.5, 0.5));",
		"float y = float(sim.selfId().x % 10) / 3.0 - 1.5;\\np = effect.position() + float3(shape.sampleDistanceField(float3(0.0, y, 0.0)), y, 0.0);" } });
	const godot::Ref<godot::QWEffect>	effect = Import("sampled.qwfx", source);
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	const standin::Ref<standin::CapsuleShape3D>	capsule(standin::create<standin::CapsuleShape3D>());
	capsule->set_radius(0.5);
	capsule->set_height(2.0);
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = ShapeSampler(capsule.ptr());
	ASSERT_TRUE(emitter->_get_property_list()->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
	std::set<SPoint>	shaped;
	for (int frame = 0; frame < 60; ++frame)
	{
		Frames(1);
		for (const SPoint &p : Billboards())
			if (p.y < 4.0f)
				shaped.insert(p);
	}
	std::set<SPoint>	expected;
	for (int i = 0; i < 10; ++i)
	{
		const float	y = float(i) / 3.0f - 1.5f;
		expected.insert(Rounded(std::max(std::fabs(y), 0.5f) - 1.0f, y, 0));
	}
	EXPECT_EQ(shaped, expected);
}

// bounded's four attributes (Lift float3, Size float, Steps int, Tint float4)
// set on an emitter, then its source edited and imported again three times:
// a float "Boost" added, the script's pins reversed (which reverses the
// bake's attributes), and Size removed. Every value stays with its attribute,
// in the emitter's list and where the particles are drawn (the effect plus
// Lift, plus Tint's alpha along x); an attribute the bake gains starts at its
// default.
TEST_F(ImportedEffectTest, AReimportThatAddsRemovesOrReordersAttributesKeepsEachValueWithItsAttribute)
{
	const std::string	bounded = Sample("bounded.qwfx");
	const std::string	boosted = Edited(bounded, {
		{ "\t\t\"$00000107\",\n\t};", "\t\t\"$00000107\",\n\t\t\"$00000108\",\n\t};" },
		{ "\t\t\"$00000118\",\n\t};", "\t\t\"$00000118\",\n\t\t\"$00000119\",\n\t};" },
		{ "l = 0.3;", "l = 0.3 + boost;" },
		{ "CParticleNodePinOut\t$00000111\n",
		  "CParticleNodePinIn\t$00000119\n{\n\tSelfName = \"boost\";\n\tType = float;\n\tOwner = \"$00000101\";\n\tBaseType = float;\n\tConnectedPins = {\n\t\t\"$00000182\",\n\t};\n}\n"
		  "CParticleNodeTemplateExport\t$00000108\n{\n\tInputPins = {\n\t\t\"$00000181\",\n\t};\n\tOutputPins = {\n\t\t\"$00000182\",\n\t};\n"
		  "\tExportedName = \"Boost\";\n\tExportedType = float;\n\tType = Input;\n\tInputType = Attribute;\n}\n"
		  "CParticleNodePinIn\t$00000181\n{\n\tSelfName = \"DefaultValue\";\n\tVisible = false;\n\tOwner = \"$00000108\";\n}\n"
		  "CParticleNodePinOut\t$00000182\n{\n\tSelfName = \"Value\";\n\tType = float;\n\tOwner = \"$00000108\";\n\tBaseType = float;\n\tConnectedPins = {\n\t\t\"$00000119\",\n\t};\n}\n"
		  "CParticleNodePinOut\t$00000111\n" } });
	const std::string	reversed = Edited(bounded, { {
		"\t\t\"$00000115\",\n\t\t\"$00000116\",\n\t\t\"$00000117\",\n\t\t\"$00000118\",\n",
		"\t\t\"$00000118\",\n\t\t\"$00000117\",\n\t\t\"$00000116\",\n\t\t\"$00000115\",\n" } });
	const std::string	sizeless = Without(Edited(bounded, {
		{ "\t\t\"$00000105\",\n", "" }, { "\t\t\"$00000116\",\n", "" }, { "s = size * float(steps);", "s = 0.1 * float(steps);" } }),
		{ "00000105", "00000116", "00000151", "00000152" });

	const godot::Ref<godot::QWEffect>	effect = Import("bounded.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	const auto	values = BoundedValues();
	for (const auto &[name, value] : values)
		EXPECT_TRUE(SetValue(*list.ptr(), name, value)) << name;

	struct SBake { const char *m_Name; const std::string &m_Source; const char *m_Gone; const char *m_New; };
	for (const SBake &bake : { SBake{ "Boost added", boosted, nullptr, "Boost" }, SBake{ "pins reversed", reversed, "Boost", nullptr },
							   SBake{ "Size removed", sizeless, "Size", nullptr } })
	{
		SCOPED_TRACE(bake.m_Name);
		Reimport(effect, "bounded.qwfx", bake.m_Source);
		ASSERT_EQ(emitter->_get_property_list(), list);
		for (const auto &[name, value] : values)
		{
			if (bake.m_Gone == nullptr || std::string(name) != bake.m_Gone)
			{
				EXPECT_EQ(Value(*list.ptr(), name), value) << name;
			}
		}
		if (bake.m_Gone != nullptr)
		{
			EXPECT_TRUE(list->_find_attribute_desc(bake.m_Gone).is_null());
		}
		if (bake.m_New != nullptr)
		{
			EXPECT_EQ(Value(*list.ptr(), bake.m_New), Raw<float>({ 0.0f }));
		}
		Frames(3);
		EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0.5f, 0.5f, 0.25f) });
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// bounded's four values set on an emitter, and its list bound to emitters
// of another effect, bounded with the script's pins reversed (which reverses
// the bake's attributes): the list itself (bound to that emitter, so each
// takes a copy) and a preset made of it as a save and a load make one (a
// deep duplicate, bound to no emitter). Each is matched to the effect by
// name, as a re-import matches: every value reaches its attribute, in the
// list and where the particles are drawn (the effect plus Lift, plus Tint's
// alpha along x).
TEST_F(ImportedEffectTest, AListBoundFromAnotherEffectOrAPresetIsMatchedByName)
{
	const std::string	reversed = Edited(Sample("bounded.qwfx"), { {
		"\t\t\"$00000115\",\n\t\t\"$00000116\",\n\t\t\"$00000117\",\n\t\t\"$00000118\",\n",
		"\t\t\"$00000118\",\n\t\t\"$00000117\",\n\t\t\"$00000116\",\n\t\t\"$00000115\",\n" } });
	const godot::Ref<godot::QWEffect>	bounded = Import("bounded.qwfx");
	const godot::Ref<godot::QWEffect>	other = Import("reversed.qwfx", reversed);
	ASSERT_TRUE(bounded.is_valid() && other.is_valid());
	ASSERT_NE(other->get_effect()->AttributeDeclaration(0)->m_ExportedName, bounded->get_effect()->AttributeDeclaration(0)->m_ExportedName);
	godot::QWEmitter3D	*source = Emitter(bounded);
	const godot::Ref<godot::QWAttributeList>	list = source->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	const auto	values = BoundedValues();
	for (const auto &[name, value] : values)
		EXPECT_TRUE(SetValue(*list.ptr(), name, value)) << name;
	const godot::Ref<godot::QWAttributeList>	preset(godot::Object::cast_to<godot::QWAttributeList>(list->duplicate_deep(godot::Resource::DEEP_DUPLICATE_INTERNAL).ptr()));
	ASSERT_TRUE(preset.is_valid());
	ASSERT_EQ(preset->get_emitter(), nullptr);

	std::set<SPoint>	expected = { Rounded(0.5f, 0.5f, 0.25f) };
	struct SBound { const char *m_Name; godot::Ref<godot::QWAttributeList> m_List; };
	int	at = 0;
	for (const SBound &bound : { SBound{ "another emitter's list", list }, SBound{ "a preset", preset } })
	{
		SCOPED_TRACE(bound.m_Name);
		const float			x = 20.0f * float(++at);
		godot::QWEmitter3D	*emitter = Emitter(other, nullptr, { x, 0, 0 });
		emitter->_set_property_list(bound.m_List);
		const godot::Ref<godot::QWAttributeList>	taken = emitter->_get_property_list();
		ASSERT_TRUE(taken.is_valid());
		EXPECT_EQ(taken->get_emitter(), emitter);
		EXPECT_EQ(taken->_get_effect(), other);
		for (const auto &[name, value] : values)
			EXPECT_EQ(Value(*taken.ptr(), name), value) << name;
		expected.insert(Rounded(x + 0.5f, 0.5f, 0.25f));
	}
	Frames(3);
	EXPECT_EQ(Drawn(), expected);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// sampled given a box for "Shape" and a sampler of its own for "Audio", then
// imported again without its "Imaged" layer, whose "Image" sampler goes:
// the other two keep their sampler objects, and "Shaped" still stands on the
// box (its +x face, 3 from the emitter).
TEST_F(ImportedEffectTest, AReimportThatRemovesASamplerKeepsTheOthersInTheirSlots)
{
	const godot::Ref<godot::QWEffect>	effect = Import("sampled.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect, nullptr, { 20, 0, 0 });
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = BoxSampler();
	godot::Ref<Flarewisp::QWAttributeSamplerAudio>	audio;
	audio.instantiate();
	audio->_set_target_flarewisp_channel_group_string("Music");
	ASSERT_TRUE(list->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
	ASSERT_TRUE(list->set_attribute_sampler("Audio", godot::Ref<godot::QWAttributeSampler>(audio.ptr())));

	Reimport(effect, "sampled.qwfx", Edited(Sample("sampled.qwfx"), { { "\t\t\"$00000140\",\n", "" }, { "\t\t\"$00000141\",\n", "" } }));
	ASSERT_EQ(list->_get_attribute_sampler_descs().size(), 2);
	EXPECT_TRUE(list->_find_attribute_sampler_desc("Image").is_null());
	const auto	slot = [&](const char *name) { return list->get_attribute_sampler(uint32_t(list->_find_attribute_sampler_desc(name)->_get_index())); };
	EXPECT_EQ(slot("Shape").ptr(), shape.ptr());
	EXPECT_EQ(slot("Audio").ptr(), audio.ptr());
	Frames(3);
	const std::multiset<SPoint>	drawn = Billboards();
	EXPECT_GE(drawn.count(Rounded(23, 0, 0)), 1u) << ::testing::PrintToString(drawn);
	EXPECT_EQ(drawn.count(Rounded(20.25f, 0, 0)), 0u);
}

// lift with its "Lift" made a bool2 that moves the particles by 1 and 2
// along x and y, set to (true, true), then imported again as a bool4 whose
// new z and w (defaults true) move them by 4 and 8 along z: x and y carry
// over, z and w keep the new defaults.
TEST_F(ImportedEffectTest, ABoolAttributeRetypedKeepsTheNewDefaultsOfTheComponentsItGains)
{
	const auto	retyped = [](const char *type, const char *defaults, const char *position)
	{
		// The attribute's export and its two pins; the renderer's position stays.
		const std::string	typed = std::string(" = ") + type + ";";
		return Edited(Sample("lift.qwfx"), { { "ExportedType = float3;", "ExportedType" + typed },
							  { "\tType = float3;", "\tType" + typed }, { "\tType = float3;", "\tType" + typed },
							  { "\tBaseType = float3;", "\tBaseType" + typed }, { "\tBaseType = float3;", "\tBaseType" + typed },
							  { "p = effect.position() + lift;", position },
							  { "DefaultValueF4 = float4(0.0000000e+00, 2.0000000e+00, 0.0000000e+00, 0.0000000e+00);", defaults } });
	};
	const std::string	xy = "p = effect.position() + float3(select(0.0, 1.0, lift.x), select(0.0, 2.0, lift.y), 0.0);";
	const std::string	xyzw = "p = effect.position() + float3(select(0.0, 1.0, lift.x), select(0.0, 2.0, lift.y), select(0.0, 4.0, lift.z) + select(0.0, 8.0, lift.w));";
	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx", retyped("bool2", "DefaultValueB4 = bool4(false, false, false, false);", xy.c_str()));
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	ASSERT_TRUE(SetValue(*list.ptr(), "Lift", Raw<uint8_t>({ 1, 1 })));
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(1, 2, 0) });

	Reimport(effect, "lift.qwfx", retyped("bool4", "DefaultValueB4 = bool4(false, false, true, true);", xyzw.c_str()));
	EXPECT_EQ(Value(*list.ptr(), "Lift", 4), Raw<uint8_t>({ 1, 1, 1, 1 }));
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(1, 2, 12) });
}

namespace
{
	godot::QWEmitter3D	*EmitterOf(standin::Node *node)
	{
		return godot::Object::cast_to<godot::QWEmitter3D>(godot::ObjectDB::get_instance(node->get_instance_id()));
	}

}

// A packed scene of a character with two emitters: lift, its Lift set to
// (0, 5, 0), and sampled at z 10, whose "Shape" is a box of 6 following the
// emitter. Godot hands every instance of the scene the same sub-resources;
// each instance's emitters still have lists of their own: they start with
// the values saved, a value set on one instance moves only its particles,
// each box follows its own emitter ("Shaped" at twice the emitter plus the
// box's +x face), and once one instance is freed the other's lists still
// work.
TEST_F(ImportedEffectTest, EveryInstanceOfAPackedSceneHasAttributeListsOfItsOwn)
{
	const godot::Ref<godot::QWEffect>	lift = Import("lift.qwfx");
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(lift.is_valid() && sampled.is_valid());
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	ASSERT_NO_FATAL_FAILURE(PackCharacter(*scene.ptr(), lift, "Lift", Raw<float>({ 0.0f, 5.0f, 0.0f }), sampled));
	standin::Node3D	*instances[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		instances[i] = Keep(static_cast<standin::Node3D*>(scene->instantiate()));
		ASSERT_NE(instances[i], nullptr);
		MoveTo(instances[i], 10.0f * float(i), 0, 0);
		standin::SceneTree::get()->get_root()->add_child(instances[i], false, 0);
	}
	godot::QWEmitter3D	*lifted[2] = { EmitterOf(instances[0]->get_child(0, false)), EmitterOf(instances[1]->get_child(0, false)) };
	godot::QWEmitter3D	*shaped[2] = { EmitterOf(instances[0]->get_child(1, false)), EmitterOf(instances[1]->get_child(1, false)) };
	for (int i = 0; i < 2; ++i)
	{
		ASSERT_TRUE(lifted[i] != nullptr && shaped[i] != nullptr);
		EXPECT_EQ(lifted[i]->_get_property_list()->get_emitter(), lifted[i]) << i;
		const godot::Ref<godot::QWAttributeList>	list = shaped[i]->_get_property_list();
		EXPECT_EQ(list->get_emitter(), shaped[i]) << i;
		EXPECT_EQ(list->get_attribute_sampler(uint32_t(list->_find_attribute_sampler_desc("Shape")->_get_index()))->get_emitter(), shaped[i]) << i;
	}
	EXPECT_NE(lifted[0]->_get_property_list(), lifted[1]->_get_property_list());
	EXPECT_NE(shaped[0]->_get_property_list(), shaped[1]->_get_property_list());
	// lift's particles are drawn at z 0, "Shaped" at z 20.
	const auto	at = [this](float z)
	{
		std::set<SPoint>	out;
		for (const SPoint &p : Billboards())
			if (p.z == z && p.y < 9.0f)
				out.insert(p);
		return out;
	};
	Frames(3);
	EXPECT_EQ(at(0), (std::set<SPoint>{ Rounded(0, 5, 0), Rounded(10, 5, 0) }));
	EXPECT_EQ(at(20), (std::set<SPoint>{ Rounded(3, 0, 20), Rounded(23, 0, 20) }));

	EXPECT_TRUE(SetValue(*lifted[0]->_get_property_list().ptr(), "Lift", Raw<float>({ 0.0f, 7.0f, 0.0f })));
	Frames(25);
	EXPECT_EQ(at(0), (std::set<SPoint>{ Rounded(0, 7, 0), Rounded(10, 5, 0) }));

	standin::destroy(instances[0]);
	EXPECT_TRUE(SetValue(*lifted[1]->_get_property_list().ptr(), "Lift", Raw<float>({ 0.0f, 8.0f, 0.0f })));
	Frames(25);
	EXPECT_EQ(at(0), (std::set<SPoint>{ Rounded(10, 8, 0) }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// A packed scene of a character with two emitters: offsets, its list
// storing Offset (5, 6, 7), and sampled at z 10, whose "Shape" is a box 6
// wide following the emitter. The first instance, at x 0, has its Offset
// set to (1, 2, 3) and its box widened to 10 while it plays; a second one,
// at x 10, then starts from what the scene saved, as the first did, and so
// does a third, at x 20, once the first is freed. offsets' particles stand
// at its values, Offset's at the Offset, wherever the emitter; "Shaped" at
// twice the emitter plus the box's +x face.
TEST_F(ImportedEffectTest, EveryInstanceOfAPackedSceneStartsFromTheValuesSaved)
{
	const godot::Ref<godot::QWEffect>	offsets = Import("offsets.qwfx");
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(offsets.is_valid() && sampled.is_valid());
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	ASSERT_NO_FATAL_FAILURE(PackCharacter(*scene.ptr(), offsets, "Offset", Raw<float>({ 5.0f, 6.0f, 7.0f }), sampled));
	const auto	instance = [&](float x)
	{
		standin::Node3D	*node = Keep(static_cast<standin::Node3D*>(scene->instantiate()));
		EXPECT_NE(node, nullptr);
		if (node != nullptr)
		{
			MoveTo(node, x, 0, 0);
			standin::SceneTree::get()->get_root()->add_child(node, false, 0);
		}
		return node;
	};
	// offsets' particles (drawn once, where they spawned), and "Shaped".
	const auto	drawn = [this]()
	{
		std::pair<std::multiset<SPoint>, std::set<SPoint>>	out;
		for (const SPoint &p : Billboards())
		{
			if (p.z == 20.0f)
				out.second.insert(p);
			else if (p.z < 9.0f)
				out.first.insert(p);
		}
		return out;
	};
	standin::Node3D	*first = instance(0.0f);
	ASSERT_NE(first, nullptr);
	Frames(3);
	const std::multiset<SPoint>	saved = drawn().first;
	EXPECT_EQ(saved.count(Rounded(5, 6, 7)), 1u) << ::testing::PrintToString(saved);
	EXPECT_EQ(drawn().second, std::set<SPoint>{ Rounded(3, 0, 20) });
	godot::QWEmitter3D	*valued = EmitterOf(first->get_child(0, false));
	godot::QWEmitter3D	*shaped = EmitterOf(first->get_child(1, false));
	ASSERT_TRUE(valued != nullptr && shaped != nullptr);
	ASSERT_TRUE(SetValue(*valued->_get_property_list().ptr(), "Offset", Raw<float>({ 1.0f, 2.0f, 3.0f })));
	const godot::Ref<godot::QWAttributeList>	list = shaped->_get_property_list();
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape(godot::Object::cast_to<Flarewisp::QWAttributeSamplerShape>(
		list->get_attribute_sampler(uint32_t(list->_find_attribute_sampler_desc("Shape")->_get_index())).ptr()));
	ASSERT_TRUE(shape.is_valid());
	const standin::Ref<standin::BoxShape3D>	wide(standin::create<standin::BoxShape3D>());
	wide->set_size(standin::Vector3{ 10, 0.2f, 0.2f });
	shape->set_shape(Wrap<godot::Resource>(wide.ptr()));
	Frames(25);
	EXPECT_EQ(drawn().second, std::set<SPoint>{ Rounded(5, 0, 20) }) << "the first's own box";

	std::multiset<SPoint>	twice = saved;
	twice.insert(saved.begin(), saved.end());
	instance(10.0f);
	Frames(25);
	EXPECT_EQ(drawn().first, twice) << "the second's particles at the saved values, beside the first's";
	EXPECT_EQ(drawn().second, (std::set<SPoint>{ Rounded(5, 0, 20), Rounded(23, 0, 20) }));
	EXPECT_EQ(Value(*valued->_get_property_list().ptr(), "Offset", 12), Raw<float>({ 1.0f, 2.0f, 3.0f })) << "the first keeps its own";

	standin::destroy(first);
	instance(20.0f);
	Frames(25);
	EXPECT_EQ(drawn().first, twice) << "the second's and the third's";
	EXPECT_EQ(drawn().second, (std::set<SPoint>{ Rounded(23, 0, 20), Rounded(43, 0, 20) }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// A scene packed from a character that plays on, as the editor packs the
// scene it edits, whose sampled emitter's "Shape" is a box 6 wide following
// it: an instance at x 10 draws "Shaped" about its own emitter, and the
// character's box still follows the character's.
TEST_F(ImportedEffectTest, AnInstanceOfAPackedSceneLeavesTheEmittersItWasPackedFromTheirSamplers)
{
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(sampled.is_valid());
	standin::Node3D		*character = Parent({ 0, 0, 0 });
	godot::QWEmitter3D	*shaped = Emitter(sampled, character, { 0, 0, 10 });
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = BoxSampler();
	shape->set_transform_mode(Flarewisp::QWAttributeSamplerShape::TRANSFORM_PARENT);
	ASSERT_TRUE(shaped->_get_property_list()->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	ASSERT_EQ(scene->pack(character), 0);
	standin::Node3D	*instance = Keep(static_cast<standin::Node3D*>(scene->instantiate()));
	ASSERT_NE(instance, nullptr);
	MoveTo(instance, 10, 0, 0);
	standin::SceneTree::get()->get_root()->add_child(instance, false, 0);
	Frames(25);
	std::set<SPoint>	at20;
	for (const SPoint &p : Billboards())
		if (p.z == 20.0f)
			at20.insert(p);
	EXPECT_EQ(at20, (std::set<SPoint>{ Rounded(3, 0, 20), Rounded(23, 0, 20) }));
	EXPECT_EQ(shape->get_emitter(), shaped);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// A packed scene of an emitter of sampled whose "Shape" samples, by node
// path, its sibling MeshInstance3D "Mesh" (a speck of a triangle at (0, 5,
// 0)) and follows that node. Nothing resolves the path before the tree is
// ready, and the scene keeps it as set (what a save writes); both instances
// are made before either enters the tree, so that the second binds a copy of
// a list whose path nothing resolved: each instance's particles stand on its
// own mesh ("Shaped" at twice the instance's origin plus the speck).
TEST_F(ImportedEffectTest, AShapeNodePathSetBeforeTheTreeIsReadySurvivesCopiesAndSaves)
{
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(sampled.is_valid());
	const godot::Ref<godot::ArrayMesh>	speck = Speck();
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	{
		standin::Node3D		*character = standin::create<standin::Node3D>();
		godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
		emitter->set_effect(sampled);
		godot::Ref<Flarewisp::QWAttributeSamplerShape>	node;
		node.instantiate();
		node->set_sample_mode(Flarewisp::QWAttributeSamplerShape::SAMPLE_NODE);
		node->set_transform_mode(Flarewisp::QWAttributeSamplerShape::TRANSFORM_NODE);
		node->set("node_path", godot::NodePath("../Mesh"));
		EXPECT_EQ(godot::NodePath(node->get("node_path")), godot::NodePath("../Mesh")) << "what a save keeps";
		ASSERT_TRUE(emitter->_get_property_list()->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(node.ptr())));
		standin::MeshInstance3D	*mesh = standin::create<standin::MeshInstance3D>();
		mesh->set_name("Mesh");
		character->add_child(Engine(emitter), false, 0);
		character->add_child(mesh, false, 0);
		ASSERT_EQ(scene->pack(character), 0);
		standin::destroy(character);
	}
	standin::Node3D	*instances[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		instances[i] = Keep(static_cast<standin::Node3D*>(scene->instantiate()));
		ASSERT_NE(instances[i], nullptr);
		MoveTo(instances[i], 10.0f * float(i), 0, 0);
		static_cast<standin::MeshInstance3D*>(instances[i]->get_child(1, false))->set_mesh(standin::Ref<standin::Mesh>(static_cast<standin::Mesh*>(speck->_get_owner())));
	}
	for (standin::Node3D *instance : instances)
		standin::SceneTree::get()->get_root()->add_child(instance, false, 0);
	for (int i = 0; i < 2; ++i)
	{
		const godot::Ref<godot::QWAttributeList>	list = EmitterOf(instances[i]->get_child(0, false))->_get_property_list();
		const godot::Ref<godot::QWAttributeSampler>	shape = list->get_attribute_sampler(uint32_t(list->_find_attribute_sampler_desc("Shape")->_get_index()));
		const Flarewisp::QWAttributeSamplerShape	*node = godot::Object::cast_to<Flarewisp::QWAttributeSamplerShape>(shape.ptr());
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(node->get_node_path(), godot::NodePath("../Mesh")) << i;
		EXPECT_NE(node->tracked_node(), nullptr) << i;
	}
	Frames(3);
	const std::multiset<SPoint>	drawn = Billboards();
	EXPECT_GE(drawn.count(Rounded(0, 5, 0)), 1u) << ::testing::PrintToString(drawn);
	EXPECT_GE(drawn.count(Rounded(20, 5, 0)), 1u);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// lift played by an emitter, then reloaded in place as the editor does
// (reload_from_file), its bake unchanged on disk, and imported again from its
// unchanged source: nothing the emitter plays changed, so it plays on, the
// same instance, its particles undisturbed. Nor does a reload of a bake
// replaced by bytes that do not parse: the load fails, saying so, the
// resource keeps the bake it holds, and an emitter given it then plays it.
TEST_F(ImportedEffectTest, AReloadOrAReimportThatChangesNothingLeavesTheEmittersPlaying)
{
	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	Frames(3);
	// Held, so that no later instance can take its address.
	const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	const Flarewisp::PParticleEffect	played = effect->get_effect();

	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	EXPECT_EQ(emitter->effect_instance(), instance.Get()) << "reloaded";
	Reimport(effect, "lift.qwfx", Sample("lift.qwfx"));
	EXPECT_EQ(emitter->effect_instance(), instance.Get()) << "imported again";
	EXPECT_EQ(effect->get_effect(), played);
	Frames(3);
	EXPECT_EQ(emitter->effect_instance(), instance.Get());
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });

	m_Folder.Write("res://.godot/imported/lift.qwfx-0123abcd.qwb", "not an effect at all");
	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeFailures(), "Failed to load the Flarewisp effect res://.godot/imported/lift.qwfx-0123abcd.qwb"));
	EXPECT_EQ(effect->get_effect(), played);
	godot::QWEmitter3D	*later = Emitter(effect, nullptr, { 5, 0, 0 });
	Frames(20);
	EXPECT_EQ(emitter->effect_instance(), instance.Get()) << "a bake that does not parse";
	EXPECT_NE(later->effect_instance(), nullptr);
	EXPECT_EQ(Drawn(), (std::set<SPoint>{ Rounded(0, 2, 0), Rounded(5, 2, 0) }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// grid16 imported and played, then imported again from a source whose
// reader leaves empty an entry its graph copes with: an editor's comment
// node listed among its graph's nodes (a class the runtime does not know,
// which the reader drops), or a connection to a pin the file does not hold
// beside a live one. The import succeeds, warning of the link with its
// file, object and field, its bake takes the place of the earlier one, and
// the emitter plays it: the same grid. Any other link the reader leaves
// empty (an object dropped for its misspelt class: a node, a pin, a
// timeline, its track or event stream, the export node of pulled's
// template) fails the import, the reader naming the object holding the
// link and its field as an error; the earlier bake stays, byte for byte,
// and plays.
TEST_F(ImportedEffectTest, AReimportOfASourceWhoseReaderLeavesALinkEmptyPlaysAsItCompiles)
{
	const std::string	grid = Sample("grid16.qwfx");
	const struct
	{
		const char	*m_Name;
		std::string	m_Source;
		const char	*m_Said;
	}	cases[] =
	{
		{ "an editor's comment node", Edited(grid, { { "\t\t\"$00000103\",\n\t};\n}\n",
													   "\t\t\"$00000103\",\n\t\t\"$0000ABCD\",\n\t};\n}\n"
													   "CEditorNodeComment\t$0000ABCD\n{\n\tText = \"spawns the grid\";\n}\n" } }),
		  "Unresolved object UID=0000ABCD: field \"Nodes\" of CParticleNodeGraph $00000100 in \"grid16.qwfx\" links no object of the file" },
		{ "a connection to a pin the file does not hold",
		  Edited(grid, { { "\tConnectedPins = {\n\t\t\"$00000121\",\n", "\tConnectedPins = {\n\t\t\"$00000121\",\n\t\t\"$00000999\",\n" } }),
		  "Unresolved object UID=00000999: field \"ConnectedPins\" of CParticleNodePinOut $00000111 in \"grid16.qwfx\" links no object of the file" },
	};
	const godot::Ref<godot::QWEffect>	effect = Import("grid16.qwfx");
	ASSERT_TRUE(effect.is_valid());
	ASSERT_TRUE(Import("pulled.qwfx").is_valid());
	Emitter(effect);
	Frames(3);
	const std::set<SPoint>	plain = Drawn();
	ASSERT_EQ(plain.size(), 16u);
	QwGodotTest::TakeErrors();
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reimport(effect, "grid16.qwfx", c.m_Source);
		const std::vector<std::string>	said = QwGodotTest::TakeErrors();
		EXPECT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
		EXPECT_EQ(QwGodotTest::CountContaining(said, "W|Notify|src/integration/engine/qw_logs|[Godot] Baked effect 'grid16.qwfx' for 'Editor' with warnings:|"), 1u);
		EXPECT_EQ(QwGodotTest::CountContaining(said, c.m_Said), 1u) << ::testing::PrintToString(said);
		EXPECT_TRUE(m_Folder.IsFile("res://.godot/imported/grid16.qwfx-0123abcd.qwb"));
		Frames(3);
		EXPECT_EQ(Drawn(), plain);
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	}

	const std::string	pulled = Sample("pulled.qwfx");
	const struct
	{
		const char	*m_Name;
		const char	*m_Sample;
		std::string	m_Source;
		const char	*m_Said;	// the reader's error
	}	refused[] =
	{
		{ "a renderer", "grid16.qwfx", Edited(grid, { { "CParticleNodeRendererBillboard\t$00000102", "CParticleNodeRendererBilboard\t$00000102" } }),
		  "Unresolved object UID=00000102: field \"Owner\" of CParticleNodePinIn $00000121 in \"grid16.qwfx\" links no object of the file" },
		{ "the position's pin", "grid16.qwfx", Edited(grid, { { "CParticleNodePinIn\t$00000121", "CParticleNodePinInn\t$00000121" } }),
		  "Unresolved object UID=00000121: field \"InputPins\" of CParticleNodeRendererBillboard $00000102 in \"grid16.qwfx\" links no object of the file" },
		{ "the colour's pin", "grid16.qwfx", Edited(grid, { { "CParticleNodePinIn\t$00000123", "CParticleNodePinInn\t$00000123" } }),
		  "Unresolved object UID=00000123: field \"InputPins\" of CParticleNodeRendererBillboard $00000102 in \"grid16.qwfx\" links no object of the file" },
		{ "a timeline's track", "grid16.qwfx", Edited(grid, { { "CParticleTimelineTrack\t", "CParticleTimelineTrak\t" } }),
		  "Unresolved object UID=00000232: field \"Tracks\" of CParticleTimeline $00000230 in \"grid16.qwfx\" links no object of the file" },
		{ "a timeline", "grid16.qwfx", Edited(grid, { { "CParticleTimeline\t", "CParticleTimelin\t" } }),
		  "Unresolved object UID=00000230: field \"Timeline\" of CParticleNodeGraph $00000200 in \"grid16.qwfx\" links no object of the file" },
		{ "a track's event stream", "grid16.qwfx", Edited(grid, { { "CResourceDescriptor_EventStream\t", "CResourceDescriptor_EvntStream\t" } }),
		  "Unresolved object UID=00000231: field \"EventStream\" of CParticleTimelineTrack $00000232 in \"grid16.qwfx\" links no object of the file" },
		{ "a template's export node", "pulled.qwfx", Edited(pulled, { { "CParticleNodeTemplateExport\t$00000402", "CParticleNodeTemplateExprot\t$00000402" } }),
		  "Unresolved object UID=00000402: field \"Owner\" of CParticleNodePinIn $00000421 in \"pulled.qwfx\" links no object of the file" },
	};
	for (const auto &c : refused)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	save = std::string("res://.godot/imported/") + c.m_Sample + "-0123abcd";
		const std::string	baked = ReadText(m_Folder.Path(save + ".qwb"));
		ASSERT_FALSE(baked.empty());
		m_Folder.Write(std::string(kPack) + c.m_Sample, c.m_Source);
		EXPECT_GT(QwGodotTest::EditorImportResult(std::string(kPack) + c.m_Sample, save), 0);
		const std::vector<std::string>	said = QwGodotTest::TakeErrors();
		EXPECT_EQ(QwGodotTest::CountContaining(said, std::string("Failed baking effect '") + c.m_Sample + "' for 'Editor'"), 1u) << ::testing::PrintToString(said);
		// The reader's line, said as an error (warnings are prefixed "W|").
		size_t	asError = 0;
		for (const std::string &entry : said)
			asError += entry.rfind("W|", 0) != 0 && entry.find(c.m_Said) != std::string::npos ? 1 : 0;
		EXPECT_GE(asError, 1u) << ::testing::PrintToString(said);
		EXPECT_TRUE(ReadText(m_Folder.Path(save + ".qwb")) == baked) << "the earlier bake is kept";
	}
	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	Frames(3);
	EXPECT_EQ(Drawn(), plain);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// lift imported and played, then its bake replaced on disk by another one
// (lift with Lift's default at (0, 3, 0), baked under another name), not
// through the importer, and the resource reloaded in place: it reads the
// new bytes, and the emitter restarts with them.
TEST_F(ImportedEffectTest, AReloadOfABakeReplacedOnDiskPlaysTheNewBake)
{
	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });
	// Held, so that no later instance can take its address.
	const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	instance = emitter->effect_instance();

	const std::string	raised = Edited(Sample("lift.qwfx"), { { "DefaultValueF4 = float4(0.0000000e+00, 2.0000000e+00", "DefaultValueF4 = float4(0.0000000e+00, 3.0000000e+00" } });
	ASSERT_TRUE(Import("raised.qwfx", raised).is_valid());
	const std::string	bake = ReadText(m_Folder.Path("res://.godot/imported/raised.qwfx-0123abcd.qwb"));
	ASSERT_FALSE(bake.empty());
	m_Folder.Write("res://.godot/imported/lift.qwfx-0123abcd.qwb", bake);
	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	EXPECT_NE(emitter->effect_instance(), instance.Get());
	Frames(20);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 3, 0) });
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// lift imported, then loaded on a loader thread (as ResourceLoader's
// threaded loads do) and given to an emitter before the load's queued
// finish ran on the main thread: the emitter was handed the effect the
// resource holds, and the finish neither restarts it nor kills the
// particles of its first frame.
TEST_F(ImportedEffectTest, AnEffectLoadedOnALoaderThreadAndPlayedAtOnceIsNotRestarted)
{
	m_Folder.Write(std::string(kPack) + "lift.qwfx", Sample("lift.qwfx"));
	const std::string	save = "res://.godot/imported/lift.qwfx-0123abcd";
	ASSERT_TRUE(QwDrawnFrames::EditorImport(std::string(kPack) + "lift.qwfx", save));
	godot::Ref<godot::QWEffect>	effect;
	std::thread([&] { effect = godot::Ref<godot::QWEffect>(godot::ResourceLoader::get_singleton()->load((save + ".qwb").c_str())); }).join();
	ASSERT_TRUE(effect.is_valid());
	ASSERT_TRUE(effect->install_pending());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	// Held, so that no later instance can take its address.
	const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	Frames(3);
	EXPECT_FALSE(effect->install_pending());
	EXPECT_EQ(emitter->effect_instance(), instance.Get());
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });
	effect = godot::Ref<godot::QWEffect>();
}

namespace
{
	// The box [-1, 1]^3 of qw_box_mesh.h, stretched `stretch` times along x
	// by the node that places it, as Godot's scene importer gives a mesh file
	// at `resPath`.
	void	RegisterStretchedBox(const char *resPath, float stretch)
	{
		const godot::Ref<godot::ArrayMesh>	box = QwGodotTest::TwoSurfaceBox();
		const standin::ArrayMesh			&surfaces = *static_cast<const standin::ArrayMesh*>(box->_get_owner());
		const standin::Ref<standin::ImporterMesh>	mesh(standin::create<standin::ImporterMesh>());
		for (int64_t s = 0; s < surfaces.surface_count(); ++s)
			mesh->add_surface(standin::Mesh::PRIMITIVE_TRIANGLES, surfaces.surface_arrays(s));
		standin::Transform3D	stretched;
		stretched.basis.rows[0] = { stretch, 0, 0 };
		standin::GLTFDocument::register_scene(resPath, { mesh }, { { 0, stretched, -1 } });
	}

	class ImportedMeshEditTest : public ImportedEffectTest
	{
	protected:
		void	TearDown() override
		{
			for (const char *path : { "res://fx/shape_mesh/rock.fbx", "res://fx/cube.fbx", "res://fx/rocks.fbx" })
				standin::GLTFDocument::unregister_scene(path);
			ImportedEffectTest::TearDown();
		}

		// shape_mesh/rock.fbx written with `bytes`, imported as the box
		// stretched `stretch` times along x.
		void	WriteRock(const char *bytes, float stretch)
		{
			m_Folder.Write("res://fx/shape_mesh/rock.fbx", bytes);
			RegisterStretchedBox("res://fx/shape_mesh/rock.fbx", stretch);
		}

		// Every billboard drawn about x = 10, where the shape effects play.
		std::vector<SPoint>	Shaped() const
		{
			std::vector<SPoint>	out;
			for (const SPoint &p : Billboards())
				if (p.x > 5.0f)
					out.push_back(p);
			return out;
		}

		// The shape effects' 16 particles lie on the faces of the box of half
		// length `half` about the emitter at x = 10, and reach beyond the old
		// box when it grew.
		void	OnBox(float half) const
		{
			const std::vector<SPoint>	drawn = Shaped();
			EXPECT_EQ(drawn.size(), 16u);
			bool	beyond = false;
			for (const SPoint &p : drawn)
			{
				const float	d = std::max({ std::fabs(p.x - 10.0f) / half, std::fabs(p.y), std::fabs(p.z) });
				EXPECT_NEAR(d, 1.0f, 1e-3f) << ::testing::PrintToString(p);
				beyond |= std::fabs(p.x - 10.0f) > 2.01f;
			}
			EXPECT_EQ(beyond, half > 2.0f) << ::testing::PrintToString(drawn);
		}

		// meshes' three particles draw the triangle `corner` spans with (0, 0, 0) and (1, 0, 0).
		void	DrawsTriangle(const SPoint &corner) const
		{
			const std::vector<QwGodotTest::SMeshInstance>	instances = MeshInstances();
			EXPECT_EQ(instances.size(), 3u);
			for (const QwGodotTest::SMeshInstance &m : instances)
			{
				ASSERT_EQ(m.m_Surfaces.size(), 1u);
				EXPECT_EQ(m.m_Surfaces[0], (std::vector<SPoint>{ Rounded(0, 0, 0), Rounded(1, 0, 0), corner }));
			}
		}
	};
}

// An effect's mesh edited in the pack, then the effect imported again:
// shape_mesh's own box (box.qwgo, a box of 4 x 2 x 2, made 6 long), a mesh
// file Godot imports for that shape (the box of qw_box_mesh.h stretched
// twice along x, then three times), meshes' renderer file cube.fbx (one
// triangle, then another), or mesh_atlas' rocks.fbx (one mesh, then three,
// which its particles pick among). The new bake's bytes are the old ones,
// but the particles sample and draw the new mesh. lift, which names no mesh, plays
// on undisturbed, and so does an effect whose meshes did not change.
TEST_F(ImportedMeshEditTest, AReimportAfterAMeshChangedReachesTheParticlesAndRestartsNothingElse)
{
	const std::string	box = Sample("shape_mesh/box.qwgo");
	const std::string	longBox = Edited(box, { { "Scale = float3(4, 2, 2);", "Scale = float3(6, 2, 2);" } });
	const std::string	rockShape = Edited(Sample("shape_mesh.qwfx"), { { "shape_mesh/box.qwgo", "shape_mesh/rock.fbx" } });
	m_Folder.Write("res://fx/mesh.qwma", PluginEffect("mesh.qwma"));
	const godot::Ref<godot::QWEffect>	lift = Import("lift.qwfx");
	ASSERT_TRUE(lift.is_valid());
	godot::QWEmitter3D	*lifted = Emitter(lift);

	const auto	triangle = [](const char *path, const standin::Vector3 &corner)
	{
		standin::GLTFDocument::register_scene(path, { QwGodotTest::ImportedMesh({ { 0, 0, 0 }, { 1, 0, 0 }, corner }) });
	};
	// rocks.fbx of `count` meshes, mesh k the triangle (0, 0, 0), (1 + k, 0, 0), (0, 1, 0).
	const auto	rock = [](int k) { return std::vector<SPoint>{ Rounded(0, 0, 0), Rounded(1.0f + float(k), 0, 0), Rounded(0, 1, 0) }; };
	const auto	rocks = [](int count)
	{
		std::vector<standin::Ref<standin::ImporterMesh>>	meshes;
		for (int k = 0; k < count; ++k)
			meshes.push_back(QwGodotTest::ImportedMesh({ { 0, 0, 0 }, { 1.0f + float(k), 0, 0 }, { 0, 1, 0 } }));
		standin::GLTFDocument::register_scene("res://fx/rocks.fbx", meshes);
	};
	// mesh_atlas' three layers of three particles at x = 10 + 10 i, y = 10 row:
	// "Named" and "Levelled" draw mesh i of rocks.fbx (by "General.MeshID",
	// by "MeshLOD.LOD"), "Whole" every mesh; with one mesh, each draws that one.
	const auto	drawsRocks = [this, rock](int count)
	{
		const std::vector<QwGodotTest::SMeshInstance>	instances = MeshInstances();
		EXPECT_EQ(instances.size(), count == 3 ? 9u : instances.size());
		for (const QwGodotTest::SMeshInstance &m : instances)
		{
			const int	i = int(std::lround((m.m_Origin.x - 10.0f) / 10.0f));
			const int	row = int(std::lround(m.m_Origin.y / 10.0f));
			SCOPED_TRACE(::testing::Message() << "row " << row << ", particle " << i);
			typedef std::vector<std::vector<SPoint>>	Surfaces;
			const Surfaces	expected = count == 1 ? Surfaces{ rock(0) } : row < 2 ? Surfaces{ rock(i) } : Surfaces{ rock(0), rock(1), rock(2) };
			EXPECT_EQ(m.m_Surfaces, expected);
		}
	};

	struct SCase
	{
		const char	*m_Name;
		std::string	m_Effect;
		std::string	m_Source;
		std::function<void()>	m_Write;		// the mesh as it is first
		std::function<void()>	m_Edit;			// and as it is edited
		std::function<void()>	m_Before;		// what is drawn with the first
		std::function<void()>	m_After;		// and with the edited one
		bool		m_Restarts;
	};
	const SCase	cases[] =
	{
		{ "box.qwgo's Scale", "shape_mesh.qwfx", Sample("shape_mesh.qwfx"),
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", box); },
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", longBox); },
		  [&] { OnBox(2.0f); }, [&] { OnBox(3.0f); }, true },
		{ "a shape's FBX", "shape_rock.qwfx", rockShape,
		  [&] { WriteRock("rock", 2.0f); },
		  [&] { WriteRock("longer rock", 3.0f); },
		  [&] { OnBox(2.0f); }, [&] { OnBox(3.0f); }, true },
		{ "a mesh renderer's FBX", "meshes.qwfx", PluginEffect("meshes.qwfx"),
		  [&] { m_Folder.Write("res://fx/cube.fbx", "cube"); triangle("res://fx/cube.fbx", { 0, 1, 0 }); },
		  [&] { m_Folder.Write("res://fx/cube.fbx", "taller cube"); triangle("res://fx/cube.fbx", { 0, 3, 0 }); },
		  [&] { DrawsTriangle(Rounded(0, 1, 0)); }, [&] { DrawsTriangle(Rounded(0, 3, 0)); }, true },
		{ "a mesh renderer's FBX given more meshes", "mesh_atlas.qwfx", PluginEffect("mesh_atlas.qwfx"),
		  [&] { m_Folder.Write("res://fx/rocks.fbx", "a rock"); rocks(1); },
		  [&] { m_Folder.Write("res://fx/rocks.fbx", "three rocks"); rocks(3); },
		  [&] { drawsRocks(1); }, [&] { drawsRocks(3); }, true },
		{ "nothing", "shape_same.qwfx", Sample("shape_mesh.qwfx"),
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", box); },
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", box); },
		  [&] { OnBox(2.0f); }, [&] { OnBox(2.0f); }, false },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		c.m_Write();
		const godot::Ref<godot::QWEffect>	effect = Import(c.m_Effect, c.m_Source);
		ASSERT_TRUE(effect.is_valid());
		godot::QWEmitter3D	*emitter = Emitter(effect, nullptr, { 10, 0, 0 });
		Frames(3);
		c.m_Before();
		// Held, so that no later instance can take their addresses.
		const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	played = emitter->effect_instance();
		const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	lifting = lifted->effect_instance();
		ASSERT_TRUE(played != nullptr && lifting != nullptr);

		c.m_Edit();
		Reimport(effect, c.m_Effect, c.m_Source);
		EXPECT_EQ(emitter->effect_instance() != played.Get(), c.m_Restarts);
		Frames(20);
		c.m_After();
		EXPECT_EQ(lifted->effect_instance(), lifting.Get()) << "lift names no mesh";
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
		standin::destroy(Engine(emitter));
		Frames(1);
	}
}

// The meshes of playing effects edited in another program, then the editor
// focused again: Godot imports again the mesh files it imports itself
// (meshes' renderer file cube.fbx, shape_rock's rock.fbx) and the plug-in
// reads those Godot does not (shape_mesh's box.qwgo). Each effect that reads
// a changed file is imported again once, and Godot reloads it in place: its
// particles sample and draw the new mesh. Also when the user edits the
// effect's source with the mesh, which Godot imports in the same batch; a
// mesh file imported again by hand, unchanged, restarts nothing. lift, which
// reads no mesh, plays on, and nothing is imported in the frames after.
TEST_F(ImportedMeshEditTest, AMeshFileEditedOutsideTheEffectReachesTheEffectsThatReadIt)
{
	const std::string	box = Sample("shape_mesh/box.qwgo");
	const std::string	longBox = Edited(box, { { "Scale = float3(4, 2, 2);", "Scale = float3(6, 2, 2);" } });
	const std::string	rockShape = Edited(Sample("shape_mesh.qwfx"), { { "shape_mesh/box.qwgo", "shape_mesh/rock.fbx" } });
	const std::string	meshes = PluginEffect("meshes.qwfx");
	m_Folder.Write("res://fx/mesh.qwma", PluginEffect("mesh.qwma"));
	const godot::Ref<godot::QWEffect>	lift = Import("lift.qwfx");
	ASSERT_TRUE(lift.is_valid());
	godot::QWEmitter3D	*lifted = Emitter(lift);
	// The user back in the editor from the program the files were written
	// in: Godot looks for changed files, and what is deferred runs. Or the
	// user's Reimport of cube.fbx in the Import dock.
	const auto	backInTheEditor = [] { standin::SceneTree::get()->application_focus_in(); Frames(1); };
	const auto	cubeReimported = []
	{
		standin::PackedStringArray	files;
		files.push_back("res://fx/cube.fbx");
		standin::EditorInterface::get()->get_resource_filesystem()->reimport_files(files);
		Frames(1);
	};

	const auto	cube = [this](const char *bytes, float height)
	{
		m_Folder.Write("res://fx/cube.fbx", bytes);
		standin::GLTFDocument::register_scene("res://fx/cube.fbx", { QwGodotTest::ImportedMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 0, height, 0 } }) });
	};

	struct SCase
	{
		const char	*m_Name;
		std::string	m_Effect;
		std::string	m_Source;
		std::function<void()>	m_Write;		// the mesh as it is first
		std::function<void()>	m_Edit;			// edited, and Godot told
		std::function<void()>	m_Before;		// what is drawn with the first
		std::function<void()>	m_After;		// and after the edit
		bool		m_Restarts;
	};
	const SCase	cases[] =
	{
		{ "a mesh renderer's FBX", "meshes.qwfx", meshes,
		  [&] { cube("cube", 1); }, [&] { cube("taller cube", 3); backInTheEditor(); },
		  [&] { DrawsTriangle(Rounded(0, 1, 0)); }, [&] { DrawsTriangle(Rounded(0, 3, 0)); }, true },
		{ "a shape's FBX", "shape_rock.qwfx", rockShape,
		  [&] { WriteRock("rock", 2); }, [&] { WriteRock("longer rock", 3); backInTheEditor(); },
		  [&] { OnBox(2); }, [&] { OnBox(3); }, true },
		{ "a shape's .qwgo", "shape_mesh.qwfx", Sample("shape_mesh.qwfx"),
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", box); },
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", longBox); backInTheEditor(); },
		  [&] { OnBox(2); }, [&] { OnBox(3); }, true },
		{ "a mesh renderer's FBX and the effect's source", "meshes_edited.qwfx", meshes,
		  [&] { cube("cube", 1); },
		  [&] { cube("cube, taller again", 2); m_Folder.Write("res://fx/meshes_edited.qwfx", meshes + "\n"); backInTheEditor(); },
		  [&] { DrawsTriangle(Rounded(0, 1, 0)); }, [&] { DrawsTriangle(Rounded(0, 2, 0)); }, true },
		{ "a mesh file imported again as it was", "meshes_same.qwfx", meshes,
		  [&] { cube("cube", 1); },
		  cubeReimported,
		  [&] { DrawsTriangle(Rounded(0, 1, 0)); }, [&] { DrawsTriangle(Rounded(0, 1, 0)); }, false },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		c.m_Write();
		backInTheEditor();
		ASSERT_TRUE(Import(c.m_Effect, c.m_Source).is_valid());
		// As a scene holds it: by its source, which the editor reloads.
		const std::string	source = std::string(kPack) + c.m_Effect;
		const godot::Ref<godot::QWEffect>	effect = godot::ResourceLoader::get_singleton()->load(source.c_str());
		ASSERT_TRUE(effect.is_valid());
		godot::QWEmitter3D	*emitter = Emitter(effect, nullptr, { 10, 0, 0 });
		Frames(3);
		c.m_Before();
		// Held, so that no later instance can take their addresses.
		const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	played = emitter->effect_instance();
		const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	lifting = lifted->effect_instance();
		ASSERT_TRUE(played != nullptr && lifting != nullptr);
		QwGodotTest::TakePrinted();

		c.m_Edit();
		Frames(20);
		c.m_After();
		EXPECT_EQ(emitter->effect_instance() != played.Get(), c.m_Restarts);
		EXPECT_EQ(lifted->effect_instance(), lifting.Get()) << "lift reads no mesh";
		EXPECT_EQ(QwGodotTest::CountContaining(QwGodotTest::TakePrinted(), "Begin effect baking '" + source + "'"), 1u);
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
		standin::destroy(Engine(emitter));
		Frames(1);
	}
}

namespace
{
	// The editor's bakes written as text ("flarewisp/editor/debug_baked_effects"),
	// whose names a test can change in place.
	class ImportedMeshTextBakeTest : public ImportedMeshEditTest
	{
	protected:
		void	SetUp() override
		{
			ASSERT_NO_FATAL_FAILURE(ImportedMeshEditTest::SetUp());
			standin::ProjectSettings::get()->set_setting("flarewisp/editor/debug_baked_effects", standin::Variant(true));
			RestartPlugin(true);
		}

		// `effect` imported, then made as bakes made it before baked meshes
		// kept their source's extension: the bake names the mesh `older`
		// (the source's name without its extension), where its mesh lies,
		// and no file holds the name `baked`.
		void	ImportAsBakedBefore(const std::string &effect, const std::string &source, const std::string &baked, const std::string &older)
		{
			m_Folder.Write(kPack + effect, source);
			const std::string	save = "res://.godot/imported/" + effect + "-0123abcd.qwb";
			ASSERT_TRUE(QwDrawnFrames::EditorImport(kPack + effect, save.substr(0, save.size() - 4)));
			std::string	bake = m_Folder.Read(save);
			ASSERT_EQ(bake.rfind("Version = ", 0), 0u) << "a text bake";
			size_t	renamed = 0;
			for (size_t at = bake.find(baked); at != std::string::npos; at = bake.find(baked, at + older.size()), ++renamed)
				bake.replace(at, baked.size(), older);
			ASSERT_GE(renamed, 1u);
			m_Folder.Write(save, bake);
			m_Folder.Write(std::string(kPack) + older, m_Folder.Read(std::string(kPack) + baked));
			ASSERT_TRUE(std::filesystem::remove(m_Folder.Path(std::string(kPack) + baked)));
		}
	};
}

// Effects baked before baked meshes kept their source's extension name the
// older "shape_mesh/rock.ruvo" (shape_rock's rock.fbx) or
// "shape_mesh/box.ruvo" (shape_mesh's box.qwgo), and play from it. The mesh
// edited, the editor imports the effect again, once, by the name its bake
// stores: its particles sample the new mesh.
TEST_F(ImportedMeshTextBakeTest, AnEffectBakedBeforeBakedMeshesKeptTheirExtensionIsImportedAgainWhenItsMeshChanges)
{
	const std::string	box = Sample("shape_mesh/box.qwgo");
	const std::string	longBox = Edited(box, { { "Scale = float3(4, 2, 2);", "Scale = float3(6, 2, 2);" } });
	const std::string	rockShape = Edited(Sample("shape_mesh.qwfx"), { { "shape_mesh/box.qwgo", "shape_mesh/rock.fbx" } });
	const auto	backInTheEditor = [] { standin::SceneTree::get()->application_focus_in(); Frames(1); };

	struct SCase
	{
		const char	*m_Name;
		std::string	m_Effect;
		std::string	m_Source;
		const char	*m_Baked;
		const char	*m_Older;
		std::function<void()>	m_Write;		// the mesh as it is first
		std::function<void()>	m_Edit;			// edited, and Godot told
	};
	const SCase	cases[] =
	{
		{ "a shape's FBX", "shape_rock.qwfx", rockShape, "shape_mesh/rock.fbx.ruvo", "shape_mesh/rock.ruvo",
		  [&] { WriteRock("rock", 2); }, [&] { WriteRock("longer rock", 3); backInTheEditor(); } },
		{ "a shape's .qwgo", "shape_mesh.qwfx", Sample("shape_mesh.qwfx"), "shape_mesh/box.qwgo.ruvo", "shape_mesh/box.ruvo",
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", box); },
		  [&] { m_Folder.Write("res://fx/shape_mesh/box.qwgo", longBox); backInTheEditor(); } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		c.m_Write();
		backInTheEditor();
		ASSERT_NO_FATAL_FAILURE(ImportAsBakedBefore(c.m_Effect, c.m_Source, c.m_Baked, c.m_Older));
		const std::string	source = std::string(kPack) + c.m_Effect;
		const godot::Ref<godot::QWEffect>	effect = godot::ResourceLoader::get_singleton()->load(source.c_str());
		ASSERT_TRUE(effect.is_valid());
		godot::QWEmitter3D	*emitter = Emitter(effect, nullptr, { 10, 0, 0 });
		Frames(3);
		OnBox(2);
		QwGodotTest::TakePrinted();

		c.m_Edit();
		Frames(20);
		OnBox(3);
		EXPECT_EQ(QwGodotTest::CountContaining(QwGodotTest::TakePrinted(), "Begin effect baking '" + source + "'"), 1u);
		EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
		standin::destroy(Engine(emitter));
		Frames(1);
	}
}

namespace
{
	// Holds a loader thread where a shape it loads has built its mesh shape
	// from the cached mesh and not yet stored it (the end of the profiler
	// scope "_AllocNewDescriptorImpl"), until the main thread says it has
	// published the changed files, or a while has passed: a publish that
	// waits for the load cannot say so. Only relaxed atomics between the two
	// threads, so that the hold itself orders nothing.
	struct SHeldShapeBuild
	{
		static inline thread_local bool	t_Loader = false;

		std::atomic<bool>	m_Held{ false };
		std::atomic<bool>	m_Published{ false };
		std::atomic<bool>	m_PublishedWhileHeld{ false };
		Flarewisp::Profiler::SScopeProfiler	m_Hooks{};

		SHeldShapeBuild()
		{
			m_Hooks.m_User = this;
			m_Hooks.m_Enter = [](void *, const Flarewisp::Profiler::SNodeDescriptor *desc)
			{
				return t_Loader && std::strcmp(desc->m_Name, "_AllocNewDescriptorImpl") == 0;
			};
			m_Hooks.m_Leave = [](void *user, const Flarewisp::Profiler::SNodeDescriptor *)
			{
				SHeldShapeBuild	&self = *static_cast<SHeldShapeBuild*>(user);
				if (self.m_Held.exchange(true, std::memory_order_relaxed))
					return;
				for (int ms = 0; ms < 300 && !self.m_Published.load(std::memory_order_relaxed); ++ms)
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				self.m_PublishedWhileHeld.store(self.m_Published.load(std::memory_order_relaxed), std::memory_order_relaxed);
			};
			m_Hooks.m_EnterArg = [](void *, const Flarewisp::Profiler::SNodeDescriptor *, uint64_t) { return false; };
			m_Hooks.m_LeaveArg = [](void *, const Flarewisp::Profiler::SNodeDescriptor *, uint64_t) {};
			m_Hooks.m_Enabled.store(true, std::memory_order_relaxed);
			Flarewisp::Profiler::SetGlobalProfiler(&m_Hooks);
		}
		~SHeldShapeBuild() { Flarewisp::Profiler::SetGlobalProfiler(nullptr); }
	};
}

// shape_mesh imported and played, then loaded on a loader thread (as
// ResourceLoader's threaded loads do, from a copy of its bake, which the load
// parses, building its shapes from the cached box), while on the main thread
// the baked box is written anew, longer, through the plug-in's file system
// (as a re-import writes it) and the next frame reads it again in place. The
// frame comes as the load has built a shape from the box and not stored it:
// the read waits for the load, which then hears of it, and the effect loaded
// samples the longer box.
TEST_F(ImportedMeshEditTest, AMeshIsNotReadAgainInPlaceWhileALoaderThreadBuildsShapesFromIt)
{
	const std::string	box = Sample("shape_mesh/box.qwgo");
	const std::string	baked = "res://fx/shape_mesh/box.qwgo.ruvo";
	m_Folder.Write("res://fx/shape_mesh/box.qwgo", Edited(box, { { "Scale = float3(4, 2, 2);", "Scale = float3(6, 2, 2);" } }));
	ASSERT_TRUE(Import("shape_mesh.qwfx").is_valid());
	const std::string	longMesh = m_Folder.Read(baked);
	m_Folder.Write("res://fx/shape_mesh/box.qwgo", box);
	const godot::Ref<godot::QWEffect>	effect = Import("shape_mesh.qwfx");
	ASSERT_TRUE(effect.is_valid());
	const std::string	copy = "res://.godot/imported/shape_mesh_copy.qwb";
	m_Folder.Write(copy, m_Folder.Read("res://.godot/imported/shape_mesh.qwfx-0123abcd.qwb"));

	godot::Ref<godot::QWEffect>	loaded;
	{
		SHeldShapeBuild	hold;
		std::thread	loader([&]
		{
			SHeldShapeBuild::t_Loader = true;
			loaded = godot::Ref<godot::QWEffect>(godot::ResourceLoader::get_singleton()->load(copy.c_str()));
		});
		for (int ms = 0; ms < 10000 && !hold.m_Held.load(std::memory_order_relaxed); ++ms)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		EXPECT_TRUE(hold.m_Held.load(std::memory_order_relaxed)) << "the load builds a shape";
		const Flarewisp::PFileStream	stream = Flarewisp::File::DefaultFileSystem()->OpenStream(Flarewisp::CString(baked.c_str()), Flarewisp::Open_Write, true);
		EXPECT_NE(stream, nullptr);
		if (stream != nullptr)
		{
			EXPECT_EQ(stream->Write(longMesh.data(), longMesh.size()), longMesh.size());
			stream->Close();
		}
		Frames(1);
		hold.m_Published.store(true, std::memory_order_relaxed);
		loader.join();
		EXPECT_FALSE(hold.m_PublishedWhileHeld.load(std::memory_order_relaxed)) << "the frame read the box again under the load";
	}
	ASSERT_TRUE(loaded.is_valid());
	Emitter(loaded, nullptr, { 10, 0, 0 });
	Frames(20);
	OnBox(3);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
