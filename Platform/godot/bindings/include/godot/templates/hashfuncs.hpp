// Hashes for HashMap keys: integers, pointers, and anything with hash().
#pragma once

#include <cstdint>
#include <type_traits>

namespace godot
{
	// Mixes a key down to 32 bits; the shifts fold the high half into the low bits, which are the
	// ones kept.
	inline uint32_t	hash_murmur3_one_64(uint64_t p_value)
	{
		p_value ^= p_value >> 33;
		p_value *= 0xff51afd7ed558ccdull;
		p_value ^= p_value >> 33;
		p_value *= 0xc4ceb9fe1a85ec53ull;
		p_value ^= p_value >> 33;
		return static_cast<uint32_t>(p_value);
	}

	struct HashMapHasherDefault
	{
		template <class T>
		static uint32_t	hash(const T &p_key)
		{
			// Pointers hash by address, not by what they point to, which agrees with the
			// comparator's == on them.
			if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
				return hash_murmur3_one_64(static_cast<uint64_t>(p_key));
			else if constexpr (std::is_pointer_v<T>)
				return hash_murmur3_one_64(reinterpret_cast<uintptr_t>(p_key));
			else
				return p_key.hash();
		}
	};

	struct HashMapComparatorDefault
	{
		template <class T>
		static bool	compare(const T &p_a, const T &p_b) { return p_a == p_b; }
	};
}
