// The engine classes the bindings wrap: each is registered here so that an
// object of it (or of a class derived from it that the bindings do not wrap)
// gets the right wrapper. A new wrapper class is added to this list.
#include "godot/classes/object.hpp"
#include "godot/classes/ref_counted.hpp"

namespace godot::internal
{
	void	register_engine_classes()
	{
		register_engine_class<Object>();
		register_engine_class<RefCounted>();
	}
}
