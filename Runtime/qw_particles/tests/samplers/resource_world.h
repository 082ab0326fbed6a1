// The world of the resource-descriptor tests: a context whose resource
// manager reads an in-memory file system, one effect file in it, test
// handlers that stand for the resource handlers of later subsystems, and a
// listener that keeps the particles library's log lines.
#pragma once

#include "ps_test_scope.h"
#include "hbo_fake_file_system.h"

#include "hbo_context.h"
#include "kr_log.h"
#include "kr_resources.h"
#include "ps_particles.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace QwResourceTest
{
	using namespace Flarewisp;

	// A handler of T: pack-relative paths in m_Files load the object given
	// there (shared by every load, as a cache would); any other non-empty path
	// fails, which with the keep-failed flag gives a new empty object, kept
	// for the path. A path flagged physical names no file of the pack and
	// loads nothing, as with the real handlers. A forced reload skips what a
	// failure left behind.
	template<typename T>
	class TTestHandler : public IResourceHandler
	{
	public:
		CRefCountedObject	*Load(CResourceManager *, u32, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &) override
		{
			++m_Loads;
			const std::string	key = path.Empty() ? std::string() : std::string(path.Str());
			if (key.empty() || physical)
				return nullptr;
			auto	file = m_Files.find(key);
			if (file != m_Files.end())
				return _Give(file->second.Get());
			auto	failed = m_Failed.find(key);
			if (failed != m_Failed.end() && control.m_ForceReload == 0)
				return _Give(failed->second.Get());
			if (control.m_KeepFailed == 0)
				return nullptr;
			TRefPtr<T>	empty = Mem::New<T>();
			m_Failed[key] = empty;
			return _Give(empty.Get());
		}
		// Loads that gave a resource and were not handed back yet.
		s32		Held() const { return s32(m_Given) - s32(m_Unloads); }
		void	Unload(CResourceManager *, u32, CRefCountedObject *) override { ++m_Unloads; }

		void	Clear() { m_Files.clear(); m_Failed.clear(); }

		std::map<std::string, TRefPtr<T>>	m_Files;
		std::map<std::string, TRefPtr<T>>	m_Failed;
		u32		m_Loads = 0;
		u32		m_Given = 0;
		u32		m_Unloads = 0;

	private:
		T		*_Give(T *resource) { ++m_Given; return resource; }
	};

	class CParticlesLog : public ILogListener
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

	class ResourceDescTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Context = Mem::New<HBO::CContext>(&m_Manager);
			ASSERT_NE(m_Context, nullptr);
			m_File = m_Context->FindOrCreateFile(CString("tests/resources.qwfx"));
			ASSERT_NE(m_File, nullptr);
			m_Log = Mem::New<CParticlesLog>();
			CLog::AddListener(m_Log.Get());
		}
		void	TearDown() override
		{
			CLog::RemoveListener(m_Log.Get());
			m_Log = nullptr;
			if (m_File != nullptr)
				m_File->Unload();
			m_File = nullptr;
			Mem::Delete(m_Context);
			m_Context = nullptr;
		}

		template<typename X>
		TRefPtr<X>	New() { return HBO::CContext::NewObject<X>(m_File.Get()); }

		template<typename V>
		static void	Set(CBaseObject *object, const char *field, const V &value)
		{
			const u32	index = object->FindFieldIndex(field);
			ASSERT_NE(index, kInvalidIndex) << field;
			ASSERT_TRUE(object->SetField(index, &value)) << field;
		}

		QwParticlesTest::CParticlesScope	m_Scope;
		QwHboTest::CFakeFileSystem	m_Fs;
		CResourceManager			m_Manager{ &m_Fs };
		HBO::CContext				*m_Context = nullptr;
		PBaseObjectFile				m_File;
		TRefPtr<CParticlesLog>		m_Log;
	};
}
