// Helpers shared by the string tests.
#pragma once

#include "kr_mem.h"
#include "kr_string.h"
#include "kr_string_format.h"

#include <cstdarg>
#include <string>

namespace QwStringTest
{
	// The engine without the format attribute: the tests also feed it the
	// kernel-only directives (%b, %P, I64) that the compiler does not know.
	inline std::string	Engine(const char *format, ...)
	{
		char		buffer[64];
		Flarewisp::u32	length = 0;
		va_list		args;
		va_start(args, format);
		char		*text = Flarewisp::Strings::VFormatGrowable(buffer, buffer + sizeof(buffer), &length, format, args);
		va_end(args);
		if (text == nullptr)
			return "<null>";
		std::string	result(text, length);
		if (text != buffer)
			Flarewisp::Mem::_RawFree(text);
		return result;
	}

	inline Flarewisp::CString	VFormat(const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		Flarewisp::CString	s = Flarewisp::CString::VFormat(format, args);
		va_end(args);
		return s;
	}

	inline std::string	Str(const Flarewisp::CString &s) { return std::string(s.Str(), s.Length()); }

	// While alive, the system functions under the default allocator fail every
	// request after the first `succeedFirst` ones.
	class CScopedAllocFailure
	{
	public:
		explicit CScopedAllocFailure(int succeedFirst = 0);
		~CScopedAllocFailure();
	};
}
