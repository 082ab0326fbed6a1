// The General section: project identity and folder layout. Each path field
// purifies itself when edited; loading purifies the five paths tools
// resolve first.
#include "ps_project_settings_builder.h"

#include "kr_path.h"

namespace Flarewisp
{
	CProjectSettingsGeneral::CProjectSettingsGeneral() {}
	CProjectSettingsGeneral::~CProjectSettingsGeneral() {}

	template<CString CProjectSettingsGeneral::*_Path>
	bool	CProjectSettingsGeneral::_OnPathModified()
	{
		CFilePath::Purify(this->*_Path);
		return true;
	}

	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsGeneral)
#include "ps_project_settings_fields_general.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsGeneral)

	bool	CProjectSettingsGeneral::VirtualLink()
	{
		const bool	linked = CBaseSettings::VirtualLink();
		if (linked)
		{
			for (CString *path : { &m_RootDir, &m_EditorCacheDir, &m_PresetsDir, &m_ThumbnailsDir, &m_RuntimeConfigsDir })
				CFilePath::Purify(*path);
		}
		return linked;
	}
}
