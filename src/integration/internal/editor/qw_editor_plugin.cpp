// The editor plug-in node: registers the three plug-ins while in the tree,
// and the baker's editor setting.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_editor_plugin.h"

#include "internal/editor/qw_baker.h"

namespace Flarewisp
{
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
	}

	void	QWEditorPlugin::_exit_tree()
	{
		remove_export_plugin(export_plugin);
		remove_import_plugin(effect_importer);
		remove_inspector_plugin(inspector_plugin);
	}
}
#endif
