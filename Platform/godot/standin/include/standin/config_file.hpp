// The engine's text configuration files ([section], then key = value
// lines; ; and # start comments), as .gdextension files use them. Quoted
// values are unescaped; other values are kept as written. The text is
// outside input: a malformed line is an error with its line number.
#pragma once

#include <map>
#include <string>

namespace standin
{
	class ConfigFile
	{
	public:
		bool				parse(const std::string &p_text, std::string &r_error);
		bool				has(const std::string &p_section, const std::string &p_key) const;
		std::string			get(const std::string &p_section, const std::string &p_key) const;
		const std::map<std::string, std::string>	&section(const std::string &p_section) const;

	private:
		std::map<std::string, std::map<std::string, std::string>>	m_Sections;
	};
}
