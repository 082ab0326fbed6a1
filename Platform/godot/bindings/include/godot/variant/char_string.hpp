// CharString: a String's bytes (UTF-8 from String::utf8()), null terminated,
// owned, from the engine's allocator.
#pragma once

#include "godot/core/defs.hpp"

namespace godot
{
	class CharString
	{
	public:
		CharString() = default;
		CharString(const char *p_bytes, int64_t p_length);
		CharString(const CharString &p_other);
		CharString(CharString &&p_other) noexcept;
		~CharString();
		CharString	&operator=(const CharString &p_other);
		CharString	&operator=(CharString &&p_other) noexcept;

		// Never null: "" when empty.
		const char	*get_data() const { return m_Data ? m_Data : ""; }
		const char	*ptr() const { return get_data(); }
		int64_t		length() const { return m_Length; }
		int64_t		size() const { return m_Data ? m_Length + 1 : 0; }

	private:
		char	*m_Data = nullptr;
		int64_t	m_Length = 0;
	};
}
