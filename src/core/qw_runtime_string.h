// The two crossings of text between Godot and the runtime, both in UTF-8:
// ToRuntimeString, a Godot string as the runtime's string (the form in which
// paths and names given by Godot reach the runtime), and ToGodotString, a
// runtime string as a Godot string (the form in which paths, names and
// messages go back). A path that crosses any other way (one character per
// byte) turns a name such as "étoile.png" into another that names no file.
#pragma once

#include "kr_string.h"

#include <godot/variant/string.hpp>

namespace Flarewisp
{
	inline CString			ToRuntimeString(const godot::String &text) { return CString(text.utf8().get_data()); }
	inline godot::String	ToGodotString(CStringView text) { return text.Empty() ? godot::String() : godot::String::utf8(text.Data(), int64_t(text.Length())); }
	inline godot::String	ToGodotString(const CString &text) { return ToGodotString(text.View()); }
}
