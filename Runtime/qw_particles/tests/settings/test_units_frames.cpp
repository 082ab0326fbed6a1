// The global distance unit and the default LOD record that follows it, the
// listener calls of the unit chain, and the library's coordinate frame.
#include "settings_test_support.h"
#include "ps_units.h"

#include <gtest/gtest.h>

using namespace QwSettingsTest;

namespace
{
	// A listener for the unit chain. Recorders given the same list append their ids to it, so the
	// list shows the order of calls across them, not just each one's count.
	struct SRecorder
	{
		std::vector<int>	*m_Calls = nullptr;
		int					m_Id = 0;
		u32					m_Unit = 0;
		// What to do when called: unsubscribe or subscribe another recorder.
		SRecorder			*m_Unsubscribe = nullptr;
		SRecorder			*m_Subscribe = nullptr;

		void	OnUnit(u32 unit)
		{
			m_Unit = unit;
			// Noted before the chain is changed below, so a recorder that removes itself still
			// shows its last call.
			m_Calls->push_back(m_Id);
			if (m_Unsubscribe != nullptr)
				Units::RemoveDistanceUnitListener(m_Unsubscribe->Callback());
			if (m_Subscribe != nullptr)
			{
				EXPECT_TRUE(Units::AddDistanceUnitListener(m_Subscribe->Callback()));
			}
		}
		// Builds a new callback from the object and method each time; removal is given such a
		// rebuilt one, so it has to match by value.
		Units::CDistanceUnitListeners::SCallback	Callback() { return Units::CDistanceUnitListeners::Make<SRecorder, &SRecorder::OnUnit>(this); }
	};

	class UnitsAndFrames : public ::testing::Test
	{
	protected:
		// The unit goes back to metres while the recorders are still alive, as this may call them;
		// they then leave the chain before the fixture destroys them. Recorders that never
		// subscribed are removed too, which changes nothing.
		void	TearDown() override
		{
			Units::SetGlobalDistanceUnit(Units::Distance_Meter);
			for (SRecorder &r : m_Recorders)
				Units::RemoveDistanceUnitListener(r.Callback());
		}
		// Subscription order is the call order the tests expect. A failed assertion here leaves
		// only this helper, not the calling test.
		void	Subscribe(std::initializer_list<u32> which)
		{
			for (u32 i : which)
				ASSERT_TRUE(Units::AddDistanceUnitListener(m_Recorders[i].Callback()));
		}

		QwParticlesTest::CParticlesScope	m_Scope;
		std::vector<int>					m_Calls;
		SRecorder							m_Recorders[4] = { { &m_Calls, 0 }, { &m_Calls, 1 }, { &m_Calls, 2 }, { &m_Calls, 3 } };
	};
}

TEST_F(UnitsAndFrames, DefaultLODDistancesFollowTheUnitFromMetres)
{
	ASSERT_TRUE(m_Scope.m_Ok);
	// Held by reference across the unit changes: the checks below need this same record to be
	// updated in place.
	const SLODSettings	&lod = Particles::DefaultLODSettings();
	EXPECT_EQ(Units::GlobalDistanceUnit(), 0u);
	EXPECT_FLOAT_EQ(lod.m_NearDistance, 2.0f);
	EXPECT_FLOAT_EQ(lod.m_MaxDistance, 200.0f);
	ASSERT_EQ(lod.m_UpdateRateLevelCount, 5u);
	EXPECT_EQ(lod.m_UpdateRateLevels[1].m_Level, 1u);
	EXPECT_EQ(lod.m_UpdateRateLevels[1].m_Last, 3u);
	EXPECT_EQ(lod.m_UpdateRateLevels[4].m_First, 5u);

	Subscribe({ 0 });
	Units::SetGlobalDistanceUnit(Units::Distance_Meter);		// unchanged: nobody called
	EXPECT_TRUE(m_Calls.empty());

	struct SCase { u32 m_Unit; float m_Near, m_Min, m_Max; };
	const SCase	cases[] =
	{
		{ Units::Distance_Centimeter, 200.0f, 500.0f, 20000.0f },
		// From the metre values again, not a rescale of the centimetre ones.
		{ Units::Distance_Kilometer, 0.002f, 0.005f, 0.2f },
		{ Units::Distance_Meter, 2.0f, 5.0f, 200.0f },
	};
	for (const SCase &c : cases)
	{
		Units::SetGlobalDistanceUnit(c.m_Unit);
		EXPECT_EQ(m_Recorders[0].m_Unit, c.m_Unit);
		EXPECT_FLOAT_EQ(lod.m_NearDistance, c.m_Near) << c.m_Unit;
		EXPECT_FLOAT_EQ(lod.m_MinDistance, c.m_Min) << c.m_Unit;
		EXPECT_FLOAT_EQ(lod.m_MaxDistance, c.m_Max) << c.m_Unit;
		// The biases are not distances, so they keep their values in every unit.
		EXPECT_FLOAT_EQ(lod.m_BehindCameraBias, 0.7f);
		EXPECT_FLOAT_EQ(lod.m_OutOfFrustumBias, 0.4f);
	}
	// One call per case, since each case changes the unit: metre to centimetre, to kilometre, and
	// back to metre.
	EXPECT_EQ(m_Calls.size(), 3u);
	Units::SetGlobalDistanceUnit(Units::Distance_Count);		// not a unit: ignored
	EXPECT_EQ(Units::GlobalDistanceUnit(), 0u);
}

TEST_F(UnitsAndFrames, LODRecordValidity)
{
	struct SCase { float m_Near, m_Min, m_Max; bool m_Valid; };
	const SCase	cases[] =
	{
		{ 2.0f, 5.0f, 200.0f, true },
		{ 0.0f, 7.0f, 7.0f, true },
		{ 2.0f, 300.0f, 100.0f, false },
		{ -1.0f, 5.0f, 200.0f, false },
		{ 2.0f, -5.0f, 200.0f, false },
		{ 2.0f, 5.0f, -200.0f, false },
		{ 2.0f, __builtin_nanf(""), 200.0f, false },
	};
	// Zero and equal minimum and maximum are accepted. NaN needs care in the check: both "min < 0"
	// and "min > max" are false for it, so rejecting on those alone would let it through.
	for (const SCase &c : cases)
	{
		SLODSettings	s;
		s.m_NearDistance = c.m_Near;
		s.m_MinDistance = c.m_Min;
		s.m_MaxDistance = c.m_Max;
		EXPECT_EQ(s.IsValid(), c.m_Valid) << c.m_Near << " " << c.m_Min << " " << c.m_Max;
	}
}

TEST_F(UnitsAndFrames, ListenersSubscribingAndUnsubscribingDuringACall)
{
	ASSERT_TRUE(m_Scope.m_Ok);
	// 0 removes 2 before its turn; 1 subscribes 3, which runs in the same call.
	m_Recorders[0].m_Unsubscribe = &m_Recorders[2];
	m_Recorders[1].m_Subscribe = &m_Recorders[3];
	Subscribe({ 0, 1, 2 });
	Units::SetGlobalDistanceUnit(Units::Distance_Centimeter);
	// The chain goes from 0, 1, 2 to 0, 1 during the first call, then to 0, 1, 3 during the
	// second, and the same pass goes on to 3.
	EXPECT_EQ(m_Calls, (std::vector<int>{ 0, 1, 3 }));

	// A listener removing itself runs once and is gone afterwards; the
	// others keep their order after the removals.
	for (SRecorder &r : m_Recorders)
	{
		// Otherwise 0 would take 2 out again and 1 would subscribe 3 a second time.
		r.m_Unsubscribe = nullptr;
		r.m_Subscribe = nullptr;
	}
	m_Recorders[1].m_Unsubscribe = &m_Recorders[1];
	Subscribe({ 2 });
	m_Calls.clear();
	Units::SetGlobalDistanceUnit(Units::Distance_Meter);
	// 2 was added again, so it is now last. 3 still gets its turn although 1, just before it, left
	// the chain during the pass.
	EXPECT_EQ(m_Calls, (std::vector<int>{ 0, 1, 3, 2 }));
	m_Calls.clear();
	Units::SetGlobalDistanceUnit(Units::Distance_Inch);
	EXPECT_EQ(m_Calls, (std::vector<int>{ 0, 3, 2 }));

	// Removing a listener that is not there changes nothing.
	Units::RemoveDistanceUnitListener(m_Recorders[1].Callback());
	m_Calls.clear();
	Units::SetGlobalDistanceUnit(Units::Distance_Meter);
	EXPECT_EQ(m_Calls, (std::vector<int>{ 0, 3, 2 }));
}

TEST_F(UnitsAndFrames, CoordinateFrameSetters)
{
	ASSERT_TRUE(m_Scope.m_Ok);
	struct SFrameCounter
	{
		u32		m_Calls = 0;
		void	OnFrame(ECoordinateFrame) { ++m_Calls; }
	}	counter;
	const Particles::CCoordinateFrameListeners::SCallback	cb = Particles::CCoordinateFrameListeners::Make<SFrameCounter, &SFrameCounter::OnFrame>(&counter);
	ASSERT_TRUE(Particles::CoordinateFrameListeners().Add(cb));

	Particles::SetCoordinateFrame(Right_Handed_Z_Up);
	EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Z_Up);
	EXPECT_EQ(Particles::CoordinateFrame(), Right_Handed_Z_Up);
	// Exactly one call also requires that the frame in effect before was a different one.
	EXPECT_EQ(counter.m_Calls, 1u);						// relayed from the kernel's chain
	Particles::SetCoordinateFrame(Right_Handed_Z_Up);
	EXPECT_EQ(counter.m_Calls, 1u);

	Particles::SetCustomCoordinateFrame(Axis_Forward, Axis_Up, Axis_Left);
	EXPECT_EQ(CCoordinateFrame::GlobalFrame(), User_Frame_0);
	const EAxis	*axes = Particles::CoordinateFrameAxes();
	EXPECT_EQ(axes[0], Axis_Forward);
	EXPECT_EQ(axes[1], Axis_Up);
	EXPECT_EQ(axes[2], Axis_Left);
	// The number of calls a custom frame causes is left open, at least one; the next check
	// compares against the count taken here.
	const u32	afterCustom = counter.m_Calls;
	EXPECT_GE(afterCustom, 2u);
	Particles::SetCustomCoordinateFrame(Axis_Forward, Axis_Up, Axis_Left);		// in effect already
	EXPECT_EQ(counter.m_Calls, afterCustom);
	Particles::SetCustomCoordinateFrame(Axis_Left, Axis_Right, Axis_Up);		// two axes on one line: refused
	// The refused set starts with Axis_Left, so Axis_Forward shows that the earlier axes were
	// kept.
	EXPECT_EQ(Particles::CoordinateFrameAxes()[0], Axis_Forward);

	// The counter is a local, so its callback must leave the chain before the test returns.
	Particles::CoordinateFrameListeners().RemoveKeepOrder(cb);
	Particles::SetCustomCoordinateFrame(Axis_Right, Axis_Up, Axis_Backward);
	Particles::SetCoordinateFrame(Right_Handed_Y_Up);
}
