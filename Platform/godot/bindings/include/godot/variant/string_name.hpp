// StringName: interned text, compared by identity in the engine.
#pragma once

#include "godot/variant/builtin_common.hpp"

namespace godot
{
	// Declares the engine's interned name type, made from Latin-1 text or a String; inequality is
	// derived from equality, so the two can't disagree.
	class String;

	class StringName
	{
		GODOT_BUILTIN_CLASS(StringName)

	public:
		StringName(const char *p_latin1);
		StringName(const String &p_text);

		bool		is_empty() const;
		uint32_t	hash() const;
		bool		operator==(const StringName &p_other) const;
		bool		operator!=(const StringName &p_other) const { return !(*this == p_other); }
		bool		operator<(const StringName &p_other) const;
	};
}
