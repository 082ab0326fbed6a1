// Time differences of fields set from the time at spawn become time steps.
#include "storage_fixture.h"

namespace
{
	using namespace QwStorageTest;

	// Builds a spawn program that sets fields to the current time and an evolve program that
	// advances them by time minus field, then checks that the pass turns the difference into a
	// time step. Instructions go into the current body until Program closes it and returns it as
	// an IR, so the spawn code is emitted and closed before the evolve code. Both programs must be
	// set before Run, which edits them in place. An update below full rate needs an accumulator,
	// which the two programs share through one new external.
	class StorageDts : public CStorageFixture
	{
	protected:
		u32		m_Age = kInvalidIndex;
		PCompilerIR	m_Spawn, m_Evolve;

		// Called again after a Reset and before any code is emitted, because Time needs the
		// external and the function in the current IR.
		void	Externals()
		{
			AddTimeExternals();
			m_Age = AddFunction("effect.age", BaseType_Float, 0);
		}
		// The time value: kind 0 reads "scene.time", kind 1 calls "effect.age".
		CRegID	Time(u32 kind, u32 index, u32 stage, u32 rate)
		{
			const CRegID	t = SR(index, BaseType_Float);
			if (kind == 0)
				Mark(Load(t, Ext(*m_IR, "scene.time")), stage, rate);
			else
				Mark(Call("effect.age", m_Age, t, {}), stage, rate);
			return t;
		}
		// F = time at spawn; F = F + (time - F) at `rate`, the time and the
		// difference computed at `subRate`.
		void	Field(u32 f, u32 kind, u32 rate, u32 subRate, u32 base)
		{
			// Takes four registers from base, so callers space their bases: 10 to 13 for the first
			// field, 20 to 23 for the second.
			Mark(Load(SR(base, BaseType_Float), f), 2, rate);
			const CRegID	t = Time(kind, base + 1, 2, subRate);
			// Sub-operation 1 subtracts and 0 adds. The subtraction is the instruction the pass
			// looks for.
			Mark(Math(1, SR(base + 2, BaseType_Float), t, SR(base, BaseType_Float)), 2, subRate);
			Mark(Math(0, SR(base + 3, BaseType_Float), SR(base, BaseType_Float), SR(base + 2, BaseType_Float)), 2, rate);
			Mark(Store(f, SR(base + 3, BaseType_Float)), 2, rate);
		}
		bool	Run()
		{
			return Nodegraph::SearchAndReplaceDts(m_Scope, m_Spawn, m_Evolve);
		}
		// Counts the subtractions left in the evolve program; 0 means each difference was
		// replaced.
		u32		SubCount() const
		{
			u32	n = 0;
			for (u32 p = 0; p < m_Evolve->Function()->Count(); ++p)
				n += m_Evolve->Function()->At(p).m_Opcode == Opcode_MathOp && m_Evolve->Function()->At(p).m_SubOp == 1 ? 1u : 0u;
			return n;
		}
	};

	TEST_F(StorageDts, TimeDifferencesBecomeSteps)
	{
		// A null accumulator means the step is used directly, and a null step means the pass must
		// change nothing.
		struct SCase { u32 m_Kind; u32 m_Rate; u32 m_SubRate; u32 m_Fields; const char *m_Accumulator; const char *m_Step; };
		const SCase	cases[] = {
			{ 0, 4, 4, 1, nullptr, "scene.dt" },
			{ 0, 2, 2, 2, "internal_sceneDt_2", "scene.dt" },	// two fields share one accumulator
			{ 1, 3, 4, 1, "internal_dt_3", "effect.dt" },
			{ 0, 4, 1, 1, nullptr, nullptr },					// the difference runs at a lower rate: unchanged
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Rate);
			Reset();
			Externals();
			std::vector<u32>	fields;
			for (u32 i = 0; i < c.m_Fields; ++i)
				fields.push_back(AddExternal(i == 0 ? "f0" : "f1", BaseType_Float, MetaType_Stream));
			// Time appends its load or call while the arguments of Store are evaluated, so the
			// value is defined before the store.
			for (u32 i = 0; i < c.m_Fields; ++i)
				Mark(Store(fields[i], Time(c.m_Kind, 100 + i, 1, 0)), 1, 0);
			m_Spawn = Program(0, SStage::Slot_Spawn);
			for (u32 i = 0; i < c.m_Fields; ++i)
				Field(fields[i], c.m_Kind, c.m_Rate, c.m_SubRate, 10 * (i + 1));
			m_Evolve = Program(0, SStage::Slot_EvolveFull);
			// Taken before the pass runs; it is also the index an added accumulator will have.
			const u32	externals = m_Evolve->Externals().Count();

			ASSERT_TRUE(Run());
			const CFunction	&fn = *m_Evolve->Function();
			if (c.m_Step == nullptr)
			{
				EXPECT_EQ(SubCount(), c.m_Fields);
				EXPECT_EQ(m_Evolve->Externals().Count(), externals);
				continue;
			}
			EXPECT_EQ(SubCount(), 0u);
			const u32	step = Ext(*m_Evolve, c.m_Step);
			if (c.m_Accumulator == nullptr)
			{
				// At full rate the update runs each frame, so one frame's step, loaded at the head
				// of the program, is enough.
				EXPECT_EQ(fn.At(0).m_Opcode, u32(Opcode_LoadExternal));
				EXPECT_EQ(fn.At(0).m_ExternalIndex, step);
				EXPECT_EQ(m_Evolve->Externals().Count(), externals);
				continue;
			}
			ASSERT_EQ(m_Evolve->Externals().Count(), externals + 1);
			ASSERT_EQ(m_Spawn->Externals().Count(), externals + 1);
			const u32	acc = externals;
			for (const PCompilerIR &ir : { m_Spawn, m_Evolve })
			{
				const auto	&e = ir->Externals()[acc];
				EXPECT_EQ(e.m_Name, CStringId(c.m_Accumulator));
				EXPECT_EQ(e.m_Type, s32(BaseType_Float));
				EXPECT_EQ(e.m_MetaType, u32(MetaType_Stream));
				EXPECT_EQ(e.m_Access, 3u);
			}
			// Spawn ends by storing a constant to the accumulator, so the first evolve frame does
			// not add to an unset value.
			const CFunction	&sf = *m_Spawn->Function();
			const SOp_Generic	&clear = sf.At(sf.Count() - 1);
			EXPECT_EQ(clear.m_Opcode, u32(Opcode_StoreToExternal));
			EXPECT_EQ(clear.m_ExternalIndex, acc);
			EXPECT_TRUE(clear.Operand(0).IsConstant());
			// Accumulate every frame, clear after the update's run.
			const u32	opcodes[] = { Opcode_LoadExternal, Opcode_LoadExternal, Opcode_MathOp, Opcode_StoreToExternal, Opcode_StoreToExternal };
			const u32	externalsOf[] = { acc, step, kInvalidIndex, acc, acc };
			for (u32 p = 0; p < 5; ++p)
			{
				EXPECT_EQ(fn.At(p).m_Opcode, opcodes[p]) << p;
				if (externalsOf[p] != kInvalidIndex)
				{
					EXPECT_EQ(fn.At(p).m_ExternalIndex, externalsOf[p]) << p;
				}
				// With an update at rate 2, the load, add and store of the sum run at 4 and the
				// clear at 2, so steps pile up between updates.
				EXPECT_EQ(RateOf(fn.At(p)), p == 4 ? c.m_Rate : 4u) << p;
			}
			EXPECT_TRUE(fn.At(4).Operand(0).IsConstant());
			// Each update adds the accumulator's sum.
			const CRegID	sum = fn.At(2).m_Result;
			u32	adds = 0;
			// Starts after the five leading instructions, so the accumulator's own add is not
			// counted.
			for (u32 p = 5; p < fn.Count(); ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode == Opcode_MathOp && op.m_SubOp == 0)
					adds += op.Operand(1) == sum ? 1u : 0u;
			}
			EXPECT_EQ(adds, c.m_Fields);
		}
	}

	TEST_F(StorageDts, EffectStepFollowsTheSwitch)
	{
		Externals();
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Stream);
		m_Spawn = Program(0, SStage::Slot_Spawn);
		Mark(Load(SR(1, BaseType_Float), Ext(*m_IR, "effect.dt")), 2, 4);
		Mark(Store(out, SR(1, BaseType_Float)), 2, 4);
		m_Evolve = Program(0, SStage::Slot_EvolveFull);
		ASSERT_TRUE(Run());
		EXPECT_EQ(Count(*m_Evolve->Function(), Opcode_LoadExternal, Ext(*m_IR, "effect.dt")), 1u);
		// The pass runs again on the same evolve program, and with the switch off its effect step
		// load now reads the scene step.
		m_Options.m_FxTimeScale = false;
		ApplyOptions();
		ASSERT_TRUE(Run());
		EXPECT_EQ(Count(*m_Evolve->Function(), Opcode_LoadExternal, Ext(*m_IR, "scene.dt")), 1u);

		// An IR that was given no function makes the pass return false.
		PCompilerIR	none = CCompilerIR::Create();
		EXPECT_FALSE(Nodegraph::SearchAndReplaceDts(m_Scope, m_Spawn, none));
	}
}
