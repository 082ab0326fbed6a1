// A loaded extension: its entry called with the stand-in's look-up
// function, a token (this object) and a fresh initialisation record, then
// its levels initialised and, at the end, deinitialised in reverse.
//
// The stand-in's own classes are registered before any entry is called.
//
// attach() enters an entry function of this process (what in-process tests
// do with the plug-in's flarewisp_init). load() reads a .gdextension file:
// "entry_symbol" and "compatibility_minimum" under [configuration], and the
// [libraries] key whose feature tags all hold (the one with most tags), e.g.
// "linux.editor.x86_64" in the editor and "linux.template_release.x86_64"
// otherwise. The library path is relative to the file, or a "res://" path
// under the resource folder given. It is refused, with nothing left loaded,
// when the file, a key, the library or the symbol is missing, when
// compatibility_minimum is above 4.5, when the entry answers false or asks
// for a minimum level above EDITOR.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "godot/gdextension_abi.h"
#include "standin/string_name.hpp"

namespace standin
{
	struct LoadOptions
	{
		bool						editor_hint = false;
		// The feature tags that hold; empty means the stand-in's defaults:
		// linux, x86_64, 64, debug and editor in the editor, or linux,
		// x86_64, 64, template and template_release otherwise.
		std::vector<std::string>	features;
		// What "res://" library paths resolve under.
		std::string					resource_folder;
	};

	class Extension
	{
	public:
		static std::unique_ptr<Extension>	attach(GDExtensionInitializationFunction p_entry, std::string &r_error);
		static std::unique_ptr<Extension>	load(const std::string &p_gdextension_path, const LoadOptions &p_options, std::string &r_error);
		// Deinitialises what is initialised, frees the instance bindings it
		// left on live objects, then closes the library.
		~Extension();

		// CORE, SERVERS and SCENE, and EDITOR with the editor hint: each
		// level once, from the extension's minimum level up.
		void	initialize(bool p_editor_hint);
		// Every initialised level, EDITOR first.
		void	deinitialize();
		bool	is_initialized(GDExtensionInitializationLevel p_level) const;

		GDExtensionInitializationLevel	minimum_level() const { return m_Record.minimum_initialization_level; }
		GDExtensionClassLibraryPtr		token() { return this; }
		const std::string				&library_path() const { return m_LibraryPath; }
		// The classes it has registered, in registration order.
		std::vector<StringName>			classes();

		// The extension behind a token; null for an unknown one.
		static Extension				*from_token(GDExtensionClassLibraryPtr p_token);

	private:
		Extension() = default;
		bool	enter(GDExtensionInitializationFunction p_entry, std::string &r_error);

		GDExtensionInitialization	m_Record = {};
		void						*m_Handle = nullptr;
		std::string					m_LibraryPath;
		bool						m_Levels[GDEXTENSION_MAX_INITIALIZATION_LEVEL] = {};
	};
}
