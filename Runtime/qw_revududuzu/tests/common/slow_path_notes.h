// The notes that the slow-path monitor recorded, for tests that check a
// performance warning's text and that it was recorded once.
#pragma once

#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_string.h"

#include <string>
#include <vector>

namespace GeTest
{
	struct SSlowPathNotes
	{
		struct SNote { std::string m_Key, m_Message; Flarewisp::s32 m_Hits; };

		static void	Clear() { Flarewisp::CPerfMonitor::Clear(Flarewisp::Profiler::SlowPathMonitor()); }
		static std::vector<SNote>	All()
		{
			std::vector<SNote>	notes;
			Flarewisp::CPerfMonitor::ForEach(Flarewisp::Profiler::SlowPathMonitor(), [](void *user, const Flarewisp::CString &key, const Flarewisp::CString &message, Flarewisp::s32 hits) {
				static_cast<std::vector<SNote>*>(user)->push_back(SNote{ key.Str(), message.Str(), hits });
			}, &notes);
			return notes;
		}
		static Flarewisp::u32	Count(const std::string &message)
		{
			Flarewisp::u32	n = 0;
			for (const SNote &note : All())
				n += note.m_Message == message ? 1 : 0;
			return n;
		}
	};
}
