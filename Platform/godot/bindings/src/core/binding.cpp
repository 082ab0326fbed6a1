// The entry: the interface, the engine version, the engine classes'
// wrappers, and the initialisation levels.
#include "godot/godot.hpp"

#include "godot/classes/wrapped.hpp"
#include "godot/core/class_db.hpp"
#include "godot/core/error_macros.hpp"
#include "godot/core/interface.hpp"

namespace godot
{
	namespace
	{
		// Brings the library up and down at the engine's request. An InitObject first clears the
		// file-wide callbacks, its setters fill them in, and init then loads the interface, checks
		// the engine and hands over initialize_level and deinitialize_level. From there the engine
		// drives the two level functions, which record the level and run the registered callback.
		// The state is static because the engine calls back through plain functions, after the
		// InitObject may be gone.
		GDExtensionBinding::Callback	s_Initializer = nullptr;
		GDExtensionBinding::Callback	s_Terminator = nullptr;
		ModuleInitializationLevel		s_Minimum = MODULE_INITIALIZATION_LEVEL_CORE;
		ModuleInitializationLevel		s_Current = MODULE_INITIALIZATION_LEVEL_CORE;
	}

	GDExtensionBinding::InitObject::InitObject(GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
			GDExtensionInitialization *r_initialization)
		: m_GetProcAddress(p_get_proc_address), m_Library(p_library), m_Initialization(r_initialization)
	{
		s_Initializer = nullptr;
		s_Terminator = nullptr;
		s_Minimum = MODULE_INITIALIZATION_LEVEL_CORE;
	}

	void	GDExtensionBinding::InitObject::register_initializer(Callback p_initializer) const
	{
		s_Initializer = p_initializer;
	}

	void	GDExtensionBinding::InitObject::register_terminator(Callback p_terminator) const
	{
		s_Terminator = p_terminator;
	}

	void	GDExtensionBinding::InitObject::set_minimum_library_initialization_level(ModuleInitializationLevel p_level) const
	{
		s_Minimum = p_level;
	}

	GDExtensionBool	GDExtensionBinding::InitObject::init() const
	{
		// All three pointers come from the engine's entry call; without any one of them nothing is
		// touched and the entry reports failure.
		if (!m_GetProcAddress || !m_Library || !m_Initialization)
			return false;
		internal::library = m_Library;
		internal::token = m_Library;
		// Has to come before the version check, which already calls through the table, as does
		// ERR_PRINT.
		if (!internal::load_interface(m_GetProcAddress))
			return false;
		GDExtensionGodotVersion2	version = {};
		internal::gdextension.get_godot_version2(&version);
		// The minor number counts only within major 4: 4.4 is refused, 4.5 passes, and so does
		// 5.0.
		if (version.major < 4 || (version.major == 4 && version.minor < 5))
		{
			ERR_PRINT("This library needs Godot 4.5 or later.");
			return false;
		}
		if (!internal::check_native_structs())
			return false;
		internal::register_engine_classes();
		// The minimum level is read here once, so a setter called after init changes nothing.
		m_Initialization->minimum_initialization_level = static_cast<GDExtensionInitializationLevel>(s_Minimum);
		m_Initialization->userdata = nullptr;
		m_Initialization->initialize = &initialize_level;
		m_Initialization->deinitialize = &deinitialize_level;
		return true;
	}

	ModuleInitializationLevel	GDExtensionBinding::current_level()
	{
		return s_Current;
	}

	void	GDExtensionBinding::initialize_level(void *p_userdata, GDExtensionInitializationLevel p_level)
	{
		// Set before the callback, so that current_level already gives the new level inside it.
		s_Current = static_cast<ModuleInitializationLevel>(p_level);
		if (s_Initializer)
			s_Initializer(s_Current);
	}

	void	GDExtensionBinding::deinitialize_level(void *p_userdata, GDExtensionInitializationLevel p_level)
	{
		s_Current = static_cast<ModuleInitializationLevel>(p_level);
		if (s_Terminator)
			s_Terminator(s_Current);
		// Comes after the terminator, so the user's own clean-up runs before ClassDB takes its
		// turn for the level.
		ClassDB::deinitialize(p_level);
	}
}
