// The editor plug-in node: registers the three plug-ins while in the tree.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_editor_plugin.h"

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
	}

	void	QWEditorPlugin::_exit_tree()
	{
		remove_export_plugin(export_plugin);
		remove_import_plugin(effect_importer);
		remove_inspector_plugin(inspector_plugin);
	}
}
#endif
