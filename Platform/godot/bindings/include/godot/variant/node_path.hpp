// NodePath: a path of node names.
#pragma once

#include "godot/variant/builtin_common.hpp"

namespace godot
{
	// Wraps an engine path value, built from Latin-1 text or a String and read back name by name;
	// get_name_count() bounds the index for get_name().
	class String;
	class StringName;

	class NodePath
	{
		GODOT_BUILTIN_CLASS(NodePath)

	public:
		NodePath(const char *p_latin1);
		NodePath(const String &p_path);

		bool		is_empty() const;
		int64_t		get_name_count() const;
		StringName	get_name(int64_t p_index) const;
		bool		operator==(const NodePath &p_other) const;
		bool		operator!=(const NodePath &p_other) const { return !(*this == p_other); }
	};
}
