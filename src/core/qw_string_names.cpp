/*
 * Keeps one heap-allocated table of names behind a static pointer: creation comes before the first
 * get, and destruction nulls the pointer so that a later creation passes its check.
 */
#include "core/qw_string_names.h"

#include <godot/core/error_macros.hpp>
#include <godot/core/memory.hpp>

namespace Flarewisp
{
	QWStringNames	*QWStringNames::singleton = nullptr;

	void	QWStringNames::create_singleton()
	{
		DEV_ASSERT(singleton == nullptr);
		singleton = memnew(QWStringNames);
	}

	QWStringNames	*QWStringNames::get_singleton()
	{
		DEV_ASSERT(singleton != nullptr);
		return singleton;
	}

	void	QWStringNames::destroy_singleton()
	{
		DEV_ASSERT(singleton != nullptr);
		godot::memdelete(singleton);
		singleton = nullptr;
	}
}
