// Imported samples of the host played by emitters in the editor, checked on
// what is drawn: the emitter's velocity that particles inherit, the
// visibility in the tree that a renderer's enabled input follows.
//
// inherit spawns a particle every 0.1 s for 1 s at its effect's position,
// which then goes on at the effect's velocity of its spawn; shown draws four
// particles in a row at its effect, enabled while the effect's rendering is.
#include "qw_imported_effect_test.h"

using QwGodotTest::Rounded;
using QwGodotTest::SPoint;

namespace
{
	using CImportedEffectTest = QwGodotTest::CImportedEffectTest;
}

// An emitter moving at 6 units a second along x, the other standing: the
// moving one's particles keep up with it, since the velocity they inherit
// is the emitter's per second; the standing one's stay where they were born.
TEST_F(CImportedEffectTest, ParticlesInheritTheEmittersVelocityPerSecond)
{
	const godot::Ref<godot::QWEffect>	effect = Import("inherit.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*moving = Emitter(effect);
	Emitter(effect, nullptr, { 0, 10, 0 });
	for (int frame = 1; frame <= 60; ++frame)
	{
		MoveTo(Engine(moving), 0.1f * float(frame), 0, 0);
		Frames(1);
	}
	const std::multiset<SPoint>	drawn = Billboards();
	ASSERT_EQ(drawn.size(), 20u) << ::testing::PrintToString(drawn);
	EXPECT_EQ(drawn.count(Rounded(0, 10, 0)), 10u);
	// The first was born at the start of the first frame, before the emitter
	// moved: at rest where it stood.
	EXPECT_EQ(drawn.count(Rounded(0, 0, 0)), 1u);
	size_t	withTheEmitter = 0;
	for (const SPoint &p : drawn)
		withTheEmitter += std::fabs(p.x - 6.0f) < 0.05f && p.y == 0.0f && p.z == 0.0f;
	EXPECT_EQ(withTheEmitter, 9u) << ::testing::PrintToString(drawn);
}

// Hiding an emitter's parent hides what it draws, and only its; showing the
// parent again draws it again. An emitter that enters under a hidden parent
// draws nothing until the parent shows.
TEST_F(CImportedEffectTest, HidingTheEmittersParentHidesItsParticles)
{
	const godot::Ref<godot::QWEffect>	effect = Import("shown.qwfx");
	ASSERT_TRUE(effect.is_valid());
	standin::Node3D	*character = Parent({ 0, 0, 0 });
	Emitter(effect, character);
	Emitter(effect, nullptr, { 0, 5, 0 });
	const std::multiset<SPoint>	row = { Rounded(-1.5f, 0, 0), Rounded(-0.5f, 0, 0), Rounded(0.5f, 0, 0), Rounded(1.5f, 0, 0) };
	const std::multiset<SPoint>	other = { Rounded(-1.5f, 5, 0), Rounded(-0.5f, 5, 0), Rounded(0.5f, 5, 0), Rounded(1.5f, 5, 0) };
	std::multiset<SPoint>		both = row;
	both.insert(other.begin(), other.end());
	Frames(3);
	EXPECT_EQ(Billboards(), both);

	character->set_visible(false);
	Frames(2);
	EXPECT_EQ(Billboards(), other);
	character->set_visible(true);
	Frames(2);
	EXPECT_EQ(Billboards(), both);

	standin::Node3D	*hidden = Parent({ 0, -5, 0 });
	hidden->set_visible(false);
	Emitter(effect, hidden);
	Frames(2);
	EXPECT_EQ(Billboards(), both);
	hidden->set_visible(true);
	Frames(2);
	EXPECT_EQ(Billboards().size(), 12u);
}
