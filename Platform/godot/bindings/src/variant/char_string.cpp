// CharString: owned bytes on the engine's allocator.
#include "godot/variant/char_string.hpp"

#include <cstring>
#include <utility>

#include "godot/core/memory.hpp"

namespace godot
{
	// Keeps p_length bytes in an engine-allocated block that is one byte longer, so the text stays
	// zero-terminated. Copying delegates here for a fresh block, while moves hand the block over
	// so that one object frees it.
	CharString::CharString(const char *p_bytes, int64_t p_length)
	{
		if (p_length <= 0)
			return;
		m_Data = static_cast<char *>(Memory::alloc_static(static_cast<size_t>(p_length) + 1));
		std::memcpy(m_Data, p_bytes, static_cast<size_t>(p_length));
		m_Data[p_length] = 0;
		m_Length = p_length;
	}

	CharString::CharString(const CharString &p_other) : CharString(p_other.m_Data, p_other.m_Length)
	{
	}

	CharString::CharString(CharString &&p_other) noexcept
		: m_Data(std::exchange(p_other.m_Data, nullptr)), m_Length(std::exchange(p_other.m_Length, 0))
	{
	}

	CharString::~CharString()
	{
		Memory::free_static(m_Data);
	}

	CharString	&CharString::operator=(const CharString &p_other)
	{
		// The temporary allocates the copy and swaps it in through move assignment, then frees the
		// old block as it dies.
		if (this != &p_other)
			*this = CharString(p_other);
		return *this;
	}

	CharString	&CharString::operator=(CharString &&p_other) noexcept
	{
		std::swap(m_Data, p_other.m_Data);
		std::swap(m_Length, p_other.m_Length);
		return *this;
	}
}
