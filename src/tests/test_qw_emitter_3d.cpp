// The emitter node in the stand-in's scene tree: its registration and
// matrix layout, the life of its instance through enter, physics, exit and
// delete (the transforms it hands out outlive the node until the scene's
// next update), the effect setter's cases, visibility, the scene-load order
// and the start failure's warning.
#include "qw_emitter_test.h"

#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "core/qw_effect_host.h"

#include <map>

using namespace Flarewisp;

namespace
{
	class EmitterTest : public QwGodotTest::CEmitterTest
	{
	protected:
		void	TearDown() override
		{
			for (godot::QWEmitter3D *emitter : m_Emitters)
				if (godot::ObjectDB::get_instance(m_Ids[emitter]) != nullptr)
					memdelete(emitter);
			m_Emitters.clear();
			for (standin::Node3D *parent : m_Parents)
				standin::destroy(parent);
			m_Parents.clear();
			Update();
			CEmitterTest::TearDown();
		}

		godot::QWEmitter3D	*NewEmitter()
		{
			godot::QWEmitter3D	*emitter = memnew(godot::QWEmitter3D);
			m_Emitters.push_back(emitter);
			m_Ids[emitter] = emitter->get_instance_id();
			return emitter;
		}
		// A parent in the tree, at `origin`.
		standin::Node3D	*NewParent(const godot::Vector3 &origin = godot::Vector3())
		{
			standin::Node3D	*parent = standin::create<standin::Node3D>();
			parent->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ origin.x, origin.y, origin.z } });
			Root()->add_child(parent, false, 0);
			m_Parents.push_back(parent);
			return parent;
		}
		static void	MoveTo(standin::Node3D *node, float x, float y, float z)
		{
			node->set_transform(standin::Transform3D{ standin::Basis(), standin::Vector3{ x, y, z } });
		}
		static void	Tick(int ticks = 1) { standin::SceneTree::get()->step(1.0 / 60.0, ticks); }

		static CFloat3	Origin(const CFloat4x4 &m) { return CFloat3(m[3][0], m[3][1], m[3][2]); }
		static bool		Same(const CFloat4x4 &a, const CFloat4x4 &b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
		// The axis shapes' pair is the current and previous transform as they take them.
		static bool		AxisPairFollows(const godot::QWEmitter3D::STransforms &t)
		{
			CFloat4x4	current, previous;
			godot::QWEmitter3D::ToAxisShapeMatrix(t.m_Current, current);
			godot::QWEmitter3D::ToAxisShapeMatrix(t.m_Previous, previous);
			return Same(current, t.m_AxisShapeCurrent) && Same(previous, t.m_AxisShapePrevious);
		}

		// How often "effect_changed" was emitted.
		QwGodotTest::SCounter	*Watch(godot::QWEmitter3D *emitter)
		{
			m_Counters.push_back(std::make_unique<QwGodotTest::SCounter>());
			emitter->connect("effect_changed", QwGodotTest::Counter(m_Counters.back().get()));
			return m_Counters.back().get();
		}

		std::vector<godot::QWEmitter3D*>						m_Emitters;
		std::map<godot::QWEmitter3D*, uint64_t>					m_Ids;
		std::vector<standin::Node3D*>							m_Parents;
		std::vector<std::unique_ptr<QwGodotTest::SCounter>>	m_Counters;
	};
}

TEST_F(EmitterTest, RegistrationAndMatrixLayout)
{
	struct SProperty { const char *m_Name; standin::Variant::Type m_Type; const char *m_HintString; u32 m_Usage; const char *m_Setter; };
	const SProperty	expected[] = {
		{ "is_playing", standin::Variant::BOOL, "", 6, "set_effect_is_playing" },
		{ "effect", standin::Variant::OBJECT, "QWEffect", 6, "set_effect" },
		{ "attribute_list", standin::Variant::OBJECT, "QWAttributeList", 524290, "_set_property_list" },
	};
	const standin::ClassInfo	*info = standin::ClassDB::find("QWEmitter3D");
	ASSERT_NE(info, nullptr);
	ASSERT_EQ(info->properties.size(), std::size(expected));
	for (size_t i = 0; i < std::size(expected); ++i)
	{
		EXPECT_EQ(info->properties[i].name.utf8(), expected[i].m_Name);
		EXPECT_EQ(info->properties[i].type, expected[i].m_Type);
		EXPECT_EQ(info->properties[i].hint_string.utf8(), expected[i].m_HintString);
		EXPECT_EQ(info->properties[i].usage, expected[i].m_Usage) << expected[i].m_Name;
		EXPECT_EQ(info->properties[i].setter.utf8(), expected[i].m_Setter);
	}
	ASSERT_EQ(info->signals.size(), 1u);
	EXPECT_EQ(info->signals[0].name.utf8(), "effect_changed");

	// Rows 0 to 2 are the basis columns (the node's axes), row 3 the origin.
	const godot::Transform3D	t(godot::Basis(godot::Vector3(1, 2, 3), godot::Vector3(4, 5, 6), godot::Vector3(7, 8, 9)), godot::Vector3(10, 11, 12));
	CFloat4x4	m;
	godot::QWEmitter3D::ToMatrix(t, m);
	for (int axis = 0; axis < 3; ++axis)
	{
		const godot::Vector3	column = t.basis.get_column(axis);
		EXPECT_EQ(m[axis], CFloat4(column.x, column.y, column.z, 0.0f)) << axis;
	}
	EXPECT_EQ(m[3], CFloat4(10, 11, 12, 1));
}

// Enter, physics, exit, re-enter and delete of a playing emitter whose
// effect spawns; the instance reads the emitter's block all along.
TEST_F(EmitterTest, PlaysThroughEnterPhysicsExitAndDelete)
{
	standin::Node3D		*parent = NewParent(godot::Vector3(1, 2, 3));
	godot::QWEmitter3D	*emitter = NewEmitter();
	const godot::Ref<QwGodotTest::QWTestSampler>	sampler = QwGodotTest::NewSampler();
	emitter->set_effect(Load(kSpawnPath));
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	ASSERT_TRUE(list->set_attribute_sampler(0u, godot::Ref<godot::QWAttributeSampler>(sampler.ptr())));
	emitter->_set_property_list(list);		// binds the samplers, as a scene load does
	EXPECT_EQ(sampler->get_emitter(), emitter);
	parent->add_child(Node(emitter), false, 0);
	CParticleEffectInstance	*instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	ASSERT_TRUE(instance->IsRegistered());
	const godot::QWEmitter3D::STransforms	*t = emitter->transforms();
	EXPECT_EQ(instance->Transforms().m_WorldTransforms, &t->m_Current);
	EXPECT_EQ(instance->Transforms().m_WorldVelocityPrevious, &t->m_PreviousVelocity);

	// At rest the velocity is 0; a move of d over a tick of t seconds gives
	// d / t, in units per second. The samplers' hooks run once when ready,
	// then per tick.
	EXPECT_EQ(sampler->m_Readies, 1);
	Tick(2);
	EXPECT_EQ(sampler->m_Ticks, 2);
	Update();
	EXPECT_EQ(Origin(t->m_Current), CFloat3(1, 2, 3));
	EXPECT_EQ(t->m_Velocity, CFloat3(0.0f));
	EXPECT_TRUE(AxisPairFollows(*t));
	MoveTo(Node(emitter), 0.5f, 0, 0);
	Tick();
	EXPECT_FLOAT_EQ(t->m_Velocity.x(), 30.0f);
	EXPECT_EQ(t->m_Velocity.y(), 0.0f);
	EXPECT_TRUE(AxisPairFollows(*t));
	MoveTo(Node(emitter), 1.5f, 0, 0);
	emitter->_physics_process(2.0);
	EXPECT_EQ(t->m_Velocity, CFloat3(0.5f, 0, 0));
	EXPECT_FLOAT_EQ(t->m_PreviousVelocity.x(), 30.0f);
	EXPECT_FALSE(Same(t->m_Previous, t->m_Current));
	EXPECT_TRUE(AxisPairFollows(*t));
	// A tick of no duration (a paused game) moves nothing.
	MoveTo(Node(emitter), 4.0f, 0, 0);
	emitter->_physics_process(0.0);
	EXPECT_EQ(t->m_Velocity, CFloat3(0.0f));
	EXPECT_EQ(Origin(t->m_Current), CFloat3(5, 2, 3));
	Update();
	ASSERT_TRUE(instance->IsRegistered());

	// "is_playing" again while running only snaps.
	emitter->set_effect_is_playing(true);
	EXPECT_EQ(emitter->effect_instance(), instance);
	EXPECT_TRUE(Same(t->m_Previous, t->m_Current));
	EXPECT_EQ(t->m_PreviousVelocity, t->m_Velocity);

	// Out of the tree it stops and starts nothing; back in, a new instance runs.
	parent->remove_child(Node(emitter));
	EXPECT_EQ(emitter->effect_instance(), nullptr);
	emitter->set_effect_is_playing(true);
	EXPECT_EQ(emitter->effect_instance(), nullptr);
	Update();
	parent->add_child(Node(emitter), false, 0);
	ASSERT_NE(emitter->effect_instance(), nullptr);
	EXPECT_TRUE(emitter->effect_instance()->IsRegistered());
	EXPECT_TRUE(AxisPairFollows(*t));
	MoveTo(Node(emitter), 2.0f, 0, 0);
	Tick();
	EXPECT_TRUE(AxisPairFollows(*t));

	// Deleted while running: killed, its list and samplers let go of it, and
	// the update that processes the kill still reads live transforms.
	memdelete(emitter);
	EXPECT_EQ(list->get_emitter(), nullptr);
	EXPECT_EQ(sampler->get_emitter(), nullptr);
	u8	value[16];
	EXPECT_FALSE(list->get_attribute(0u, value));
	Update();
	Update();
	EXPECT_EQ(m_Host->m_Scene->MediumCollection()->MediumCount(), 1u);
	EXPECT_FALSE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "QWEmitter3D"));
}

// An emitter that does not play does no physics work.
TEST_F(EmitterTest, NotPlayingDoesNoPhysicsWork)
{
	standin::Node3D		*parent = NewParent(godot::Vector3(4, 0, 0));
	godot::QWEmitter3D	*emitter = NewEmitter();
	emitter->set_effect_is_playing(false);
	emitter->set_effect(Load(kSpawnPath));
	parent->add_child(Node(emitter), false, 0);
	EXPECT_EQ(emitter->effect_instance(), nullptr);
	const int64_t	gizmos = Node(emitter)->gizmo_updates();
	Tick(3);
	EXPECT_EQ(Node(emitter)->gizmo_updates(), gizmos);
	EXPECT_TRUE(Same(emitter->transforms()->m_Current, CFloat4x4::Identity()));
	// Started where it stands: the way from the identity it held is no motion.
	emitter->set_effect_is_playing(true);
	EXPECT_EQ(Origin(emitter->transforms()->m_Current), CFloat3(4, 0, 0));
	EXPECT_EQ(emitter->transforms()->m_Velocity, CFloat3(0.0f));
	Tick();
	EXPECT_GT(Node(emitter)->gizmo_updates(), gizmos);
	EXPECT_EQ(Origin(emitter->transforms()->m_Current), CFloat3(4, 0, 0));
	EXPECT_EQ(emitter->transforms()->m_Velocity, CFloat3(0.0f));

	// Paused, moved, played again: no speed from the way it went meanwhile.
	emitter->set_effect_is_playing(false);
	MoveTo(parent, 9, 0, 0);
	Tick();
	emitter->set_effect_is_playing(true);
	EXPECT_EQ(Origin(emitter->transforms()->m_Current), CFloat3(9, 0, 0));
	EXPECT_EQ(emitter->transforms()->m_Velocity, CFloat3(0.0f));
	Tick();
	EXPECT_EQ(emitter->transforms()->m_Velocity, CFloat3(0.0f));
}

// The effect setter: the same effect, null, a failed load, the same path
// and another path.
TEST_F(EmitterTest, EffectSetterCases)
{
	godot::QWEmitter3D	*emitter = NewEmitter();
	QwGodotTest::SCounter	*changed = Watch(emitter);
	const godot::Ref<godot::QWEffect>	effect = Load(kSpawnPath);
	emitter->set_effect(effect);
	EXPECT_EQ(changed->m_Calls, 1);
	CParticleEffectInstance	*instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();

	emitter->set_effect(effect);
	EXPECT_EQ(changed->m_Calls, 1);
	EXPECT_EQ(emitter->effect_instance(), instance);

	emitter->set_effect(godot::Ref<godot::QWEffect>());
	EXPECT_EQ(emitter->effect_instance(), nullptr);
	EXPECT_EQ(emitter->_get_property_list(), list);
	EXPECT_EQ(changed->m_Calls, 1);

	godot::Ref<godot::QWEffect>	failed;
	failed.instantiate();
	EXPECT_NE(failed->load("res://fx/missing.qwb"), godot::OK);
	QwGodotTest::TakeErrors();
	emitter->set_effect(failed);
	EXPECT_EQ(emitter->effect_instance(), nullptr);
	EXPECT_EQ(emitter->_get_property_list(), list);
	EXPECT_EQ(changed->m_Calls, 1);

	// Another resource of the same path keeps the list; another path replaces it.
	emitter->set_effect(Load(kSpawnPath));
	EXPECT_EQ(emitter->_get_property_list(), list);
	EXPECT_EQ(changed->m_Calls, 2);
	emitter->set_effect(Load(kPath));
	ASSERT_TRUE(emitter->_get_property_list().is_valid());
	EXPECT_NE(emitter->_get_property_list(), list);
	EXPECT_EQ(list->get_emitter(), nullptr);
	EXPECT_EQ(changed->m_Calls, 3);

	// The effect's "changed" instantiates again.
	emitter->get_effect()->emit_changed();
	EXPECT_EQ(changed->m_Calls, 4);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
	emitter->_effect_changed();
	EXPECT_EQ(changed->m_Calls, 5);
}

// A game frees the emitter from its own "effect_changed" handler (a release
// export lets it, without a word) and makes another there: set_effect
// touches nothing of the freed one afterwards. The new emitter takes the
// freed one's memory (the allocator hands a block of that size back first),
// so a setter that went on would tell it that its property list changed.
TEST_F(EmitterTest, AnEmitterFreedByItsOwnEffectChangedHandlerIsLeftAlone)
{
	godot::QWEmitter3D	*emitter = NewEmitter();
	const uint64_t		id = emitter->get_instance_id();
	struct SReplace
	{
		godot::QWEmitter3D		*m_Freed = nullptr;
		godot::QWEmitter3D		*m_Made = nullptr;
		QwGodotTest::SCounter	m_Listed;
	}	replace{ emitter, nullptr, {} };
	QwGodotTest::SCounter	*changed = Watch(emitter);
	changed->m_AlsoData = &replace;
	changed->m_Also = [](void *data)
	{
		SReplace	*r = static_cast<SReplace*>(data);
		memdelete(r->m_Freed);
		r->m_Made = memnew(godot::QWEmitter3D);
		r->m_Made->connect("property_list_changed", QwGodotTest::Counter(&r->m_Listed));
	};
	emitter->set_effect(Load(kSpawnPath));
	EXPECT_EQ(changed->m_Calls, 1);
	EXPECT_EQ(godot::ObjectDB::get_instance(id), nullptr);
	ASSERT_NE(replace.m_Made, nullptr);
	EXPECT_EQ(replace.m_Listed.m_Calls, 0) << (static_cast<void*>(replace.m_Made) == static_cast<void*>(emitter) ? "in the freed one's memory" : "elsewhere");
	memdelete(replace.m_Made);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// The instance gets the node's visibility in the tree: its own flag and its
// parents', at start and at every change.
TEST_F(EmitterTest, VisibilityIsTheNodesVisibilityInTheTree)
{
	standin::Node3D		*parent = NewParent();
	godot::QWEmitter3D	*emitter = NewEmitter();
	// A compiled effect honours its instances' visibility (its layers are
	// built with the visibility switch on, as a bake builds them).
	emitter->set_effect(Load(kSpawnPath));
	parent->add_child(Node(emitter), false, 0);
	CParticleEffectInstance	*instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	EXPECT_TRUE(instance->Visible());
	Node(emitter)->set_visible(false);
	EXPECT_FALSE(instance->Visible());
	Node(emitter)->set_visible(true);
	EXPECT_TRUE(instance->Visible());
	parent->set_visible(false);
	EXPECT_FALSE(instance->Visible());
	parent->set_visible(true);
	EXPECT_TRUE(instance->Visible());

	// Entering under a hidden parent starts hidden.
	parent->set_visible(false);
	parent->remove_child(Node(emitter));
	Update();
	parent->add_child(Node(emitter), false, 0);
	ASSERT_NE(emitter->effect_instance(), nullptr);
	EXPECT_FALSE(emitter->effect_instance()->Visible());
}

// A scene saved by earlier versions sets "attribute_list", "is_playing",
// then "effect" (a scene now "is_playing", "effect", then the list): the
// instance starts before the tree, at identity; entering the world snaps.
TEST_F(EmitterTest, SceneLoadOrderStartsAtIdentityAndSnapsOnEntering)
{
	godot::QWEmitter3D	*first = NewEmitter();
	first->set_effect_is_playing(false);
	first->set_effect(Load(kSpawnPath));
	const godot::Ref<godot::QWAttributeList>	stored = first->_get_property_list();
	u8	five[16] = { 5 };
	ASSERT_TRUE(stored->set_attribute(1u, five));
	first->_set_property_list(godot::Ref<godot::QWAttributeList>());
	EXPECT_EQ(stored->get_emitter(), nullptr);

	godot::QWEmitter3D	*emitter = NewEmitter();
	emitter->set("attribute_list", stored);
	EXPECT_EQ(stored->get_emitter(), emitter);
	emitter->set("is_playing", true);
	emitter->set("effect", Load(kSpawnPath));
	EXPECT_EQ(emitter->_get_property_list(), stored);
	CParticleEffectInstance	*instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	EXPECT_TRUE(instance->IsRegistered());
	EXPECT_TRUE(Same(emitter->transforms()->m_Current, CFloat4x4::Identity()));
	u8	value[16] = {};
	EXPECT_TRUE(stored->get_attribute(1u, value));
	EXPECT_EQ(value[0], 5);

	standin::Node3D	*parent = NewParent(godot::Vector3(2, 0, 0));
	parent->add_child(Node(emitter), false, 0);
	EXPECT_EQ(emitter->effect_instance(), instance);
	const godot::QWEmitter3D::STransforms	*t = emitter->transforms();
	EXPECT_EQ(Origin(t->m_Current), CFloat3(2, 0, 0));
	EXPECT_TRUE(Same(t->m_Previous, t->m_Current));
	// The move from the identity it started at is no motion.
	EXPECT_EQ(t->m_Velocity, CFloat3(0.0f));
	EXPECT_EQ(t->m_PreviousVelocity, CFloat3(0.0f));
	Tick();
	EXPECT_EQ(t->m_Velocity, CFloat3(0.0f));
	EXPECT_EQ(t->m_PreviousVelocity, CFloat3(0.0f));

	// A null list is accepted; the next start applies no values.
	emitter->_set_property_list(godot::Ref<godot::QWAttributeList>());
	EXPECT_TRUE(emitter->_get_property_list().is_null());
	EXPECT_EQ(stored->get_emitter(), nullptr);
}

// A start that fails on entering the world is reported there, as a warning.
TEST_F(EmitterTest, StartFailureOnEnteringTheWorldWarns)
{
	standin::Node3D		*parent = NewParent();
	godot::QWEmitter3D	*emitter = NewEmitter();
	const godot::Ref<godot::QWEffect>	effect = Load(kSpawnPath);
	emitter->set_effect(effect);
	parent->add_child(Node(emitter), false, 0);
	ASSERT_NE(emitter->effect_instance(), nullptr);
	parent->remove_child(Node(emitter));
	Update();
	// Without its connection map the effect's instances cannot start.
	const TRefPtr<CEventConnectionMap>	map = effect->get_effect()->m_ConnectionMap;
	effect->get_effect()->m_ConnectionMap = nullptr;
	QwGodotTest::TakeErrors();
	parent->add_child(Node(emitter), false, 0);
	effect->get_effect()->m_ConnectionMap = map;
	ASSERT_NE(emitter->effect_instance(), nullptr);
	EXPECT_FALSE(emitter->effect_instance()->IsRegistered());
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "QWEmitter3D Failed to start effect"), 1u);
	EXPECT_TRUE(QwGodotTest::Contains(errors, "W|"));
	// The instance stays for a later try, which succeeds.
	emitter->set_effect_is_playing(true);
	EXPECT_TRUE(emitter->effect_instance()->IsRegistered());
}

// An emitter that entered the tree before the plug-in's scene existed was
// counted in no viewport: leaving, it counts out none, so that the viewport
// another emitter holds stays the one the manager draws.
TEST_F(EmitterTest, AnEmitterCountedInNoViewportCountsOutNone)
{
	standin::Node3D		*parent = NewParent();
	godot::QWEmitter3D	*early = NewEmitter();
	QWEffectHost::Set(nullptr, nullptr);
	parent->add_child(Node(early), false, 0);
	QWEffectHost::Set(m_Host->m_Scene, m_Host->m_Settings);
	godot::QWEmitter3D	*counted = NewEmitter();
	parent->add_child(Node(counted), false, 0);
	const u64	root = Root()->get_instance_id();
	EXPECT_EQ(m_Host->m_Scene->EmitterViewports().Busiest(), root);

	parent->remove_child(Node(early));
	EXPECT_EQ(m_Host->m_Scene->EmitterViewports().Busiest(), root) << "the emitter still in the root's viewport";
	parent->remove_child(Node(counted));
	EXPECT_EQ(m_Host->m_Scene->EmitterViewports().Busiest(), 0u);
}
