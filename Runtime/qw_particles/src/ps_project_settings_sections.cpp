// The sections that carry only their names and descriptions for now.
#include "ps_project_settings_sections.h"

#include "hbo_class_definition.h"

// Gives each settings section an empty constructor and destructor, and a class definition that is
// created under the class's own name and then finalized with the pointer passed in. The name comes
// from the macro argument as text, so renaming a class also changes its registered name.
#define QW_SETTINGS_SECTION_DEFINITION(_Class)																\
	_Class::_Class() {}																						\
	_Class::~_Class() {}																					\
	::Flarewisp::HBO::CClassDefinition	*_Class::BuildClassDefinition(_Class *p)								\
	{																										\
		return ::Flarewisp::HBO::FinalizeClassDefinition(::Flarewisp::HBO::NewClassDefinition<_Class>(#_Class), p);	\
	}																										\
	HBO_DEFINE_CLASS(_Class)

namespace Flarewisp
{
	// A new section needs its line here, inside the namespace of its class.
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsGeneral)
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsFeatures)
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsAssets)
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsBudgets)
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsBaking)
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsEditor)
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsRendering)
	QW_SETTINGS_SECTION_DEFINITION(CProjectSettingsDocumentation)
}
