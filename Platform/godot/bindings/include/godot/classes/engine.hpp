// Engine: the editor hint, the engine singletons and the main loop.
#pragma once

#include "godot/classes/object.hpp"

namespace godot
{
	class MainLoop;

	class Engine : public Object
	{
		GDNATIVE_CLASS(Engine, Object)

	public:
		Engine() = default;
		static Engine	*get_singleton();

		bool	is_editor_hint() const;
		void	register_singleton(const StringName &p_name, Object *p_instance);
		void	unregister_singleton(const StringName &p_name);
		Object	*get_singleton(const StringName &p_name) const;
		MainLoop	*get_main_loop() const;
	};
}
