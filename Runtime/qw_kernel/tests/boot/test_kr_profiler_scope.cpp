#include "kr_profiler_scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The kernel's worker threads open scopes of their own (idle waits) while a
	// fake is installed, and a worker may still be inside a hook of the fake
	// after the test uninstalled it. So the fake lives in static storage (no
	// worker reaches freed memory), its hooks are written once and never
	// again, and what a worker reads of it between tests is atomic: it refuses
	// every thread but the test's, so only the test's scopes are recorded.
	struct SFakeProfiler
	{
		Profiler::SScopeProfiler			m_Hooks;
		std::atomic<bool>					m_Accept{ true };
		std::atomic<std::thread::id>		m_Owner;
		std::vector<std::string>			m_Events;		// the owner's alone

		SFakeProfiler()
		{
			m_Hooks.m_Enabled = true;
			m_Hooks.m_User = this;
			m_Hooks.m_Enter = [](void *user, const Profiler::SNodeDescriptor *desc) { auto *p = static_cast<SFakeProfiler*>(user); if (!p->_Mine()) return false; p->m_Events.push_back(std::string("+") + desc->m_Name); return p->m_Accept.load(); };
			m_Hooks.m_Leave = [](void *user, const Profiler::SNodeDescriptor *desc) { static_cast<SFakeProfiler*>(user)->m_Events.push_back(std::string("-") + desc->m_Name); };
			m_Hooks.m_EnterArg = [](void *user, const Profiler::SNodeDescriptor *desc, u64 arg) { auto *p = static_cast<SFakeProfiler*>(user); if (!p->_Mine()) return false; p->m_Events.push_back("+" + std::string(desc->m_Name) + std::to_string(arg)); return p->m_Accept.load(); };
			m_Hooks.m_LeaveArg = [](void *user, const Profiler::SNodeDescriptor *desc, u64 arg) { static_cast<SFakeProfiler*>(user)->m_Events.push_back("-" + std::string(desc->m_Name) + std::to_string(arg)); };
		}

		bool	_Mine() const { return std::this_thread::get_id() == m_Owner.load(); }

		void	Reset()
		{
			m_Hooks.m_Enabled = true;
			m_Accept = true;
			m_Owner = std::this_thread::get_id();
			m_Events.clear();
		}
	};

	SFakeProfiler	&_FreshFake()
	{
		static SFakeProfiler	fake;
		fake.Reset();
		return fake;
	}

	void	_Instrumented(int depth)
	{
		QW_PROFILE_SCOPE("work");
		if (depth > 0)
			_Instrumented(depth - 1);
	}

	class ProfilerScope : public ::testing::Test
	{
	protected:
		void	TearDown() override { Profiler::SetGlobalProfiler(nullptr); }
	};
}

TEST_F(ProfilerScope, NoProfilerCallsNothingAndAProfilerSeesNestedScopes)
{
	ASSERT_EQ(Profiler::GlobalProfiler(), nullptr);
	_Instrumented(3);	// nothing to observe: it must simply not touch a profiler

	SFakeProfiler	&fake = _FreshFake();
	Profiler::SetGlobalProfiler(&fake.m_Hooks);
	_Instrumented(1);
	EXPECT_EQ(fake.m_Events, (std::vector<std::string>{ "+work", "+work", "-work", "-work" }));
}

TEST_F(ProfilerScope, EnterLeaveContract)
{
	struct SCase
	{
		bool	m_ProfilerEnabled;
		bool	m_SiteEnabled;
		bool	m_Accept;
		bool	m_DisableInside;
		bool	m_UninstallInside;
		std::vector<std::string>	m_Events;
	};
	const SCase	cases[] =
	{
		{ true, true, true, false, false, { "+s", "-s" } },
		{ true, true, false, false, false, { "+s" } },				// refused: no leave
		{ false, true, true, false, false, {} },
		{ true, false, true, false, false, {} },					// the site's switch is off
		{ true, true, true, true, false, { "+s", "-s" } },			// closed by the profiler it entered with
		{ true, true, true, false, true, { "+s", "-s" } },
	};
	for (const SCase &c : cases)
	{
		SFakeProfiler	&fake = _FreshFake();
		fake.m_Hooks.m_Enabled = c.m_ProfilerEnabled;
		fake.m_Accept = c.m_Accept;
		Profiler::SetGlobalProfiler(&fake.m_Hooks);
		static const Profiler::SNodeDescriptor	desc = Profiler::SNodeDescriptor::MakeFromName("s", __FILE__, 0);
		{
			Profiler::CScopedProfile	scope(&desc, c.m_SiteEnabled);
			if (c.m_DisableInside)
				fake.m_Hooks.m_Enabled = false;
			if (c.m_UninstallInside)
				Profiler::SetGlobalProfiler(nullptr);
		}
		EXPECT_EQ(fake.m_Events, c.m_Events);
		Profiler::SetGlobalProfiler(nullptr);
	}
}

TEST_F(ProfilerScope, ArgumentScopesPassTheirArgument)
{
	SFakeProfiler	&fake = _FreshFake();
	Profiler::SetGlobalProfiler(&fake.m_Hooks);
	{
		QW_PROFILE_SCOPE_ARG("a", 42u);
	}
	EXPECT_EQ(fake.m_Events, (std::vector<std::string>{ "+a42", "-a42" }));
}

TEST(ProfilerNodeDescriptor, PackedColours)
{
	Profiler::SNodeDescriptor	desc;
	const float					color[4] = { 1.0f, 0.0f, 0.5f, 0.25f };
	Profiler::SNodeDescriptor::SetupRGBA(&desc, "n", "f", color, Profiler::NodeFlag_Idle);
	u8	rgba[4], abgr[4];
	memcpy(rgba, &desc.m_ColorRGBA, 4);
	memcpy(abgr, &desc.m_ColorABGR, 4);
	EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{ 255, 0, 128, 64 }));
	EXPECT_EQ(std::vector<int>(abgr, abgr + 4), (std::vector<int>{ 64, 128, 0, 255 }));
	EXPECT_STREQ(desc.m_Name, "n");
	EXPECT_EQ(desc.m_Flags, 0x10000000u);

	const float	rgb[3] = { -1.0f, 2.0f, 0.1f };
	Profiler::SNodeDescriptor::Setup(&desc, "n", "f", rgb, 0);
	memcpy(rgba, &desc.m_ColorRGBA, 4);
	EXPECT_EQ(std::vector<int>(rgba, rgba + 4), (std::vector<int>{ 0, 255, 25, 255 }));	// clamped; alpha 1
}

TEST(ProfilerNodeDescriptor, ColorFromNameStaysInRange)
{
	for (const char *name : { "", "SubmitTasks", "operator()", "lock::idle", "Mem::_RawAlloc", "a much longer scope name than usual" })
	{
		const Profiler::SColor4	c = Profiler::ColorFromName(name);
		for (float channel : { c.m_R, c.m_G, c.m_B })
		{
			EXPECT_GE(channel, 0.2f) << name;
			EXPECT_LE(channel, 1.0f) << name;
		}
		EXPECT_EQ(c.m_A, 1.0f);
	}
	const Profiler::SColor4	a = Profiler::ColorFromName("SubmitTasks");
	const Profiler::SColor4	b = Profiler::ColorFromName("SubmitTasks");
	EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
}
