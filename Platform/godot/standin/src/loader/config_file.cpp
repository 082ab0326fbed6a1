// The engine's configuration file text: sections, keys and values.
#include "standin/config_file.hpp"

#include <sstream>

namespace standin
{
	namespace
	{
		std::string	trim(const std::string &p_text)
		{
			const size_t	first = p_text.find_first_not_of(" \t\r");
			if (first == std::string::npos)
				return std::string();
			const size_t	last = p_text.find_last_not_of(" \t\r");
			return p_text.substr(first, last - first + 1);
		}

		// A quoted value from its opening quote; false when it never closes or
		// is followed by more than a comment.
		bool	unquote(const std::string &p_text, std::string &r_value)
		{
			size_t	i = 1;
			for (; i < p_text.size() && p_text[i] != '"'; ++i)
			{
				char	c = p_text[i];
				if (c == '\\' && i + 1 < p_text.size())
				{
					c = p_text[++i];
					c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
				}
				r_value += c;
			}
			if (i >= p_text.size())
				return false;
			const std::string	rest = trim(p_text.substr(i + 1));
			return rest.empty() || rest[0] == ';' || rest[0] == '#';
		}
	}

	bool	ConfigFile::parse(const std::string &p_text, std::string &r_error)
	{
		m_Sections.clear();
		std::istringstream	in(p_text);
		std::string			raw;
		std::string			section;
		int					number = 0;
		while (std::getline(in, raw))
		{
			++number;
			const std::string	line = trim(raw);
			if (line.empty() || line[0] == ';' || line[0] == '#')
				continue;
			if (line[0] == '[')
			{
				if (line.back() != ']' || line.size() < 3)
				{
					r_error = "line " + std::to_string(number) + ": a section header is [name]";
					return false;
				}
				section = trim(line.substr(1, line.size() - 2));
				m_Sections[section];
				continue;
			}
			const size_t	equal = line.find('=');
			const std::string	key = equal == std::string::npos ? std::string() : trim(line.substr(0, equal));
			if (key.empty())
			{
				r_error = "line " + std::to_string(number) + ": expected key = value";
				return false;
			}
			const std::string	text = trim(line.substr(equal + 1));
			std::string			value;
			if (!text.empty() && text[0] == '"')
			{
				if (!unquote(text, value))
				{
					r_error = "line " + std::to_string(number) + ": unterminated or trailing text after a quoted value";
					return false;
				}
			}
			else
				value = text;
			m_Sections[section][key] = value;
		}
		return true;
	}

	bool	ConfigFile::has(const std::string &p_section, const std::string &p_key) const
	{
		const auto	it = m_Sections.find(p_section);
		return it != m_Sections.end() && it->second.count(p_key);
	}

	std::string	ConfigFile::get(const std::string &p_section, const std::string &p_key) const
	{
		return has(p_section, p_key) ? m_Sections.at(p_section).at(p_key) : std::string();
	}

	const std::map<std::string, std::string>	&ConfigFile::section(const std::string &p_section) const
	{
		static const std::map<std::string, std::string>	kNone;
		const auto	it = m_Sections.find(p_section);
		return it == m_Sections.end() ? kNone : it->second;
	}
}
