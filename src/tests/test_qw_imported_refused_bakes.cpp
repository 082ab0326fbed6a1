// Text bakes of the host's samples with one byte changed, as a hostile or
// damaged file holds them (src/tests/corpus/effect_resource, beside the
// samples' own text bakes): a field's type, an event's field name, a
// program external's name. Each loaded through the plug-in's effect loader
// is refused with an error naming what disagrees, and an emitter holding
// it, as a scene's resource holds it, plays frames without running any of
// it; the sample's own bake loads and draws.
#include "qw_imported_effect_test.h"

#include <godot/classes/resource_loader.hpp>

namespace
{
	struct SChangedBake
	{
		const char	*m_File;
		const char	*m_Sound;		// the sample's own text bake
		const char	*m_Layer;		// the layer refused
		const char	*m_Error;
	};

	void	PrintTo(const SChangedBake &bake, std::ostream *os) { *os << bake.m_File; }

	const SChangedBake	kChangedBakes[] =
	{
		// "FieldType = 1;" of a ribbon's enabled field became "FieldType = 1+".
		{ "ribbon_cache_field_type.qwb", "modes_ribbons_text.qwb", "Baked layer 1 ", "field \"8\" is a bool of 0 bytes a particle, where a bool takes 1 (or 4)" },
		// An event record's "EventName" became "EvMntName": the event loses its name.
		{ "event_name_field.qwb", "teleport_text.qwb", "Baked layer 0 (\"Start\") ", "uses \"Signal\", which the layer does not declare" },
		// "ParticleContextN" lost its "e".
		{ "external_name.qwb", "view_lod_text.qwb", "Baked layer 1 ", "ContextN\", which the layer does not declare" },
	};

	std::string	CorpusFile(const std::string &name) { return QwGodotTest::ReadText(std::string(QW_EFFECT_CORPUS_DIR) + "/" + name); }

	class RefusedBakeTest : public ImportedEffectTest, public ::testing::WithParamInterface<SChangedBake>
	{
	protected:
		void	SetUp() override
		{
			ImportedEffectTest::SetUp();
			m_Folder.Write("res://fx/modes_ribbon.qwma", Sample("modes_ribbon.qwma"));
		}
	};
}

TEST_P(RefusedBakeTest, IsRefusedSayingWhatDisagreesAndNeverRuns)
{
	const SChangedBake	&bake = GetParam();
	const std::string	path = std::string(kPack) + bake.m_File;
	m_Folder.Write(path, CorpusFile(bake.m_File));

	// As a scene holds it: its path set, whatever the load says; the emitter
	// enters the tree and plays.
	godot::Ref<godot::QWEffect>	held;
	held.instantiate();
	held->load(path.c_str());
	Emitter(held);
	Frames(20);
	EXPECT_TRUE(Drawn().empty());
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_TRUE(QwGodotTest::Contains(errors, std::string(bake.m_Layer) + "disagrees with itself: ")) << ::testing::PrintToString(errors);
	EXPECT_TRUE(QwGodotTest::Contains(errors, bake.m_Error)) << ::testing::PrintToString(errors);
	EXPECT_TRUE(QwGodotTest::Contains(errors, "Failed to load the Flarewisp effect's connection map: " + path)) << ::testing::PrintToString(errors);

	// Godot's loader gets no resource of it.
	EXPECT_FALSE(godot::ResourceLoader::get_singleton()->load(path.c_str()).is_valid());
	QwGodotTest::TakeErrors();

	// The sample's own bake, the same bytes but one, plays.
	const std::string	sound = std::string(kPack) + bake.m_Sound;
	m_Folder.Write(sound, CorpusFile(bake.m_Sound));
	const godot::Ref<godot::QWEffect>	effect = godot::ResourceLoader::get_singleton()->load(sound.c_str());
	ASSERT_TRUE(effect.is_valid()) << ::testing::PrintToString(QwGodotTest::TakeErrors());
	Emitter(effect);
	Frames(20);
	EXPECT_FALSE(Drawn().empty());
	EXPECT_FALSE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "disagrees"));
}

INSTANTIATE_TEST_SUITE_P(ChangedTextBakes, RefusedBakeTest, ::testing::ValuesIn(kChangedBakes));
