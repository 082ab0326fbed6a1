// Global-frame listeners: when they are called, each once while listeners add
// and remove listeners, no allocation up to sixteen, registration from another
// thread during notifications; the two module singletons.
#include "frame_test_utils.h"
#include "ge_revududuzu.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <thread>
#include <vector>

using namespace Flarewisp;
using GeTest::CFrameTest;

namespace
{
	struct SListener
	{
		int					m_Calls = 0;
		ECoordinateFrame	m_Seen = Right_Handed_Y_Up;
		SListener			*m_Remove = nullptr;	// removed when called
		SListener			*m_Add = nullptr;		// added when called
		bool				m_RemoveSelf = false;
		std::vector<SListener*>	*m_Order = nullptr;	// where the calls are recorded

		CCoordinateFrame::SListener	Handle() { return CCoordinateFrame::MakeListener<SListener, &SListener::OnChanged>(this); }
		void	Register() { ASSERT_TRUE(CCoordinateFrame::AddGlobalFrameListener(Handle())); }
		void	Unregister() { CCoordinateFrame::RemoveGlobalFrameListener(Handle()); }

		void	OnChanged(ECoordinateFrame frame)
		{
			++m_Calls;
			if (m_Order != nullptr)
				m_Order->push_back(this);
			m_Seen = CCoordinateFrame::GlobalFrame();
			EXPECT_EQ(frame, m_Seen);
			if (m_Remove != nullptr)
				m_Remove->Unregister();
			if (m_RemoveSelf)
				Unregister();
			if (m_Add != nullptr)
			{
				m_Add->Register();
				m_Add = nullptr;
			}
		}
	};
}

TEST_F(CFrameTest, ListenersHearNewGlobalFramesOnly)
{
	SListener	a, b;
	a.Register();
	b.Register();
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);			// the current value
	EXPECT_EQ(a.m_Calls, 0);
	CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
	EXPECT_EQ(a.m_Calls, 1);
	EXPECT_EQ(b.m_Calls, 1);
	EXPECT_EQ(a.m_Seen, Left_Handed_Z_Up);

	// Redefining a user frame calls them, the global one included (its id
	// stays, its axes move); a redefinition that changes nothing calls none.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Forward, Axis_Up);
	EXPECT_EQ(a.m_Calls, 2);
	CCoordinateFrame::SetGlobalFrame(User_Frame_0);
	EXPECT_EQ(a.m_Calls, 3);
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);
	EXPECT_EQ(a.m_Calls, 4);
	EXPECT_EQ(a.m_Seen, User_Frame_0);
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);	// unchanged axes
	CCoordinateFrame::SetUserFrame(User_Frame_1, Axis_Right, Axis_Up, Axis_Backward);
	EXPECT_EQ(a.m_Calls, 4);

	a.Unregister();
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	EXPECT_EQ(a.m_Calls, 4);
	EXPECT_EQ(b.m_Calls, 5);
	b.Unregister();
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), 0u);
}

TEST_F(CFrameTest, RemovalsAndAdditionsDuringANotification)
{
	SListener	l[6];
	SListener	late;
	for (SListener &x : l)
		x.Register();
	l[0].m_RemoveSelf = true;		// the entries behind it move down
	l[1].m_Remove = &l[4];			// not reached yet: not called
	l[2].m_Add = &late;				// added: called in the same notification
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	EXPECT_EQ(l[0].m_Calls, 1);
	EXPECT_EQ(l[1].m_Calls, 1);
	EXPECT_EQ(l[2].m_Calls, 1);
	EXPECT_EQ(l[3].m_Calls, 1);
	EXPECT_EQ(l[4].m_Calls, 0);
	EXPECT_EQ(l[5].m_Calls, 1);
	EXPECT_EQ(late.m_Calls, 1);

	// A listener that changes the frame again: every listener hears both changes once each.
	struct SChanger
	{
		int	m_Calls = 0;
		void	OnChanged(ECoordinateFrame frame)
		{
			if (++m_Calls == 1)
				CCoordinateFrame::SetGlobalFrame(Left_Handed_Y_Up);
		}
	}	changer;
	const CCoordinateFrame::SListener	changerHandle = CCoordinateFrame::MakeListener<SChanger, &SChanger::OnChanged>(&changer);
	ASSERT_TRUE(CCoordinateFrame::AddGlobalFrameListener(changerHandle));
	const int	before = l[3].m_Calls;
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	EXPECT_EQ(changer.m_Calls, 2);
	EXPECT_EQ(l[3].m_Calls, before + 2);
	EXPECT_EQ(l[3].m_Seen, Left_Handed_Y_Up);
	CCoordinateFrame::RemoveGlobalFrameListener(changerHandle);
	for (SListener &x : l)
		x.Unregister();
	late.Unregister();
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), 0u);
}

TEST_F(CFrameTest, RemovalKeepsTheCallingOrder)
{
	// Owners removed in any order (a mesh handler's shutdown, a skeleton's
	// destruction) leave the others called in the order they registered.
	std::vector<SListener*>	order;
	SListener	l[5];
	for (SListener &x : l)
	{
		x.m_Order = &order;
		x.Register();
	}
	l[1].Unregister();
	l[3].Unregister();
	CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
	EXPECT_EQ(order, (std::vector<SListener*>{ &l[0], &l[2], &l[4] }));
	for (SListener &x : l)
		x.Unregister();
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), 0u);
}

TEST_F(CFrameTest, SixteenListenersNeedNoAllocation)
{
	SListener	l[16];
	for (SListener &x : l)
		x.Register();
	Mem::SetStatisticsEnabled(true);
	Mem::ResetCallCounters();
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	const Mem::SStats	stats = Mem::Stats();
	Mem::SetStatisticsEnabled(false);
	EXPECT_EQ(stats.m_AllocCalls, 0u);
	EXPECT_EQ(stats.m_ReallocCalls, 0u);
	for (SListener &x : l)
	{
		EXPECT_EQ(x.m_Calls, 1);
		x.Unregister();
	}
}

TEST_F(CFrameTest, ListenersAddedAndRemovedFromAnotherThread)
{
	SListener	resident;
	resident.Register();
	std::atomic<bool>	stop{ false };
	std::thread	other([&stop]
	{
		std::vector<SListener>	mine(8);
		while (!stop.load())
		{
			for (SListener &x : mine)
				x.Register();
			for (SListener &x : mine)
				x.Unregister();
		}
	});
	for (u32 i = 0; i < 2000; ++i)
		CCoordinateFrame::SetGlobalFrame((i & 1) != 0 ? Right_Handed_Z_Up : Right_Handed_Y_Up);
	stop.store(true);
	other.join();
	EXPECT_EQ(resident.m_Calls, 1999);
	resident.Unregister();
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), 0u);
}

TEST_F(CFrameTest, ModulesStartAndStop)
{
	const CQWRevududuzuBase::Config	config;
	CRevududuzuModule	&frames = Revududuzu::CoordinateFrameModule();
	CRevududuzuModule	&colliders = Revududuzu::CollidersModule();

	CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
	ASSERT_TRUE(frames.Startup(config));
	ASSERT_TRUE(colliders.Startup(config));
	EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up);
	typedef TLoggedBootableModule<CQWRevududuzuBase>	CLogged;
	EXPECT_STREQ(CLog::LogClassName(static_cast<CLogged&>(frames).LogClass()), "Revududuzu|CoordinateFrame");
	EXPECT_STREQ(CLog::LogClassName(static_cast<CLogged&>(colliders).LogClass()), "Revududuzu|Colliders");

	SListener	l;
	l.Register();
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	colliders.Shutdown();
	frames.Shutdown();					// drops the listeners; the frame stays
	EXPECT_EQ(static_cast<CLogged&>(frames).LogClass(), kInvalidIndex);
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), 0u);
	EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Z_Up);
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	EXPECT_EQ(l.m_Calls, 1);
}
