// GridContainer: children in a grid of columns.
#pragma once

#include "godot/classes/container.hpp"

namespace godot
{
	class GridContainer : public Container
	{
		GDNATIVE_CLASS(GridContainer, Container)

	public:
		GridContainer() = default;

		void	set_columns(int32_t p_columns);
	};
}
