// An update that would never end fails its test instead of hanging it: the
// watchdog raises the collection's debug cancel flag (which every evaluation
// and event kick binds, so that nothing more is spawned) when one frame runs
// past its time-out, and lowers it again once the frame has returned.
#pragma once

#include "ps_mediums.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace QwParticlesTest
{
	class CUpdateWatchdog
	{
	public:
		CUpdateWatchdog(Flarewisp::CParticleMediumCollection *collection, std::chrono::seconds timeout) : m_Collection(collection), m_Timeout(timeout) {}

		// Runs `frame`; false when the watchdog had to cancel its update.
		template<typename _Frame>
		bool	Run(_Frame frame)
		{
			bool	done = false;
			bool	cancelled = false;
			std::thread	guard([&] {
				std::unique_lock<std::mutex>	lock(m_Lock);
				if (!m_Done.wait_for(lock, m_Timeout, [&] { return done; }))
				{
					cancelled = true;
					m_Collection->DebugUpdateControl(2);
				}
			});
			frame();
			{
				std::lock_guard<std::mutex>	lock(m_Lock);
				done = true;
			}
			m_Done.notify_all();
			guard.join();
			if (cancelled)
				m_Collection->DebugUpdateControl(0);
			return !cancelled;
		}

	private:
		Flarewisp::CParticleMediumCollection	*m_Collection;
		std::chrono::seconds		m_Timeout;
		std::mutex					m_Lock;
		std::condition_variable		m_Done;
	};
}
