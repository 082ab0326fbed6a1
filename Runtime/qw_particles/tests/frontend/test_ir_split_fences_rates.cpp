// The simulation-fence split and the per-rate split of evolve programs,
// checked against the unsplit program.
#include "ir_split_fixture.h"

namespace
{
	using namespace QwSplitTest;
	typedef Nodegraph::SSimStageIRs	SStage;

	// Externals of the Normal class keep the register ids through the class
	// propagation that ends every split, so the tests can name them.
	class SplitFences : public CSplitFixture
	{
	protected:
		static constexpr u32	kSideEffects = 0x80;
		// Filled by the fence split and rewritten by the rate split. Tests that run the fence
		// split more than once clear it in between, so that the stage count belongs to the last
		// call.
		Nodegraph::CFrontendStageTable	m_Table;

		// The natives of the calls below: plain functions of their arguments.
		std::map<u32, QwIROracle::COracle::FnNative>	Natives() const
		{
			// The sum starts at add and takes lane 0 of each argument times scale. gen(2) is 1 + 2
			// * 3 = 7, hit(14) is 0.5 - 28 = -27.5, and appendPayload of 11, -7.5 and 8 is 11.5.
			auto	f = [](float scale, float add) -> QwIROracle::COracle::FnNative
			{
				return [scale, add](const std::vector<QwIROracle::SLanes> &args)
				{
					float	sum = add;
					for (const QwIROracle::SLanes &a : args)
						sum += QwIROracle::R::Float(a[0]) * scale;
					const u32	v = QwIROracle::R::Bits(sum);
					return QwIROracle::SLanes{ v, v, v, v };
				};
			};
			return { { CStringId("gen").Id(), f(3.0f, 1.0f) }, { CStringId("hit").Id(), f(-2.0f, 0.5f) },
					 { CStringId("allocatePayload").Id(), f(1.0f, 7.0f) }, { CStringId("valueOf").Id(), f(2.0f, 0.0f) },
					 { CStringId("appendPayload").Id(), f(1.0f, 0.0f) } };
		}
		// Marks an instruction for the evolve stage (2) at the full rate (4), so programs built
		// with it differ only in their fences. Fence 0 means that the instruction belongs to none.
		SOp_Generic	&Evolve(SOp_Generic &op, u32 fence = 0) { return Mark(op, 2, 4, fence); }
		u32			StageCount() const { return m_Table.Count(); }
		// Borrowed pointer, null for an empty slot. The stage index must be below StageCount(),
		// which is why the tests assert the count first.
		const CCompilerIR	*Slot(u32 stage, u32 slot) const { return m_Table[stage].m_IRs[slot].Get(); }
	};

	TEST_F(SplitFences, WithoutFencesTheEvolveProgramIsStageZero)
	{
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
		const u32	fSide = AddFunction("sideEffect", BaseType_Float, kSideEffects);
		const u32	fDebug = AddFunction("debug.print", BaseType_Float, kSideEffects);
		const u32	fAppend = AddFunction("appendPayload", BaseType_Float, kSideEffects);
		struct SCase { const char *m_Name; u32 m_Function; u32 m_Fence; };
		const SCase	cases[] =
		{
			{ nullptr, 0, 0 },							// no call
			{ "sideEffect", fSide, 0 },					// fence id 0
			{ "sideEffect", fSide, 0xFFFFFFFFu },		// no fence either
			{ "debug.print", fDebug, 3 },				// debug calls never start a fence
			{ "appendPayload", fAppend, 3 },			// nor appends without object
		};
		for (const SCase &c : cases)
		{
			// Only the instructions are cleared. The externals and functions stay in m_IR, so the
			// indices taken above hold for each case.
			m_Fn->Clear();
			m_Fn->SetSignature(CStringId("main"), 0);
			Evolve(Load(VR(0, BaseType_Float), in));
			if (c.m_Name != nullptr)
				Evolve(Call(c.m_Name, c.m_Function, VR(1, BaseType_Float), { VR(0, BaseType_Float) }), c.m_Fence);
			const PCompilerIR	spawn = CCompilerIR::Clone(*m_IR);
			m_Table.Clear();
			ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, spawn, m_IR));
			ASSERT_EQ(StageCount(), 1u);
			// Pointers are compared, not contents: with no fence to split at, the given programs
			// must land in the table themselves and not as clones.
			EXPECT_EQ(Slot(0, SStage::Slot_Spawn), spawn.Get());
			EXPECT_EQ(Slot(0, SStage::Slot_EvolveFull), m_IR.Get());
		}
		// Only a spawn program; none at all.
		const PCompilerIR	spawn = CCompilerIR::Clone(*m_IR);
		m_Table.Clear();
		// A missing evolve program still gives one stage, whose full-rate slot is then null. With
		// the spawn program missing as well, the split succeeds and leaves the table without
		// stages.
		ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, spawn, nullptr));
		ASSERT_EQ(StageCount(), 1u);
		EXPECT_EQ(Slot(0, SStage::Slot_EvolveFull), nullptr);
		m_Table.Clear();
		ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, nullptr, nullptr));
		EXPECT_EQ(StageCount(), 0u);
	}

	TEST_F(SplitFences, DependentFencesGiveStagesAndCarryTheCrossingValue)
	{
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
		const u32	out2 = AddExternal("out2", BaseType_Float, MetaType_Normal);
		const u32	fGen = AddFunction("gen", BaseType_Float, kSideEffects);
		const u32	fHit = AddFunction("hit", BaseType_Float, kSideEffects);
		// New externals are appended, so the count before the split is also the index of the first
		// one it adds.
		const u32	before = m_IR->Externals().Count();
		Evolve(Load(VR(0, BaseType_Float), in));
		// For an input of 2, gen gives 7, the product is 14 and hit gives -27.5 for out, while
		// out2 gets 3. The cut falls between the product and hit, so register 2 has to cross it
		// and not the result of gen.
		Evolve(Call("gen", fGen, VR(1, BaseType_Float), { VR(0, BaseType_Float) }), 1);
		Evolve(Math(SOp_MathOp::Mul, VR(2, BaseType_Float), VR(1, BaseType_Float), ConstF(2.0f)));
		Evolve(Call("hit", fHit, VR(3, BaseType_Float), { VR(2, BaseType_Float) }), 2);
		Evolve(Store(out, VR(3, BaseType_Float)));
		Evolve(Math(SOp_MathOp::Add, VR(4, BaseType_Float), VR(0, BaseType_Float), ConstF(1.0f)));
		Evolve(Store(out2, VR(4, BaseType_Float)));
		const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);
		const PCompilerIR	spawn = CCompilerIR::Clone(*m_IR);
		// The spawn program keeps the same externals but has no code, so a higher count afterwards
		// can come only from the split passing on the carry.
		spawn->Function()->Clear();

		ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, spawn, m_IR));
		ASSERT_EQ(StageCount(), 2u);
		ASSERT_EQ(m_IR->Externals().Count(), before + 1);
		const u32	carry = before;
		EXPECT_EQ(m_IR->Externals()[carry].m_Name, CStringId("internal_vr2"));
		EXPECT_EQ(m_IR->Externals()[carry].m_MetaType, u32(MetaType_Stream));
		EXPECT_EQ(m_IR->Externals()[carry].m_Access, 3u);
		EXPECT_EQ(Slot(0, SStage::Slot_Spawn)->Externals().Count(), before + 1);	// the spawn program learns it
		const CFunction	&first = *Slot(0, SStage::Slot_EvolveFull)->Function();
		const CFunction	&second = *Slot(1, SStage::Slot_EvolveFull)->Function();
		const std::vector<u32>	stores = Find(first, Opcode_StoreToExternal, carry);
		ASSERT_EQ(stores.size(), 1u);
		// DefinitionOf gives a position in the function. The store has to sit directly behind the
		// definition and, in the second stage, the load directly ahead of its first reader.
		EXPECT_EQ(s32(stores[0]), DefinitionOf(first, VR(2, BaseType_Float)) + 1);
		const std::vector<u32>	loads = Find(second, Opcode_LoadExternal, carry);
		ASSERT_EQ(loads.size(), 1u);
		EXPECT_EQ(s32(loads[0]) + 1, FirstReaderOf(second, second.At(loads[0]).m_Result));
		EXPECT_EQ(Find(second, Opcode_StoreToExternal, out2).size(), 0u);		// independent code runs first
		// The programs are listed in stage order because the second one loads the carry that the
		// first one stores.
		ExpectSameSplit(*unsplit, { Slot(0, SStage::Slot_EvolveFull), Slot(1, SStage::Slot_EvolveFull) }, {}, Natives());
	}

	TEST_F(SplitFences, SpatialWritesJoinAPrecedingQueryFence)
	{
		// The insert reads the result of the query, so fence 2 depends on fence 1. While fence 1
		// holds nothing but the query, the write joins it and one stage is enough. A general
		// side-effect call in fence 1 rules that out, and the write gets a second stage.
		for (const bool general : { false, true })
		{
			m_Fn->Clear();
			m_Fn->SetSignature(CStringId("main"), 0);
			// The function is cleared and reused, but the IR is new in each pass, so the externals
			// are declared again and their indices are taken afresh.
			m_IR = CCompilerIR::Create();
			m_IR->SetFunction(m_Fn);
			const u32	layer = AddExternal("layer", BaseType_Class, MetaType_Instance);
			m_IR->Externals()[layer].m_TypeName = CStringId("SpatialLayerType");
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
			// The query is declared without side effects and the write with them. Both are tied to
			// the layer external in the declaration and again at the call.
			const u32	fQuery = AddFunction("closest", BaseType_Float, 0, layer);
			const u32	fWrite = AddFunction("insert", BaseType_Float, kSideEffects, layer);
			const u32	fSide = AddFunction("sideEffect", BaseType_Float, kSideEffects);
			Evolve(Load(VR(0, BaseType_Float), in));
			Evolve(Call("closest", fQuery, VR(1, BaseType_Float), { VR(0, BaseType_Float) }, layer), 1);
			if (general)
				Evolve(Call("sideEffect", fSide, VR(3, BaseType_Float), { VR(0, BaseType_Float) }), 1);
			Evolve(Call("insert", fWrite, VR(2, BaseType_Float), { VR(1, BaseType_Float) }, layer), 2);
			m_Table.Clear();
			ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, nullptr, m_IR));
			EXPECT_EQ(StageCount(), general ? 2u : 1u);
		}
	}

	TEST_F(SplitFences, MutuallyDependentFencesCannotBeOrdered)
	{
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
		const u32	fSide = AddFunction("sideEffect", BaseType_Float, kSideEffects);
		// Register 1 (fence 1) feeds register 2 (fence 2), which feeds register 3 (fence 1 again).
		// Neither fence can run completely before the other, so no stage order exists.
		Evolve(Load(VR(0, BaseType_Float), in));
		Evolve(Call("sideEffect", fSide, VR(1, BaseType_Float), { VR(0, BaseType_Float) }), 1);
		Evolve(Call("sideEffect", fSide, VR(2, BaseType_Float), { VR(1, BaseType_Float) }), 2);
		Evolve(Call("sideEffect", fSide, VR(3, BaseType_Float), { VR(2, BaseType_Float) }), 1);
		EXPECT_FALSE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, nullptr, m_IR));
		ASSERT_EQ(m_ScopeMessages.Count(), 1u);
		EXPECT_EQ(m_ScopeMessages[0].m_Code, 45u);
		EXPECT_EQ(m_ScopeMessages[0].m_Level, 2);
		// The text is searched for a part only, so words around it may change; the code, the level
		// and the message count must match exactly.
		EXPECT_NE(std::string(m_ScopeMessages[0].m_Text.Data()).find("internal error: failed to order fences"), std::string::npos);
	}

	TEST_F(SplitFences, AllocateMovesIntoTheStageOfItsAppend)
	{
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
		const u32	fGen = AddFunction("gen", BaseType_Float, kSideEffects);
		const u32	fHit = AddFunction("hit", BaseType_Float, kSideEffects);
		const u32	fAlloc = AddFunction("allocatePayload", BaseType_Float, 0);
		const u32	fValue = AddFunction("valueOf", BaseType_Float, 0);
		const u32	fAppend = AddFunction("appendPayload", BaseType_Float, 0);
		Evolve(Load(VR(0, BaseType_Float), in));
		Evolve(Call("gen", fGen, VR(1, BaseType_Float), { VR(0, BaseType_Float) }), 1);
		// This call and valueOf need only the result of gen and could run in stage 0. Their one
		// reader is the append, which waits for hit, so both must follow it into stage 1.
		Evolve(Call("allocatePayload", fAlloc, VR(2, BaseType_Float), { VR(1, BaseType_Float) }));
		Evolve(Call("valueOf", fValue, VR(3, BaseType_Float), { VR(1, BaseType_Float) }));
		Evolve(Call("hit", fHit, VR(4, BaseType_Float), { VR(1, BaseType_Float) }), 2);
		// For an input of 1, gen gives 4, allocatePayload 11, valueOf 8 and hit -7.5, so the
		// append stores 11 - 7.5 + 8 = 11.5.
		Evolve(Call("appendPayload", fAppend, VR(5, BaseType_Float), { VR(2, BaseType_Float), VR(4, BaseType_Float), VR(3, BaseType_Float) }));
		Evolve(Store(out, VR(5, BaseType_Float)));
		const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);
		ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, nullptr, m_IR));
		ASSERT_EQ(StageCount(), 2u);
		const CFunction	&first = *Slot(0, SStage::Slot_EvolveFull)->Function();
		const CFunction	&second = *Slot(1, SStage::Slot_EvolveFull)->Function();
		for (const CRegID r : { VR(2, BaseType_Float), VR(3, BaseType_Float) })
		{
			// A result of -1 means that the program never writes the register, so the pair of
			// checks proves a move and not a copy.
			EXPECT_EQ(DefinitionOf(first, r), -1);
			EXPECT_NE(DefinitionOf(second, r), -1);
		}
		ExpectSameSplit(*unsplit, { Slot(0, SStage::Slot_EvolveFull), Slot(1, SStage::Slot_EvolveFull) }, {}, Natives());
	}

	TEST_F(SplitFences, PayloadCallsStayWhereTheirOtherReadersNeedThem)
	{
		// The appended value is fence 1's call, which stage 0 also reads: it
		// does not follow the append into stage 1.
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
		const u32	out2 = AddExternal("out2", BaseType_Float, MetaType_Normal);
		const u32	fGen = AddFunction("gen", BaseType_Float, kSideEffects);
		const u32	fHit = AddFunction("hit", BaseType_Float, kSideEffects);
		const u32	fAlloc = AddFunction("allocatePayload", BaseType_Float, 0);
		const u32	fAppend = AddFunction("appendPayload", BaseType_Float, 0);
		Evolve(Load(VR(0, BaseType_Float), in));
		Evolve(Call("gen", fGen, VR(1, BaseType_Float), { VR(0, BaseType_Float) }), 1);
		// This addition makes stage 0 a reader of the gen result. If gen moved away with the
		// append, out2 could no longer be computed here.
		Evolve(Math(SOp_MathOp::Add, VR(2, BaseType_Float), VR(1, BaseType_Float), ConstF(1.0f)));
		Evolve(Store(out2, VR(2, BaseType_Float)));
		Evolve(Call("hit", fHit, VR(3, BaseType_Float), { VR(1, BaseType_Float) }), 2);
		Evolve(Call("allocatePayload", fAlloc, VR(4, BaseType_Float), { VR(3, BaseType_Float) }));
		// For an input of 1, gen gives 4, out2 gets 5, hit gives -7.5 and allocatePayload -0.5, so
		// the append yields -0.5 + 0 + 4 = 3.5. The 4 reaches stage 1 only as a carried value.
		Evolve(Call("appendPayload", fAppend, VR(5, BaseType_Float), { VR(4, BaseType_Float), ConstF(0.0f), VR(1, BaseType_Float) }));
		Evolve(Store(out, VR(5, BaseType_Float)));
		const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);
		ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, m_Table, nullptr, m_IR));
		ASSERT_EQ(StageCount(), 2u);
		EXPECT_NE(DefinitionOf(*Slot(0, SStage::Slot_EvolveFull)->Function(), VR(1, BaseType_Float)), -1);
		EXPECT_EQ(DefinitionOf(*Slot(1, SStage::Slot_EvolveFull)->Function(), VR(1, BaseType_Float)), -1);
		ExpectSameSplit(*unsplit, { Slot(0, SStage::Slot_EvolveFull), Slot(1, SStage::Slot_EvolveFull) }, {}, Natives());
	}

	class SplitRates : public SplitFences {};

	TEST_F(SplitRates, SlowerValuesAreStoredWhereComputedAndLoadedWhereNot)
	{
		struct SCase { u32 m_DefRate, m_ReadRate; };
		// Register 1 is computed at the first rate and read at the second. In { 2, 4 } the reader
		// runs more often than the definition and needs the stored value; in { 4, 2 } each program
		// that reads it also computes it.
		for (const SCase c : { SCase{ 2, 4 }, SCase{ 4, 2 } })
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
			const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
			const u32	out1 = AddExternal("out1", BaseType_Float, MetaType_Normal);
			const u32	out3 = AddExternal("out3", BaseType_Float, MetaType_Normal);
			const u32	f = AddFunction("valueOf", BaseType_Float, SCompilerIRExternalFunction::Flag_Pure);
			const u32	before = m_IR->Externals().Count();
			Mark(Load(VR(0, BaseType_Float), in), 2, c.m_DefRate);
			Mark(Math(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), VR(0, BaseType_Float)), 2, c.m_DefRate);
			Mark(Call("valueOf", f, VR(2, BaseType_Float), { VR(1, BaseType_Float) }), 2, c.m_ReadRate);
			Mark(Store(out, VR(2, BaseType_Float)), 2, c.m_ReadRate);
			// Work at the other two rates, so that every rate program exists.
			Mark(Math(SOp_MathOp::Add, VR(3, BaseType_Float), VR(0, BaseType_Float), ConstF(1.0f)), 2, c.m_DefRate);
			// This store at rate 1 and the one at rate 3 below are what bring those two programs
			// into being; the rest of the code is marked 2 or 4.
			Mark(Store(out1, VR(3, BaseType_Float)), 2, 1);
			Mark(Math(SOp_MathOp::Sub, VR(4, BaseType_Float), VR(2, BaseType_Float), ConstF(1.0f)), 2, c.m_ReadRate);
			Mark(Store(out3, VR(4, BaseType_Float)), 2, 3);
			const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);
			m_Table.Clear();
			ASSERT_TRUE(m_Table.Resize(2));
			const PCompilerIR	spawn = CCompilerIR::Clone(*m_IR);
			const PCompilerIR	otherStage = CCompilerIR::Clone(*m_IR);
			m_Table[0].m_IRs[SStage::Slot_Spawn] = spawn;
			m_Table[0].m_IRs[SStage::Slot_EvolveFull] = m_IR;
			// The second stage takes part only through this program. It has to receive the
			// externals added while stage 0 is split, so that an index means the same external in
			// all programs.
			m_Table[1].m_IRs[SStage::Slot_EvolveVarying] = otherStage;
			ASSERT_TRUE(Nodegraph::SplitAllStagesByRate(m_Scope, m_Table));

			const u32	carry = Ext(*m_IR, "internal_vr1");
			// Other values may be carried too, but the one under test must be the first external
			// added.
			ASSERT_EQ(carry, before);
			EXPECT_EQ(m_IR->Externals()[carry].m_MetaType, u32(MetaType_Stream));
			EXPECT_GT(m_IR->Externals().Count(), before);
			EXPECT_EQ(spawn->Externals().Count(), m_IR->Externals().Count());
			EXPECT_EQ(otherStage->Externals().Count(), m_IR->Externals().Count());
			for (u32 rate = 1; rate <= 4; ++rate)
			{
				ASSERT_NE(Slot(0, rate), nullptr) << rate;
				const CFunction	&fn = *Slot(0, rate)->Function();
				// The program of a rate holds the code marked with that rate or a higher number.
				// For { 2, 4 }, programs 1 and 2 compute and store register 1, while 3 and 4 load
				// it. For { 4, 2 }, all four compute and store it and none loads it.
				const bool		computes = c.m_DefRate >= rate, reads = c.m_ReadRate >= rate;
				EXPECT_EQ(DefinitionOf(fn, VR(1, BaseType_Float)) != -1, computes) << rate;
				EXPECT_EQ(Find(fn, Opcode_StoreToExternal, carry).size(), computes ? 1u : 0u) << rate;
				const std::vector<u32>	loads = Find(fn, Opcode_LoadExternal, carry);
				EXPECT_EQ(loads.size(), reads && !computes ? 1u : 0u) << rate;
				if (loads.size() == 1)
				{
					EXPECT_EQ(s32(loads[0]) + 1, FirstReaderOf(fn, fn.At(loads[0]).m_Result)) << rate;
				}
				EXPECT_EQ(DefinitionOf(fn, VR(2, BaseType_Float)) != -1, reads) << rate;
			}
			// A tick where every rate is due equals the unsplit program; so does
			// a later tick of any rate on the stored values.
			ExpectSameSplit(*unsplit, { Slot(0, 1) });
			// Program 1 has to run first here, as it leaves the carried values that the faster
			// program may load.
			for (u32 rate = 2; rate <= 4; ++rate)
				ExpectSameSplit(*unsplit, { Slot(0, 1), Slot(0, rate) });
		}
	}

	TEST_F(SplitRates, EmptyProgramsRateOnceCodeAndReusedStorage)
	{
		// No full-rate program: nothing to do.
		ASSERT_TRUE(m_Table.Resize(1));
		EXPECT_TRUE(Nodegraph::SplitRates(m_Scope, m_Table, 0));
		// An empty program stays unless the rate remap is on.
		for (const bool remap : { false, true })
		{
			m_Options.m_RemapExecFrequency = remap;
			ApplyOptions();
			// The slot is set again in each pass because the split may have put another program
			// there.
			m_Table[0].m_IRs[SStage::Slot_EvolveFull] = m_IR;
			ASSERT_TRUE(Nodegraph::SplitRates(m_Scope, m_Table, 0));
			// With the remap on, the slot gets a different program object, but it is still filled
			// and still empty of code, as the next check shows.
			EXPECT_EQ(Slot(0, SStage::Slot_EvolveFull) == m_IR.Get(), !remap);
			EXPECT_EQ(Slot(0, SStage::Slot_EvolveFull)->Function()->Count(), 0u);
		}
		// Rate-once code belongs to no program; a carry external of the same
		// name is reused and rewritten.
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Normal);
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
		// The external starts with another type and class than a carry needs, and with its access
		// cleared below, so the later checks prove that the split rewrites all three fields
		// instead of adding a second external of that name.
		const u32	reused = AddExternal("internal_vr1", BaseType_Int, MetaType_Normal);
		m_IR->Externals()[reused].m_Access = 0;
		// Marked with rate 0, so it goes into none of the rate programs; its value has to reach
		// the rate 2 code through a carry.
		Mark(Load(VR(0, BaseType_Float), in), 1, 0);
		Mark(Math(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), VR(0, BaseType_Float)), 2, 2);
		Mark(Store(out, VR(1, BaseType_Float)), 2, 4);
		const u32	count = m_IR->Externals().Count();
		m_Table[0].m_IRs[SStage::Slot_EvolveFull] = m_IR;
		// The split replaces what the slot holds, so the checks on the externals go through this
		// reference to the IR it started from.
		const PCompilerIR	source = m_IR;
		ASSERT_TRUE(Nodegraph::SplitRates(m_Scope, m_Table, 0));
		EXPECT_EQ(source->Externals().Count(), count + 1);		// the rate-once value is carried too
		EXPECT_EQ(source->Externals()[reused].m_MetaType, u32(MetaType_Stream));
		EXPECT_EQ(source->Externals()[reused].m_Type, s32(BaseType_Float));
		EXPECT_EQ(source->Externals()[reused].m_Access, 3u);
		// No instruction is marked 1 or 3, so these slots stay null instead of getting a duplicate
		// of the next faster program.
		EXPECT_EQ(Slot(0, 1), nullptr);
		EXPECT_EQ(Slot(0, 3), nullptr);
		for (u32 rate : { 2u, 4u })
		{
			EXPECT_TRUE(Find(*Slot(0, rate)->Function(), Opcode_LoadExternal, in).empty()) << rate;
			// Both programs store the output: the store is marked 4, and the rate 2 program
			// includes the faster code as well.
			EXPECT_EQ(Find(*Slot(0, rate)->Function(), Opcode_StoreToExternal, out).size(), 1u) << rate;
		}
	}

	TEST_F(SplitRates, MissingFunctionIsAnError)
	{
		ASSERT_TRUE(m_Table.Resize(1));
		// This IR never gets a function, unlike the empty program above, which has one without
		// instructions and splits without an error.
		m_Table[0].m_IRs[SStage::Slot_EvolveFull] = CCompilerIR::Create();
		EXPECT_FALSE(Nodegraph::SplitAllStagesByRate(m_Scope, m_Table));
		ASSERT_EQ(m_ScopeMessages.Count(), 1u);
		EXPECT_EQ(m_ScopeMessages[0].m_Code, 10u);
	}
}
