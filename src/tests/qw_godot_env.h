// What the integration's tests and benchmarks share: the plug-in's bindings
// entered into the Godot stand-in in this process, a "res://" folder of
// their own, the runtime started with the deliverable's steps, and what
// Godot was given to print.
#pragma once

#include "internal/qw_startup.h"
#include "qw_captured_stream.h"

#include <cstdio>
#include <string>
#include <vector>

namespace QwGodotTest
{
	// Enters the bindings (once per process) and initialises them up to SCENE.
	bool	EnterGodot();
	// Deinitialises what EnterGodot initialised.
	void	LeaveGodot();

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

	// The deliverable's steps with the "ALREADY ..." lines on `errors`.
	Flarewisp::QWStartup::SSteps	StepsPrintingOn(FILE *errors);

	// What Godot's error print received since the last call: each entry as
	// "<function>|<file>|<description>|<message>", warnings prefixed "W|".
	std::vector<std::string>	TakeErrors();
	// The lines printed since the last call.
	std::vector<std::string>	TakePrinted();
	// Whether one entry contains the fragment.
	bool	Contains(const std::vector<std::string> &entries, const std::string &fragment);
	size_t	CountContaining(const std::vector<std::string> &entries, const std::string &fragment);
}
