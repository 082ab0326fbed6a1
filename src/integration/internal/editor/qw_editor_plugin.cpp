// The editor plug-in node: registers the three plug-ins while in the tree,
// and the baker's editor setting; imports again the effects an edited mesh
// file reaches.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_editor_plugin.h"

#include "internal/editor/qw_baker.h"

#include <godot/classes/editor_file_system.hpp>
#include <godot/classes/editor_interface.hpp>
#include <godot/variant/callable_method_pointer.hpp>

#include <utility>

namespace Flarewisp
{
	namespace
	{
		const char	*const kResourcesReimported = "resources_reimported";
		const char	*const kFileSystemChanged = "filesystem_changed";
	}

	QWEditorPlugin::~QWEditorPlugin()
	{
		inspector_plugin.unref();
		effect_importer.unref();
		export_plugin.unref();
	}

	void	QWEditorPlugin::_enter_tree()
	{
		export_plugin.instantiate();
		add_export_plugin(export_plugin);
		effect_importer.instantiate();
		add_import_plugin(effect_importer, false);
		inspector_plugin.instantiate();
		add_inspector_plugin(inspector_plugin);
		// Where the user finds it: the setting the baker reads before each bake.
		QWBaker::register_editor_settings();
		m_MeshReimports.Start();
		_Listen(true);
	}

	void	QWEditorPlugin::_exit_tree()
	{
		remove_export_plugin(export_plugin);
		remove_import_plugin(effect_importer);
		remove_inspector_plugin(inspector_plugin);
		_Listen(false);
	}

	void	QWEditorPlugin::_notification(int p_what)
	{
		// Back from another program, where mesh files are edited: Godot looks
		// for the files it imports, this for those it does not.
		if (p_what == NOTIFICATION_APPLICATION_FOCUS_IN && is_inside_tree())
			_FileSystemChanged();
	}

	godot::EditorFileSystem	*QWEditorPlugin::_FileSystem()
	{
		godot::EditorInterface	*editor = godot::EditorInterface::get_singleton();
		return editor != nullptr ? editor->get_resource_filesystem() : nullptr;
	}

	void	QWEditorPlugin::_Listen(bool listen)
	{
		godot::EditorFileSystem	*files = _FileSystem();
		if (files == nullptr)
			return;
		const std::pair<const char*, godot::Callable>	handlers[] = {
			{ kResourcesReimported, callable_mp(this, &QWEditorPlugin::_ResourcesReimported) },
			{ kFileSystemChanged, callable_mp(this, &QWEditorPlugin::_FileSystemChanged) } };
		for (const auto &[signal, handler] : handlers)
		{
			if (files->is_connected(signal, handler) == listen)
				continue;
			if (listen)
				files->connect(signal, handler);
			else
				files->disconnect(signal, handler);
		}
	}

	void	QWEditorPlugin::_ResourcesReimported(const godot::PackedStringArray &resources)
	{
		if (m_MeshReimports.Reimported(resources))
			_ReimportLater();
	}

	void	QWEditorPlugin::_FileSystemChanged()
	{
		if (m_MeshReimports.Rescan())
			_ReimportLater();
	}

	void	QWEditorPlugin::_ReimportLater()
	{
		if (m_ReimportQueued)
			return;
		m_ReimportQueued = true;
		callable_mp(this, &QWEditorPlugin::_ReimportChanged).call_deferred();
	}

	void	QWEditorPlugin::_ReimportChanged()
	{
		m_ReimportQueued = false;
		const godot::PackedStringArray	effects = m_MeshReimports.TakeEffectsToReimport();
		godot::EditorFileSystem			*files = _FileSystem();
		if (!effects.is_empty() && files != nullptr && is_inside_tree())
			files->reimport_files(effects);
	}
}
#endif
