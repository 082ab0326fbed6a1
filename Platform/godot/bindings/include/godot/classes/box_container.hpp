// BoxContainer: children in a row or a column.
#pragma once

#include "godot/classes/container.hpp"

namespace godot
{
	class BoxContainer : public Container
	{
		GDNATIVE_CLASS(BoxContainer, Container)

	public:
		BoxContainer() = default;
	};
}
