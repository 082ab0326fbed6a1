// QWEditorPlugin: the editor plug-in node, a child of the manager made once
// inside the editor. Entering the tree it makes the export plug-in, the
// effect importer and the inspector plug-in and hands them to the editor,
// and lists the baker's per-user setting among the editor's settings;
// leaving it, it takes the plug-ins back (in the same order) and keeps them
// until they are replaced by the next entry or the node is freed.
#pragma once

#include "internal/editor/qw_effect_importer.h"
#include "internal/editor/qw_export_plugin.h"
#include "internal/editor/qw_inspector_plugin.h"

#include <godot/classes/editor_plugin.hpp>

namespace Flarewisp
{
	class QWEditorPlugin : public godot::EditorPlugin
	{
		GDCLASS(QWEditorPlugin, godot::EditorPlugin)

	public:
		// Releases the inspector plug-in, the importer, then the export plug-in.
		~QWEditorPlugin();

		void	_enter_tree() override;
		void	_exit_tree() override;

		const godot::Ref<QWExportPlugin>	&get_export_plugin() const { return export_plugin; }
		const godot::Ref<QWEffectImporter>	&get_effect_importer() const { return effect_importer; }
		const godot::Ref<QWInspectorPlugin>	&get_inspector_plugin() const { return inspector_plugin; }

	protected:
		static void	_bind_methods() {}

	private:
		godot::Ref<QWExportPlugin>		export_plugin;
		godot::Ref<QWEffectImporter>	effect_importer;
		godot::Ref<QWInspectorPlugin>	inspector_plugin;
	};
}
