// QWEditorPlugin: the editor plug-in node, a child of the manager made once
// inside the editor. Entering the tree it makes the export plug-in, the
// effect importer and the inspector plug-in and hands them to the editor,
// and lists the baker's per-user setting among the editor's settings;
// leaving it, it takes the plug-ins back (in the same order) and keeps them
// until they are replaced by the next entry or the node is freed.
//
// While in the tree it also imports again the effects that read a mesh
// file changed without them (QWMeshReimports): it listens to the editor's
// file system ("resources_reimported", "filesystem_changed") and to the
// editor's window getting the focus back (when Godot looks for changed
// files itself), and hands the effects found to the file system's
// reimport_files once the editor's call is over (deferred: Godot refuses
// an import started while one runs, and a batch of changes then imports
// each effect once).
#pragma once

#include "internal/editor/qw_effect_importer.h"
#include "internal/editor/qw_export_plugin.h"
#include "internal/editor/qw_inspector_plugin.h"
#include "internal/editor/qw_mesh_reimports.h"

#include <godot/classes/editor_plugin.hpp>

namespace godot
{
	class EditorFileSystem;
}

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
		void		_notification(int p_what);

	private:
		static godot::EditorFileSystem	*_FileSystem();
		// The editor's file system listened to, or no longer.
		void	_Listen(bool listen);
		void	_ResourcesReimported(const godot::PackedStringArray &resources);
		void	_FileSystemChanged();
		// The deferred import of the effects the changes reach, once.
		void	_ReimportLater();
		void	_ReimportChanged();

		godot::Ref<QWExportPlugin>		export_plugin;
		godot::Ref<QWEffectImporter>	effect_importer;
		godot::Ref<QWInspectorPlugin>	inspector_plugin;
		QWMeshReimports					m_MeshReimports;
		bool							m_ReimportQueued = false;
	};
}
