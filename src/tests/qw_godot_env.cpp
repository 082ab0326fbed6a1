#include "qw_godot_env.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include <godot/godot.hpp>

#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/extension.hpp"
#include "standin/files.hpp"

namespace QwGodotTest
{
	namespace
	{
		std::unique_ptr<standin::Extension>	g_Extension;

		GDExtensionBool	_InProcessEntry(GDExtensionInterfaceGetProcAddress getProcAddress, GDExtensionClassLibraryPtr library,
										GDExtensionInitialization *initialization)
		{
			godot::GDExtensionBinding::InitObject	init(getProcAddress, library, initialization);
			init.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
			return init.init();
		}
	}

	bool	EnterGodot()
	{
		if (g_Extension)
			return true;
		standin::register_standin_classes();
		std::string	error;
		g_Extension = standin::Extension::attach(&_InProcessEntry, error);
		if (!g_Extension)
		{
			fprintf(stderr, "the stand-in refused the bindings: %s\n", error.c_str());
			return false;
		}
		g_Extension->initialize(false);
		// The runtime's warnings and errors reach the stand-in's log, which the
		// tests read; echoed, every boot would print the same warnings again.
		standin::ErrorLog::set_echo(false);
		return true;
	}

	void	LeaveGodot()
	{
		if (g_Extension)
			g_Extension->deinitialize();
	}

	CResourceFolder::CResourceFolder()
	{
		static int	count = 0;
		m_Root = (std::filesystem::temp_directory_path() / ("qwtest_integration_" + std::to_string(::getpid()) + "_" + std::to_string(++count))).string();
		std::filesystem::create_directories(m_Root);
		standin::ResourceFolder::set(m_Root);
	}

	CResourceFolder::~CResourceFolder()
	{
		standin::ResourceFolder::set(std::string());
		std::error_code	error;
		std::filesystem::remove_all(m_Root, error);
	}

	std::string	CResourceFolder::Path(const std::string &resPath) const
	{
		return m_Root + "/" + resPath.substr(std::string("res://").size());
	}

	void	CResourceFolder::Write(const std::string &resPath, const std::string &bytes) const
	{
		const std::filesystem::path	file = Path(resPath);
		std::filesystem::create_directories(file.parent_path());
		std::ofstream(file, std::ios::binary) << bytes;
	}

	std::string	CResourceFolder::Read(const std::string &resPath) const
	{
		std::ifstream		file(Path(resPath), std::ios::binary);
		std::stringstream	bytes;
		bytes << file.rdbuf();
		return bytes.str();
	}

	bool	CResourceFolder::IsFile(const std::string &resPath) const
	{
		std::error_code	error;
		return std::filesystem::is_regular_file(Path(resPath), error);
	}

	bool	CResourceFolder::IsDirectory(const std::string &resPath) const
	{
		std::error_code	error;
		return std::filesystem::is_directory(Path(resPath), error);
	}

	Flarewisp::QWStartup::SSteps	StepsPrintingOn(FILE *errors)
	{
		Flarewisp::QWStartup::SSteps	steps = Flarewisp::QWStartup::DeliverableSteps();
		steps.m_Errors = errors;
		return steps;
	}

	std::vector<std::string>	TakeErrors()
	{
		std::vector<std::string>	entries;
		for (const standin::LoggedError &e : standin::ErrorLog::take())
			entries.push_back((e.warning ? "W|" : "") + e.function + "|" + e.file + "|" + e.description + "|" + e.message);
		return entries;
	}

	std::vector<std::string>	TakePrinted()
	{
		return standin::Output::take();
	}

	bool	Contains(const std::vector<std::string> &entries, const std::string &fragment)
	{
		return CountContaining(entries, fragment) != 0;
	}

	size_t	CountContaining(const std::vector<std::string> &entries, const std::string &fragment)
	{
		size_t	count = 0;
		for (const std::string &entry : entries)
			count += entry.find(fragment) != std::string::npos;
		return count;
	}
}
