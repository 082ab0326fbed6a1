// OptionButton: a list of items with ids, one selected ("item_selected").
#pragma once

#include "godot/classes/button.hpp"

namespace godot
{
	class OptionButton : public Button
	{
		GDNATIVE_CLASS(OptionButton, Button)

	public:
		OptionButton() = default;

		void	add_item(const String &p_label, int32_t p_id = -1);
		void	select(int32_t p_idx);
		void	clear();
		int32_t	get_selected() const;
		String	get_item_text(int32_t p_idx) const;
		int32_t	get_item_id(int32_t p_idx) const;
		void	set_allow_reselect(bool p_allow);
	};
}
