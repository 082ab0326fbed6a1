// The stand-in's loader: a built extension opened through its .gdextension
// file, its levels initialised and deinitialised, and the refusals.
#include <dlfcn.h>

#include <unistd.h>

#include <algorithm>

#include "godot_test_support.hpp"

namespace
{
	// p_compatibility goes in as written, so the caller brings the quotes: "\"4.6\"" gives a
	// quoted string and 4.5 alone would give a number. The one library path stands under both the
	// editor and the template_release tags, so the same text loads with editor_hint on or off.
	std::string	config(const std::string &p_entry, const std::string &p_compatibility = "\"4.5\"",
			const std::string &p_library = godot_test::extension_library())
	{
		return "; A test extension\n[configuration]\nentry_symbol = \"" + p_entry + "\"\ncompatibility_minimum = " + p_compatibility
				+ "\n\n[libraries]\nlinux.editor.x86_64 = \"" + p_library + "\"\nlinux.template_release.x86_64 = \"" + p_library + "\"\n";
	}

	// Whether the test extension is in the process.
	bool	extension_loaded()
	{
		// RTLD_NOLOAD loads nothing: it gives a handle just when the library is already resident.
		// That handle counts as a further reference, so it has to be closed again, or the question
		// itself would keep the library in the process and later checks would fail.
		void	*handle = dlopen(godot_test::extension_library(), RTLD_NOW | RTLD_NOLOAD);
		if (handle)
			dlclose(handle);
		return handle != nullptr;
	}

	// Keeps the order, so comparing the result with a list of names also checks the order in which
	// the classes are reported.
	std::vector<std::string>	names(const std::vector<standin::StringName> &p_names)
	{
		std::vector<std::string>	out;
		for (const standin::StringName &n : p_names)
			out.push_back(n.utf8());
		return out;
	}

	class GodotLoader : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// Registered ahead of every load in this fixture, because the extension's probe
			// classes derive from a native class of the tests. The two logs belong to the whole
			// process and are emptied so that lines from an earlier test are not counted here.
			godot_test::register_probe_class();
			standin::ErrorLog::clear();
			standin::Output::clear();
		}
	};
}

TEST_F(GodotLoader, LoadsAnExtensionInitialisesItsLevelsAndUnloadsIt)
{
	struct Case
	{
		const char					*entry;
		bool						editor;
		// Used twice: as it stands for the initialise lines, and read backwards to build the
		// terminate lines.
		std::vector<std::string>	lines;
		std::vector<std::string>	classes;
	};
	const Case	cases[] = {
		{ "qwtest_extension_init", true,
			{ "qwtest initialize 0", "qwtest initialize 1", "qwtest initialize 2", "qwtest initialize 3" },
			{ "QWTestThing", "QWTestProber", "QWTestProberChild", "QWTestEditorThing" } },
		// Outside the editor: no EDITOR level.
		{ "qwtest_extension_init", false,
			{ "qwtest initialize 0", "qwtest initialize 1", "qwtest initialize 2" },
			{ "QWTestThing", "QWTestProber", "QWTestProberChild" } },
		// Never below the extension's minimum.
		{ "qwtest_extension_init_scene", true,
			{ "qwtest initialize 2", "qwtest initialize 3" },
			{ "QWTestThing", "QWTestProber", "QWTestProberChild", "QWTestEditorThing" } },
	};
	// Every round loads and unloads the same library, so a level, class or handle left over from
	// one round shows up in the next.
	for (const Case &c : cases)
	{
		standin::LoadOptions	options;
		options.editor_hint = c.editor;
		std::string				error;
		auto	extension = standin::Extension::load(godot_test::write_gdextension(config(c.entry)), options, error);
		ASSERT_TRUE(extension) << error;
		EXPECT_TRUE(extension_loaded());
		extension->initialize(c.editor);
		extension->initialize(c.editor);	// each level once
		// take() also empties the log, which is why the second take below sees just the terminate
		// lines.
		EXPECT_EQ(standin::Output::take(), c.lines) << c.entry;
		EXPECT_EQ(names(extension->classes()), c.classes);

		// Deinitialised in reverse, the classes unregistered with their level.
		extension->deinitialize();
		std::vector<std::string>	reversed;
		// The last character of a line is its level, which works while levels have one digit. The
		// second case ends in 0, 1, 2 and so expects "qwtest terminate 2", then 1, then 0.
		for (auto it = c.lines.rbegin(); it != c.lines.rend(); ++it)
			reversed.push_back(std::string("qwtest terminate ") + it->back());
		EXPECT_EQ(standin::Output::take(), reversed);
		EXPECT_TRUE(extension->classes().empty());
		EXPECT_TRUE(godot_test::take_error_texts().empty());
		// The library has to be gone once the extension object is dropped; the next round then
		// starts from a fresh load.
		extension.reset();
		EXPECT_FALSE(extension_loaded());
	}
}

// The engine's classes are there before the first extension of a process is
// entered: an add-on loaded first derives from them like any later one.
// (CTest runs each case in a process of its own, where this one comes first;
// the probe classes derive from the tests' own native class, not the
// engine's, and are left out.)
TEST(GodotLoaderFirst, AnExtensionLoadedFirstDerivesFromTheEngineClasses)
{
	// Without the fixture no probe class is registered beforehand, so some of the extension's
	// classes may fail here. That is why two names are looked for instead of the whole list, and
	// why the errors are searched for one text instead of being expected empty.
	standin::LoadOptions	options;
	options.editor_hint = true;
	std::string				error;
	auto	extension = standin::Extension::load(godot_test::write_gdextension(config("qwtest_extension_init")), options, error);
	ASSERT_TRUE(extension) << error;
	extension->initialize(true);
	const std::vector<std::string>	classes = names(extension->classes());
	for (const char *name : { "QWTestThing", "QWTestEditorThing" })
		EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << name;
	for (const std::string &text : godot_test::take_error_texts())
		EXPECT_EQ(text.find("Parent class name 'RefCounted'"), std::string::npos) << text;
	extension->deinitialize();
	extension.reset();
	standin::Output::clear();
}

TEST_F(GodotLoader, FindsTheLibraryByItsPathAndFeatureTags)
{
	const std::string	library = godot_test::extension_library();
	const std::string	folder = library.substr(0, library.rfind('/'));
	const std::string	file = library.substr(library.rfind('/') + 1);
	std::string			error;
	// "res://" under the resource folder, and the most specific tags that hold.
	const std::string	text = "[configuration]\nentry_symbol = \"qwtest_extension_init\"\ncompatibility_minimum = 4.5\n[libraries]\n"
			"linux.x86_64 = \"res://missing.so\"\nlinux.editor.x86_64 = \"res://" + file + "\"\nwindows.editor.x86_64 = \"res://x.dll\"\n";
	// Both linux entries match this machine, but the less specific one names a file that is not
	// there, so choosing it would make the load fail. The minimum is a bare number here, the other
	// accepted form.
	standin::LoadOptions	options;
	options.editor_hint = true;
	options.resource_folder = folder;
	auto	extension = standin::Extension::load(godot_test::write_gdextension(text), options, error);
	ASSERT_TRUE(extension) << error;
	EXPECT_EQ(extension->library_path(), folder + "/" + file);
	// Dropped before the second load, so that load cannot be served by a library still held from
	// the first.
	extension.reset();

	// Relative to the .gdextension file.
	const std::string	relative = godot_test::write_gdextension("[configuration]\nentry_symbol = \"qwtest_extension_init\"\n"
			"compatibility_minimum = \"4.1\"\n[libraries]\nlinux.template_release.x86_64 = \"lib.so\"\n");
	const std::string	beside = relative.substr(0, relative.rfind('/')) + "/lib.so";
	// The link puts the library beside the .gdextension file under the name its entry uses.
	// symlink() fails if the name is taken, so the folder must not hold a lib.so yet.
	ASSERT_EQ(symlink(library.c_str(), beside.c_str()), 0);
	extension = standin::Extension::load(relative, standin::LoadOptions(), error);
	EXPECT_TRUE(extension) << error;
}

TEST_F(GodotLoader, RefusesWithAnErrorAndLeavesNothingLoaded)
{
	struct Case
	{
		std::string	text;	// empty: no file at all
		// A fragment looked for twice: in the error handed back and in the error log.
		const char	*error;
	};
	// The cases go through the stages of a load: opening the file, reading its keys, the minimum,
	// the library, the symbol, and the entry's answer. In the last three the library itself is
	// good, so they show that a late refusal unloads it again.
	const Case	cases[] = {
		{ "", "does not open" },
		{ "[configuration]\ncompatibility_minimum = \"4.5\"\n", "no \"entry_symbol\"" },
		{ "[configuration]\nentry_symbol = \"qwtest_extension_init\"\n", "no \"compatibility_minimum\"" },
		{ config("qwtest_extension_init", "\"4.6\""), "needs Godot 4.6" },
		{ config("qwtest_extension_init", "\"4.x\""), "unreadable \"compatibility_minimum\"" },
		{ "[configuration]\nentry_symbol\n", "expected key = value" },
		{ "[configuration]\nentry_symbol = \"unterminated\n", "unterminated" },
		{ "[configuration]\nentry_symbol = \"qwtest_extension_init\"\ncompatibility_minimum = \"4.5\"\n[libraries]\n"
			"windows.editor.x86_64 = \"x.dll\"\n", "no [libraries] entry" },
		{ config("qwtest_extension_init", "\"4.5\"", "/no/such/library.so"), "does not open" },
		{ config("qwtest_no_such_symbol"), "no symbol 'qwtest_no_such_symbol'" },
		{ config("qwtest_extension_refuse"), "answered false" },
		{ config("qwtest_extension_bad_level"), "above EDITOR" },
	};
	// The errors are expected, so they are kept off the console. The loop uses EXPECT, which does
	// not return early, so echo is switched on again even after a failed case.
	standin::ErrorLog::set_echo(false);
	for (const Case &c : cases)
	{
		const std::string	path = c.text.empty() ? std::string("/no/such/qwtest.gdextension") : godot_test::write_gdextension(c.text);
		std::string			error;
		standin::LoadOptions	options;
		options.editor_hint = true;
		EXPECT_FALSE(standin::Extension::load(path, options, error)) << c.error;
		EXPECT_NE(error.find(c.error), std::string::npos) << error;
		EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), c.error)) << c.error;
		EXPECT_FALSE(extension_loaded()) << c.error;
	}
	standin::ErrorLog::set_echo(true);
}

#ifdef QW_GODOT_HAVE_ENGINE_HEADER
TEST_F(GodotLoader, EveryNameAskedForIsAFunctionOfTheEngineHeader)
{
	// Emptied first, so the list holds what this one load asks for.
	standin::clear_asked_names();
	std::string	error;
	auto	extension = standin::Extension::load(godot_test::write_gdextension(config("qwtest_extension_init")), standin::LoadOptions(), error);
	ASSERT_TRUE(extension) << error;
	const auto	functions = godot_test::read_header_functions(QW_GODOT_ENGINE_HEADER);
	// A copy taken before the look-ups below, so those cannot add to it. Comparing the counts
	// catches a name that was asked for twice or left out.
	const std::vector<std::string>	asked = standin::asked_names();
	EXPECT_EQ(asked.size(), standin::interface_names().size());
	// The look-up answers only those: not an unknown name, nor a deprecated form.
	EXPECT_EQ(standin::get_proc_address("no_such_function"), nullptr);
	EXPECT_EQ(standin::get_proc_address("classdb_register_extension_class4"), nullptr);
	EXPECT_NE(standin::get_proc_address("classdb_register_extension_class5"), nullptr);
	for (const std::string &name : asked)
	{
		const auto	it = functions.find(name);
		// Fatal, because the next line reads through the iterator.
		ASSERT_NE(it, functions.end()) << name;
		EXPECT_FALSE(it->second.deprecated) << name;
	}
}
#endif
