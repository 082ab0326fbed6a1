/*
 * Compiles each pattern once, in the constructor, and reuses it for every Match.
 */
#include "qw_test_regex.h"

#include <regex>

struct QwTest::CRegex::SImpl
{
	std::regex	m_Regex;
};

QwTest::CRegex::CRegex(const std::string &pattern)
:	m_Impl(new SImpl{ std::regex(pattern) })
{
}

// Defaulted here, where SImpl is complete, because unique_ptr must be able to delete it.
QwTest::CRegex::~CRegex() = default;

bool	QwTest::CRegex::Match(const std::string &text, std::vector<std::string> *groups) const
{
	std::smatch	m;
	if (!std::regex_match(text, m, m_Impl->m_Regex))
		return false;
	if (groups != nullptr)
	{
		groups->clear();
		for (size_t i = 1; i < m.size(); ++i)
			groups->push_back(m[i].str());
	}
	return true;
}
