/*
 * Keeps one process-wide set of load and save counts and timings and turns it into text. A
 * CStatisticsTimer measures its own lifetime and adds the elapsed microseconds to the shared
 * totals from its destructor. FormatDump divides each total by a matching count to print an
 * average, and DumpStatistics sends that text to the log. The name table and the count table are
 * both indexed by ETiming, so their order must follow the enum.
 */
#include "hbo_statistics.h"
#include "hbo_internals.h"
#include "kr_log.h"
#include "kr_string_raw.h"

#include <cstdio>
#include <sys/time.h>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			SFileStatistics	g_Statistics;

			const char	*const	kTimingNames[SFileStatistics::Time__Count] =
			{
				"Load", "Save", "Read (Txt)", "FldRead (Txt)", "Write (Txt)", "Read (Bin)", "FldRead (Bin)",
				"StrRead (Bin)", "Write (Bin)", "StrWrite (Bin)", "Link", "Unlink", "VirtLink",
			};
		}

		SFileStatistics	&FileStatistics() { return g_Statistics; }

		const char	*SFileStatistics::TimingName(ETiming which) { return kTimingNames[which]; }

		void	SFileStatistics::Reset()
		{
			// Each slot is cleared atomically but separately, so a timer that ends during the
			// reset may survive in one slot while others are already zero.
			for (u64 &t : m_Times)
				__atomic_exchange_n(&t, u64(0), __ATOMIC_RELAXED);
			for (u32 &c : m_Counts)
				__atomic_exchange_n(&c, 0u, __ATOMIC_RELAXED);
		}

		double	StatisticsClock()
		{
			timeval	tv;
			gettimeofday(&tv, nullptr);
			return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6;
		}

		CStatisticsTimer::~CStatisticsTimer()
		{
			// The wall clock can be set back while the timer runs; a negative interval then counts
			// as 0, as casting it to u64 would not be defined.
			const double	elapsed = (StatisticsClock() - m_Start) * 1000000.0;
			FileStatistics().AddTime(m_Which, elapsed > 0.0 ? u64(elapsed) : 0);
		}

		void	SFileStatistics::FormatDump(char *buffer, u32 size) const
		{
			u32		used = 0;
			auto	append = [&](const char *format, auto... args)
			{
				// Text that does not fit is cut and used becomes size - 1, which makes later
				// appends return here. With size 100 and used 90, 20 more characters would give
				// 110, so used becomes 99.
				if (used + 1 >= size)
					return;
				const int	n = snprintf(buffer + used, size - used, format, args...);
				if (n > 0)
					used = used + u32(n) < size ? used + u32(n) : size - 1;
			};
			append("Global:\n  %14s : %9d (%d Txt, %d Bin, %d Obj)\n  %14s : %9d (%d Txt, %d Bin, %d Obj)\n",
				   "Loaded files", int(Count(Count_LoadedFiles)), int(Count(Count_LoadedText)), int(Count(Count_LoadedBinary)), int(Count(Count_LoadedObjects)),
				   "Saved files", int(Count(Count_SavedFiles)), int(Count(Count_SavedText)), int(Count(Count_SavedBinary)), int(Count(Count_SavedObjects)));
			append("%s", "Timings:\n");
			// Each total with the count it is averaged over.
			static const ECount	kPerCount[Time__Count] =
			{
				Count_LoadedFiles, Count_SavedFiles, Count_LoadedText, Count_LoadedText, Count_SavedText,
				Count_LoadedBinary, Count_LoadedBinary, Count_LoadedBinary, Count_SavedBinary, Count_SavedBinary,
				Count_LoadedFiles, Count_LoadedFiles, Count_LoadedFiles,
			};
			for (u32 i = 0; i < Time__Count; ++i)
			{
				const u64	t = Time(ETiming(i));
				const u32	n = Count(kPerCount[i]);
				const int	shown = int(u32(t));		// printed as its low 32 bits
				// A total of 3000 us over 2 files prints an average of 1.500 ms. For a single file
				// the average would only repeat the total.
				if (n > 1)
					append("  %14s : %9d us (avg: %.3f ms)\n", kTimingNames[i], shown, double(float(t) * 0.001f / float(n)));
				else if (t != 0 || n == 1)
					append("  %14s : %9d us\n", kTimingNames[i], shown);
				else
					append("  %14s :       ---\n", kTimingNames[i]);
			}
		}

		void	DumpStatistics(const SFileStatistics &stats)
		{
			char	text[2048];
			stats.FormatDump(text, sizeof(text));
			CLog::Log(LogLevel_Info, LogClass(), "BaseObject file stats:\n%sEnd BaseObject file stats", text);
		}
	}
}
