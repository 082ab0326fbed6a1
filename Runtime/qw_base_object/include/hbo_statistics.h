// Object-file statistics: files and objects loaded and saved, by encoding,
// and the time spent in each phase, in microseconds. One process-wide
// record, updated from any thread with atomic additions and zeroed with
// atomic exchanges; a dump taken meanwhile may mix before and after.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace HBO
	{
		struct SFileStatistics
		{
			enum ETiming : u32
			{
				Time_Load = 0,
				Time_Save,
				Time_ReadText,
				Time_FieldReadText,
				Time_WriteText,
				Time_ReadBinary,
				Time_FieldReadBinary,
				Time_StringReadBinary,
				Time_WriteBinary,
				Time_StringWriteBinary,
				Time_Link,
				Time_Unlink,
				Time_VirtualLink,
				Time__Count,
			};
			enum ECount : u32
			{
				Count_LoadedFiles = 0,
				Count_SavedFiles,
				Count_LoadedText,
				Count_SavedText,
				Count_LoadedBinary,
				Count_SavedBinary,
				Count_LoadedObjects,
				Count_SavedObjects,
				Count__Count,
			};

			u64		m_Times[Time__Count] = {};
			u32		m_Counts[Count__Count] = {};

			void	AddTime(ETiming which, u64 microseconds) { __atomic_add_fetch(&m_Times[which], microseconds, __ATOMIC_RELAXED); }
			void	AddCount(ECount which, u32 n = 1) { __atomic_add_fetch(&m_Counts[which], n, __ATOMIC_RELAXED); }
			u64		Time(ETiming which) const { return __atomic_load_n(&m_Times[which], __ATOMIC_RELAXED); }
			u32		Count(ECount which) const { return __atomic_load_n(&m_Counts[which], __ATOMIC_RELAXED); }
			void	Reset();

			static const char	*TimingName(ETiming which);
			// The dump's text, between "BaseObject file stats:\n" and "End BaseObject file stats".
			void	FormatDump(char *buffer, u32 size) const;
		};

		SFileStatistics	&FileStatistics();
		// Logs the dump at INFO in "BaseObject".
		void			DumpStatistics(const SFileStatistics &stats);

		// Wall-clock seconds (gettimeofday), for phase timings.
		double			StatisticsClock();
		// Adds (now - start) microseconds, truncated, to a timing.
		class CStatisticsTimer
		{
		public:
			explicit CStatisticsTimer(SFileStatistics::ETiming which) : m_Which(which), m_Start(StatisticsClock()) {}
			~CStatisticsTimer();
		private:
			SFileStatistics::ETiming	m_Which;
			double						m_Start;
		};
	}
}
