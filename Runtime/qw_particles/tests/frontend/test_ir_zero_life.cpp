// Zero-life layers: the evolve code of a layer whose particles live no time
// runs once inside its spawn program.
#include "storage_fixture.h"

#include "ps_nodegraph_frontend_output.h"

#include <limits>

namespace
{
	using namespace QwStorageTest;

	class ZeroLife : public CStorageFixture
	{
	protected:
		Nodegraph::CFrontendOutput	m_Output;
		// Indices of the externals, set by Layer and read by the tests afterwards.
		u32		m_F = 0, m_Out = 0, m_Mask = 0;

		// Spawn: invLife = `invLife`, f = 1.5. Evolve: out = lifeRatio + dt + f,
		// f = 4, and two transform calls, one with a constant mask.
		void	Layer(float invLife, u32 stages, bool transforms)
		{
			// The scope is begun again with m_Output, so that the pass can reach the renderer
			// added here.
			m_Scope.End();
			m_Scope.Begin(&m_ScopeMessages, &m_Args, &m_Output, nullptr);
			ASSERT_NE(m_Output.m_Renderers.m_Billboards.PushBack(Nodegraph::CRendererBillboard()), kInvalidIndex);
			AddTimeExternals();
			m_F = AddExternal("f", BaseType_Float, MetaType_Stream);
			m_Out = AddExternal("out", BaseType_Float, MetaType_Stream);
			m_Mask = AddExternal("mask", BaseType_Int, MetaType_Stream);
			const u32	xform = AddFunction("xform_l2w_f_masked", BaseType_Float, 0);
			Mark(Store(Ext(*m_IR, "self.invLife"), ConstF(invLife)), 1, 0);
			Mark(Store(m_F, ConstF(1.5f)), 1, 0);
			Program(0, SStage::Slot_Spawn);
			Mark(Load(SR(1, BaseType_Float), Ext(*m_IR, "self.lifeRatio")), 2, 4);
			Mark(Load(SR(2, BaseType_Float), Ext(*m_IR, "scene.dt")), 2, 4);
			Mark(Load(SR(3, BaseType_Float), m_F), 2, 4);
			Mark(Math(0, SR(4, BaseType_Float), SR(1, BaseType_Float), SR(2, BaseType_Float)), 2, 4);
			Mark(Math(0, SR(5, BaseType_Float), SR(4, BaseType_Float), SR(3, BaseType_Float)), 2, 4);
			Mark(Store(m_Out, SR(5, BaseType_Float)), 2, 4);
			// Comes after the load of f, so the sum uses the spawn's 1.5 while f ends up as 4.
			Mark(Store(m_F, ConstF(4.0f)), 2, 4);
			if (transforms)
			{
				Mark(Load(SR(6, BaseType_Int), m_Mask), 2, 4);
				// One call has the constant mask 3 and the next a mask loaded from storage, since
				// the pass has to alter the two in different ways.
				Mark(Call("xform_l2w_f_masked", xform, SR(7, BaseType_Float), { SR(5, BaseType_Float), ConstI(3), ConstI(0) }), 2, 4);
				Mark(Call("xform_l2w_f_masked", xform, SR(8, BaseType_Float), { SR(5, BaseType_Float), SR(6, BaseType_Int), ConstI(0) }), 2, 4);
				// Stores the results of both calls, so that neither call is unused.
				Mark(Store(m_Out, SR(8, BaseType_Float)), 2, 4);
				Mark(Store(m_F, SR(7, BaseType_Float)), 2, 4);
			}
			// Evolve goes into the last stage. With two stages it no longer shares a stage with
			// spawn.
			Program(stages - 1, SStage::Slot_EvolveFull);
		}
		bool	Run() { return Nodegraph::OptimizeZeroLifeLayer(m_Scope, m_Table); }
	};

	TEST_F(ZeroLife, OneStageFoldsEvolveIntoSpawn)
	{
		// An infinite inverse life means a life of zero.
		Layer(std::numeric_limits<float>::infinity(), 1, false);
		ASSERT_TRUE(Run());
		EXPECT_EQ(m_Output.m_Renderers.Count(), 0u);
		for (u32 slot = 1; slot < SStage::Slot__Count; ++slot)
			EXPECT_EQ(m_Table[0].m_IRs[slot], nullptr) << slot;
		const CCompilerIR	&spawn = *m_Table[0].m_IRs[0];
		QwIROracle::COracle	run;
		run.m_Externals.resize(spawn.Externals().Count());
		// Fills the externals with 9.0, so a life ratio, time step or f still read from storage
		// would show up in the sum.
		const u32	bits = QwIROracle::R::Bits(9.0f);
		for (auto &lanes : run.m_Externals)
			lanes = { bits, bits, bits, bits };
		run.Run(spawn, *spawn.Function());
		ASSERT_FALSE(run.m_Unsupported);
		// Life ratio 1, time step 0 and the spawn's own f; then the evolve
		// store of f replaces the spawn one.
		EXPECT_EQ(QwIROracle::R::Float(run.m_Externals[m_Out][0]), 2.5f);
		EXPECT_EQ(QwIROracle::R::Float(run.m_Externals[m_F][0]), 4.0f);
		// The spawn store of 1.5 is gone and not merely overwritten, so exactly one store of f
		// remains.
		EXPECT_EQ(Count(*spawn.Function(), Opcode_StoreToExternal, m_F), 1u);
	}

	TEST_F(ZeroLife, TransformCallsRunOnce)
	{
		Layer(std::numeric_limits<float>::infinity(), 1, true);
		ASSERT_TRUE(Run());
		const CCompilerIR	&spawn = *m_Table[0].m_IRs[0];
		const CFunction		&fn = *spawn.Function();
		u32	constantMasks = 0, orMasks = 0;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode != Opcode_FunctionCall)
				continue;
			const CRegID	mask = op.Operand(1);
			// The pass sets bit 128 in the mask of a transform call. A constant mask is folded: 3
			// | 128 = 131.
			if (mask.IsConstant())
				constantMasks += spawn.Constants()[mask.Index()].m_Lanes[0] == 131u ? 1u : 0u;
			else
			{
				// A loaded mask cannot be folded, so the call must take the result of an Or with
				// 128. The index is checked before it is converted to unsigned.
				const s32	d = DefinitionOf(fn, mask);
				ASSERT_GE(d, 0);
				const SOp_Generic	&orOp = fn.At(u32(d));
				EXPECT_EQ(orOp.m_Opcode, u32(Opcode_MathOp));
				EXPECT_EQ(orOp.m_SubOp, u32(SOp_MathOp::Or));
				ASSERT_TRUE(orOp.Operand(1).IsConstant());
				EXPECT_EQ(spawn.Constants()[orOp.Operand(1).Index()].m_Lanes[0], 128u);
				++orMasks;
			}
		}
		EXPECT_EQ(constantMasks, 1u);
		EXPECT_EQ(orMasks, 1u);
	}

	TEST_F(ZeroLife, OtherLayersKeepTheirPrograms)
	{
		// With two stages the programs stay, yet the renderer is still removed because life is
		// zero. With a finite life both stay.
		struct SCase { const char *m_Name; float m_InvLife; u32 m_Stages; bool m_Renderers; };
		const SCase	cases[] = {
			{ "two stages", std::numeric_limits<float>::infinity(), 2, false },
			{ "finite life", 2.0f, 1, true },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			// Layer adds a renderer each time, so the previous row's must be cleared for the count
			// to be right.
			m_Output.Clear();
			Layer(c.m_InvLife, c.m_Stages, false);
			// Leaving the programs alone is also a success.
			ASSERT_TRUE(Run());
			EXPECT_EQ(m_Output.m_Renderers.Count(), c.m_Renderers ? 1u : 0u);
			EXPECT_NE(m_Table[c.m_Stages - 1].m_IRs[SStage::Slot_EvolveFull], nullptr);
		}
	}
}
