// EditorPlugin: adds export, import and inspector plug-ins to the editor.
#pragma once

#include "godot/classes/node.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	// Binds the node through which a plug-in hands its export, import and inspector helpers to the
	// editor. Each add method has a remove twin, to be called with the same object when the
	// plug-in leaves.
	class EditorExportPlugin;
	class EditorImportPlugin;
	class EditorInspectorPlugin;

	class EditorPlugin : public Node
	{
		GDNATIVE_CLASS(EditorPlugin, Node)

	public:
		EditorPlugin() = default;

		void	add_export_plugin(const Ref<EditorExportPlugin> &p_plugin);
		void	remove_export_plugin(const Ref<EditorExportPlugin> &p_plugin);
		// With p_first_priority the importer goes ahead of those already registered.
		void	add_import_plugin(const Ref<EditorImportPlugin> &p_importer, bool p_first_priority = false);
		void	remove_import_plugin(const Ref<EditorImportPlugin> &p_importer);
		void	add_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin);
		void	remove_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin);
	};
}
