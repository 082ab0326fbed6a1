// The kernel test environment: every kernel test binary boots the kernel once,
// before its first test, and shuts it down after the last. Logging goes to the
// host listeners installed here: nothing is written to a log file, and the
// console stays quiet unless QW_TEST_LOG is set in the environment.
#pragma once

#include "kr_kernel.h"
#include "kr_log.h"

#include <mutex>
#include <string>
#include <vector>

namespace QwTest
{
	// The configuration the environment boots with.
	Flarewisp::CQWKernelBase::Config	KernelConfig();

	// For tests that stop the kernel to boot it their own way: boots it back
	// with the environment's configuration.
	bool	RestoreKernel();

	// A listener that keeps every message it receives.
	class CCaptureListener : public Flarewisp::ILogListener
	{
	public:
		struct SMessage
		{
			Flarewisp::s32	m_Level;
			Flarewisp::u32	m_LogClass;
			std::string		m_ClassName;
			std::string		m_Text;
		};

		void	Notify(Flarewisp::s32 level, Flarewisp::u32 logClass, const char *text) override
		{
			const char	*className = Flarewisp::CLog::LogClassName(logClass);
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Messages.push_back(SMessage{ level, logClass, className != nullptr ? className : "", text != nullptr ? text : "" });
		}

		std::vector<SMessage>	Messages() const { std::lock_guard<std::mutex> lock(m_Lock); return m_Messages; }
		std::vector<std::string>	Texts() const
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			std::vector<std::string>	texts;
			for (const SMessage &m : m_Messages)
				texts.push_back(m.m_Text);
			return texts;
		}
		void	Clear() { std::lock_guard<std::mutex> lock(m_Lock); m_Messages.clear(); }

	private:
		mutable std::mutex		m_Lock;
		std::vector<SMessage>	m_Messages;
	};

	// Adds a capture listener to the global list for the lifetime of the object.
	class CScopedCapture
	{
	public:
		CScopedCapture();
		~CScopedCapture();

		CCaptureListener	&operator*() const { return *m_Listener; }
		CCaptureListener	*operator->() const { return m_Listener; }

	private:
		CCaptureListener			*m_Listener;
		Flarewisp::PLogListener		m_Ref;
	};
}
