// The arguments of one update of a medium collection.
//
// SUpdateTimeArgs: what the host hands to CParticleMediumCollection::Update:
// the time step, a second step value (the same as the step for UpdateDt),
// the time scale, the total time at the end of the update and the collect
// flag.
//
// SUpdateSimArgs: the time arguments and the update number (31 bits: the
// collection's update count after its increment), copied by value into every
// job and task of the update. The values evaluations read (time step,
// simulation time T, tick counter) derive from them.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SUpdateTimeArgs
	{
		float	m_Dt = 0.0f;
		float	m_SecondDt = 0.0f;
		float	m_TimeScale = 1.0f;
		double	m_TotalTime = 0.0;
		bool	m_Collect = false;
	};

	struct SUpdateSimArgs
	{
		SUpdateTimeArgs	m_TimeArgs;
		u32				m_UpdateCount = 0;		// 31 bits; "scene.tickID" reads it

		float	Dt() const { return m_TimeArgs.m_Dt; }
		float	TimeScale() const { return m_TimeArgs.m_TimeScale; }
		// T, the simulation time at the end of the update.
		float	Time() const { return float(m_TimeArgs.m_TotalTime); }
	};

	// The micro-updates of a layer's update of step `dt`: 1 unless the
	// layer's maximum is 2 or more and it has a target step; then x = dt /
	// target, ceil(x) with fixed steps, else the integer part of x + 0.5,
	// clamped to [1, maximum]. A layer whose micro-updates are off keeps its
	// node's maximum (4 by default) with no target step: it is not split.
	u32		MicroUpdateCount(u32 maxCount, bool fixedDt, float targetDt, float dt);
}
