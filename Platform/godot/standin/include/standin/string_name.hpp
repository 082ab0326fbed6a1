// StringName: interned text, compared by identity. One pointer to the
// interned entry; entries live as long as the process, so a name never
// dangles whoever keeps it.
#pragma once

#include "standin/string.hpp"

namespace standin
{
	class StringName
	{
	public:
		StringName() = default;
		StringName(const char *p_utf8);
		StringName(const String &p_text);

		bool			is_empty() const { return m_Entry == nullptr; }
		const String	&string() const;
		std::string		utf8() const { return string().utf8(); }
		uint32_t		hash() const;
		bool			operator==(const StringName &p_other) const { return m_Entry == p_other.m_Entry; }
		bool			operator!=(const StringName &p_other) const { return m_Entry != p_other.m_Entry; }
		// By text, so that sorted lists read alphabetically.
		bool			operator<(const StringName &p_other) const { return string() < p_other.string(); }
		const void		*identity() const { return m_Entry; }

		struct Entry;

	private:
		const Entry	*m_Entry = nullptr;
	};

	static_assert(sizeof(StringName) == godot::api::StringName::kSize);

	struct StringNameHash
	{
		size_t	operator()(const StringName &p_name) const { return reinterpret_cast<size_t>(p_name.identity()); }
	};
}
