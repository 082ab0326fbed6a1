// The engine's interface functions, looked up once when the library is
// entered (GDExtensionBinding::InitObject::init), from the one table of
// names, godot/interface_names.inc. Each is a member of gdextension, named
// as the engine names it:
//
//   internal::gdextension.mem_alloc(bytes)
//
// A function the engine does not have is reported once at entry and points
// at a stand-in that prints an error naming it and returns nothing, so the
// step that needed it fails visibly.
#pragma once

#include "godot/core/defs.hpp"

namespace godot::internal
{
	struct Interface
	{
#define QW_GODOT_INTERFACE(m_name, m_type) m_type m_name = nullptr;
#include "godot/interface_names.inc"
	};

	extern Interface					gdextension;
	// The library token the engine entered us with; also the token of our
	// instance bindings and custom callables.
	extern GDExtensionClassLibraryPtr	library;
	extern void							*token;

	// Fills the table from the engine's look-up function; false when any
	// function is missing (each is reported once).
	bool	load_interface(GDExtensionInterfaceGetProcAddress p_get_proc_address);
}
