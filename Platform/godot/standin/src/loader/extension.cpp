// Extensions: entering one, its levels, and loading one from its
// .gdextension file.
#include "standin/extension.hpp"

#include <dlfcn.h>

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "standin/class_db.hpp"
#include "standin/config_file.hpp"
#include "standin/error_log.hpp"
#include "standin/interface.hpp"

namespace standin
{
	namespace
	{
		struct Tokens
		{
			std::mutex					lock;
			std::set<const Extension *>	live;
		};

		Tokens	&tokens()
		{
			static Tokens	*t = new Tokens();
			return *t;
		}

		// "major.minor[.patch]" as one comparable number; false when unreadable.
		bool	parse_version(const std::string &p_text, int64_t &r_version)
		{
			int64_t			parts[3] = { 0, 0, 0 };
			int				count = 0;
			std::istringstream	in(p_text);
			std::string		part;
			while (std::getline(in, part, '.'))
			{
				if (count == 3 || part.empty() || part.size() > 4 || part.find_first_not_of("0123456789") != std::string::npos)
					return false;
				parts[count++] = std::stoll(part);
			}
			if (count < 2)
				return false;
			r_version = parts[0] * 1000000 + parts[1] * 1000 + parts[2];
			return true;
		}

		std::vector<std::string>	default_features(bool p_editor)
		{
			if (p_editor)
				return { "linux", "x86_64", "64", "editor" };
			return { "linux", "x86_64", "64", "template", "template_release", "release" };
		}

		// The [libraries] entry whose tags all hold, the most specific one.
		bool	pick_library(const ConfigFile &p_file, const std::vector<std::string> &p_features, std::string &r_path)
		{
			const std::set<std::string>	features(p_features.begin(), p_features.end());
			size_t						best = 0;
			for (const auto &[key, value] : p_file.section("libraries"))
			{
				std::istringstream	in(key);
				std::string			tag;
				size_t				count = 0;
				bool				holds = true;
				while (std::getline(in, tag, '.'))
				{
					holds = holds && features.count(tag);
					++count;
				}
				if (holds && count > best)
				{
					best = count;
					r_path = value;
				}
			}
			return best > 0;
		}
	}

	Extension	*Extension::from_token(GDExtensionClassLibraryPtr p_token)
	{
		Tokens	&t = tokens();
		std::lock_guard<std::mutex>	guard(t.lock);
		return t.live.count(static_cast<const Extension *>(p_token)) ? static_cast<Extension *>(p_token) : nullptr;
	}

	bool	Extension::enter(GDExtensionInitializationFunction p_entry, std::string &r_error)
	{
		// The engine's own classes exist before any extension is entered: the
		// first extension of a process derives from them too.
		register_standin_classes();
		{
			Tokens	&t = tokens();
			std::lock_guard<std::mutex>	guard(t.lock);
			t.live.insert(this);
		}
		m_Record = {};
		if (!p_entry(&get_proc_address, token(), &m_Record))
			r_error = "the entry function answered false";
		else if (m_Record.minimum_initialization_level < GDEXTENSION_INITIALIZATION_CORE
				|| m_Record.minimum_initialization_level > GDEXTENSION_INITIALIZATION_EDITOR)
			r_error = "the entry asked for minimum level " + std::to_string(m_Record.minimum_initialization_level) + ", above EDITOR";
		else if (!m_Record.initialize || !m_Record.deinitialize)
			r_error = "the entry named no initializer or deinitializer";
		if (r_error.empty())
			return true;
		m_Record = {};
		return false;
	}

	std::unique_ptr<Extension>	Extension::attach(GDExtensionInitializationFunction p_entry, std::string &r_error)
	{
		std::unique_ptr<Extension>	extension(new Extension());
		if (!p_entry)
			r_error = "no entry function";
		else if (extension->enter(p_entry, r_error))
			return extension;
		STANDIN_ERROR("GDExtension refused: " + r_error + ".");
		return nullptr;
	}

	std::unique_ptr<Extension>	Extension::load(const std::string &p_path, const LoadOptions &p_options, std::string &r_error)
	{
		auto	refuse = [&](const std::string &p_why) -> std::unique_ptr<Extension> {
			r_error = p_why;
			STANDIN_ERROR("Error loading GDExtension configuration file: '" + p_path + "': " + p_why + ".");
			return nullptr;
		};
		std::ifstream	file(p_path, std::ios::binary);
		if (!file)
			return refuse("the file does not open");
		std::ostringstream	text;
		text << file.rdbuf();
		ConfigFile		config;
		std::string		error;
		if (!config.parse(text.str(), error))
			return refuse(error);
		const std::string	entry_symbol = config.get("configuration", "entry_symbol");
		if (entry_symbol.empty())
			return refuse("no \"entry_symbol\" in [configuration]");
		if (!config.has("configuration", "compatibility_minimum"))
			return refuse("no \"compatibility_minimum\" in [configuration]");
		int64_t			minimum = 0;
		const GDExtensionGodotVersion2	&engine = engine_version();
		if (!parse_version(config.get("configuration", "compatibility_minimum"), minimum))
			return refuse("unreadable \"compatibility_minimum\"");
		if (minimum > static_cast<int64_t>(engine.major) * 1000000 + engine.minor * 1000 + engine.patch)
			return refuse("it needs Godot " + config.get("configuration", "compatibility_minimum") + ", this is 4.5.0");
		std::string		library;
		const std::vector<std::string>	features = p_options.features.empty() ? default_features(p_options.editor_hint) : p_options.features;
		if (!pick_library(config, features, library) || library.empty())
			return refuse("no [libraries] entry for this platform's feature tags");
		if (library.rfind("res://", 0) == 0)
		{
			if (p_options.resource_folder.empty())
				return refuse("a \"res://\" library path without a resource folder");
			library = p_options.resource_folder + "/" + library.substr(6);
		}
		else if (library[0] != '/')
		{
			const size_t	slash = p_path.rfind('/');
			library = (slash == std::string::npos ? std::string(".") : p_path.substr(0, slash)) + "/" + library;
		}
		void	*handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
		if (!handle)
		{
			const char	*why = dlerror();
			return refuse("the library '" + library + "' does not open: " + (why ? why : "unknown error"));
		}
		auto	entry = reinterpret_cast<GDExtensionInitializationFunction>(dlsym(handle, entry_symbol.c_str()));
		if (!entry)
		{
			dlclose(handle);
			return refuse("no symbol '" + entry_symbol + "' in '" + library + "'");
		}
		std::unique_ptr<Extension>	extension(new Extension());
		extension->m_Handle = handle;
		extension->m_LibraryPath = library;
		if (!extension->enter(entry, error))
			return refuse(error);	// closes the library with the extension
		return extension;
	}

	Extension::~Extension()
	{
		deinitialize();
		ClassDB::retire_library(this);
		ObjectDB::free_bindings_of(token());
		{
			Tokens	&t = tokens();
			std::lock_guard<std::mutex>	guard(t.lock);
			t.live.erase(this);
		}
		if (m_Handle)
			dlclose(m_Handle);
	}

	void	Extension::initialize(bool p_editor_hint)
	{
		if (!m_Record.initialize)
			return;
		const int	top = p_editor_hint ? GDEXTENSION_INITIALIZATION_EDITOR : GDEXTENSION_INITIALIZATION_SCENE;
		for (int level = m_Record.minimum_initialization_level; level <= top; ++level)
			if (!m_Levels[level])
			{
				m_Levels[level] = true;
				m_Record.initialize(m_Record.userdata, static_cast<GDExtensionInitializationLevel>(level));
			}
	}

	void	Extension::deinitialize()
	{
		for (int level = GDEXTENSION_INITIALIZATION_EDITOR; level >= GDEXTENSION_INITIALIZATION_CORE; --level)
			if (m_Levels[level])
			{
				m_Levels[level] = false;
				m_Record.deinitialize(m_Record.userdata, static_cast<GDExtensionInitializationLevel>(level));
			}
	}

	bool	Extension::is_initialized(GDExtensionInitializationLevel p_level) const
	{
		return p_level >= 0 && p_level < GDEXTENSION_MAX_INITIALIZATION_LEVEL && m_Levels[p_level];
	}

	std::vector<StringName>	Extension::classes()
	{
		return ClassDB::get_extension_classes(this);
	}
}
