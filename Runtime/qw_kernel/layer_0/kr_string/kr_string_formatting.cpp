// CString formatting through both dialects.
#include "kr_string.h"
#include "kr_string_format.h"
#include "kr_string_locale.h"
#include "kr_mem.h"

#include <clocale>
#include <locale.h>

namespace Flarewisp
{
	CString	CString::Format(const char *format, ...)
	{
		// The C library's output is cut at this size, as it always has been.
		char	buffer[3200];
		// The "C" locale applies to this thread only, for the duration of the
		// call: other threads never see a locale switch.
		locale_t	cLocale = Strings::_CLocale();
		const bool	transient = cLocale == locale_t(0);
		if (transient)
			cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
		const locale_t	previous = cLocale != locale_t(0) ? uselocale(cLocale) : locale_t(0);
		va_list	args;
		va_start(args, format);
		Strings::VSNPrintf(buffer, sizeof(buffer) - 1, format, args);
		va_end(args);
		if (previous != locale_t(0))
			uselocale(previous);
		if (transient && cLocale != locale_t(0))
			freelocale(cLocale);
		if (buffer[0] == '\0')
			return CString();
		return FromBuffer(buffer, Strings::Length(buffer));
	}

	CString	CString::VFormat(const char *format, va_list args)
	{
		char	stackBuffer[512];
		u32		length = 0;
		char	*text = Strings::VFormatGrowable(stackBuffer, stackBuffer + sizeof(stackBuffer) - 1, &length, format, args);
		if (text == nullptr)
			return CString();
		CString	result = FromBuffer(text, length);
		if (text != stackBuffer)
			Mem::_RawFree(text);
		return result;
	}
}
