// RefCounted: objects freed when their last reference goes (see Ref).
#pragma once

#include "godot/classes/object.hpp"

namespace godot
{
	class RefCounted : public Object
	{
		GDNATIVE_CLASS(RefCounted, Object)

	public:
		RefCounted() = default;

		// The first reference takes over the one a new object starts with.
		bool	init_ref();
		bool	reference();
		// True when that was the last reference: the caller frees the object.
		bool	unreference();
		int64_t	get_reference_count() const;
	};
}
