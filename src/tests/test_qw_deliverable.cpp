// The built deliverables as Godot meets them: the add-on's
// flarewisp.gdextension opened by the stand-in's loader, the library loaded
// with dlopen, entered, initialised up to EDITOR and unloaded without a
// trace; and what the libraries export and import.
#include "qw_godot_env.h"
#include "qw_effect_fixture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "standin/extension.hpp"
#include "standin/interface.hpp"
#include "standin/message_queue.hpp"
#include "standin/scene.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QW_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QW_TEST_SANITIZED 1
#endif

namespace
{
#if QW_TEST_SANITIZED
	constexpr bool		kSanitized = true;
#else
	constexpr bool		kSanitized = false;
#endif
	const std::string	kAddOn = QW_ADDON_BUILD_DIR;
	const std::string	kEditorLibrary = kAddOn + "/bin/libflarewisp.linux.editor.x86_64.so";
	const std::string	kTemplateLibrary = kAddOn + "/bin/libflarewisp.linux.template_debug.x86_64.so";

	bool	_Loaded(const std::string &library)
	{
		void	*handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
		if (handle != nullptr)
			dlclose(handle);
		return handle != nullptr;
	}

	// The lines a command printed; false when it could not run.
	bool	_Run(const std::string &command, std::vector<std::string> &lines)
	{
		FILE	*pipe = popen(("LC_ALL=C " + command + " 2>/dev/null").c_str(), "r");
		if (pipe == nullptr)
			return false;
		char	buffer[1024];
		while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
		{
			std::string	line(buffer);
			while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
				line.pop_back();
			lines.push_back(line);
		}
		return pclose(pipe) == 0;
	}

	std::string	_LastWord(const std::string &line)
	{
		const size_t	space = line.find_last_of(" \t");
		return space == std::string::npos ? line : line.substr(space + 1);
	}
}

#if defined(__linux__)

TEST(DeliverableTest, LoadsThroughTheAddOnRegistersItsClassesAndUnloadsWithoutATrace)
{
	ASSERT_TRUE(QwGodotTest::EnterGodot());
	// The add-on registers the classes that other suites' fixtures did.
	QwGodotTest::UnregisterFixtureClasses();
	QwGodotTest::CResourceFolder	folder;
	standin::Engine::set_editor_hint(true);
	const int64_t			allocations = standin::live_allocations();
	{
		standin::LoadOptions	options;
		options.editor_hint = true;
		options.resource_folder = kAddOn.substr(0, kAddOn.size() - std::string("/addons/flarewisp").size());
		std::string				error;
		std::unique_ptr<standin::Extension>	extension = standin::Extension::load(kAddOn + "/flarewisp.gdextension", options, error);
		ASSERT_TRUE(extension) << error;
		EXPECT_EQ(extension->library_path(), kEditorLibrary);
		EXPECT_TRUE(_Loaded(kEditorLibrary));
		// The entry answered true with both callbacks (else the loader refuses) and asked for SCENE.
		EXPECT_EQ(extension->minimum_level(), GDEXTENSION_INITIALIZATION_SCENE);

		extension->initialize(true);
		std::vector<std::string>	classes;
		for (const standin::StringName &name : extension->classes())
			classes.push_back(name.utf8());
		EXPECT_EQ(classes, (std::vector<std::string>{
			"QWAttributeSampler", "QWAttributeSamplerShape", "QWAttributeSamplerImage", "QWAttributeSamplerAudio",
			"QWAudioEffectCapture", "QWAudioEffectCaptureInstance", "QWAttributeList", "QWAttributeDesc",
			"QWAttributeSamplerDesc", "QWEmitter3D", "ResourceFormatLoaderQWEffect", "QWEffect", "QWManager",
			"QWEffectImporter", "QWExportPlugin", "QWInspectorPlugin", "QWEditorPlugin", "QWEmitterPropertiesEditor" }));
		// A frame with the manager in the tree.
		standin::MessageQueue::flush();
		standin::SceneTree::get()->step(1.0 / 60.0);

		extension->deinitialize();
		EXPECT_TRUE(extension->classes().empty());
	}
	EXPECT_FALSE(_Loaded(kEditorLibrary));
	standin::Engine::set_editor_hint(false);
	EXPECT_EQ(standin::live_allocations(), allocations);
	QwGodotTest::TakeErrors();
}

TEST(DeliverableTest, ExportsItsEntryAloneAndImportsOnlyItsDependencies)
{
	// The libraries a deliverable may need: the C and C++ runtimes and the
	// image and font libraries it links.
	const std::set<std::string>	allowed = { "libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1", "libdl.so.2",
		"libpthread.so.0", "ld-linux-x86-64.so.2", "libpng16.so.16", "libjpeg.so.62", "libtiff.so.6", "libz.so.1", "libfreetype.so.6" };
	for (const std::string &library : { kEditorLibrary, kTemplateLibrary })
	{
		SCOPED_TRACE(library);
		std::vector<std::string>	defined;
		if (!_Run("nm -D --defined-only " + library, defined))
			GTEST_SKIP() << "nm is not there";
		std::vector<std::string>	exported;
		for (const std::string &line : defined)
		{
			// The undefined-behaviour sanitizer's function checks give the
			// type info of function types default visibility.
			const std::string	symbol = _LastWord(line);
			if (!(kSanitized && (symbol.rfind("_ZTIF", 0) == 0 || symbol.rfind("_ZTSF", 0) == 0)))
				exported.push_back(symbol);
		}
		EXPECT_EQ(exported, std::vector<std::string>{ "flarewisp_init" });

		// A sanitizer's runtime brings its own imports (allocation and more,
		// unversioned): the imports are those of the plain build.
		if (kSanitized)
			continue;
		std::vector<std::string>	dynamic;
		ASSERT_TRUE(_Run("objdump -p " + library, dynamic));
		for (const std::string &line : dynamic)
		{
			if (line.find("NEEDED") != std::string::npos)
			{
				EXPECT_TRUE(allowed.count(_LastWord(line))) << line;
			}
		}

		// Every strong undefined symbol comes from one of them: versioned, or
		// FreeType's (which has no symbol versions).
		std::vector<std::string>	undefined;
		ASSERT_TRUE(_Run("nm -D --undefined-only " + library, undefined));
		for (const std::string &line : undefined)
		{
			if (line.find(" w ") != std::string::npos || line.find(" v ") != std::string::npos)
				continue;
			const std::string	symbol = _LastWord(line);
			EXPECT_TRUE(symbol.find('@') != std::string::npos || symbol.rfind("FT_", 0) == 0) << symbol;
		}
	}
}

#endif
