// Float constants written back as script text (the IR listings).
//
// FormatFloatLiteral picks the shortest fixed-point form that shows the value
// to the chosen precision, an exponent form for very large or small values,
// or the exact bit pattern "asfloat(0x...)"; infinities and NaNs are words.
//
// Forms: 0 opens a constructor ("<prefix>(value"; the caller closes it), 1
// continues a list (", value"), 2 writes the value alone. The prefix is used
// by form 0 only. Precision modes: 1 short (three decimals at most), 2 long
// (six), 0 long and exact: values that do not look decimal are written as
// their bit pattern.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace Compiler
	{
		// Appends the text of x to out.
		void	FormatFloatLiteral(CString &out, const char *prefix, u32 form, u32 precisionMode, float x);
		// Integer companion: "%s(%d", ", %d" or "%d", appended.
		void	FormatLaneCount(CString &out, const char *prefix, s32 value, u32 form);
	}
}
