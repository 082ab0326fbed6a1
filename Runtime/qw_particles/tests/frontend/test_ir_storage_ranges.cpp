// Storage value ranges: the change counters, the starting ranges of the spawn
// programs and the ranges settled over a layer's programs.
#include "storage_fixture.h"

#include <cmath>
#include <limits>

namespace
{
	using namespace QwStorageTest;
	typedef Nodegraph::SRangeChangeCounters	SCounters;

	const float	kInf = std::numeric_limits<float>::infinity();

	TEST(StorageRangeCounters, FlagsWideningAndWrap)
	{
		const SValueRange	a = SValueRange::Floats(0.0f, 1.0f);
		SCounters	flags = SCounters::CompareBounds(a, a);
		EXPECT_FALSE(SCounters::AnyChanged(flags, 0));

		// Only the inclusion word of the upper bound of lane 2 differs.
		SValueRange	b = a;
		// The bound values stay the same. A change from inclusive to exclusive alone must count as
		// a change.
		b.MaxInclusive[2] = 0;
		flags = SCounters::CompareBounds(b, a);
		EXPECT_TRUE(SCounters::AnyChanged(flags, 0));
		// Counters 0 to 3 belong to the lower bounds of lanes 0 to 3, and 4 to 7 to the upper
		// bounds. The upper bound of lane 2 is therefore 4 + 2 = 6.
		for (u32 i = 0; i < 8; ++i)
			EXPECT_EQ(flags.m_Counts[i], i == 6 ? 1 : 0) << i;

		SCounters	counters;
		// Puts only the upper-bound counters at the threshold of 4 used below.
		for (u32 i = 4; i < 8; ++i)
			counters.m_Counts[i] = 4;
		const SValueRange	full = SValueRange::Floats(-kInf, kInf);
		const SValueRange	w = SCounters::WidenByCounters(counters, SValueRange::Floats(2.0f, 3.0f), full, 4);
		for (u32 l = 0; l < 4; ++l)
		{
			// Lower counters are 0, so 2.0 stays. Upper counters have reached 4, so 3.0 is
			// replaced by the bound of the full range.
			EXPECT_EQ(w.MinFloat(l), 2.0f);
			EXPECT_EQ(w.MaxFloat(l), kInf);
		}
		// The limit is inclusive: 4 passes at 4 and fails at 3.
		EXPECT_TRUE(SCounters::AllAtMost(counters, 4));
		EXPECT_FALSE(SCounters::AllAtMost(counters, 3));

		SCounters	wrap;
		// Counts wrap at 256: 255 + 1 gives 0, so a bound that changed that often looks unchanged.
		wrap.m_Counts[0] = 255;
		SCounters	one;
		one.m_Counts[0] = 1;
		SCounters::Add(wrap, one);
		EXPECT_EQ(wrap.m_Counts[0], 0);
	}

	class StorageRanges : public CStorageFixture
	{
	protected:
		SEffectBuildOptions	m_BuildOptions;
		SIROptimizerOptions	m_OptimizerOptions;

		// Sorts the table's programs into the three groups the solver expects: slot 0 is spawn,
		// slot 5 varying, and the remaining slots are rates. Empty slots are skipped.
		bool	Solve(Nodegraph::SStorageRangeStats *stats = nullptr)
		{
			std::vector<PCompilerIR>	spawn, varying, rates;
			for (u32 s = 0; s < m_Table.Count(); ++s)
			{
				for (u32 slot = 0; slot < SStage::Slot__Count; ++slot)
				{
					const PCompilerIR	&ir = m_Table[s].m_IRs[slot];
					if (ir != nullptr)
						(slot == 0 ? spawn : slot == 5 ? varying : rates).push_back(ir);
				}
			}
			// The views point into the local vectors, so they are valid only for the duration of
			// the call below.
			auto	view = [](const std::vector<PCompilerIR> &v) { return TMemoryView<const PCompilerIR>(v.data(), u32(v.size())); };
			return Nodegraph::SolveStorageRanges(view(spawn), view(varying), view(rates), m_BuildOptions, m_OptimizerOptions, &m_Messages, stats);
		}
	};

	TEST_F(StorageRanges, SpawnStartingRanges)
	{
		const u32	flag = AddExternal("flag", BaseType_Bool, MetaType_Stream);
		const u32	count = AddExternal("count", BaseType_UInt, MetaType_Stream);
		const u32	written = AddExternal("written", BaseType_Float, MetaType_Stream);
		AddTimeExternals();
		m_IR->Externals()[written].m_Restrictions = 2;
		// A range other than zero, to show that spawn replaces what was there.
		SetRange(*m_IR, Ext(*m_IR, "scene.dt"), SValueRange::Floats(1.0f, 2.0f));
		const PCompilerIR	spawn = Program(0, SStage::Slot_Spawn);
		const PCompilerIR	evolve = Program(0, SStage::Slot_EvolveFull);
		EXPECT_TRUE(Nodegraph::InitStorageRanges(m_Table));

		const SValueRange	f = RangeOf(*spawn, flag);
		for (u32 l = 0; l < 4; ++l)
		{
			EXPECT_EQ(f.Min[l], 0u);
			EXPECT_EQ(f.Max[l], 0u);
			// Zero words alone do not distinguish a set range from an untouched record; the
			// inclusive marks do. A bool starts as exactly false, with both bounds included.
			EXPECT_EQ(f.MinInclusive[l], 1);
			EXPECT_EQ(f.MaxInclusive[l], 1);
		}
		// An all-zero record has its inclusion words at zero too, so it differs from the range 0
		// to 0 expected for the time externals.
		const SValueRange	zero = {};
		EXPECT_EQ(RangeOf(*spawn, count), zero);
		EXPECT_EQ(RangeOf(*spawn, written), zero);
		for (const char *name : { "self.lifeRatio", "self.invLife", "scene.dt", "effect.dt" })
			EXPECT_EQ(RangeOf(*spawn, Ext(*spawn, name)), SValueRange::Floats(0.0f, 0.0f)) << name;
		// Only spawn programs start from these ranges.
		EXPECT_EQ(RangeOf(*evolve, flag), zero);
	}

	TEST_F(StorageRanges, RateProgramsSeeUnitLifeAndOpenTimeSteps)
	{
		AddTimeExternals();
		const u32	age = AddExternal("age", BaseType_Float, MetaType_Stream);
		const u32	step = AddExternal("step", BaseType_Float, MetaType_Stream);
		Store(age, ConstF(0.0f));
		Program(0, SStage::Slot_Spawn);
		Load(SR(1, BaseType_Float), Ext(*m_IR, "self.lifeRatio"));
		Store(age, SR(1, BaseType_Float));
		Load(SR(2, BaseType_Float), Ext(*m_IR, "scene.dt"));
		Store(step, SR(2, BaseType_Float));
		const PCompilerIR	evolve = Program(0, SStage::Slot_EvolveFull);
		ASSERT_TRUE(Solve());

		// The spawn program is checked as well: the settled ranges are the same in both programs.
		for (const PCompilerIR &ir : { m_Table[0].m_IRs[0], evolve })
		{
			EXPECT_EQ(RangeOf(*ir, Ext(*ir, "self.lifeRatio")), SValueRange::Floats(0.0f, 1.0f));
			const SValueRange	dt = RangeOf(*ir, Ext(*ir, "scene.dt"));
			// The time step includes 0 and has no upper limit; infinity itself is excluded.
			EXPECT_EQ(dt, SValueRange::Floats(0.0f, kInf, true, false));
			EXPECT_EQ(RangeOf(*ir, Ext(*ir, "effect.dt")), dt);
			// The spawn store of 0 joined with the life ratio's 0 to 1 gives 0 to 1.
			EXPECT_TRUE(Lane0(RangeOf(*ir, age)) == Lane0(0.0f, 1.0f));
			// The open upper bound must survive the trip through a register and a store.
			EXPECT_TRUE(Lane0(RangeOf(*ir, step)) == Lane0(0.0f, kInf, false));
		}
	}

	// x = 0 at spawn, x = x + 1 at every evolve: the upper bound grows each
	// iteration until its counter reaches the threshold, or the iterations
	// run out.
	TEST_F(StorageRanges, GrowingBoundWidensByCountersOrIterations)
	{
		// m_Passes limits the widening iterations and m_Threshold the changes a bound may make.
		// m_Lower is the expected lower bound and m_Widening the expected number of iterations.
		struct SCase { u32 m_Passes; u32 m_Threshold; float m_Lower; u32 m_Widening; };
		const SCase	cases[] = {
			{ 16, 4, 0.0f, 6 },		// four kept growths, full upper on the fifth change, then settled
			{ 2, 4, -kInf, 2 },		// still changing after two iterations: the full range
			{ 0, 4, -kInf, 0 },		// the settling phase alone
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Passes);
			Reset();
			const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
			Store(x, ConstF(0.0f));
			Program(0, SStage::Slot_Spawn);
			Load(SR(1, BaseType_Float), x);
			// With 16 passes the upper bound goes 1, 2, 3, 4, then infinity. The sixth iteration
			// finds no change, since infinity plus one is still infinity.
			Math(0, SR(2, BaseType_Float), SR(1, BaseType_Float), ConstF(1.0f));
			Store(x, SR(2, BaseType_Float));
			const PCompilerIR	evolve = Program(0, SStage::Slot_EvolveFull);
			m_BuildOptions.m_StoVrpPasses = c.m_Passes;
			m_BuildOptions.m_StoVrpChanges = c.m_Threshold;
			Nodegraph::SStorageRangeStats	stats;
			ASSERT_TRUE(Solve(&stats));
			// Widening by counter touches only the moving upper bound and keeps 0 below. Running
			// out of iterations replaces the whole range, so the lower bound is lost as well.
			EXPECT_TRUE(Lane0(RangeOf(*evolve, x)) == Lane0(c.m_Lower, kInf)) << RangeOf(*evolve, x).MinFloat(0) << " " << RangeOf(*evolve, x).MaxFloat(0);
			EXPECT_EQ(RangeOf(*m_Table[0].m_IRs[0], x), RangeOf(*evolve, x));
			EXPECT_EQ(stats.m_WideningIterations, c.m_Widening);
			EXPECT_LE(stats.m_SettlingIterations, 2u);
		}
	}

	TEST_F(StorageRanges, VaryingReaderWidensWriterReplaces)
	{
		const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
		const u32	b = AddExternal("b", BaseType_Float, MetaType_Stream);
		Store(a, ConstF(5.0f));
		Store(b, ConstF(5.0f));
		Program(0, SStage::Slot_Spawn);
		// Only a is loaded here. The varying program can therefore see the spawn value of a, while
		// it overwrites b unseen.
		Load(SR(1, BaseType_Float), a);
		Math(0, SR(2, BaseType_Float), SR(1, BaseType_Float), ConstF(0.0f));
		Store(a, ConstF(7.0f));
		Store(b, ConstF(7.0f));
		const PCompilerIR	varying = Program(0, SStage::Slot_EvolveVarying);
		ASSERT_TRUE(Solve());
		// For a the old 5 and the new 7 are both visible, giving 5 to 7. For b the store replaces
		// the 5, leaving 7 to 7.
		EXPECT_TRUE(Lane0(RangeOf(*varying, a)) == Lane0(5.0f, 7.0f));
		EXPECT_TRUE(Lane0(RangeOf(*varying, b)) == Lane0(7.0f, 7.0f));
	}

	TEST_F(StorageRanges, FailuresLeaveEveryRange)
	{
		const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
		Store(a, ConstF(5.0f));
		const PCompilerIR	spawn = Program(0, SStage::Slot_Spawn);
		// Added after spawn was closed, so spawn has one external and the evolve program two. The
		// solver refuses lists that do not match.
		AddExternal("extra", BaseType_Float, MetaType_Stream);
		Store(a, ConstF(6.0f));
		Program(0, SStage::Slot_EvolveFull);
		const SValueRange	before = RangeOf(*spawn, a);
		EXPECT_FALSE(Solve());
		EXPECT_EQ(RangeOf(*spawn, a), before);

		// A program without function fails the same way.
		m_Table[0].m_IRs[SStage::Slot_EvolveFull] = CCompilerIR::Clone(*spawn);
		m_Table[0].m_IRs[SStage::Slot_EvolveFull]->SetFunction(nullptr);
		EXPECT_FALSE(Solve());
		EXPECT_EQ(RangeOf(*spawn, a), before);
	}
}
