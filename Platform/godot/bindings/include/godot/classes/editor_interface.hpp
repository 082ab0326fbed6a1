// EditorInterface: the editor's viewports, settings and file system, and
// the edited scene's unsaved mark.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	class SubViewport;
	class EditorSettings;
	class EditorFileSystem;

	class EditorInterface : public Object
	{
		GDNATIVE_CLASS(EditorInterface, Object)

	public:
		EditorInterface() = default;
		static EditorInterface	*get_singleton();

		SubViewport	*get_editor_viewport_3d(int32_t p_idx = 0) const;
		Ref<EditorSettings>	get_editor_settings() const;
		EditorFileSystem	*get_resource_filesystem() const;
		// The scene the editor edits marked unsaved: its tab shows it, and
		// closing it or quitting asks to save it.
		void	mark_scene_as_unsaved();
	};
}
