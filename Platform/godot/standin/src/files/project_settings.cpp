// ProjectSettings: values, property infos, initial values and flags.
#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/files.hpp"

namespace standin
{
	// Keeps one record for each setting name, holding its value, property info, initial value and
	// flags, in a map guarded by a lock. A record may exist without a value, because property info
	// can arrive first, so the value lookups test for a value and not just for a record. Initial
	// values and flags are accepted only once a value is set. The recorder reads whole records as
	// copies through the shared object.
	ProjectSettings	*ProjectSettings::get()
	{
		static ProjectSettings	*settings = static_cast<ProjectSettings *>(ClassDB::get_singleton("ProjectSettings"));
		return settings;
	}

	bool	ProjectSettings::has_setting(const String &p_name) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Settings.find(p_name.utf8());
		return it != m_Settings.end() && it->second.has_value;
	}

	Variant	ProjectSettings::get_setting(const String &p_name, const Variant &p_default) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Settings.find(p_name.utf8());
		return it != m_Settings.end() && it->second.has_value ? it->second.value : p_default;
	}

	// Setting nil removes the whole record, with its property info, initial value and flags, not
	// just the value.
	void	ProjectSettings::set_setting(const String &p_name, const Variant &p_value)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (p_value.is_nil())
		{
			m_Settings.erase(p_name.utf8());
			return;
		}
		// Finds the record or makes an empty one, so property info added earlier is kept.
		SettingRecord	&record = m_Settings[p_name.utf8()];
		record.has_value = true;
		record.value = p_value;
	}

	void	ProjectSettings::add_property_info(const Dictionary &p_info)
	{
		if (!p_info.has("name") || !p_info.has("type"))
		{
			STANDIN_ERROR("Property info needs \"name\" and \"type\".");
			return;
		}
		std::lock_guard<std::mutex>	guard(m_Lock);
		SettingRecord	&record = m_Settings[p_info.get("name").as<String>().utf8()];
		record.has_property_info = true;
		// A duplicate, so that entries the caller later changes in its own dictionary do not alter
		// the record.
		record.property_info = p_info.duplicate();
	}

	// The caller must already hold m_Lock, and may use the pointer only while it does: an erase by
	// another thread would end the record. p_function names the public method in the error report.
	SettingRecord	*ProjectSettings::existing(const String &p_name, const char *p_function)
	{
		const auto	it = m_Settings.find(p_name.utf8());
		if (it != m_Settings.end() && it->second.has_value)
			return &it->second;
		report_error(p_function, __FILE__, __LINE__, "Request for nonexistent project setting: '" + p_name.utf8() + "'.");
		return nullptr;
	}

	void	ProjectSettings::set_initial_value(const String &p_name, const Variant &p_value)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (SettingRecord *record = existing(p_name, "set_initial_value"))
		{
			record->has_initial_value = true;
			record->initial_value = p_value;
		}
	}

	void	ProjectSettings::set_restart_if_changed(const String &p_name, bool p_restart)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (SettingRecord *record = existing(p_name, "set_restart_if_changed"))
			record->restart_if_changed = p_restart;
	}

	void	ProjectSettings::set_as_internal(const String &p_name, bool p_internal)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (SettingRecord *record = existing(p_name, "set_as_internal"))
			record->internal = p_internal;
	}

	void	ProjectSettings::set_as_basic(const String &p_name, bool p_basic)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (SettingRecord *record = existing(p_name, "set_as_basic"))
			record->basic = p_basic;
	}

	String	ProjectSettings::globalize_path(const String &p_path) const
	{
		const std::string	path = p_path.utf8();
		const std::string	prefix = "res://";
		const std::string	root = ResourceFolder::get();
		if (path.compare(0, prefix.size(), prefix) != 0 || root.empty())
			return p_path;
		return String((root + path.substr(prefix.size() - 1)).c_str());
	}

	// Returns a copy, which stays valid after the lock is released. Unlike has_setting(), it also
	// finds a record that has property info but no value.
	std::optional<SettingRecord>	ProjectSettings::record(const String &p_name) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Settings.find(p_name.utf8());
		if (it == m_Settings.end())
			return std::nullopt;
		return it->second;
	}

	// Empties the records but keeps the object, so the pointer held by get() stays good.
	void	ProjectSettings::clear()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Settings.clear();
	}

	std::optional<SettingRecord>	Recorder::project_setting(const char *p_name)
	{
		return ProjectSettings::get()->record(String(p_name));
	}
}
