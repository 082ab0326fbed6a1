// The library's entry into the engine.
//
//   extern "C" GDExtensionBool my_init(GDExtensionInterfaceGetProcAddress p_get_proc_address,
//           GDExtensionClassLibraryPtr p_library, GDExtensionInitialization *r_initialization)
//   {
//       godot::GDExtensionBinding::InitObject init_obj(p_get_proc_address, p_library, r_initialization);
//       init_obj.register_initializer(initialize_module);
//       init_obj.register_terminator(uninitialize_module);
//       init_obj.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
//       return init_obj.init();
//   }
//
// init() looks every interface function up (true only when all are found),
// checks the engine is 4.5 or later and shares the sizes of the native
// structs (AudioFrame), registers the engine classes' wrappers
// and fills the initialisation record. At each level the engine then calls
// the initializer; after the terminator of a level the classes registered
// at that level are unregistered, in reverse order.
#pragma once

#include "godot/core/defs.hpp"

namespace godot
{
	enum ModuleInitializationLevel
	{
		MODULE_INITIALIZATION_LEVEL_CORE = GDEXTENSION_INITIALIZATION_CORE,
		MODULE_INITIALIZATION_LEVEL_SERVERS = GDEXTENSION_INITIALIZATION_SERVERS,
		MODULE_INITIALIZATION_LEVEL_SCENE = GDEXTENSION_INITIALIZATION_SCENE,
		MODULE_INITIALIZATION_LEVEL_EDITOR = GDEXTENSION_INITIALIZATION_EDITOR,
		MODULE_INITIALIZATION_LEVEL_MAX,
	};

	class GDExtensionBinding
	{
	public:
		using Callback = void (*)(ModuleInitializationLevel p_level);

		class InitObject
		{
		public:
			InitObject(GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
					GDExtensionInitialization *r_initialization);

			void				register_initializer(Callback p_initializer) const;
			void				register_terminator(Callback p_terminator) const;
			void				set_minimum_library_initialization_level(ModuleInitializationLevel p_level) const;
			GDExtensionBool		init() const;

		private:
			GDExtensionInterfaceGetProcAddress	m_GetProcAddress;
			GDExtensionClassLibraryPtr			m_Library;
			GDExtensionInitialization			*m_Initialization;
		};

		// The level the engine is initialising or deinitialising now.
		static ModuleInitializationLevel	current_level();

	private:
		static void	initialize_level(void *p_userdata, GDExtensionInitializationLevel p_level);
		static void	deinitialize_level(void *p_userdata, GDExtensionInitializationLevel p_level);
	};
}
