// The Baking section: the platform list and the build versions, parsed
// from their text lists.
#include "ps_project_settings_builder.h"
#include "ps_project_settings.h"
#include "ps_particles.h"

#include "kr_containers_hash.h"
#include "kr_log.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	// Turns the text lists of platforms and build versions into records. VirtualLink runs both
	// parsers once the base class has linked and ignores their results, so a malformed entry does
	// not stop the section from loading. ParsePlatformSettings only reads its list, while
	// ParseBuildVersions also writes each entry back in a normal form.
	CProjectSettingsBaking::CProjectSettingsBaking() {}
	CProjectSettingsBaking::~CProjectSettingsBaking() {}

	QW_SETTINGS_DEFINITION_BEGIN(CProjectSettingsBaking)
#include "ps_project_settings_fields_baking.inl"
	QW_SETTINGS_DEFINITION_END(CProjectSettingsBaking)

	bool	CProjectSettingsBaking::VirtualLink()
	{
		const bool	linked = CBaseSettings::VirtualLink();
		if (linked)
		{
			(void)ParsePlatformSettings();
			(void)ParseBuildVersions();
		}
		return linked;
	}

	bool	CProjectSettingsBaking::ParsePlatformSettings()
	{
		m_ParsedPlatforms.Clear();
		TArray<CString>	parts;
		for (const CString &entry : m_PlatformSettingsList)
		{
			if (!Strings::Split(entry, ':', parts))
				continue;		// out of memory: dropped without a message
			// "PC:Baked/PC" gives two parts and is kept; "PC:C:/Baked" gives three and is skipped
			// with an error, so a path cannot hold a colon.
			if (parts.Count() != 2)
			{
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Unexpected format in platform string: must be of the form \"platform_name:baking_path\"");
				continue;
			}
			SProjectPlatform	platform;
			platform.m_Name = parts[0];
			platform.m_BakePath = parts[1];
			(void)m_ParsedPlatforms.PushBack(std::move(platform));
		}
		return true;
	}

	// Records gather in a local array that is moved in at the end, so a failure keeps the previous
	// records. Entries of m_BuildVersions already rewritten or removed by then stay that way.
	bool	CProjectSettingsBaking::ParseBuildVersions()
	{
		TArray<SProjectBuildVersion>	parsed;
		if (!parsed.Reserve(m_ParsedBuildVersions.Count()))
			return false;
		THashMap<CString, u32>	names;		// the names recorded so far (a later entry of one adds nothing)
		TArray<CString>	parts;
		TArray<CString>	rawTags;
		u32	index = 0;
		while (index < m_BuildVersions.Count())
		{
			if (!Strings::Split(m_BuildVersions[index], ':', parts))
				return false;
			if (parts.Empty())
			{
				m_BuildVersions.Remove(index);		// the next entry now has this index
				continue;
			}
			SProjectBuildVersion	version;
			version.m_Name = parts[0];
			// Without a colon the name serves as its own tag: "Demo" is rewritten as "Demo: Demo",
			// which parses to the same record next time. Parts after the second are dropped from
			// the text.
			if (!Strings::Split(parts.Count() >= 2 ? parts[1] : parts[0], ',', rawTags))
				return false;
			for (CString &tag : rawTags)
			{
				SanitizeBuildTag(tag);
				// Compared after sanitizing, so "a-b,a_b" yields the single tag "a_b".
				if (tag.Empty() || version.m_Tags.Contains(tag))
					continue;
				if (version.m_Tags.PushBack(tag) == kInvalidIndex)
					return false;
			}
			CString	text = version.m_Name;
			for (u32 t = 0; t < version.m_Tags.Count(); ++t)
			{
				if (!text.AppendCStr(t == 0 ? ": " : ", ") || !text.AppendString(version.m_Tags[t]))
					return false;
			}
			m_BuildVersions[index] = text;
			bool	added = false;
			// A repeated name keeps its text entry but gets no record, so indices in the two
			// arrays can differ.
			if (names.Insert(version.m_Name, u32(0), &added) == nullptr)
				return false;
			if (added && parsed.PushBack(std::move(version)) == kInvalidIndex)
				return false;
			++index;
		}
		m_ParsedBuildVersions = std::move(parsed);
		return true;
	}
}
