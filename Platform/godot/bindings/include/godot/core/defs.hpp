// Shared definitions of the bindings: the engine's Error codes, real_t,
// and the small macros the error prints use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "godot/gdextension_abi.h"

// Gives the error macros their text and their branch hints, and the bindings a shared number type
// and result codes. All of it is settled at compile time, so there is no state and no order of
// calls. The codes run from 0 to 48 without a gap.
#define _STR(m_x) #m_x
// The extra level expands the argument first: with LIMIT defined as 8, _MKSTR(LIMIT) gives "8",
// while a direct _STR(LIMIT) gives "LIMIT".
#define _MKSTR(m_x) _STR(m_x)
#define FUNCTION_STR __FUNCTION__

#ifdef __GNUC__
// The !! makes any true value exactly 1, the value the hint compares with; 4 or a pointer would
// not match it.
#define likely(m_x) __builtin_expect(!!(m_x), 1)
#define unlikely(m_x) __builtin_expect(!!(m_x), 0)
#else
#define likely(m_x) m_x
#define unlikely(m_x) m_x
#endif

namespace godot
{
	// Single-precision builds.
	using real_t = float;

	// The engine's @GlobalScope Error.
	enum Error : int64_t
	{
		// The only zero, so a plain truth test on an Error means failure.
		OK = 0,
		FAILED = 1,
		ERR_UNAVAILABLE = 2,
		ERR_UNCONFIGURED = 3,
		ERR_UNAUTHORIZED = 4,
		ERR_PARAMETER_RANGE_ERROR = 5,
		ERR_OUT_OF_MEMORY = 6,
		ERR_FILE_NOT_FOUND = 7,
		ERR_FILE_BAD_DRIVE = 8,
		ERR_FILE_BAD_PATH = 9,
		ERR_FILE_NO_PERMISSION = 10,
		ERR_FILE_ALREADY_IN_USE = 11,
		ERR_FILE_CANT_OPEN = 12,
		ERR_FILE_CANT_WRITE = 13,
		ERR_FILE_CANT_READ = 14,
		ERR_FILE_UNRECOGNIZED = 15,
		ERR_FILE_CORRUPT = 16,
		ERR_FILE_MISSING_DEPENDENCIES = 17,
		ERR_FILE_EOF = 18,
		ERR_CANT_OPEN = 19,
		ERR_CANT_CREATE = 20,
		ERR_QUERY_FAILED = 21,
		ERR_ALREADY_IN_USE = 22,
		ERR_LOCKED = 23,
		ERR_TIMEOUT = 24,
		ERR_CANT_CONNECT = 25,
		ERR_CANT_RESOLVE = 26,
		ERR_CONNECTION_ERROR = 27,
		ERR_CANT_ACQUIRE_RESOURCE = 28,
		ERR_CANT_FORK = 29,
		ERR_INVALID_DATA = 30,
		ERR_INVALID_PARAMETER = 31,
		ERR_ALREADY_EXISTS = 32,
		ERR_DOES_NOT_EXIST = 33,
		ERR_DATABASE_CANT_READ = 34,
		ERR_DATABASE_CANT_WRITE = 35,
		ERR_COMPILATION_FAILED = 36,
		ERR_METHOD_NOT_FOUND = 37,
		ERR_LINK_FAILED = 38,
		ERR_SCRIPT_FAILED = 39,
		ERR_CYCLIC_LINK = 40,
		ERR_INVALID_DECLARATION = 41,
		ERR_DUPLICATE_SYMBOL = 42,
		ERR_PARSE_ERROR = 43,
		ERR_BUSY = 44,
		ERR_SKIP = 45,
		ERR_HELP = 46,
		ERR_BUG = 47,
		ERR_PRINTER_ON_FIRE = 48,
	};
}
