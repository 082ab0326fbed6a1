// Shared pieces of the bytecode cache tests: a private temporary directory
// installed as TMPDIR, the test compiler's path, cache targets and message
// lists in comparable form.
#pragma once

#include "pt_bytecode_disk_cache.h"
#include "kr_file.h"
#include "kr_message_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace BytecodeCacheTest
{
	using namespace Flarewisp;

	inline std::string	SelfPath()
	{
		std::error_code	ec;
		return std::filesystem::read_symlink("/proc/self/exe", ec).string();
	}

	// The test compiler lives beside the test programs.
	inline std::string	ToolPath()
	{
		return std::filesystem::path(SelfPath()).parent_path().string() + "/pt_cache_test_compiler";
	}

	inline std::string	ReadFile(const std::string &path)
	{
		std::ifstream		in(path, std::ios::binary);
		std::stringstream	s;
		s << in.rdbuf();
		return s.str();
	}

	inline void	WriteFile(const std::string &path, const std::string &bytes)
	{
		std::ofstream	out(path, std::ios::binary | std::ios::trunc);
		out << bytes;
	}

	inline bool	Exists(const std::string &path)
	{
		std::error_code	ec;
		return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
	}

	inline std::string	Str(const TArray<u8> &bytes)
	{
		return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
	}

	typedef std::vector<std::pair<s32, std::string>>	SMessages;

	inline SMessages	Messages(const CMessageStream &stream)
	{
		SMessages	out;
		for (u32 i = 0; i < stream.Count(); ++i)
			out.emplace_back(stream[i].m_Level, stream[i].m_Text.Str());
		return out;
	}

	inline bool	HasMessage(const CMessageStream &stream, s32 level, const std::string &prefix)
	{
		for (const auto &m : Messages(stream))
			if (m.first == level && m.second.compare(0, prefix.size(), prefix) == 0)
				return true;
		return false;
	}

	// A fresh directory installed as the only temporary-folder variable; the
	// previous variables come back at the end.
	class CTempDirectory
	{
	public:
		static constexpr const char	*kVariables[4] = { "TMPDIR", "TMP", "TEMP", "TEMPDIR" };

		CTempDirectory()
		{
			for (u32 i = 0; i < 4; ++i)
			{
				const char	*v = getenv(kVariables[i]);
				m_Saved[i] = std::make_pair(v != nullptr, v != nullptr ? std::string(v) : std::string());
			}
			char	pattern[] = "/tmp/qw_pt_dcache_XXXXXX";
			const char	*made = mkdtemp(pattern);
			m_Root = made != nullptr ? made : "";
			SetOnly("TMPDIR", m_Root.c_str());
		}

		~CTempDirectory()
		{
			for (u32 i = 0; i < 4; ++i)
			{
				if (m_Saved[i].first)
					setenv(kVariables[i], m_Saved[i].second.c_str(), 1);
				else
					unsetenv(kVariables[i]);
			}
			std::error_code	ec;
			std::filesystem::remove_all(m_Root, ec);
		}

		// Unsets the four variables, then sets one (none for a null name).
		static void	SetOnly(const char *name, const char *value)
		{
			for (const char *v : kVariables)
				unsetenv(v);
			if (name != nullptr)
				setenv(name, value, 1);
		}

		const std::string	&Root() const { return m_Root; }
		std::string			CacheFolder() const { return m_Root + "/Flarewisp-BytecodeCaches-" + std::to_string(geteuid()); }

	private:
		std::string							m_Root;
		std::pair<bool, std::string>		m_Saved[4];
	};

	// The cache of an effect "Fire.qwfx" in the temporary directory.
	inline bool	SetupCache(CBytecodeDiskCache &cache, u32 timeoutMs = 0)
	{
		cache.SetTimeoutMs(timeoutMs);
		return cache.Setup(CString("/fx/Effects/Fire.qwfx"), File::DefaultFileSystem());
	}

	inline SBytecodeCacheTarget	CommandTarget(const CBytecodeDiskCache &cache, const std::string &commandLine, bool keepResults = true, bool keepSource = false)
	{
		SBytecodeCacheTarget	t;
		EXPECT_TRUE(cache.FillTarget(t, CString("CPU"), CString(commandLine.c_str()), SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), keepResults, keepSource));
		return t;
	}

	// The copy command of the test compiler, with extra options.
	inline std::string	CopyCommand(const std::string &options = std::string())
	{
		return "\"" + ToolPath() + "\" \"$(InputPath)\" \"$(TargetPath)\"" + (options.empty() ? "" : " " + options);
	}

	inline BytecodeDiskCache::SFileNames	FileNames(const SBytecodeCacheTarget &target, const char *source)
	{
		BytecodeDiskCache::SKey			key;
		BytecodeDiskCache::SFileNames	names;
		BytecodeDiskCache::MakeKey(target, CString(source), key);
		EXPECT_TRUE(BytecodeDiskCache::MakeFileNames(target, key, names));
		return names;
	}

	inline u32	RunCount(const std::string &countFile)
	{
		return u32(ReadFile(countFile).size());
	}
}
