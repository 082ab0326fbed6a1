// Helpers of the project-settings tests: the base objects and the particles
// library started for one test, a context over an in-memory file system, and
// a capture of the log lines of the "Particles" class.
#pragma once

#include "ps_test_scope.h"
#include "ps_project_settings.h"

#include "hbo_context.h"
#include "hbo_fake_file_system.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_resources.h"

#include <mutex>
#include <string>
#include <vector>

namespace QwSettingsTest
{
	using namespace Flarewisp;

	class CLogCapture : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back({ level, text });
		}
		// The captured texts at that level, in order.
		std::vector<std::string>	At(s32 level)
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			std::vector<std::string>	out;
			for (const auto &l : m_Lines)
				if (l.first == level)
					out.push_back(l.second);
			return out;
		}
		void	Clear() { std::lock_guard<std::mutex> lock(m_Lock); m_Lines.clear(); }

		std::mutex									m_Lock;
		std::vector<std::pair<s32, std::string>>	m_Lines;
	};

	// Listens to the log, debug lines included, for its lifetime.
	class CLogScope
	{
	public:
		CLogScope() : m_Capture(Mem::New<CLogCapture>()), m_MinimumLevel(CLog::MinimumLevel())
		{
			CLog::SetMinimumLevel(LogLevel_Debug);
			CLog::AddListener(m_Capture);
		}
		~CLogScope()
		{
			CLog::RemoveListener(m_Capture);
			CLog::SetMinimumLevel(m_MinimumLevel);
		}
		CLogCapture	*operator->() const { return m_Capture.Get(); }
		TRefPtr<CLogCapture>	m_Capture;
		s32						m_MinimumLevel;
	};

	// The libraries, plus a context whose files live in memory.
	class CSettingsWorld
	{
	public:
		CSettingsWorld() { m_Context = Mem::New<HBO::CContext>(&m_Manager); }
		~CSettingsWorld()
		{
			if (m_Context != nullptr)
				m_Context->UnloadAllFiles();
			Mem::Delete(m_Context);
			CProjectSettings::ResetGlobals();
		}

		// Objects made in a file of the context, written in one form.
		PBaseObjectFile	NewFile(const char *path) { return m_Context->FindOrCreateFile(CString(path)); }

		QwParticlesTest::CParticlesScope	m_Scope;
		QwHboTest::CFakeFileSystem			m_Fs;
		CResourceManager					m_Manager{ &m_Fs };
		HBO::CContext						*m_Context = nullptr;
	};
}
