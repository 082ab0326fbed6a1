// QWStringNames: the Godot string names the integration asks for often,
// built once while the plug-in is loaded (created at level SCENE before any
// class is registered, destroyed after the effect loader has gone), so that
// an emitter connecting to its effect's "changed" signal does not rebuild the
// name every time. Main thread only; misuse of the singleton calls stops the
// process (DEV_ASSERT).
#pragma once

#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	class QWStringNames
	{
	public:
		static void				create_singleton();
		static QWStringNames	*get_singleton();
		static void				destroy_singleton();

		const godot::StringName	changed{ "changed" };

	private:
		static QWStringNames	*singleton;
	};
}
