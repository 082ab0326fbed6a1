// OS: alert boxes and thread ids.
#pragma once

#include "godot/classes/object.hpp"

namespace godot
{
	// Wraps the engine's OS singleton, reached through get_singleton(); comparing its two thread
	// ids tells whether the caller runs on the main thread.
	class OS : public Object
	{
		GDNATIVE_CLASS(OS, Object)

	public:
		OS() = default;
		static OS	*get_singleton();

		void	alert(const String &p_text, const String &p_title = String("Alert!"));
		uint64_t	get_main_thread_id() const;
		uint64_t	get_thread_caller_id() const;
	};
}
