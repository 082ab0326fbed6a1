// The world of the resource-handler tests: the particles library started,
// a temporary folder mounted as the one pack of a libc file system, the
// particles log kept, and builders of ".qwsc" and ".qwfm" files.
#pragma once

#include "ps_test_scope.h"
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

	class CLogLines : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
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
			const char	level = messages[i].m_Level == CMessageStream::Level_Error ? 'E' : messages[i].m_Level == CMessageStream::Level_Warning ? 'W' : 'I';
			out.push_back(std::string(1, level) + ":" + messages[i].m_Text.Str());
		}
		return out;
	}

	// ".qwsc" bytes: the header, the descriptors, the frame table and
	// `dataBytes` zero bytes of data area, each part where the format puts it.
	struct SQwscField
	{
		std::string	m_Name;
		u32			m_Channels = 1;
		u8			m_Type = 1;
	};
	struct SQwscFrame
	{
		u32			m_DataOffset = 0;
		float		m_Time = 0.0f;
		u32			m_PointCount = 0;
		u32			m_RecordCount = 0;
	};

	inline void	PutU32(std::vector<u8> &out, u32 v)
	{
		for (u32 i = 0; i < 4; ++i)
			out.push_back(u8(v >> (8 * i)));
	}
	inline void	Pad16(std::vector<u8> &out) { while (out.size() % 16 != 0) out.push_back(0); }

	inline std::vector<u8>	Qwsc(const std::vector<SQwscField> &fields, const std::vector<SQwscFrame> &frames, u64 dataBytes)
	{
		std::vector<u8>	out;
		PutU32(out, CSimulationCache::kMagic);
		PutU32(out, 0);
		PutU32(out, u32(fields.size()));
		PutU32(out, u32(frames.size()));
		out.resize(32, 0);
		for (const SQwscField &f : fields)
		{
			out.insert(out.end(), f.m_Name.begin(), f.m_Name.end());
			out.push_back(0);
			PutU32(out, f.m_Channels);
			out.push_back(f.m_Type);
			out.insert(out.end(), 3, 0);
		}
		Pad16(out);
		for (const SQwscFrame &f : frames)
		{
			u32	time;
			memcpy(&time, &f.m_Time, 4);
			PutU32(out, f.m_DataOffset);
			PutU32(out, time);
			PutU32(out, f.m_PointCount);
			PutU32(out, f.m_RecordCount);
			PutU32(out, 0);
		}
		Pad16(out);
		out.insert(out.end(), dataBytes, 0);
		return out;
	}

	// A small valid cache: fields "id" (int) and "pos" (3 half floats), two
	// frames of 2 then 3 records, their blocks one after the other.
	inline std::vector<u8>	SmallQwsc()
	{
		// A record of both fields is 4 + 6 bytes.
		return Qwsc({ { "id", 1, 0 }, { "pos", 3, 2 } }, { { 0, 0.0f, 2, 2 }, { 20, 0.5f, 3, 3 } }, 50);
	}

	// The worked font: nominal size 32, 'A' 16 wide, A before V kerned by -4.
	inline const char	*kSmallQwfm = "#QWFM\n1.0\n#NAME\nSans|Regular\n#HEIGHT\n32\n#WIDTH\n/0 32\n/65 16\n#KERNING\n/65 /86 -4\n";

	class ResourceFilesTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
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
			CLog::RemoveListener(m_Log.Get());
			m_Log = nullptr;
			m_Pack = nullptr;
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
		}

		void	Write(const char *name, const std::vector<u8> &bytes)
		{
			FILE	*f = fopen((m_Root + "/" + name).c_str(), "wb");
			ASSERT_NE(f, nullptr);
			if (!bytes.empty())
				fwrite(bytes.data(), 1, bytes.size(), f);
			fclose(f);
		}
		void	Write(const char *name, const char *text) { Write(name, std::vector<u8>(text, text + strlen(text))); }
		void	Remove(const char *name) { std::filesystem::remove(m_Root + "/" + name); }
		SFilePackPath	PackPath(const char *name) { return SFilePackPath(m_Pack, CString(name)); }
		std::string		FullPath(const char *name) { return PackPath(name).FullPath().Str(); }

		QwParticlesTest::CParticlesScope	m_Scope;
		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		PFilePack			m_Pack;
		TRefPtr<CLogLines>	m_Log;
	};
}
