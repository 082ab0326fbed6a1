#include "kr_profiler_internal.h"
#include "kr_log.h"
#include "kr_string_format.h"
#include "kr_timers.h"

namespace Flarewisp
{
	namespace
	{
		struct SScaled
		{
			double		m_Value;
			const char	*m_Unit;
		};

		SScaled	_Scale(double seconds)
		{
			return seconds > 1e-4 ? SScaled{ seconds * 1000.0, "ms" } : SScaled{ seconds * 1e6, "us" };
		}
	}

	Profiler::CTimer::CTimer(const char *name, u64 iterations)
	:	m_Start(Timers::WallClockSeconds()), m_Name(name), m_Iterations(iterations)
	{
	}

	void	Profiler::CTimer::Restart()
	{
		m_Start = Timers::WallClockSeconds();
		m_Accumulated = 0.0;
	}

	char	*Profiler::CTimer::FormatElapsed(char *out, u32 outSize, const char *name, double elapsedSeconds, u64 iterations)
	{
		if (iterations < 2)
		{
			const SScaled	v = _Scale(elapsedSeconds);
			Strings::SNPrintf(out, outSize, "%s : %.3f %s", name, v.m_Value, v.m_Unit);
		}
		else
		{
			const SScaled	v = _Scale(elapsedSeconds / double(iterations));
			Strings::SNPrintf(out, outSize, "%s : %.3f %s (%lld)", name, v.m_Value, v.m_Unit, static_cast<long long>(iterations));
		}
		return out;
	}

	void	Profiler::CTimer::PrintElapsed()
	{
		const double	elapsed = Timers::WallClockSeconds() - m_Start + m_Accumulated;
		m_Accumulated = 0.0;
		char	text[512];
		QW_LOG_DEBUG(Internal::LogClass(), "%s", FormatElapsed(text, sizeof(text), m_Name, elapsed, m_Iterations));
	}

	Profiler::CCycleTimer::CCycleTimer(const char *name)
	:	m_Start(Timers::ReadTicks()), m_Name(name)
	{
	}

	void	Profiler::CCycleTimer::Stop()
	{
		m_Stop = Timers::ReadTicks() - Timers::TicksReadOverhead();
	}

	void	Profiler::CCycleTimer::PrintElapsed()
	{
		if (m_Stop == 0)
			Stop();
		const unsigned long long	cycles = m_Stop > m_Start ? m_Stop - m_Start : 1;
		QW_LOG_DEBUG(Internal::LogClass(), "%s : %llu cycles", m_Name, cycles);
	}
}
