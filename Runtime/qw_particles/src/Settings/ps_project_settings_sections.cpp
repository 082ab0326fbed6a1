// The sections that only store their values: Features, Budgets, Editor,
// Rendering and Documentation (their fields come from the generated tables).
#include "ps_project_settings_builder.h"

namespace Flarewisp
{
	// Builds the class definitions of five settings sections by pasting a field list between a
	// begin and an end macro for each class. The constructors and destructors have empty bodies,
	// and nothing here pushes a value into the process. A change to a section's fields therefore
	// belongs in its included list.
	CProjectSettingsFeatures::CProjectSettingsFeatures() {}
	CProjectSettingsFeatures::~CProjectSettingsFeatures() {}
	// The included list lands inside whatever the begin macro opens, so the begin, include and end
	// lines must stay together and in this order, with the same class named in both macros.
	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsFeatures)
#include "ps_project_settings_fields_features.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsFeatures)

	CProjectSettingsBudgets::CProjectSettingsBudgets() {}
	CProjectSettingsBudgets::~CProjectSettingsBudgets() {}
	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsBudgets)
#include "ps_project_settings_fields_budgets.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsBudgets)

	CProjectSettingsEditor::CProjectSettingsEditor() {}
	CProjectSettingsEditor::~CProjectSettingsEditor() {}
	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsEditor)
#include "ps_project_settings_fields_editor.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsEditor)

	CProjectSettingsRendering::CProjectSettingsRendering() {}
	CProjectSettingsRendering::~CProjectSettingsRendering() {}
	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsRendering)
#include "ps_project_settings_fields_rendering.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsRendering)

	CProjectSettingsDocumentation::CProjectSettingsDocumentation() {}
	CProjectSettingsDocumentation::~CProjectSettingsDocumentation() {}
	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsDocumentation)
#include "ps_project_settings_fields_documentation.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsDocumentation)
}
