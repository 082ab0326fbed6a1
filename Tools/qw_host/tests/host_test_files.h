// Files of the in-process host tests: whole files read and written byte for
// byte, and a folder of one test's own under /tmp that goes with all it
// holds when the test ends, whatever it left there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace QwHostCheck
{
	// The whole file, or "" when it cannot be read.
	inline std::string	ReadText(const std::string &path)
	{
		std::ifstream		in(path, std::ios::binary);
		std::stringstream	text;
		text << in.rdbuf();
		return text.str();
	}

	inline bool	WriteBytes(const std::string &path, const void *data, size_t size)
	{
		std::ofstream	out(path, std::ios::binary);
		out.write(static_cast<const char*>(data), std::streamsize(size));
		return out.good();
	}

	inline bool	WriteText(const std::string &path, const std::string &text) { return WriteBytes(path, text.data(), text.size()); }

	// A new folder "/tmp/<prefix>_XXXXXX"; Path() is empty when it could not be
	// made (the test's first write then fails).
	class CTestFolder
	{
	public:
		explicit CTestFolder(const char *prefix)
		{
			std::string	pattern = std::string("/tmp/") + prefix + "_XXXXXX";
			if (mkdtemp(pattern.data()) != nullptr)
				m_Path = pattern;
			EXPECT_FALSE(m_Path.empty()) << "cannot make a folder " << pattern;
		}
		~CTestFolder()
		{
			std::error_code	ec;
			if (!m_Path.empty())
				std::filesystem::remove_all(m_Path, ec);
		}
		CTestFolder(const CTestFolder &) = delete;
		CTestFolder	&operator=(const CTestFolder &) = delete;

		const std::string	&Path() const { return m_Path; }

	private:
		std::string	m_Path;
	};
}
