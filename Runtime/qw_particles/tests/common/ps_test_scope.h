// The libraries a node-graph test needs, started for one test.
#pragma once

#include "ps_test_support.h"
#include "ps_particles.h"

#include "hbo_internals.h"
#include "hbo_module.h"

#include <gtest/gtest.h>

namespace QwParticlesTest
{
	// Starts the base objects and the particles library; stops them at the
	// end, checking that every object the test made is gone. m_Ok tells
	// whether both started.
	class CParticlesScope
	{
	public:
		CParticlesScope()
		{
			m_Ok = BaseObject::Startup(CQWBaseObject::Config());
			m_LiveObjectsAtStart = HBO::CInternals::LiveObjectCount();
			m_Ok = m_Ok && CQWParticles::Startup(CQWParticlesBase::Config());
		}
		~CParticlesScope()
		{
			CQWParticles::Shutdown();
			EXPECT_EQ(HBO::CInternals::LiveObjectCount(), m_LiveObjectsAtStart) << "objects left alive";
			BaseObject::Shutdown();
		}
		bool	m_Ok = false;
		u32		m_LiveObjectsAtStart = 0;
	};
}
