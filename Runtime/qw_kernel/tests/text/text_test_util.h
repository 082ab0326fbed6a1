// Helpers of the text tests.
#pragma once

#include "kr_string.h"

#include <string>

namespace QwTextTest
{
	// Builds the tables and the identifier dictionary that the kernel's Buffer
	// and Strings modules provide once they are wired to the text services.
	void	EnsureTextServices();

	inline std::string	Str(const Flarewisp::CString &s) { return std::string(s.Str(), s.Length()); }
	inline std::string	Str(Flarewisp::CStringView v) { return v.Data() != nullptr ? std::string(v.Data(), v.Length()) : std::string(); }
	std::string	Hex(const void *bytes, unsigned count);
}
