// The libraries a node-graph test needs, started for one test.
#pragma once

#include "ps_test_support.h"
#include "ps_particles.h"

#include "hbo_internals.h"
#include "hbo_module.h"
#include "cbvm_backend.h"
#include "cp_backend.h"
#include "kr_plugins.h"

#include <gtest/gtest.h>

namespace QwParticlesTest
{
	// Starts the base objects and the particles library; stops them at the
	// end, checking that every object the test made is gone. m_Ok tells
	// whether both started. Inside a scope that started them already (a
	// test's libraries), it starts and stops nothing.
	class CParticlesScope
	{
	public:
		CParticlesScope()
		:	m_OwnsBase(!BaseObject::IsStarted())
		,	m_OwnsParticles(!CQWParticles::IsStarted())
		{
			m_Ok = !m_OwnsBase || BaseObject::Startup(CQWBaseObject::Config());
			m_LiveObjectsAtStart = HBO::CInternals::LiveObjectCount();
			m_Ok = m_Ok && (!m_OwnsParticles || CQWParticles::Startup(CQWParticlesBase::Config()));
		}
		~CParticlesScope()
		{
			if (m_OwnsParticles)
				CQWParticles::Shutdown();
			EXPECT_EQ(HBO::CInternals::LiveObjectCount(), m_LiveObjectsAtStart) << "objects left alive";
			if (m_OwnsBase)
				BaseObject::Shutdown();
		}
		bool	m_Ok = false;
		u32		m_LiveObjectsAtStart = 0;

	private:
		bool	m_OwnsBase;
		bool	m_OwnsParticles;
	};

	// The CPU VM back end as a plug-in, added when no back end of that name is
	// there yet (after the libraries a compile needs) and unloaded, if it was
	// added here, by the destructor (before those libraries stop).
	class CCPUVMPlugin : public CNonCopyable
	{
	public:
		CCPUVMPlugin()
		{
			CCompilerBackendCPU_VM	*vm = CCompilerBackendCPU_VM::GetOrCreate();
			if (vm != nullptr && CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")) == nullptr)
				m_Added = CPluginsInternals::AddPlugin(vm, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr);
			m_Ok = vm != nullptr && CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")) != nullptr;
		}
		~CCPUVMPlugin()
		{
			if (m_Added)
				CPluginsInternals::UnloadPlugin(CCompilerBackendCPU_VM::Instance());
		}
		bool	m_Ok = false;

	private:
		bool	m_Added = false;
	};
}
