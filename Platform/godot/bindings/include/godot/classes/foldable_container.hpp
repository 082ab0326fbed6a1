// FoldableContainer: children under a title that folds them away.
#pragma once

#include "godot/classes/container.hpp"

namespace godot
{
	class FoldableContainer : public Container
	{
		GDNATIVE_CLASS(FoldableContainer, Container)

	public:
		FoldableContainer() = default;

		void	set_title(const String &p_text);
	};
}
