// trigger and generate: handles, slots, the inline and deferred records, the
// events-per-particle limit.
#include "events_fixture.h"

#include <cmath>
#include <limits>

namespace QwEventsTest
{
	// Conditions are s32 masks, -1 for true and 0 for false, so particles 1, 3 and 4 emit. Each
	// fraction is clamped and then mapped into the step from 1 to 3: particle 3 has 0.25 and gets
	// time 1 + 2 x 0.25 = 1.5. The handles cover all five particles, while the record packs just
	// the three events.
	TEST_F(EventsTest, TriggerWritesHandlesAndAnInlineRecordInParticleOrder)
	{
		SetupRange(0, 5, 1.0f, 3.0f);
		const std::vector<SEventHandle>	h = Trigger({ 0, -1, 0, -1, -1 }, { 0.5f, -0.5f, 0.7f, 0.25f, 3.0f });
		const s32	expectedEmit[] = { 0, 1, 0, 1, 1 };
		for (u32 i = 0; i < 5; ++i)
		{
			EXPECT_EQ(h[i].m_Carry, 0);
			EXPECT_EQ(h[i].m_Count, expectedEmit[i]) << i;
			EXPECT_EQ(h[i].m_Slot, 0) << i;
		}
		const u8	*data = Record(0);
		ASSERT_NE(data, nullptr);
		// CEventRecord is a view over the raw bytes of the bound buffer and takes a mutable
		// pointer, hence the cast; the test only reads through it.
		CEventRecord	r(const_cast<u8*>(data));
		EXPECT_EQ(r.Header().m_Count, 3u);
		EXPECT_EQ(r.Header().m_PayloadElementCount, 0u);
		EXPECT_EQ(r.Header().m_TotalEvents, 3u);
		EXPECT_EQ(r.Header().m_Deferred, 0u);
		const u32	indices[] = { 1, 3, 4 };
		const float	us[] = { 0.0f, 0.25f, 1.0f };		// clamped to [0, 1]
		for (u32 k = 0; k < 3; ++k)
		{
			EXPECT_EQ(r.ParticleIndices()[k], indices[k]);
			EXPECT_EQ(r.Fractions()[k], us[k]);
			EXPECT_EQ(r.Times()[k], 1.0f + 2.0f * us[k]);
		}
		// The padding entry past n stays zero.
		EXPECT_EQ(r.ParticleIndices()[3], 0u);
		EXPECT_EQ(r.Times()[3], 0.0f);
	}

	// The clamp to [0, 1] has to let NaN through instead of turning it into a bound, and the time
	// computed from it is then NaN too. The checks use isnan because NaN never compares equal to
	// itself.
	TEST_F(EventsTest, TriggerKeepsANaNFractionAndTime)
	{
		SetupRange(0, 1);
		Trigger({ -1 }, { std::numeric_limits<float>::quiet_NaN() });
		CEventRecord	r(const_cast<u8*>(Record(0)));
		EXPECT_TRUE(std::isnan(r.Fractions()[0]));
		EXPECT_TRUE(std::isnan(r.Times()[0]));
	}

	// Trigger and Generate draw from one slot counter held by the context, so mixed calls get 0,
	// 1, 2 in call order. The slot is the key by which Record finds a call's data.
	TEST_F(EventsTest, CallsTakeConsecutiveSlotsUntilTheContextIsReset)
	{
		SetupRange(0, 2);
		EXPECT_EQ(Trigger({ -1, 0 }, { 0.0f, 0.0f })[1].m_Slot, 0);
		EXPECT_EQ(Generate(2, 0.0f, 1.0f, 1.0f)[1].m_Slot, 1);
		EXPECT_EQ(Trigger({ -1, 0 }, { 0.0f, 0.0f })[1].m_Slot, 2);
		EXPECT_NE(Record(0), nullptr);
		EXPECT_NE(Record(1), nullptr);
		// Releasing the temporary buffers both drops the records and restarts the numbering, so
		// the next call gets slot 0 again.
		m_Context.ReleaseTempBuffers();
		EXPECT_EQ(Record(0), nullptr);
		EXPECT_EQ(Trigger({ -1, 0 }, { 0.0f, 0.0f })[1].m_Slot, 0);
	}

	// No event: element 0 says -1, the others keep the slot, no record; without
	// a medium (or its collection) the handles are written but no record.
	TEST_F(EventsTest, NoEventOrNoCollectionBindsNoRecord)
	{
		SetupRange(0, 3);
		std::vector<SEventHandle>	h = Trigger({ 0, 0, 0 }, { 0.5f, 0.5f, 0.5f });
		EXPECT_EQ(h[0].m_Slot, -1);
		EXPECT_EQ(h[1].m_Slot, 0);
		EXPECT_EQ(h[2].m_Count, 0);
		EXPECT_EQ(Record(0), nullptr);
		// A call that emits nothing still uses up its slot: the trigger above took 0, so this one
		// reports 1 in the elements after the first.
		h = Generate(3, 0.25f, 0.5f, 1.0f);		// v = 0.75: carried, nothing emitted
		EXPECT_EQ(h[0].m_Slot, -1);
		EXPECT_EQ(h[2].m_Slot, 1);
		EXPECT_EQ(BitsToFloat(h[2].m_Carry), 0.75f);
		EXPECT_EQ(Record(1), nullptr);

		// This medium has a descriptor but a null collection. Events are still counted and element
		// 0 keeps the real slot instead of -1, so a valid slot in a handle does not prove that a
		// record exists.
		PParticleMedium	orphan = Mem::New<CParticleMedium>(nullptr, m_Descriptor);
		SetupRange(0, 3, 1.0f, 3.0f, orphan.Get());
		h = Trigger({ -1, 0, -1 }, { 0.5f, 0.5f, 0.5f });
		EXPECT_EQ(h[0].m_Slot, 0);
		EXPECT_EQ(h[2].m_Count, 1);
		EXPECT_EQ(Record(0), nullptr);
		h = Generate(3, 0.0f, 2.0f, 1.0f);
		EXPECT_EQ(h[1].m_Count, 2);
		EXPECT_EQ(Record(1), nullptr);
	}

	// Carry 0.5 plus amount 2 gives 2.5, which is two events at spacing 1 and a remainder of 0.5.
	// The running value reaches 1 and 2 at (1 - 0.5) / 2 = 0.25 and (2 - 0.5) / 2 = 0.75 of the
	// step, hence times 1.5 and 2.5. The handle adds the incoming count of 5; the record counts
	// this call's events alone.
	TEST_F(EventsTest, GenerateSpacesEventsByRateAndCarriesTheRemainder)
	{
		SetupRange(0, 1, 1.0f, 3.0f);
		const std::vector<SEventHandle>	h = Generate(1, 0.5f, 2.0f, 1.0f, 0.0f, 1.0f, 5);
		EXPECT_EQ(BitsToFloat(h[0].m_Carry), 0.5f);
		EXPECT_EQ(h[0].m_Count, 7);			// 5 + 2
		CEventRecord	r(const_cast<u8*>(Record(0)));
		EXPECT_EQ(r.Header().m_Count, 2u);
		EXPECT_EQ(r.Header().m_TotalEvents, 2u);
		EXPECT_EQ(r.Header().m_Deferred, 0u);
		EXPECT_EQ(r.ParticleIndices()[0], 0u);
		EXPECT_EQ(r.ParticleIndices()[1], 0u);
		EXPECT_EQ(r.Fractions()[0], 0.25f);
		EXPECT_EQ(r.Fractions()[1], 0.75f);
		EXPECT_EQ(r.Times()[0], 1.5f);
		EXPECT_EQ(r.Times()[1], 2.5f);
	}

	// Stored fractions are relative to the start-to-end window, not to the whole step. The window
	// runs from 4 x 0.25 = 1 to 4 x 0.75 = 3, so fraction 0.5 lands at time 1 + 2 x 0.5 = 2.
	TEST_F(EventsTest, GenerateMapsEventsIntoTheStartAndEndFractions)
	{
		SetupRange(0, 1, 0.0f, 4.0f);
		Generate(1, 0.0f, 2.0f, 1.0f, 0.25f, 0.75f);	// a = 1, b = 3; u = 0.5, 1
		CEventRecord	r(const_cast<u8*>(Record(0)));
		EXPECT_EQ(r.Fractions()[0], 0.5f);
		EXPECT_EQ(r.Fractions()[1], 1.0f);
		EXPECT_EQ(r.Times()[0], 2.0f);
		EXPECT_EQ(r.Times()[1], 3.0f);
	}

	// Spacings at or below 1e-12 and non-finite inputs emit nothing and keep
	// (or restart) the carry.
	TEST_F(EventsTest, GenerateTreatsTinySpacingAndNonFiniteInputsAsNothing)
	{
		const float	inf = std::numeric_limits<float>::infinity();
		const float	nan = std::numeric_limits<float>::quiet_NaN();
		struct SCase { float carry; float amount; float spacing; float expectCarry; s32 expectCount; };
		const SCase	cases[] =
		{
			{ 0.5f, 10.0f, 0.0f, 0.5f, 0 },
			{ 0.5f, 10.0f, 1e-13f, 0.5f, 0 },
			{ 0.5f, 10.0f, nan, 0.5f, 0 },
			{ 0.5f, nan, 1.0f, 0.5f, 0 },		// amount counts as 0
			{ inf, 0.25f, 1.0f, 0.25f, 0 },		// the carry restarts from 0
			{ nan, 1.5f, 1.0f, 0.5f, 1 },
			{ 0.5f, -3.0f, 1.0f, 0.0f, 0 },		// negative totals clamp to 0
		};
		// Two cases traced: a NaN carry restarts at 0, and 0 + 1.5 gives one event with 0.5 left;
		// 0.5 - 3 = -2.5 clamps to 0, so no debt is carried into the next step.
		for (const SCase &c : cases)
		{
			SetupRange(0, 1);
			const std::vector<SEventHandle>	h = Generate(1, c.carry, c.amount, c.spacing);
			EXPECT_EQ(BitsToFloat(h[0].m_Carry), c.expectCarry) << c.carry << " " << c.amount << " " << c.spacing;
			EXPECT_EQ(h[0].m_Count, c.expectCount) << c.carry << " " << c.amount << " " << c.spacing;
		}
	}

	// The record form: deferred when the total exceeds max(min(L, 1024), 128).
	TEST_F(EventsTest, GenerateDefersLargeTotalsByTheThreshold)
	{
		// The comparison is strict: 128 lanes give a threshold of 128, so a total of 128 stays
		// inline and 200 is deferred. With 2000 lanes the cap of 1024 applies, which puts 1000
		// inline and 1500 deferred. With 10 lanes the floor of 128 keeps 100 inline.
		struct SCase { u32 lanes; u32 total; bool deferred; };
		const SCase	cases[] =
		{
			{ 128, 200, true }, { 128, 128, false }, { 2000, 1000, false }, { 2000, 1500, true }, { 10, 100, false }, { 1024, 1025, true },
		};
		for (const SCase &c : cases)
		{
			// Set up anew for each case so that the call below takes slot 0, the one read back.
			SetupRange(0, c.lanes);
			// The first `total % lanes` particles get one more event.
			std::vector<SEventGeneratorState>	state(c.lanes);
			std::vector<float>					amount(c.lanes);
			for (u32 i = 0; i < c.lanes; ++i)
				amount[i] = float(c.total / c.lanes + (i < c.total % c.lanes ? 1 : 0));
			Generate(state, amount, 1.0f);
			CEventRecord	r(const_cast<u8*>(Record(0)));
			EXPECT_EQ(r.Header().m_TotalEvents, c.total) << c.lanes << "/" << c.total;
			EXPECT_EQ(r.Deferred(), c.deferred) << c.lanes << "/" << c.total;
			// An inline record has one entry per event, a deferred one has one entry per particle
			// whatever the total.
			EXPECT_EQ(r.Count(), c.deferred ? c.lanes : c.total) << c.lanes << "/" << c.total;
		}
	}

	// Four lanes give a threshold of 128, and 100 + 50 + 0 + 61 = 211 events exceed it. Handle
	// counts include the incoming count, as in 1 + 61 = 62 for the last lane, while the record's
	// emitted counts leave it out.
	TEST_F(EventsTest, DeferredRecordHoldsThePerParticleInputs)
	{
		SetupRange(0, 4, 2.0f, 6.0f);
		std::vector<SEventGeneratorState>	state =
		{
			{ FloatToBits(0.5f), 3 }, { FloatToBits(std::numeric_limits<float>::infinity()), 0 }, { 0, 10 }, { FloatToBits(0.25f), 1 },
		};
		const std::vector<float>	amount = { 100.0f, 50.0f, 0.0f, 60.75f };
		const std::vector<SEventHandle>	h = Generate(state, amount, 1.0f, 0.25f, 0.5f);
		EXPECT_EQ(h[0].m_Count, 103);
		EXPECT_EQ(h[1].m_Count, 50);
		EXPECT_EQ(h[2].m_Count, 10);
		EXPECT_EQ(h[3].m_Count, 62);
		CEventRecord	r(const_cast<u8*>(Record(0)));
		ASSERT_TRUE(r.Deferred());
		EXPECT_EQ(r.Count(), 4u);
		EXPECT_EQ(r.Header().m_TotalEvents, 211u);
		// These are the carries going into the step, with the infinite one replaced by 0, not the
		// remainders after it. Lane 3 shows the difference: it stores 0.25 although 0.25 + 60.75 =
		// 61 leaves nothing over.
		const float	carries[] = { 0.5f, 0.0f, 0.0f, 0.25f };
		const u32	emitted[] = { 100, 50, 0, 61 };
		for (u32 i = 0; i < 4; ++i)
		{
			EXPECT_EQ(r.Carries()[i], carries[i]) << i;
			EXPECT_EQ(r.EmittedCounts()[i], emitted[i]) << i;
			EXPECT_EQ(r.Amounts()[i], amount[i]) << i;
			EXPECT_EQ(r.Spacings()[i], 1.0f) << i;		// the uniform spacing in every entry
			EXPECT_EQ(r.StartTimes()[i], 3.0f) << i;	// 2 + 4 x 0.25
			EXPECT_EQ(r.EndTimes()[i], 4.0f) << i;		// 2 + 4 x 0.5
		}

		// The same view as step start and end: both times are the start.
		m_Context.Reset();		// ends the previous evaluation, as the updater's callers do
		// Start and end both point at m_Start, with stride 0 so that one value serves all four
		// lanes. The step then has no length, and the 0.25 and 0.5 fractions both map to 2.
		m_Context.SetupEvCtx(m_Thread.get(), m_Medium.Get(), m_Job.Get(), TStridedMemoryView<const u32>(EffectIDs(), 4), &m_View, nullptr,
							 TStridedMemoryView<const float>(&m_Start, 1, 0), TStridedMemoryView<const float>(&m_Start, 1, 0),
							 TStridedMemoryView<const float>(&m_One, 1, 0), SUpdateSimArgs(), true);
		Generate(state, amount, 1.0f, 0.25f, 0.5f);
		CEventRecord	same(const_cast<u8*>(Record(0)));
		EXPECT_EQ(same.StartTimes()[3], 2.0f);
		EXPECT_EQ(same.EndTimes()[3], 2.0f);
	}

	// At or over the limit a particle emits nothing and keeps its value as
	// carry; the message is logged once per pass (the inline pass repeats it).
	TEST_F(EventsTest, GenerateStopsAtTheEventsPerParticleLimit)
	{
		EXPECT_EQ(CParticlesInternals::MaxEventsPerParticle(), std::numeric_limits<float>::infinity());
		TRefPtr<CCapture>	capture = Mem::New<CCapture>();
		CLog::AddListener(capture);
		CParticlesInternals::SetMaxEventsPerParticle(100.0f);
		SetupRange(0, 3);
		const std::vector<SEventGeneratorState>	state(3);
		// The limit is inclusive: 100 is refused at a limit of 100, while 99.5 emits 99. A refused
		// particle keeps its entire value, 100 or 250, as carry.
		const std::vector<SEventHandle>	h = Generate(state, { 100.0f, 99.5f, 250.0f }, 1.0f);
		EXPECT_EQ(BitsToFloat(h[0].m_Carry), 100.0f);
		EXPECT_EQ(h[0].m_Count, 0);
		EXPECT_EQ(h[1].m_Count, 99);
		EXPECT_EQ(BitsToFloat(h[2].m_Carry), 250.0f);
		CEventRecord	r(const_cast<u8*>(Record(0)));
		EXPECT_EQ(r.Header().m_TotalEvents, 99u);
		EXPECT_FALSE(r.Deferred());
		// Refused particles leave no entries behind, so all 99 belong to particle 1.
		for (u32 k = 0; k < 99; ++k)
			ASSERT_EQ(r.ParticleIndices()[k], 1u);
		CLog::RemoveListener(capture);
		const std::string	line = "3:Number of events for a specific particle overflowed max SDK limit, configured to 1.000e+02";
		// Two particles are over the limit, yet each pass logs one line; the two lines come from
		// the two passes.
		ASSERT_EQ(capture->m_Lines.size(), 2u);
		EXPECT_EQ(capture->m_Lines[0], line);
		EXPECT_EQ(capture->m_Lines[1], line);
		// The limit is static state that outlives this test, and other tests count on it being
		// infinite.
		CParticlesInternals::SetMaxEventsPerParticle(std::numeric_limits<float>::infinity());
	}

	// Accumulated counts that a 32-bit total cannot hold are treated as over
	// the limit instead of overflowing.
	TEST_F(EventsTest, GenerateRefusesCountsPastThirtyTwoBits)
	{
		SetupRange(0, 3);
		const std::vector<SEventGeneratorState>	state(3);
		// 3e9 is past the signed 32-bit range by itself. The two 2e9 values would each fit, but
		// their sum of 4e9 does not, so the outcome for a lane depends on what earlier lanes
		// already added.
		const std::vector<SEventHandle>	h = Generate(state, { 3e9f, 2e9f, 2e9f }, 1.0f);
		EXPECT_EQ(h[0].m_Count, 0);
		EXPECT_EQ(BitsToFloat(h[0].m_Carry), 3e9f);
		EXPECT_EQ(h[1].m_Count, 2000000000);
		EXPECT_EQ(h[2].m_Count, 0);			// 2e9 more would pass 2^31 in total
		CEventRecord	r(const_cast<u8*>(Record(0)));
		EXPECT_EQ(r.Header().m_TotalEvents, 2000000000u);
		// The deferred form is what makes such a total storable: three entries instead of two
		// billion.
		EXPECT_TRUE(r.Deferred());
	}

	TEST_F(EventsTest, UniformArgumentViewsServeEveryLane)
	{
		SetupRange(0, 3, 0.0f, 1.0f);
		std::vector<SEventHandle>	h(3);
		const s32	yes = -1;
		const float	half = 0.5f;
		// Called directly rather than through Trigger, to pass one-element inputs with stride 0.
		// The output view still needs a real handle per lane.
		_FnTriggerEvent(TStridedMemoryView<SEventHandle>(h.data(), 3), TStridedMemoryView<const s32>(&yes, 1, 0),
						TStridedMemoryView<const float>(&half, 1, 0), &m_Context);
		CEventRecord	r(const_cast<u8*>(Record(0)));
		EXPECT_EQ(r.Count(), 3u);
		EXPECT_EQ(r.ParticleIndices()[2], 2u);
		EXPECT_EQ(r.Times()[2], 0.5f);
	}

	// The event table: the sources, the payloads, then kick; a second run
	// meets its own keys and fails.
	TEST_F(EventsTest, TheEventTableRegistersSourcesThenKick)
	{
		// The binding table is global and may already hold these keys, which would make the first
		// registration fail. It is therefore dropped and created anew.
		const bool	hadTable = Compiler::CPUBindingTableExists();
		if (hadTable)
			Compiler::DestroyCPUBindingTable();
		ASSERT_TRUE(Compiler::CreateCPUBindingTable());
		EXPECT_TRUE(RegisterEventFunctions());
		struct SName { const char *key; void *fn; };
		// A key joins the function name and its argument types, and a method is prefixed with its
		// object type. Changing a signature means changing its key as well.
		const SName	names[] =
		{
			{ "trigger_bool_float_pCtxS", reinterpret_cast<void*>(&_FnTriggerEvent) },
			{ "generate_int2_float_float_float_float_pCtxS", reinterpret_cast<void*>(&_FnGenerateEvent) },
			{ "particleEvent:kick_int_RandCtx_pCtxS", reinterpret_cast<void*>(&_FnKickEventMember) },
		};
		for (const SName &n : names)
		{
			Compiler::SCPUBinding	b;
			EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(n.key), b)) << n.key;
			EXPECT_EQ(b.m_Function, n.fn) << n.key;
		}
		EXPECT_FALSE(RegisterEventFunctions());
		Compiler::DestroyCPUBindingTable();
		// Puts a table back if there was one before; this test does not register any functions in
		// it.
		if (hadTable)
			Compiler::CreateCPUBindingTable();
	}
}

namespace QwEventsTest
{
	// The limit comes from the start-up configuration and is +infinity again
	// after shutdown.
	TEST(EventsLimit, StartUpSetsTheLimitAndShutdownClearsIt)
	{
		// The base library has to be up before the particles library and is shut down after it.
		// The value 64 differs from the infinite default, so reading it back shows that it came
		// from the configuration.
		ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
		CQWParticlesBase::Config	config;
		EXPECT_EQ(config.m_MaxEventsPerParticle, std::numeric_limits<float>::infinity());
		config.m_MaxEventsPerParticle = 64.0f;
		ASSERT_TRUE(CQWParticles::Startup(config));
		EXPECT_EQ(CParticlesInternals::MaxEventsPerParticle(), 64.0f);
		EXPECT_TRUE(CQWParticles::Shutdown());
		EXPECT_EQ(CParticlesInternals::MaxEventsPerParticle(), std::numeric_limits<float>::infinity());
		BaseObject::Shutdown();
	}
}
