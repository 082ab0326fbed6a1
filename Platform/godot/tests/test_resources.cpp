// Resources through the bindings: ResourceLoader's format loaders and
// cache, the shader loader, provided resources, dependencies, deep
// duplication, "changed", and loads from a worker thread.
#include <filesystem>
#include <thread>

#include <godot/classes/image_texture.hpp>
#include <godot/classes/resource_loader.hpp>
#include <godot/classes/shader.hpp>
#include <godot/classes/shader_material.hpp>
#include <godot/classes/texture2d.hpp>

#include "engine_test_classes.hpp"
#include "godot_test_support.hpp"
#include "in_process_classes.hpp"

using godot::Ref;
using godot::ResourceLoader;

namespace
{
	class GodotResources : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
			m_Loader.instantiate();
			ResourceLoader::get_singleton()->add_resource_format_loader(m_Loader);
		}

		// The ResourceLoader outlives the fixture, so a loader left registered would be asked in
		// later tests and upset their check of the loader list.
		void	TearDown() override
		{
			ResourceLoader::get_singleton()->remove_resource_format_loader(m_Loader);
		}

		// A null resource or one of another class gives a marker text, so a wrong load shows up as
		// a failed comparison instead of a call on a null reference.
		static godot::String	code_of(const Ref<godot::Resource> &p_resource)
		{
			const Ref<godot::Shader>	shader = p_resource;
			return shader.is_valid() ? shader->get_code() : godot::String("<not a shader>");
		}

		godot_test::ResourceFolderScope		m_Folder;
		Ref<godot_test::QWTestLoader>		m_Loader;
	};
}

TEST_F(GodotResources, FormatLoadersAreAskedInOrderAndTakenAway)
{
	Ref<godot_test::QWTestLoader>	front;
	front.instantiate();
	ResourceLoader	*loader = ResourceLoader::get_singleton();
	// The flag puts the loader at the front, so it is listed before the one SetUp added.
	loader->add_resource_format_loader(front, true);
	// Compares the whole list, which also shows that no loader was left over from elsewhere.
	EXPECT_EQ(standin::Recorder::resource_loaders(), (std::vector<standin::Object *>{
		godot_test::engine_object<standin::Object>(front.ptr()), godot_test::engine_object<standin::Object>(m_Loader.ptr()) }));
	loader->remove_resource_format_loader(front);
	EXPECT_EQ(standin::Recorder::resource_loaders().size(), 1u);
	// Removing a loader a second time is reported as an error.
	loader->remove_resource_format_loader(front);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "was not added"));
}

TEST_F(GodotResources, LoadsThroughTheLoaderWithTypeHintsAndTheCache)
{
	m_Folder.write("res://fx/a.qwtest", "shader code");
	ResourceLoader		*loader = ResourceLoader::get_singleton();
	const Ref<godot::Resource>	first = loader->load("res://fx/a.qwtest");
	ASSERT_TRUE(first.is_valid());
	EXPECT_EQ(code_of(first), godot::String("shader code"));
	EXPECT_EQ(first->get_path(), godot::String("res://fx/a.qwtest")) << "a loaded resource takes its path";
	// A load in reuse mode answers the very object of the first load, not an equal copy.
	EXPECT_EQ(loader->load("res://fx/a.qwtest", "Shader", ResourceLoader::CACHE_MODE_REUSE), first);
	// Ignoring the cache reads the file into a new object. It gets no path, because the path
	// belongs to the cached resource.
	const Ref<godot::Resource>	fresh = loader->load("res://fx/a.qwtest", "", ResourceLoader::CACHE_MODE_IGNORE);
	EXPECT_NE(fresh, first);
	EXPECT_TRUE(fresh->get_path().is_empty());
	EXPECT_TRUE(godot_test::take_error_texts().empty());

	// A cached resource is answered whatever the hint, as in the engine;
	// uncached, a type the loader does not handle, and a file it cannot read.
	EXPECT_EQ(loader->load("res://fx/a.qwtest", "Texture2D"), first);
	// With the cache out of the way the type hint counts, and no loader offers a Texture2D for
	// this file.
	EXPECT_TRUE(loader->load("res://fx/a.qwtest", "Texture2D", ResourceLoader::CACHE_MODE_IGNORE).is_null());
	EXPECT_TRUE(loader->load("res://fx/missing.qwtest").is_null());
	const auto	errors = godot_test::take_error_texts();
	EXPECT_TRUE(godot_test::contains(errors, "No loader found for resource: res://fx/a.qwtest (expected type: Texture2D)"));
	EXPECT_TRUE(godot_test::contains(errors, "Failed loading resource: res://fx/missing.qwtest."));

	// The extension in capitals still reaches the loader, and the path is passed on in the
	// spelling given, as the second dependency shows.
	const godot::PackedStringArray	dependencies = loader->get_dependencies("res://fx/a.QWTEST");
	ASSERT_EQ(dependencies.size(), 2);
	EXPECT_EQ(dependencies[1], godot::String("res://fx/a.QWTEST.dep"));
}

TEST_F(GodotResources, ShaderFilesAndProvidedResources)
{
	m_Folder.write("res://materials/billboard.gdshader", "shader_type spatial;\n");
	ResourceLoader	*loader = ResourceLoader::get_singleton();
	EXPECT_EQ(code_of(loader->load("res://materials/billboard.gdshader", "Shader")), godot::String("shader_type spatial;\n"));

	// The texture has no image, since the test looks at its identity and class and not at its
	// pixels.
	const standin::Ref<standin::ImageTexture>	texture = standin::ImageTexture::create_from_image(standin::Ref<standin::Image>());
	standin::ResourceLoader::get()->provide("res://fx/textures/smoke.png", texture);
	const Ref<godot::Resource>	loaded = loader->load("res://fx/textures/smoke.png", "Texture2D");
	// Both sides must refer to the same engine object: a provided resource is handed out as it is,
	// not copied.
	EXPECT_EQ(godot_test::engine_object<standin::Object>(loaded.ptr()), texture.ptr());
	EXPECT_TRUE(godot::Object::cast_to<godot::Texture2D>(loaded.ptr()) != nullptr);
	// A cached resource is answered whatever the hint, so the cache is ignored here to have the
	// type checked.
	EXPECT_TRUE(loader->load("res://fx/textures/smoke.png", "Shader", ResourceLoader::CACHE_MODE_IGNORE).is_null());
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "No loader found"));
	// The resource was provided to the shared loader and would otherwise stay there for later
	// tests.
	standin::ResourceLoader::get()->withdraw("res://fx/textures/smoke.png");
}

TEST_F(GodotResources, DeepDuplicatesPathsAndChanged)
{
	const int64_t		duplicates = standin::Recorder::calls("Resource::duplicate_deep").total;
	Ref<godot::Shader>	shader;
	shader.instantiate();
	// Claims the path for the original, which is what makes the copy's attempt to take it fail
	// further down.
	shader->set_path("res://materials/original.gdshader");
	shader->set_code("original");
	const Ref<godot::Shader>	copy = shader->duplicate_deep();
	ASSERT_TRUE(copy.is_valid());
	EXPECT_NE(copy, shader);
	EXPECT_EQ(copy->get_code(), godot::String("original")) << "stored properties are copied";
	EXPECT_TRUE(copy->get_path().is_empty());
	// The order matters: the path has to be set before the code, because the shader records the
	// path it has when set_code runs. Clearing it afterwards does not change that record.
	copy->set_path("res://materials/");
	copy->set_code("#define X\noriginal");
	copy->set_path("");
	EXPECT_EQ(godot_test::engine_object<standin::Shader>(copy.ptr())->path_at_last_set_code(), standin::String("res://materials/"));
	EXPECT_EQ(shader->get_code(), godot::String("original"));
	// The original still holds this path, so the copy may not take it.
	copy->set_path("res://materials/original.gdshader");
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Another resource is loaded from path"));
	EXPECT_EQ(standin::Recorder::calls("Resource::duplicate_deep").total - duplicates, 1);

	godot_test::QWInProcessPlain	*counter = memnew(godot_test::QWInProcessPlain);
	// The bound 3 is passed to bump, so a single emission brings calls to 3.
	shader->connect("changed", godot::Callable(counter, "bump").bind(3));
	shader->emit_changed();
	EXPECT_EQ(counter->calls, 3);
	memdelete(counter);
}

// The editor's reload of a cached resource after a re-import: the file read
// again into the object its holders keep, its path kept, no "changed" of
// its own; another class is refused.
TEST_F(GodotResources, ReloadFromFileCopiesTheFileIntoTheSameObject)
{
	m_Folder.write("res://fx/a.qwtest", "first");
	const Ref<godot::Resource>	cached = ResourceLoader::get_singleton()->load("res://fx/a.qwtest");
	ASSERT_TRUE(cached.is_valid());
	// reload_from_file and copy_from are called on the engine's object. The reference in cached
	// keeps it alive for the test.
	standin::Resource	*engine = godot_test::engine_object<standin::Resource>(cached.ptr());
	godot_test::QWInProcessPlain	*counter = memnew(godot_test::QWInProcessPlain);
	cached->connect("changed", godot::Callable(counter, "bump").bind(1));
	m_Folder.write("res://fx/a.qwtest", "second");
	engine->reload_from_file();
	EXPECT_EQ(code_of(cached), godot::String("second"));
	EXPECT_EQ(cached->get_path(), godot::String("res://fx/a.qwtest"));
	// The cache still answers the same object, so holders of the old reference and new loads see
	// the same code.
	EXPECT_EQ(ResourceLoader::get_singleton()->load("res://fx/a.qwtest"), cached);
	EXPECT_EQ(counter->calls, 0);

	// A file gone, or no resource file: the object stays as it is.
	std::filesystem::remove(m_Folder.path("res://fx/a.qwtest"));
	engine->reload_from_file();
	EXPECT_EQ(code_of(cached), godot::String("second"));
	// Drops whatever the missing file reported, so that the check at the end sees only the errors
	// of copy_from.
	godot_test::take_error_texts();
	Ref<godot::Shader>	unsaved;
	unsaved.instantiate();
	unsaved->set_code("kept");
	// This shader was not loaded and has no path, so there is no file to read and its code stays.
	godot_test::engine_object<standin::Resource>(unsaved.ptr())->reload_from_file();
	EXPECT_EQ(unsaved->get_code(), godot::String("kept"));

	// Another class and a null source both answer 31, and neither touches the code loaded before.
	EXPECT_EQ(engine->copy_from(standin::Ref<standin::Resource>(standin::create<standin::Material>())), 31);
	EXPECT_EQ(engine->copy_from(standin::Ref<standin::Resource>()), 31);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Condition \"p_resource.is_null()\" is true."));
	EXPECT_EQ(code_of(cached), godot::String("second"));
	memdelete(counter);
}

TEST_F(GodotResources, LoadsFromAWorkerThreadAreCountedOffTheMainThread)
{
	m_Folder.write("res://fx/worker.qwtest", "from a worker");
	const standin::CallCount	before = standin::Recorder::calls("ResourceLoader::load");
	godot::String	code;
	// Joined in the same statement, so code is complete before it is read and the captured
	// reference stays valid. The cache is ignored so that the worker really reads the file.
	std::thread([&] { code = code_of(ResourceLoader::get_singleton()->load("res://fx/worker.qwtest", "", ResourceLoader::CACHE_MODE_IGNORE)); }).join();
	EXPECT_EQ(code, godot::String("from a worker"));
	// The same load from the main thread raises the total but not the count off the main thread: 2
	// against 1.
	ResourceLoader::get_singleton()->load("res://fx/worker.qwtest", "", ResourceLoader::CACHE_MODE_IGNORE);
	const standin::CallCount	after = standin::Recorder::calls("ResourceLoader::load");
	EXPECT_EQ(after.total - before.total, 2);
	EXPECT_EQ(after.off_main - before.off_main, 1);
}
