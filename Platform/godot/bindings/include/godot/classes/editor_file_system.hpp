// EditorFileSystem: the editor's view of the project's files, which imports
// them again on request and tells of its imports ("resources_reimported")
// and changes ("filesystem_changed").
#pragma once

#include "godot/classes/node.hpp"
#include "godot/variant/packed_string_array.hpp"

namespace godot
{
	class EditorFileSystem : public Node
	{
		GDNATIVE_CLASS(EditorFileSystem, Node)

	public:
		EditorFileSystem() = default;

		// Blocks until the files are imported again; the engine refuses a call
		// made while an import runs.
		void	reimport_files(const PackedStringArray &p_files);
	};
}
