// NodePath: a path of node names ("a/b", "/root/x", "..").
#pragma once

#include "standin/string_name.hpp"

namespace standin
{
	// Keeps a path's absolute flag and names together in one Data block behind a single handle;
	// emptiness is asked of that handle, not of the names.
	class NodePath
	{
	public:
		NodePath() = default;
		NodePath(const String &p_path);

		bool			is_empty() const { return m_Data.empty(); }
		bool			is_absolute() const;
		int64_t			get_name_count() const;
		StringName		get_name(int64_t p_index) const;
		String			to_string() const;
		// Builds both texts on each comparison, so separately made paths with the same text are
		// equal.
		bool			operator==(const NodePath &p_other) const { return to_string() == p_other.to_string(); }
		bool			operator!=(const NodePath &p_other) const { return !(*this == p_other); }

	private:
		struct Data
		{
			bool					absolute = false;
			std::vector<StringName>	names;
		};
		Shared<Data>	m_Data;
	};

	// New state belongs in Data: another member beside the handle would change this size.
	static_assert(sizeof(NodePath) == godot::api::NodePath::kSize);
}
