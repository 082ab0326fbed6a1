#include "qw_godot_env.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

#include <godot/godot.hpp>

#include "kr_kernel.h"
#include "qw_register_types.h"

#include "standin/class_db.hpp"
#include "standin/rendering.hpp"
#include "standin/error_log.hpp"
#include "standin/extension.hpp"
#include "standin/files.hpp"
#include "standin/scene.hpp"

namespace QwGodotTest
{
	namespace
	{
		std::unique_ptr<standin::Extension>	g_Extension;
		// The plug-in's own level callbacks while EnterPlugin holds.
		bool	g_PluginLevels = false;

		// Stays registered throughout, but does nothing while the flag is off, so a plain
		// EnterGodot leaves the plug-in's own initialiser uncalled.
		void	_Initialize(godot::ModuleInitializationLevel level)
		{
			if (g_PluginLevels)
				initialize_flarewisp_module(level);
		}

		void	_Terminate(godot::ModuleInitializationLevel level)
		{
			if (g_PluginLevels)
				uninitialize_flarewisp_module(level);
		}

		GDExtensionBool	_InProcessEntry(GDExtensionInterfaceGetProcAddress getProcAddress, GDExtensionClassLibraryPtr library,
										GDExtensionInitialization *initialization)
		{
			godot::GDExtensionBinding::InitObject	init(getProcAddress, library, initialization);
			init.register_initializer(&_Initialize);
			init.register_terminator(&_Terminate);
			init.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
			return init.init();
		}
	}

	bool	EnterPlugin(bool editorLevel, bool editorHint)
	{
		if (!EnterGodot())
			return false;
		// EnterGodot has left the extension initialised without the plug-in. It comes down while
		// the flag is still off, so the plug-in is not asked to uninitialise levels it never
		// entered.
		g_Extension->deinitialize();
		// Set before initialising, so that the plug-in's callbacks already see the hint.
		standin::Engine::set_editor_hint(editorHint);
		g_PluginLevels = true;
		g_Extension->initialize(editorLevel);
		return true;
	}

	void	LeavePlugin()
	{
		// The flag is still on here, so the plug-in's uninitialiser runs for its levels; the
		// extension then comes back up without it. This needs an earlier EnterPlugin that returned
		// true, as g_Extension is used directly.
		g_Extension->deinitialize();
		g_PluginLevels = false;
		standin::Engine::set_editor_hint(false);
		g_Extension->initialize(false);
	}

	std::vector<std::string>	PluginClasses()
	{
		std::vector<std::string>	names;
		if (g_Extension)
			for (const standin::StringName &name : g_Extension->classes())
				names.push_back(name.utf8());
		return names;
	}

	bool	EnterGodot()
	{
		// Later calls return here. After a failed attach the pointer is null, so the next call
		// tries again.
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
		// The pointer is kept, so a later EnterGodot returns true without initialising again; call
		// this when Godot is no longer needed.
		if (g_Extension)
			g_Extension->deinitialize();
	}

	CResourceFolder::CResourceFolder()
	{
		static int	count = 0;
		// The process id separates test programs running at once and the counter separates folders
		// within one: the first folder of process 4711 ends in "_4711_1".
		m_Root = (std::filesystem::temp_directory_path() / ("qwtest_integration_" + std::to_string(::getpid()) + "_" + std::to_string(++count))).string();
		std::filesystem::create_directories(m_Root);
		standin::ResourceFolder::set(m_Root);
	}

	CResourceFolder::~CResourceFolder()
	{
		standin::ResourceFolder::set(std::string());
		std::error_code	error;
		// The error_code overload keeps a failed removal from throwing out of the destructor.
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
		// Replaces any earlier content. The temporary stream closes at the end of the statement,
		// so the bytes can be read once Write returns.
		std::ofstream(file, std::ios::binary) << bytes;
	}

	std::string	CResourceFolder::Read(const std::string &resPath) const
	{
		return ReadText(Path(resPath));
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

	// A file that cannot be opened gives an empty string, the same as an empty file.
	std::string	ReadText(const std::string &path)
	{
		std::ifstream		file(path, std::ios::binary);
		std::stringstream	bytes;
		bytes << file.rdbuf();
		return bytes.str();
	}

	namespace
	{
		// A section's fields, one a line, as its lines hold them.
		std::string	_Fields(const std::string &fields)
		{
			// "A\nB" becomes two lines, each with a leading tab; a newline at the end of the input
			// adds no further line.
			std::string			lines;
			std::stringstream	in(fields);
			for (std::string field; std::getline(in, field);)
				lines += "\t" + field + "\n";
			return lines;
		}
	}

	std::string	ProjectText(const std::string &sceneFields, const std::string &lodFields)
	{
		std::string	text = "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n";
		// The reference and its section below depend on the same test, so an identifier is never
		// named without its object. With both arguments empty only the general section remains.
		if (!sceneFields.empty())
			text += "\tScene = \"$00000003\";\n";
		if (!lodFields.empty())
			text += "\tLOD = \"$00000004\";\n";
		text += "}\nCProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"fx\";\n}\n";
		if (!sceneFields.empty())
			text += "CProjectSettingsScene\t$00000003\n{\n" + _Fields(sceneFields) + "}\n";
		if (!lodFields.empty())
			text += "CProjectSettingsLOD\t$00000004\n{\n" + _Fields(lodFields) + "}\n";
		return text;
	}

	void	WriteEditorProject(const CResourceFolder &folder, const std::string &projectText)
	{
		folder.Write("res://FlarewispProject.qwproj", projectText);
		for (const char *shader : { "billboard", "ribbon", "mesh" })
			folder.Write(std::string("res://addons/flarewisp/assets/materials/flarewisp_") + shader + ".gdshader", "shader_type spatial;\n");
		// Made explicitly, because Write creates only the parents of files and nothing is written
		// here.
		std::filesystem::create_directories(folder.Path("res://.godot/imported"));
		standin::ProjectSettings::get()->set_setting("flarewisp/editor/source_pack", standin::Variant("res://FlarewispProject.qwproj"));
	}

	Flarewisp::QWStartup::SSteps	StepsPrintingOn(FILE *errors)
	{
		Flarewisp::QWStartup::SSteps	steps = Flarewisp::QWStartup::DeliverableSteps();
		steps.m_Errors = errors;
		return steps;
	}

	bool	AnyLibraryStarted()
	{
		for (const Flarewisp::SLibrary &library : Flarewisp::QWStartup::RuntimeLibraries())
			if (library.m_Started)
				return true;
		return false;
	}

	bool	StartRuntime()
	{
		return EnterGodot() && Flarewisp::QWStartup::Startup(StepsPrintingOn(nullptr), Flarewisp::Kernel::BuildVersion().m_Version);
	}

	void	StopRuntime()
	{
		Flarewisp::QWStartup::Shutdown(Flarewisp::QWStartup::DeliverableSteps());
	}

	std::vector<std::string>	TakeFailures()
	{
		std::vector<std::string>	failures;
		// Empties the whole log, so the warnings skipped here are gone for a later TakeErrors.
		// Searching back from position 0 tests the prefix alone, so "W|" further inside an entry
		// does not drop it.
		for (std::string &entry : TakeErrors())
			if (entry.rfind("W|", 0) != 0)
				failures.push_back(std::move(entry));
		return failures;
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
		// Counts entries, not occurrences: a fragment found twice in one entry adds 1.
		for (const std::string &entry : entries)
			count += entry.find(fragment) != std::string::npos;
		return count;
	}

	CSeparateRenderThread::CSeparateRenderThread()
	{
		standin::RenderingServer::get()->set_thread_model(standin::RenderingServer::THREAD_MODEL_SEPARATE);
	}

	CSeparateRenderThread::~CSeparateRenderThread()
	{
		// What is still queued runs on the thread it was queued for.
		standin::RenderingServer::get()->flush_render_queue();
		// Returns to the safe model whatever was set before, so an inner scope would end the outer
		// one's separate thread.
		standin::RenderingServer::get()->set_thread_model(standin::RenderingServer::THREAD_MODEL_SAFE);
	}

	void	CSeparateRenderThread::Run(const std::function<void()> &job)
	{
		standin::RenderingServer::get()->render_thread().run(job);
	}
}
