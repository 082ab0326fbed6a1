// ToRuntimeString: a Godot string as the runtime's UTF-8 string, the form in
// which paths and names given by Godot reach the runtime.
#pragma once

#include "kr_string.h"

#include <godot/variant/string.hpp>

namespace Flarewisp
{
	inline CString	ToRuntimeString(const godot::String &text) { return CString(text.utf8().get_data()); }
}
