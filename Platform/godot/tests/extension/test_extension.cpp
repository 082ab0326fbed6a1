// The test extension: its entry symbols, as a plug-in has them, for the
// stand-in's loader tests.
#include <godot/godot.hpp>
#include <godot/variant/utility_functions.hpp>

#include "test_classes.hpp"

using namespace godot;

namespace
{
	// Brings the test extension up and down level by level, behind several exported entry symbols.
	// An entry that accepts goes through enter(), which hands initialize and terminate to the
	// bindings with that entry's minimum level; the engine calls the two later, once for each
	// level it reaches. Both print the level, so the output shows the order of calls, while
	// classes are registered at SCENE and EDITOR only.
	void	initialize(ModuleInitializationLevel p_level)
	{
		UtilityFunctions::print("qwtest initialize ", static_cast<int64_t>(p_level));
		if (p_level == MODULE_INITIALIZATION_LEVEL_SCENE)
		{
			ClassDB::register_class<qwtest::QWTestThing>();
			// The parent goes before QWTestProberChild, which needs its base class registered
			// already.
			ClassDB::register_class<qwtest::QWTestProber>();
			ClassDB::register_class<qwtest::QWTestProberChild>();
		}
		else if (p_level == MODULE_INITIALIZATION_LEVEL_EDITOR)
			ClassDB::register_class<qwtest::QWTestEditorThing>();
	}

	void	terminate(ModuleInitializationLevel p_level)
	{
		UtilityFunctions::print("qwtest terminate ", static_cast<int64_t>(p_level));
	}

	GDExtensionBool	enter(GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
			GDExtensionInitialization *r_initialization, ModuleInitializationLevel p_minimum)
	{
		GDExtensionBinding::InitObject	init_obj(p_get_proc_address, p_library, r_initialization);
		init_obj.register_initializer(initialize);
		init_obj.register_terminator(terminate);
		init_obj.set_minimum_library_initialization_level(p_minimum);
		const GDExtensionBool	ok = init_obj.init();
		// This waits for init() to succeed, since the bindings have no engine interface before
		// that. It still comes ahead of the SCENE level, where QWTestProber, a subclass of
		// StandinProbe, is registered.
		if (ok)
			internal::register_engine_class<StandinProbe>();
		return ok;
	}
}

#define QW_TEST_EXPORT extern "C" __attribute__((visibility("default")))

QW_TEST_EXPORT GDExtensionBool	qwtest_extension_init(GDExtensionInterfaceGetProcAddress p_get_proc_address,
		GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization)
{
	// With CORE as the minimum, levels below SCENE reach initialize too, where they print and
	// register nothing.
	return enter(p_get_proc_address, p_library, r_initialization, MODULE_INITIALIZATION_LEVEL_CORE);
}

// Starts at SCENE, as the plug-in does.
QW_TEST_EXPORT GDExtensionBool	qwtest_extension_init_scene(GDExtensionInterfaceGetProcAddress p_get_proc_address,
		GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization)
{
	return enter(p_get_proc_address, p_library, r_initialization, MODULE_INITIALIZATION_LEVEL_SCENE);
}

QW_TEST_EXPORT GDExtensionBool	qwtest_extension_refuse(GDExtensionInterfaceGetProcAddress, GDExtensionClassLibraryPtr,
		GDExtensionInitialization *)
{
	// Refuses without touching its arguments, so the initialization structure stays as the caller
	// left it.
	return false;
}

// Asks for a level above EDITOR.
QW_TEST_EXPORT GDExtensionBool	qwtest_extension_bad_level(GDExtensionInterfaceGetProcAddress p_get_proc_address,
		GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization)
{
	return enter(p_get_proc_address, p_library, r_initialization, MODULE_INITIALIZATION_LEVEL_MAX);
}
