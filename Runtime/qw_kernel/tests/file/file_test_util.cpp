/*
 * Gives each test a directory of its own under /tmp, deleted with its contents on destruction, and
 * helpers that call the C and C++ libraries directly, so files are set up and checked
 * independently of the file system under test.
 */
#include "file_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace QwFileTest
{
	CTempDir::CTempDir()
	{
		char	pattern[] = "/tmp/qw_file_test_XXXXXX";
		const char	*made = mkdtemp(pattern);
		// An empty path marks a failed mkdtemp, and the destructor then deletes nothing.
		m_Path = made != nullptr ? made : "";
	}

	CTempDir::~CTempDir()
	{
		std::error_code	error;
		if (!m_Path.empty())
			std::filesystem::remove_all(m_Path, error);
	}

	Flarewisp::CString	CTempDir::Str(const std::string &relative) const
	{
		const std::string	full = relative.empty() ? m_Path : *this / relative;
		return Flarewisp::CString(full.c_str());
	}

	void	WriteFile(const std::string &path, const std::string &contents)
	{
		FILE	*f = fopen(path.c_str(), "wb");
		if (f == nullptr)
			return;
		fwrite(contents.data(), 1, contents.size(), f);
		fclose(f);
	}

	std::string	ReadFile(const std::string &path)
	{
		std::ifstream	in(path, std::ios::binary);
		if (!in)
			return "<missing>";
		std::stringstream	s;
		s << in.rdbuf();
		return s.str();
	}

	bool	FileExists(const std::string &path)
	{
		struct stat	st;
		return stat(path.c_str(), &st) == 0;
	}

	void	MakeDir(const std::string &path)
	{
		mkdir(path.c_str(), 0777);
	}
}
