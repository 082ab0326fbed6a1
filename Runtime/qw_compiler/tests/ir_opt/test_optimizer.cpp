// The optimizer driver: presets, pass counting and the statistics table.
#include "ir_opt/ir_opt_fixture.h"

#include <string>

using namespace QwIROptTest;

namespace
{
	typedef SOp_MathOp	M;

	// Each test gets a fresh fixture, so the member initialisers below add both externals before
	// the test body runs. Build then appends to the function, and Optimize rewrites it and checks
	// the results.
	class Optimizer : public CIROptFixture
	{
	protected:
		u32		m_InI = AddExternal("inI", BaseType_Int, MetaType_Stream);
		u32		m_OutI = AddExternal("outI", BaseType_Int, MetaType_Stream);

		// ((x + 1) + 2) * 1 stored, plus an unused product.
		void	Build()
		{
			const CRegID	x = SR(0, BaseType_Int);
			Load(x, m_InI);
			Append(Opcode_MathOp, SR(1, BaseType_Int), { x, ConstI(1) }, M::Add);
			Append(Opcode_MathOp, SR(2, BaseType_Int), { SR(1, BaseType_Int), ConstI(2) }, M::Add);
			Append(Opcode_MathOp, SR(3, BaseType_Int), { SR(2, BaseType_Int), ConstI(1) }, M::Mul);
			// Nothing reads this product, so a pass that removes dead code can drop it without
			// changing the store.
			Append(Opcode_MathOp, SR(4, BaseType_Int), { x, x }, M::Mul);
			Store(m_OutI, SR(3, BaseType_Int));
		}
		u32		Optimize(u32 switches)
		{
			SIROptimizerOptions	o;
			o.m_Switches = switches;
			// Optimize rewrites m_IR in place, so the clone has to be taken first to have
			// something to compare with.
			PCompilerIR	before = CCompilerIR::Clone(*m_IR);
			u32			passes = 0;
			EXPECT_TRUE(m_IR->Optimize(o, false, &passes));
			QwIROracle::ExpectSameResults(*before, *m_IR);
			return passes;
		}
	};
}

TEST_F(Optimizer, PresetsReachAFixedPointAndKeepResults)
{
	for (u32 switches : { 0u, 0x1F7u, 0x113FFu })
	{
		// The previous round left an optimized body behind. Clearing it lets each switch set start
		// from the same six instructions.
		m_Fn->Clear();
		m_Fn->SetSignature(CStringId("main"), 0);
		Build();
		const u32	passes = Optimize(switches);
		EXPECT_LE(passes, 16u);
		if (switches == 0)
		{
			EXPECT_EQ(passes, 0u);
			EXPECT_EQ(m_Fn->Count(), 6u);		// only the commit ran
		}
		else
		{
			EXPECT_GE(passes, 1u);
			// The unused product and the multiplication by 1 leave room to get below six.
			EXPECT_LT(m_Fn->Count(), 6u);
		}
	}
}

TEST_F(Optimizer, SwitchesWithoutStagesRunOnePass)
{
	Build();
	// A non-zero switch value that selects no stage still counts one pass, unlike 0, which counts
	// none.
	EXPECT_EQ(Optimize(SIROptimizerOptions::Switch_NoUserDebug), 1u);
	EXPECT_EQ(m_Fn->Count(), 6u);
}

TEST_F(Optimizer, ChangeTestLeavesOutArgumentDuplicates)
{
	SOptimizerStats	s;
	s[SOptimizerStats::PotentialArgDuplicate] = 3;
	s[SOptimizerStats::DefiniteArgDuplicate] = 1;
	EXPECT_FALSE(s.Changed());
	s[SOptimizerStats::Other] = 1;
	EXPECT_TRUE(s.Changed());
}

TEST_F(Optimizer, StatisticsTable)
{
	SOptimizerStats	before, after;
	EXPECT_EQ(std::string(SOptimizerStats::ComparisonText(before, after).Str()),
			  "// Optimization                Total\n"
			  "// -- Nothing --\n"
			  "//----------------------------------\n"
			  "// Opcode     Before  After  Fract %\n"
			  "// >>> TOTAL       0      0    0.0 %\n"
			  "// BUILDS          0      0    0.0 %\n"
			  "// ARGALLOC        0      0    0.0 %\n");
	// Opcode counts and the named counters share one array; opcodes are indexed relative to
	// Opcode_First.
	before[Opcode_MathOp - Opcode_First] = 3;
	after[Opcode_MathOp - Opcode_First] = 2;
	before[SOptimizerStats::Total] = 3;
	after[SOptimizerStats::Total] = 2;
	after[SOptimizerStats::CombinedAdd] = 4;
	after[Opcode_Select - Opcode_First] = 1;	// absent before: no line
	const std::string	text = SOptimizerStats::ComparisonText(before, after).Str();
	EXPECT_NE(text.find("// Combined add                    4\n"), std::string::npos) << text;
	// 2 / 3 is 66.67 %, so the expected 66.6 shows the column being cut off, not rounded.
	EXPECT_NE(text.find("// MOP             3      2   66.6 %\n"), std::string::npos) << text;
	EXPECT_EQ(text.find("Nothing"), std::string::npos);
	EXPECT_EQ(text.find("SEL"), std::string::npos);
}
