// GLTFDocument: imports scene files into a state.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	// Binds the scene importer: append_from_file reads a file and gathers the result in p_state,
	// which the caller creates first.
	class GLTFState;

	class GLTFDocument : public Resource
	{
		GDNATIVE_CLASS(GLTFDocument, Resource)

	public:
		GLTFDocument() = default;

		Error	append_from_file(const String &p_path, const Ref<GLTFState> &p_state, uint32_t p_flags = 0,
				const String &p_base_path = String());
	};
}
