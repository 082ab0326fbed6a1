// Packed-array helpers.
#include "standin/packed_array.hpp"

#include "standin/error_log.hpp"

namespace standin
{
	// Reads four bytes at an offset as a float in the machine's byte order, or logs an error and
	// returns 0.0.
	double	decode_float(const PackedByteArray &p_bytes, int64_t p_offset)
	{
		// Ten bytes allow offsets 0 to 6.
		if (p_offset < 0 || p_offset > p_bytes.size() - 4)
		{
			STANDIN_ERROR("Condition \"p_offset < 0 || p_offset > int64_t(size) - 4\" is true. Returning: 0.0");
			return 0.0;
		}
		float	value = 0;
		std::memcpy(&value, p_bytes.ptr() + p_offset, sizeof(value));
		return value;
	}
}
