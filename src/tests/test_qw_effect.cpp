// The effect resource and its loader against the stand-in: the load's steps
// and each failure, instances started in the scene, the loader's answers to
// ResourceLoader, dependencies kept inside the source pack, a load on a
// loader thread finished on the main thread, and "changed" said when the
// holders play another effect than the one the resource holds.
#include "qw_effect_fixture.h"
#include "qw_godot_runtime_test.h"

#include "core/qw_effect.h"
#include "core/qw_effect_host.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"

#include "ps_attributes.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_event_connection_map.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <godot/classes/resource_loader.hpp>
#include <godot/core/interface.hpp>
#include <godot/variant/callable.hpp>

#include "standin/class_db.hpp"
#include "standin/images.hpp"
#include "standin/message_queue.hpp"
#include "standin/recorder.hpp"
#include "standin/resources.hpp"

using namespace Flarewisp;

namespace
{
	const char	*kFixturePath = "res://fx/qw_fire.qwb";

	std::string	Bytes(const std::vector<u8> &bytes) { return std::string(bytes.begin(), bytes.end()); }

	std::vector<std::string>	Texts(const godot::PackedStringArray &array)
	{
		std::vector<std::string>	out;
		for (int64_t i = 0; i < array.size(); ++i)
			out.push_back(array[i].utf8().get_data());
		return out;
	}

	// A callable that counts its calls.
	godot::Callable	Counter(int *count)
	{
		GDExtensionCallableCustomInfo2	info = {};
		info.callable_userdata = count;
		info.token = godot::internal::token;
		info.call_func = [](void *userdata, const GDExtensionConstVariantPtr *, GDExtensionInt, GDExtensionVariantPtr, GDExtensionCallError *error)
		{
			error->error = GDEXTENSION_CALL_OK;
			++*static_cast<int*>(userdata);
		};
		info.is_valid_func = [](void *) -> GDExtensionBool { return true; };
		return godot::Callable::create_custom(info);
	}

	class EffectTest : public QwGodotTest::CRuntimeTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			CRuntimeTest::SetUpTestSuite();
			QwGodotTest::RegisterEffectClasses();
			s_Fixture = new std::string(Bytes(QwGodotTest::BakedEffectFixture(1)));
		}
		static void	TearDownTestSuite()
		{
			delete s_Fixture;
			s_Fixture = nullptr;
			CRuntimeTest::TearDownTestSuite();
		}

		void	SetUp() override
		{
			ASSERT_FALSE(s_Fixture->empty());
			m_Folder.Write(QWRendererMaterial::shader_path(0), "shader_type spatial;\n");
			m_Folder.Write(kFixturePath, *s_Fixture);
			standin::ResourceLoader::get()->provide("res://fx/textures/fire.png", standin::ImageTexture::create_from_image(standin::Ref<standin::Image>()));
			m_Host = std::make_unique<QwGodotTest::CEffectHostScope>();
			ASSERT_TRUE(m_Host->Ok());
			CRuntimeTest::SetUp();
		}

		void	TearDown() override
		{
			standin::MessageQueue::flush();
			m_Host.reset();
			standin::ResourceLoader::get()->withdraw("res://fx/textures/fire.png");
		}

		// The renderers of the effect's layers, in order.
		static std::vector<const CRendererDataBase*>	Renderers(const CParticleEffect &effect)
		{
			std::vector<const CRendererDataBase*>	out;
			if (const TRefPtr<CEventConnectionMap> map = effect.ConnectionMap())
				for (const CEventConnectionMap::SLayerSlot &layer : map->m_LayerSlots)
					for (const TRefPtr<CRendererDataBase> &renderer : layer.m_Descriptor->m_RendererDatas)
						out.push_back(renderer.Get());
			return out;
		}

		// Whether the scene holds the renderer's record, asked from another
		// thread (which would only queue a missing one).
		bool	HasMaterial(const CRendererDataBase *renderer) const
		{
			bool	found = false;
			std::thread([&] { found = m_Host->m_Scene->GetOrCreateMaterial(renderer) != &m_Host->m_Scene->DefaultMaterial(); }).join();
			return found;
		}

		static godot::Ref<godot::QWEffect>	NewEffect()
		{
			godot::Ref<godot::QWEffect>	effect;
			effect.instantiate();
			return effect;
		}

		static std::string					*s_Fixture;
		std::unique_ptr<QwGodotTest::CEffectHostScope>	m_Host;
	};

	std::string	*EffectTest::s_Fixture = nullptr;
}

TEST_F(EffectTest, LoadsThroughResourceLoaderAndStartsInstancesInTheScene)
{
	const standin::CallCount	before = standin::Recorder::calls("ResourceLoader::load");
	const godot::Ref<godot::Resource>	resource = godot::ResourceLoader::get_singleton()->load(kFixturePath, "", godot::ResourceLoader::CACHE_MODE_IGNORE);
	const godot::Ref<godot::QWEffect>	effect(resource);
	ASSERT_TRUE(effect.is_valid());
	EXPECT_EQ(effect->_get_load_path(), godot::String(kFixturePath));
	EXPECT_FALSE(effect->install_pending());
	const PParticleEffect	runtime = effect->get_effect();
	ASSERT_NE(runtime, nullptr);
	EXPECT_EQ(runtime->AttributeCount(), 3u);
	EXPECT_EQ(runtime->AttributeSamplerCount(), 2u);

	// Every renderer's record exists once the load returned, built on the main thread.
	const std::vector<const CRendererDataBase*>	renderers = Renderers(*runtime);
	ASSERT_EQ(renderers.size(), 1u);
	EXPECT_TRUE(HasMaterial(renderers[0]));
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").off_main, before.off_main);
	EXPECT_GT(standin::Recorder::calls("ResourceLoader::load").total, before.total + 1);

	// Installed: the layer has its medium in the scene's collection. The
	// fixture's layer has no start event, so a started instance spawns
	// nothing and leaves the collection at once.
	EXPECT_EQ(m_Host->m_Scene->MediumCollection()->MediumCount(), 1u);
	const TRefPtr<CParticleEffectInstance>	instance = effect->instantiate();
	ASSERT_NE(instance, nullptr);
	SEffectStartArgs	args;
	EXPECT_TRUE(instance->Start(args));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

// Each failing step: its report, its result and the effect it leaves.
TEST_F(EffectTest, LoadFailuresReportAndKeepWhatTheyShould)
{
	m_Folder.Write("res://fx/junk.qwb", "not an effect at all");
	m_Folder.Write("res://fx/no_map.qwb", Bytes(QwGodotTest::BakedEffectWithoutMap()));
	const godot::Ref<godot::QWEffect>	effect = NewEffect();
	ASSERT_EQ(effect->load(kFixturePath), godot::OK);
	const PParticleEffect	loaded = effect->get_effect();
	QwGodotTest::TakeErrors();

	// An unreadable file keeps the previous effect playing, and says so; the
	// path goes on naming the effect held (what the property shows, a save
	// keeps and emitters match lists by). A resource that holds none keeps
	// the path asked for.
	effect->set("load_path", godot::String("res://fx/missing.qwb"));
	EXPECT_EQ(effect->get_effect(), loaded);
	EXPECT_EQ(godot::String(effect->get("load_path")), godot::String(kFixturePath));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(),
		"load|[Flarewisp] src/core/qw_effect|Cannot open file 'res://fx/missing.qwb'; the effect loaded from 'res://fx/qw_fire.qwb' keeps playing."));
	const godot::Ref<godot::QWEffect>	empty = NewEffect();
	EXPECT_EQ(empty->load("res://fx/missing.qwb"), godot::FAILED);
	EXPECT_EQ(empty->_get_load_path(), godot::String("res://fx/missing.qwb"));
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "load|[Flarewisp] src/core/qw_effect|Cannot open file 'res://fx/missing.qwb'."));

	// Without a scene the effect is loaded but not installed.
	QWEffectHost::Set(nullptr, m_Host->m_Settings);
	EXPECT_EQ(effect->load(kFixturePath), godot::FAILED);
	EXPECT_EQ(effect->get_effect(), loaded);
	EXPECT_EQ(effect->instantiate(), nullptr);
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "QWEffect failed to instantiate effect: Flarewisp Scene is null."));
	QWEffectHost::Set(m_Host->m_Scene, m_Host->m_Settings);

	// A file the effect model refuses drops the effect.
	EXPECT_EQ(effect->load("res://fx/junk.qwb"), godot::FAILED);
	EXPECT_EQ(effect->get_effect(), nullptr);
	std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_TRUE(QwGodotTest::Contains(errors, "load|[Flarewisp] src/core/qw_effect|"));
	EXPECT_TRUE(QwGodotTest::Contains(errors, "Failed to load the Flarewisp effect res://fx/junk.qwb"));
	// A never-loaded (or dropped) effect instantiates nothing, silently.
	EXPECT_EQ(effect->instantiate(), nullptr);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());

	// An effect without a connection map stays, refused.
	EXPECT_EQ(effect->load("res://fx/no_map.qwb"), godot::FAILED);
	EXPECT_NE(effect->get_effect(), nullptr);
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(), "Failed to load the Flarewisp effect's connection map: res://fx/no_map.qwb"));
}

TEST_F(EffectTest, LoaderAnswers)
{
	godot::Ref<godot::ResourceFormatLoaderQWEffect>	loader;
	loader.instantiate();
	EXPECT_EQ(Texts(loader->_get_recognized_extensions()), std::vector<std::string>{ "qwb" });
	struct SType { const char *m_Path; const char *m_Type; };
	for (const SType &c : { SType{ "res://fx/a.qwb", "QWEffect" }, SType{ "res://fx/A.QWB", "QWEffect" }, SType{ "res://fx/a.qwfx", "" }, SType{ "res://qwb", "" } })
		EXPECT_EQ(loader->_get_resource_type(c.m_Path), godot::String(c.m_Type)) << c.m_Path;
	const standin::ClassPropertyRecord	*property = standin::ClassDB::get_property(standin::ClassDB::find("QWEffect"), "load_path");
	ASSERT_NE(property, nullptr);
	EXPECT_EQ(property->type, standin::Variant::STRING);
	EXPECT_EQ(property->hint, 13u);		// a file
	EXPECT_EQ(property->hint_string.utf8(), "*.qwb");
	EXPECT_EQ(property->usage, 6u);
	EXPECT_EQ(property->setter.utf8(), "load");
	EXPECT_EQ(property->getter.utf8(), "_get_load_path");
	EXPECT_TRUE(loader->_handles_type("QWEffect"));
	EXPECT_FALSE(loader->_handles_type("Resource"));
	const godot::Variant	missing = loader->_load("res://fx/missing.qwb", "res://fx/missing.qwb", false, 1);
	EXPECT_EQ(missing.get_type(), godot::Variant::INT);
	EXPECT_EQ(int64_t(missing), 1);
}

// Paths stay in the pack: the climbing and the absolute one are skipped with a
// warning each, materials are left out, the rest keeps its order and repeats.
TEST_F(EffectTest, DependenciesStayInsideTheSourcePack)
{
	const std::vector<std::string>	expected = { godot::QWEffect::kExtensionDescription, "res://fx/textures/fire.png", "res://fx/textures/ash.png", "res://fx/textures/fire.png" };
	EXPECT_EQ(Texts(godot::ResourceLoader::get_singleton()->get_dependencies(kFixturePath)), expected);
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_EQ(QwGodotTest::CountContaining(errors, "is outside the source pack; skipped"), 2u);
	EXPECT_TRUE(QwGodotTest::Contains(errors, "W|") && QwGodotTest::Contains(errors, "QWEffect: dependency '../../outside.png' is outside the source pack; skipped"));
	EXPECT_TRUE(QwGodotTest::Contains(errors, "QWEffect: dependency '/tmp/qw_absolute.png' is outside the source pack; skipped"));

	const std::vector<std::string>	alone = { godot::QWEffect::kExtensionDescription };
	EXPECT_EQ(Texts(godot::ResourceLoader::get_singleton()->get_dependencies("res://fx/missing.qwb")), alone);
	EXPECT_TRUE(QwGodotTest::Contains(QwGodotTest::TakeErrors(),
		"_get_dependencies|src/core/qw_effect|Condition \"err != OK\" is true. Returning: dependencies|Could not load the Flarewisp effect to get its dependencies: res://fx/missing.qwb"));
}

// A loader thread reads and parses; the main thread builds the materials and
// installs. A new resource's first effect replaces none a holder had: the
// finish tells nobody, whether an instance was asked for before it (which
// runs the queued step itself) or not. A reload on a loader thread of other
// bytes into a resource whose effect was instantiated tells its holders once.
TEST_F(EffectTest, LoadOnALoaderThreadFinishesOnTheMainThread)
{
	const standin::CallCount	before = standin::Recorder::calls("ResourceLoader::load");
	for (bool instantiateFirst : { false, true })
	{
		godot::Ref<godot::QWEffect>	effect;
		std::thread([&] {
			effect = godot::Ref<godot::QWEffect>(godot::ResourceLoader::get_singleton()->load(kFixturePath, "", godot::ResourceLoader::CACHE_MODE_IGNORE));
		}).join();
		ASSERT_TRUE(effect.is_valid());
		EXPECT_TRUE(effect->install_pending());
		int	changed = 0;
		effect->connect("changed", Counter(&changed));
		if (instantiateFirst)
		{
			EXPECT_NE(effect->instantiate(), nullptr);
			EXPECT_FALSE(effect->install_pending());
		}
		EXPECT_GE(standin::MessageQueue::flush(), 1u);
		EXPECT_FALSE(effect->install_pending());
		EXPECT_EQ(changed, 0);
		for (const CRendererDataBase *renderer : Renderers(*effect->get_effect()))
			EXPECT_TRUE(HasMaterial(renderer));
	}
	{
		const godot::Ref<godot::QWEffect>	effect = NewEffect();
		ASSERT_EQ(effect->load(kFixturePath), godot::OK);
		ASSERT_NE(effect->instantiate(), nullptr);
		int	changed = 0;
		effect->connect("changed", Counter(&changed));
		m_Folder.Write(kFixturePath, Bytes(QwGodotTest::BakedEffectFixture(2)));
		const PParticleEffect	first = effect->get_effect();
		std::thread([&] { EXPECT_EQ(effect->load(kFixturePath), godot::OK); }).join();
		EXPECT_NE(effect->get_effect(), first);
		EXPECT_EQ(changed, 0);
		EXPECT_GE(standin::MessageQueue::flush(), 1u);
		EXPECT_EQ(changed, 1);
		QwGodotTest::TakeErrors();		// the second bake's material is not in the folder
	}
	// The queued step holds its resource: one its loader's caller dropped at
	// once still finishes, and no call is left without its object.
	std::thread([&] { godot::ResourceLoader::get_singleton()->load(kFixturePath, "", godot::ResourceLoader::CACHE_MODE_IGNORE); }).join();
	EXPECT_EQ(standin::MessageQueue::flush(), 1u);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
	// The thread's own load of the effect is the only one off the main thread.
	EXPECT_EQ(standin::Recorder::calls("ResourceLoader::load").off_main, before.off_main + 3);
}

// A load says the resource changed when the effect it installs replaced one
// a holder (an emitter, which asks for instances) was given, or when a
// holder waited for one: a reload of the same bytes, or a first effect
// nobody asked for, says nothing. A failed load says nothing either (the
// holders play on); the next load that installs an effect tells them.
// Godot's reload in place (after a re-import) is such a load, into the
// object the emitters hold.
TEST_F(EffectTest, ALoadSaysTheResourceChangedWhenItsHoldersPlayAnotherEffect)
{
	const std::string	second = Bytes(QwGodotTest::BakedEffectFixture(2));
	m_Folder.Write("res://fx/junk.qwb", "not an effect at all");
	m_Folder.Write("res://fx/second.qwb", second);
	const godot::Ref<godot::QWEffect>	effect = NewEffect();
	int	changed = 0;
	effect->connect("changed", Counter(&changed));
	ASSERT_EQ(effect->load(kFixturePath), godot::OK);
	EXPECT_EQ(changed, 0);
	ASSERT_NE(effect->instantiate(), nullptr);
	struct SCase { const char *m_Path; godot::Error m_Result; int m_Changed; };
	for (const SCase &c : { SCase{ kFixturePath, godot::OK, 0 }, SCase{ "res://fx/second.qwb", godot::OK, 1 }, SCase{ "res://fx/missing.qwb", godot::FAILED, 1 },
							SCase{ "res://fx/junk.qwb", godot::FAILED, 1 }, SCase{ kFixturePath, godot::OK, 1 } })
	{
		EXPECT_EQ(effect->load(c.m_Path), c.m_Result) << c.m_Path;
		EXPECT_EQ(changed, c.m_Changed) << c.m_Path;
	}
	QwGodotTest::TakeErrors();

	// A bake re-baked on disk under the same path is read anew.
	ASSERT_NE(effect->instantiate(), nullptr);
	const PParticleEffect	first = effect->get_effect();
	m_Folder.Write(kFixturePath, second);
	effect->set_path(kFixturePath);
	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	EXPECT_EQ(changed, 2);
	ASSERT_NE(effect->get_effect(), nullptr);
	EXPECT_NE(effect->get_effect(), first);
	EXPECT_EQ(effect->get_effect()->AttributeDeclaration(0)->m_ExportedName, CString("Tint"));
	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	EXPECT_EQ(changed, 2);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>());
}

// Without the runtime there is no file system: nothing loads and the
// dependencies are the extension's description alone.
TEST(EffectWithoutRuntime, LoadFailsAndDependenciesHoldTheExtension)
{
	ASSERT_TRUE(QwGodotTest::EnterGodot());
	QwGodotTest::RegisterEffectClasses();
	godot::Ref<godot::QWEffect>	effect;
	effect.instantiate();
	EXPECT_EQ(effect->load("res://fx/qw_fire.qwb"), godot::FAILED);
	EXPECT_EQ(effect->get_effect(), nullptr);
	EXPECT_EQ(effect->instantiate(), nullptr);
	godot::Ref<godot::ResourceFormatLoaderQWEffect>	loader;
	loader.instantiate();
	EXPECT_EQ(Texts(loader->_get_dependencies("res://fx/qw_fire.qwb", false)), std::vector<std::string>{ godot::QWEffect::kExtensionDescription });
	QwGodotTest::TakeErrors();
}
