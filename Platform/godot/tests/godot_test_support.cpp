// The Godot tests' shared set-up.
#include "godot_test_support.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>

#include <unistd.h>

#include <godot/godot.hpp>

#include "in_process_classes.hpp"
#include "probe_rows.hpp"

namespace godot_test
{
	namespace
	{
		class StandinProbe : public standin::RefCounted
		{
			STANDIN_CLASS(StandinProbe, standin::RefCounted)

		public:
			int64_t	poke(int64_t p_value, const standin::String &p_who)
			{
				// Preset to the answer of the bindings' default _probe, so a virtual call that
				// writes no result also gives -1.
				int64_t	result = -1;
				standin::call_virtual<probe_rows::_probe>(this, &result, p_value, p_who);
				return result;
			}
		};

		void	initialize(godot::ModuleInitializationLevel p_level)
		{
			if (p_level == godot::MODULE_INITIALIZATION_LEVEL_SCENE)
				register_in_process_classes();
		}

		GDExtensionBool	in_process_entry(GDExtensionInterfaceGetProcAddress p_get_proc_address, GDExtensionClassLibraryPtr p_library,
				GDExtensionInitialization *r_initialization)
		{
			godot::GDExtensionBinding::InitObject	init_obj(p_get_proc_address, p_library, r_initialization);
			init_obj.register_initializer(initialize);
			init_obj.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
			const GDExtensionBool	ok = init_obj.init();
			if (ok)
				godot::internal::register_engine_class<godot::StandinProbe>();
			return ok;
		}

		class InProcessEnvironment : public ::testing::Environment
		{
		public:
			void	TearDown() override
			{
				// Null when no test asked for in_process() or when attaching failed.
				if (s_Extension)
					s_Extension->deinitialize();
			}
			static std::unique_ptr<standin::Extension>	s_Extension;
		};
		std::unique_ptr<standin::Extension>	InProcessEnvironment::s_Extension;

		// Initializing this constant adds the environment during static initialization, ahead of
		// RUN_ALL_TESTS. GoogleTest takes ownership of the object, so nothing here deletes it.
		const bool	kRegistered = [] {
			::testing::AddGlobalTestEnvironment(new InProcessEnvironment());
			return true;
		}();
	}

	void	register_probe_class()
	{
		// Tests may call this directly as well as through in_process(), yet the classes must be
		// registered once.
		static std::once_flag	once;
		std::call_once(once, [] {
			standin::register_standin_classes();
			standin::ClassInfo	*c = standin::ClassDB::register_native_class<StandinProbe>();
			standin::bind_method<probe_rows::poke, &StandinProbe::poke>(c, { "value", "who" });
			standin::add_virtual<probe_rows::_probe>(c);
		});
	}

	standin::Extension	*in_process()
	{
		// A failed attach leaves the pointer empty, so the next call tries again.
		if (!InProcessEnvironment::s_Extension)
		{
			register_probe_class();
			std::string	error;
			InProcessEnvironment::s_Extension = standin::Extension::attach(&in_process_entry, error);
			// EXPECT_TRUE records the failure but lets the function go on, hence the check below
			// and a null return for the caller.
			EXPECT_TRUE(InProcessEnvironment::s_Extension) << error;
			if (InProcessEnvironment::s_Extension)
				InProcessEnvironment::s_Extension->initialize(false);
		}
		return InProcessEnvironment::s_Extension.get();
	}

	std::vector<std::string>	take_error_texts()
	{
		std::vector<std::string>	texts;
		for (const standin::LoggedError &e : standin::ErrorLog::take())
			texts.push_back(e.text());
		return texts;
	}

	bool	contains(const std::vector<std::string> &p_texts, const std::string &p_fragment)
	{
		// One text containing the fragment is enough; the match is case-sensitive, and an empty
		// list gives false.
		for (const std::string &text : p_texts)
			if (text.find(p_fragment) != std::string::npos)
				return true;
		return false;
	}

	std::map<std::string, HeaderFunction>	read_header_functions(const std::string &p_path)
	{
		std::map<std::string, HeaderFunction>	functions;
		std::ifstream							file(p_path);
		std::string								line;
		// The function whose comment block is being read, empty between blocks. A file that can't
		// be opened yields an empty map.
		std::string								current;
		while (std::getline(file, line))
		{
			const size_t	name = line.find("@name ");
			if (name != std::string::npos)
			{
				// Skips the six characters of "@name " and reads up to the next white space, so
				// "@name foo_bar text" gives "foo_bar".
				std::istringstream	words(line.substr(name + 6));
				words >> current;
				// Indexing alone creates the entry, so functions without a deprecation mark are
				// listed too.
				functions[current];
				continue;
			}
			if (!current.empty() && line.find("@deprecated") != std::string::npos)
				functions[current].deprecated = true;
			if (line.find("*/") != std::string::npos)
				current.clear();
		}
		return functions;
	}

	ResourceFolderScope::ResourceFolderScope()
	{
		static int	count = 0;
		// The process id keeps parallel test processes apart and the counter keeps scopes within
		// one process apart, as in "qwtest_res_1234_1".
		m_Folder = (std::filesystem::temp_directory_path() / ("qwtest_res_" + std::to_string(::getpid()) + "_" + std::to_string(++count))).string();
		std::filesystem::create_directories(m_Folder);
		standin::ResourceFolder::set(m_Folder);
	}

	ResourceFolderScope::~ResourceFolderScope()
	{
		standin::ResourceFolder::set(std::string());
		// The overload taking an error code reports failure without throwing, which matters in a
		// destructor, where an escaping exception would end the program.
		std::error_code	error;
		std::filesystem::remove_all(m_Folder, error);
	}

	std::string	ResourceFolderScope::path(const std::string &p_res_path) const
	{
		return m_Folder + "/" + p_res_path.substr(std::string("res://").size());
	}

	void	ResourceFolderScope::write(const std::string &p_res_path, const std::string &p_text) const
	{
		const std::filesystem::path	file = path(p_res_path);
		// An output stream creates no folders, so those in the path must exist before it opens.
		std::filesystem::create_directories(file.parent_path());
		std::ofstream(file, std::ios::binary) << p_text;
	}

	std::string	ResourceFolderScope::read(const std::string &p_res_path) const
	{
		std::ifstream		file(path(p_res_path), std::ios::binary);
		std::stringstream	text;
		// A file that is missing or empty reads as an empty string.
		text << file.rdbuf();
		return text.str();
	}

	standin::RID	standin_rid(const godot::RID &p_rid)
	{
		return standin::RID{ static_cast<uint64_t>(p_rid.get_id()) };
	}

	godot::RID	bindings_rid(standin::RID p_rid)
	{
		godot::RID	rid;
		// The copy below fills the bindings' opaque storage byte for byte, so a size mismatch must
		// stop the build.
		static_assert(sizeof(standin::RID) == godot::api::RID::kSize);
		std::memcpy(rid._native_ptr(), &p_rid, sizeof(p_rid));
		return rid;
	}

	const char	*extension_library()
	{
		return QW_GODOT_TEST_EXTENSION;
	}

	std::string	write_gdextension(const std::string &p_text)
	{
		static int	count = 0;
		const std::filesystem::path	folder = std::filesystem::temp_directory_path()
				/ ("qwtest_gdextension_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
		std::filesystem::create_directories(folder);
		const std::filesystem::path	path = folder / "qwtest.gdextension";
		// The temporary stream closes at the end of this statement, so the text is written out
		// before the caller gets the path.
		std::ofstream(path) << p_text;
		return path.string();
	}
}
