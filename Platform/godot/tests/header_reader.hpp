// Reading the engine's interface header as text (it declares nothing here,
// so the ABI test can compile it beside ours).
#pragma once

#include <map>
#include <string>

namespace godot_test
{
	struct HeaderFunction
	{
		bool	deprecated = false;
	};

	// The "@name" entries of the engine header's documentation blocks, each
	// with whether its block says "@deprecated".
	std::map<std::string, HeaderFunction>	read_header_functions(const std::string &p_path);
}
