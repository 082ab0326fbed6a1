// Animated lattice values: each value is the sine of its own turning angle.
#include "mt_noise_rotatable.h"

#include "kr_mem.h"
#include "mt_fastmaths_trig.h"
#include "mt_fastmaths_parabolic.h"
#include "kr_random_generators.h"

#include <string.h>

namespace Flarewisp
{
	const CFloat4	g_VectorNoiseChannelOffsets[3] =
	{
		CFloat4(0.0f, 0.0f, 0.0f, 0.0f),
		CFloat4(31.416f, 47.853f, 12.793f, 0.0f),
		CFloat4(-233.145f, -113.408f, -185.31f, 0.0f),
	};

	CRotatableFastNoise3::CRotatableFastNoise3(CAbstractRandomGenerator *generator)
	:	CFastNoise3(generator)
	,	m_Phases(nullptr)
	,	m_Speeds(nullptr)
	,	m_FixedSpeed(false)
	,	m_SpeedRange(0.2f)
	,	m_Time(0.0f)
	{
		// On failure both pointers stay null. The object still works as fixed noise, and the
		// methods that animate it return early.
		if (!_AllocPhases())
			return;
		ReseedSpeeds(generator);
		ResetPhases();
	}

	CRotatableFastNoise3::CRotatableFastNoise3(const CRotatableFastNoise3 &other)
	:	CFastNoise3(other)
	,	m_Phases(nullptr)
	,	m_Speeds(nullptr)
	,	m_FixedSpeed(other.m_FixedSpeed)
	,	m_SpeedRange(other.m_SpeedRange)
	,	m_Time(other.m_Time)
	{
		if (_AllocPhases() && other.m_Phases != nullptr)
			memcpy(m_Phases, other.m_Phases, 512 * sizeof(float));
	}

	CRotatableFastNoise3	&CRotatableFastNoise3::operator = (const CRotatableFastNoise3 &other)
	{
		if (this == &other)
			return *this;
		// The values are copied as they stand at other's current time, together with phases,
		// speeds and time, so the animation continues from the same point.
		CFastNoise3::operator = (other);
		_CopyState(other);
		return *this;
	}

	CRotatableFastNoise3::~CRotatableFastNoise3()
	{
		// m_Speeds points into the same block, so this one call releases both arrays.
		Mem::_RawFree(m_Phases);
	}

	bool	CRotatableFastNoise3::_AllocPhases()
	{
		m_Phases = static_cast<float *>(Mem::_RawAlloc(512 * sizeof(float), 64));
		if (m_Phases == nullptr)
			return false;
		memset(m_Phases, 0, 512 * sizeof(float));
		m_Speeds = m_Phases + 256;
		return true;
	}

	void	CRotatableFastNoise3::_CopyState(const CRotatableFastNoise3 &other)
	{
		if (m_Phases != nullptr && other.m_Phases != nullptr)
			memcpy(m_Phases, other.m_Phases, 512 * sizeof(float));
		m_FixedSpeed = other.m_FixedSpeed;
		m_SpeedRange = other.m_SpeedRange;
		m_Time = other.m_Time;
	}

	void	CRotatableFastNoise3::Reseed(CAbstractRandomGenerator *generator)
	{
		// The values must be renewed first, because ResetPhases derives the angles from them.
		CFastNoise3::Reseed(generator);
		ReseedSpeeds(generator);
		ResetPhases();
	}

	void	CRotatableFastNoise3::ReseedSpeeds(CAbstractRandomGenerator *generator)
	{
		if (m_Speeds == nullptr)
			return;
		// Speeds spread around one turn per unit of time. A range of 0.2 gives 2 pi plus or minus
		// 0.2 pi, or 0.9 to 1.1 turns.
		const float	c = kPi * m_SpeedRange;
		const float	lo = kTwoPi - c;
		const float	hi = kTwoPi + c;
		if (generator != nullptr)
			generator->FillRandomFloat(TMemoryView<float>(m_Speeds, 256), lo, hi);
		else
		{
			const float	mid = (lo + hi) * 0.5f;
			for (u32 k = 0; k < 256; ++k)
				m_Speeds[k] = mid;
		}
	}

	void	CRotatableFastNoise3::ResetPhases()
	{
		if (m_Phases == nullptr)
			return;
		// Takes the current values as the sines at time 0, so they must lie in -1 to 1. A value of
		// 0.5 gives 0.5236 at an even index and 2.618 at an odd one.
		FastMaths::Asin(m_Values, m_Phases, 256);
		// Both angles have the value as their sine; alternating them makes
		// neighbouring values start moving in opposite directions.
		for (u32 k = 1; k < 256; k += 2)
			m_Phases[k] = kPi - m_Phases[k];
	}

	void	CRotatableFastNoise3::SetSpeedRange(float range)
	{
		if (range < kMinSpeedRange)
		{
			// The stored range and speeds are left alone, so a later, larger range can still
			// rescale them.
			m_FixedSpeed = true;
			return;
		}
		const float	old = m_SpeedRange;
		m_SpeedRange = range;
		m_FixedSpeed = false;
		if (m_Speeds == nullptr)
			return;
		// Maps the old interval linearly onto the new one, keeping each value's relative speed.
		// Going from 0.2 to 0.4 doubles the distance from 2 pi, and 2 pi maps to itself. The table
		// changes only at the next SetTime with a different time.
		const float	oldLo = kTwoPi - kPi * old;
		const float	newLo = kTwoPi - kPi * range;
		const float	scale = (kPi * range) / (kPi * old);
		for (u32 k = 0; k < 256; ++k)
			m_Speeds[k] = (m_Speeds[k] - oldLo) * scale + newLo;
	}

	void	CRotatableFastNoise3::SetTime(float t)
	{
		if (t == m_Time)
			return;
		m_Time = t;
		float	*values = _MutableValues();
		if (values == nullptr || m_Phases == nullptr)
			return;
		alignas(64) float	angles[256];
		if (m_FixedSpeed)
		{
			const float	turn = t * kTwoPi;
			for (u32 k = 0; k < 256; ++k)
				angles[k] = m_Phases[k] + turn;
		}
		else
		{
			// Angles are computed from the starting phase, not accumulated, so times may be set in
			// any order without drift.
			for (u32 k = 0; k < 256; ++k)
				angles[k] = m_Speeds[k] * t + m_Phases[k];
		}
		FastMaths::FastSin(angles, values, 256);
		// FastSin rewrites only the first 256 values; the repeated part must be refreshed before
		// the next lookup.
		_WrapTable();
	}
}
