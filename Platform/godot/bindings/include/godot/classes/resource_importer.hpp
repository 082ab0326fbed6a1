// ResourceImporter: the base of importers.
#pragma once

#include "godot/classes/ref_counted.hpp"

namespace godot
{
	class ResourceImporter : public RefCounted
	{
		GDNATIVE_CLASS(ResourceImporter, RefCounted)

	public:
		ResourceImporter() = default;
	};
}
