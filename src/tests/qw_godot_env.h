// What the integration's tests and benchmarks share: the plug-in's bindings
// entered into the Godot stand-in in this process, a "res://" folder of
// their own (and the project the editor opens there), the runtime started
// with the deliverable's steps, what Godot was given to print, and
// rendering-server handles between the bindings and the stand-in.
#pragma once

#include <functional>

#include "internal/qw_startup.h"
#include "qw_captured_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <godot/variant/rid.hpp>

#include "standin/value_types.hpp"

namespace QwGodotTest
{
	// Enters the bindings (once per process) and initialises them up to SCENE.
	bool	EnterGodot();
	// Deinitialises what EnterGodot initialised.
	void	LeaveGodot();

	// Runs the levels again with the plug-in's own initialiser and terminator,
	// as Godot loading the plug-in does: SCENE, and EDITOR when asked, with the
	// engine's editor hint as given. LeavePlugin ends them (EDITOR first) and
	// goes back to the bare bindings outside the editor.
	bool	EnterPlugin(bool editorLevel, bool editorHint);
	void	LeavePlugin();
	// The classes the plug-in has registered, in registration order.
	std::vector<std::string>	PluginClasses();

	// A fresh folder that "res://" paths lead to while the object lives.
	class CResourceFolder
	{
	public:
		CResourceFolder();
		~CResourceFolder();
		CResourceFolder(const CResourceFolder &) = delete;
		CResourceFolder	&operator=(const CResourceFolder &) = delete;

		const std::string	&Root() const { return m_Root; }
		// The system path of a "res://" path.
		std::string	Path(const std::string &resPath) const;
		void		Write(const std::string &resPath, const std::string &bytes) const;
		std::string	Read(const std::string &resPath) const;
		bool		IsFile(const std::string &resPath) const;
		bool		IsDirectory(const std::string &resPath) const;

	private:
		std::string	m_Root;
	};

	// A file's bytes (none when it cannot be read).
	std::string	ReadText(const std::string &path);

	// The project file of a source pack whose root is "fx": the defaults but
	// for the fields given of its Scene and of its LOD section, written as
	// the section holds them ("Name = value;", one a line).
	std::string	ProjectText(const std::string &sceneFields = std::string(), const std::string &lodFields = std::string());

	// The folder as the editor opens the project: `projectText` the project
	// file of its source pack (which the setting "flarewisp/editor/source_pack"
	// names), the plug-in's three shaders as stubs, Godot's folder of imports.
	void	WriteEditorProject(const CResourceFolder &folder, const std::string &projectText);

	// For a test suite: Godot entered and the runtime started with the
	// deliverable's steps; StopRuntime shuts it down again.
	bool	StartRuntime();
	void	StopRuntime();

	// Whether any runtime library of the plug-in is up.
	bool	AnyLibraryStarted();

	// The deliverable's steps with the "ALREADY ..." lines on `errors`.
	Flarewisp::QWStartup::SSteps	StepsPrintingOn(FILE *errors);

	// What Godot's error print received since the last call: each entry as
	// "<function>|<file>|<description>|<message>", warnings prefixed "W|".
	std::vector<std::string>	TakeErrors();
	// The same without the warnings (the runtime's boot warns about what the
	// machine lacks, such as real-time thread priorities).
	std::vector<std::string>	TakeFailures();
	// The lines printed since the last call.
	std::vector<std::string>	TakePrinted();
	// Whether one entry contains the fragment.
	bool	Contains(const std::vector<std::string> &entries, const std::string &fragment);
	size_t	CountContaining(const std::vector<std::string> &entries, const std::string &fragment);

	// Godot's separate render thread for as long as the object lives (the
	// engine's default, rendering on the main thread, comes back after):
	// render calls queued for that thread, the device answering only there.
	class CSeparateRenderThread
	{
	public:
		CSeparateRenderThread();
		~CSeparateRenderThread();
		CSeparateRenderThread(const CSeparateRenderThread &) = delete;
		CSeparateRenderThread	&operator=(const CSeparateRenderThread &) = delete;

		// Runs `job` on the render thread and waits for it.
		static void	Run(const std::function<void()> &job);
	};

	// A rendering-server handle the bindings hold, as the stand-in knows it,
	// and back.
	inline standin::RID	StandinRid(const godot::RID &rid) { return standin::RID{ uint64_t(rid.get_id()) }; }
	inline godot::RID	GodotRid(standin::RID rid)
	{
		godot::RID	r;
		const uint64_t	id = rid.id;
		std::memcpy(r._native_ptr(), &id, sizeof(id));
		return r;
	}
}
