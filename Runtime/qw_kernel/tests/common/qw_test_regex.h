// Whole-text matches of ECMAScript patterns (std::regex_match) for tests that
// check log lines. std::regex costs seconds to compile in every unit that
// uses it, so it is instantiated once, in qw_test_regex.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace QwTest
{
	class CRegex
	{
	public:
		explicit CRegex(const std::string &pattern);
		~CRegex();

		// Whether the whole text matches; groups, when given, receive the
		// sub-matches 1..n of a match.
		bool	Match(const std::string &text, std::vector<std::string> *groups = nullptr) const;

	private:
		struct SImpl;
		std::unique_ptr<SImpl>	m_Impl;
	};
}
