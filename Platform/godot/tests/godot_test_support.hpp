// What the Godot tests share: the test engine class StandinProbe on the
// stand-in side, the in-process bindings (entered through a plug-in style
// entry function, as the integration's tests do), and log helpers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "header_reader.hpp"
#include "standin/standin.hpp"

namespace godot
{
	class RID;
}

namespace godot_test
{
	// Registers StandinProbe with the stand-in, once.
	void	register_probe_class();

	// The bindings of this test program, entered and initialised up to SCENE
	// for the whole run.
	standin::Extension	*in_process();

	// The texts (message, else description) of the errors and warnings
	// logged since the last call.
	std::vector<std::string>	take_error_texts();
	// Whether one of these texts contains the fragment.
	bool	contains(const std::vector<std::string> &p_texts, const std::string &p_fragment);

	// A fresh folder that "res://" paths lead to while the object lives.
	class ResourceFolderScope
	{
	public:
		ResourceFolderScope();
		~ResourceFolderScope();
		// The file-system path of a "res://" path in it.
		std::string	path(const std::string &p_res_path) const;
		void		write(const std::string &p_res_path, const std::string &p_text) const;
		std::string	read(const std::string &p_res_path) const;

	private:
		std::string	m_Folder;
	};

	// The engine object behind a wrapper of the bindings, as the stand-in's class.
	template <class S, class W>
	S	*engine_object(W *p_wrapper)
	{
		return p_wrapper ? static_cast<S *>(p_wrapper->_get_owner()) : nullptr;
	}

	// An RID as either side holds it (the same 8 bytes).
	standin::RID	standin_rid(const godot::RID &p_rid);
	godot::RID		bindings_rid(standin::RID p_rid);

	// The test extension library, its path known from the build.
	const char	*extension_library();
	// Writes a .gdextension file in a fresh folder; answers its path.
	std::string	write_gdextension(const std::string &p_text);
}
