// Project-settings services that other modules share. Today: the build-tag
// rule, which turns a typed tag into an identifier.
#pragma once

#include "kr_string.h"

namespace Flarewisp
{
	// In place: a null or empty text stays; white space (space, tab, LF, VT,
	// FF, CR) is cut at both ends; the first character stays when it is an
	// ASCII letter or "_", every later one when it is a letter, digit or "_",
	// anything else becomes "_" (one per byte, so a two-byte UTF-8 letter
	// gives two). " Play Station 5 " becomes "Play_Station_5", "5G" "_G".
	void	SanitizeBuildTag(CString &text);
}
