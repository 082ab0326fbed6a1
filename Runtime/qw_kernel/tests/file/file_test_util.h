// A fresh temporary directory per test, removed afterwards, and small file helpers.
#pragma once

#include "kr_string.h"

#include <string>

namespace QwFileTest
{
	class CTempDir
	{
	public:
		CTempDir();
		~CTempDir();

		const std::string	&Path() const { return m_Path; }
		std::string			operator/(const std::string &relative) const { return m_Path + "/" + relative; }
		Flarewisp::CString	Str(const std::string &relative = std::string()) const;

	private:
		std::string	m_Path;
	};

	void		WriteFile(const std::string &path, const std::string &contents);
	std::string	ReadFile(const std::string &path);		// "<missing>" when it cannot be opened
	bool		FileExists(const std::string &path);
	void		MakeDir(const std::string &path);
}
