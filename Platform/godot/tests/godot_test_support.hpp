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

	// The test extension library, its path known from the build.
	const char	*extension_library();
	// Writes a .gdextension file in a fresh folder; answers its path.
	std::string	write_gdextension(const std::string &p_text);
}
