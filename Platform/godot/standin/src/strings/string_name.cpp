// StringName: the intern table. Entries are never freed (a name handed to
// an extension stays valid for the whole run), so one lock guards lookups
// and reading an entry needs none.
#include "standin/string_name.hpp"

#include <mutex>
#include <unordered_map>

namespace standin
{
	struct StringName::Entry
	{
		String		text;
		uint32_t	hash = 0;
	};

	namespace
	{
		struct Table
		{
			std::mutex											lock;
			std::unordered_map<std::u32string, StringName::Entry *>	entries;
		};

		Table	&table()
		{
			static Table	*t = new Table();	// outlives every static name
			return *t;
		}

		const String	kEmptyText;
	}

	StringName::StringName(const char *p_utf8) : StringName(String(p_utf8))
	{
	}

	StringName::StringName(const String &p_text)
	{
		if (p_text.is_empty())
			return;
		Table					&t = table();
		std::lock_guard<std::mutex>	guard(t.lock);
		auto					&slot = t.entries[p_text.text()];
		if (!slot)
		{
			slot = new Entry();
			slot->text = p_text;
			slot->hash = p_text.hash();
		}
		m_Entry = slot;
	}

	const String	&StringName::string() const
	{
		return m_Entry ? m_Entry->text : kEmptyText;
	}

	uint32_t	StringName::hash() const
	{
		return m_Entry ? m_Entry->hash : 0;
	}
}
