// NodePath: the names between slashes, and whether it starts at the root.
#include "standin/node_path.hpp"

namespace standin
{
	// An empty path gets no data block, so the readers below treat a missing block as relative
	// with no names.
	NodePath::NodePath(const String &p_path)
	{
		if (p_path.is_empty())
			return;
		Data	&d = m_Data.write();
		d.absolute = p_path.begins_with("/");
		// Empty parts are dropped, so "/a//b/" gives the names "a" and "b", and only the absolute
		// flag remembers the leading slash.
		for (const String &part : p_path.split("/", false))
			d.names.emplace_back(part);
	}

	bool	NodePath::is_absolute() const
	{
		return m_Data.read() && m_Data.read()->absolute;
	}

	int64_t	NodePath::get_name_count() const
	{
		return m_Data.read() ? static_cast<int64_t>(m_Data.read()->names.size()) : 0;
	}

	StringName	NodePath::get_name(int64_t p_index) const
	{
		if (p_index < 0 || p_index >= get_name_count())
			return StringName();
		return m_Data.read()->names[static_cast<size_t>(p_index)];
	}

	String	NodePath::to_string() const
	{
		// Rebuilds from the names, so "/a//b/" comes back as "/a/b".
		String	out(is_absolute() ? "/" : "");
		for (int64_t i = 0; i < get_name_count(); ++i)
		{
			if (i)
				out += U'/';
			out += get_name(i).string();
		}
		return out;
	}
}
