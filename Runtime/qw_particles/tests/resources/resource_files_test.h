// The world of the resource-handler tests: the particles library started,
// a temporary folder mounted as the one pack of a libc file system, the
// particles log kept, and builders of ".qwsc" and ".qwfm" files.
#pragma once

#include "ps_test_scope.h"
#include "resource_file_builders.h"
#include "ps_resource_handlers.h"

#include "kr_file_controller.h"
#include "kr_log.h"
#include "kr_message_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace QwResourceFilesTest
{
	using namespace Flarewisp;

	// Keeps the particles log lines as "level:text" and gives each test an empty folder on disk,
	// mounted as a file pack. SetUp creates the folder, mounts it and then starts listening;
	// TearDown undoes this in reverse. A test writes files by short name, passes their PackPath to
	// the code it checks, and compares the outcome with the lines from Take or the texts from
	// Messages.
	class CLogLines : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			// The lock lets lines arrive from another thread while a test calls Take.
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		// Empties the store as it reads, so the next call returns only newer lines.
		std::vector<std::string>	Take() { std::lock_guard<std::mutex> lock(m_Lock); std::vector<std::string> l; l.swap(m_Lines); return l; }

		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	// The texts of a message stream, "E:" / "W:" / "I:" before each.
	inline std::vector<std::string>	Messages(const CMessageStream &messages)
	{
		std::vector<std::string>	out;
		for (u32 i = 0; i < messages.Count(); ++i)
		{
			// Levels other than error and warning come out as "I".
			const char	level = messages[i].m_Level == CMessageStream::Level_Error ? 'E' : messages[i].m_Level == CMessageStream::Level_Warning ? 'W' : 'I';
			out.push_back(std::string(1, level) + ":" + messages[i].m_Text.Str());
		}
		return out;
	}

	class ResourceFilesTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			// mkdtemp writes the final name over the X characters, so this must be a writable
			// array and not a pointer to a literal.
			char	pattern[] = "/tmp/qw_ps_resources_XXXXXX";
			ASSERT_NE(mkdtemp(pattern), nullptr);
			m_Root = pattern;
			m_Pack = m_FileSystem.MountPack(CString(m_Root.c_str()), CString(), false);
			ASSERT_NE(m_Pack, nullptr);
			m_Log = Mem::New<CLogLines>();
			CLog::AddListener(m_Log.Get());
		}
		void	TearDown() override
		{
			// The log was given a plain pointer, so it must let go before the reference is
			// dropped.
			CLog::RemoveListener(m_Log.Get());
			m_Log = nullptr;
			m_Pack = nullptr;
			// The pack is released and unmounted before its folder is deleted from under it.
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
		}

		void	Write(const char *name, const std::vector<u8> &bytes)
		{
			FILE	*f = fopen((m_Root + "/" + name).c_str(), "wb");
			ASSERT_NE(f, nullptr);
			// An empty vector may have a null data pointer. The file is still created, with no
			// bytes.
			if (!bytes.empty())
				fwrite(bytes.data(), 1, bytes.size(), f);
			fclose(f);
		}
		// The terminating zero isn't written.
		void	Write(const char *name, const char *text) { Write(name, std::vector<u8>(text, text + strlen(text))); }
		void	Remove(const char *name) { std::filesystem::remove(m_Root + "/" + name); }
		SFilePackPath	PackPath(const char *name) { return SFilePackPath(m_Pack, CString(name)); }
		std::string		FullPath(const char *name) { return PackPath(name).FullPath().Str(); }

		// Declared first and so destroyed last: the library stays up until the file system and the
		// pack are gone.
		QwParticlesTest::CParticlesScope	m_Scope;
		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		PFilePack			m_Pack;
		TRefPtr<CLogLines>	m_Log;
	};
}
