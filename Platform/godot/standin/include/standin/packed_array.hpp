// The packed arrays: copy-on-write vectors of one element type, 16 bytes to
// the bindings (a pointer to the shared block and a reserved word).
#pragma once

#include <cstring>

#include "standin/variant.hpp"

namespace standin
{
	template <class T>
	class PackedArray
	{
	public:
		using Element = T;

		int64_t		size() const { return m_Data.read() ? static_cast<int64_t>(m_Data.read()->size()) : 0; }
		bool		is_empty() const { return size() == 0; }
		void		clear() { m_Data = Shared<std::vector<T>>(); }
		// OK (0), or ERR_INVALID_PARAMETER (31) for a negative size.
		int64_t		resize(int64_t p_size)
		{
			if (p_size < 0)
				return 31;
			if (p_size != size())
				m_Data.write().resize(static_cast<size_t>(p_size));
			return 0;
		}
		bool		push_back(const T &p_value) { m_Data.write().push_back(p_value); return true; }
		const T		*ptr() const { return m_Data.read() ? m_Data.read()->data() : nullptr; }
		// This array's own copy of the elements.
		T			*ptrw() { return size() ? m_Data.write().data() : nullptr; }
		const T		&operator[](int64_t p_index) const { return (*m_Data.read())[static_cast<size_t>(p_index)]; }
		bool		operator==(const PackedArray &p_other) const
		{
			if (size() != p_other.size())
				return false;
			for (int64_t i = 0; i < size(); ++i)
				if (!((*this)[i] == p_other[i]))
					return false;
			return true;
		}

	private:
		Shared<std::vector<T>>	m_Data;
		uint64_t				m_Reserved = 0;
	};

	// The 32-bit float at a byte offset, 0 (with an error) when it does not fit.
	double	decode_float(const PackedByteArray &p_bytes, int64_t p_offset);

	static_assert(sizeof(PackedByteArray) == godot::api::PackedByteArray::kSize);
	static_assert(sizeof(PackedStringArray) == godot::api::PackedStringArray::kSize);
}
