// Files of the in-process host tests: whole files read and written byte for
// byte, a text edited in one place, a folder's tree taken to tell what a run
// wrote, and a folder of one test's own under /tmp that goes with all it
// holds when the test ends, whatever it left there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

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

	// `text` with its first `from` at or after `after` replaced by `to`; ""
	// and a test failure naming `from` when it has none there.
	inline std::string	Replaced(std::string text, const std::string &from, const std::string &to, size_t after = 0)
	{
		const size_t	at = text.find(from, after);
		EXPECT_NE(at, std::string::npos) << "no " << from;
		return at != std::string::npos ? text.replace(at, from.size(), to) : std::string();
	}

	// Every entry below a folder by its path relative to it: "/" for a
	// folder, a regular file's bytes, a link's target ("-> target", then the
	// bytes of the file it leads to, if any), "<not a file>" for anything
	// else. Only regular files are read: the open of a named pipe would wait
	// for a writer.
	using CTree = std::map<std::string, std::string>;

	// The tree below `folder` (empty when it is not there), without the
	// entries whose relative path begins with `skip` when it is given.
	inline CTree	Tree(const std::string &folder, const std::string &skip = std::string())
	{
		namespace fs = std::filesystem;
		CTree			tree;
		std::error_code	ec;
		for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
		{
			const std::string	name = it->path().lexically_relative(folder).string();
			if (!skip.empty() && name.rfind(skip, 0) == 0)
				continue;
			std::error_code		kind;
			const bool			regular = it->is_regular_file(kind);		// through a link
			std::string			&entry = tree[name];
			if (it->is_symlink(kind))
				entry = "-> " + fs::read_symlink(it->path(), kind).string() + "\n";
			else if (it->is_directory(kind))
				entry = "/";
			else if (!regular)
				entry = "<not a file>";
			if (regular)
				entry += ReadText(it->path().string());
		}
		return tree;
	}

	// The entries of two trees that differ, by name; " (gone)" after one only
	// `before` has.
	inline std::vector<std::string>	Changes(const CTree &before, const CTree &after)
	{
		std::vector<std::string>	names;
		for (const auto &[name, bytes] : after)
		{
			const auto	was = before.find(name);
			if (was == before.end() || was->second != bytes)
				names.push_back(name);
		}
		for (const auto &entry : before)
			if (after.count(entry.first) == 0)
				names.push_back(entry.first + " (gone)");
		return names;
	}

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
