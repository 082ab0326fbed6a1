// The spawn/evolve split: stage assignment, payload chains, the carry
// externals and the two programs, checked against the unsplit IR.
#include "ir_split_fixture.h"

#include "ps_test_scope.h"
#include "ps_nodegraph_graph.h"

#include "hbo_base_object.h"
#include "kr_checksum.h"

namespace
{
	using namespace QwSplitTest;

	// Builds small layer functions instruction by instruction, puts stage and rate marks on some
	// of them, and checks how the split places the rest. Stage 1 is spawn, stage 2 is evolve, 0
	// leaves the choice to the pass, and rate 4 is full rate. Two tests run the stage assignment
	// alone on the fixture's editor, and the others run the whole split. The split writes stages
	// and rates back into the layer IR and adds its carry externals there, so a test that compares
	// results clones the IR first. The time externals must be registered before the split, or it
	// fails.
	class SplitSpawnEvolve : public CSplitFixture {};

	TEST_F(SplitSpawnEvolve, StagesFollowOperandsAndOpcodes)
	{
		// Marks put on the load that produces one operand.
		struct SDef { u32 m_Stage, m_Rate; };
		struct SCase
		{
			const char			*m_What;
			u32					m_Opcode;
			std::vector<SDef>	m_Operands;
			u32					m_Stage, m_Rate;		// marks of the instruction
			// Marks the instruction must have after the pass, whatever it was given before.
			u32					m_ExpectStage, m_ExpectRate;
		};
		// The operands outweigh the instruction's own mark: marked 1, 3 but reading an operand at
		// 2, 1, it ends at 2, 1. With evolve operands at rates 2 and 3 the higher one wins, giving
		// 3. An evolve mark without a rate over a spawn operand falls back to full rate, 4.
		const SCase	cases[] =
		{
			{ "spawn operands",						Opcode_MathOp, { { 1, 0 }, { 1, 0 } }, 0, 0, 1, 0 },
			{ "an evolve operand pulls to evolve",	Opcode_MathOp, { { 2, 2 }, { 1, 0 } }, 0, 0, 2, 2 },
			{ "highest evolve operand rate",		Opcode_MathOp, { { 2, 2 }, { 2, 3 } }, 0, 0, 2, 3 },
			{ "a call keeps full rate",				Opcode_FunctionCall, { { 2, 2 } }, 0, 0, 2, 4 },
			{ "a call keeps its own rate",			Opcode_FunctionCall, { { 2, 1 } }, 0, 3, 2, 3 },
			{ "a spawn-marked node reading evolve",	Opcode_MathOp, { { 2, 1 } }, 1, 3, 2, 1 },
			{ "evolve mark with spawn operands",	Opcode_MathOp, { { 1, 0 } }, 2, 0, 2, 4 },
			{ "duplicate at spawn",					Opcode_DuplicateAtSpawn, { { 2, 4 } }, 0, 0, 1, 0 },
			{ "discretization point",				Opcode_DiscretizationPoint, { { 1, 0 } }, 0, 0, 2, 4 },
			{ "integral keeps its rate",			Opcode_Integrate, { { 1, 0 } }, 0, 2, 2, 2 },
			{ "no operands, evolve keeps rate",		Opcode_LoadExternal, {}, 2, 3, 2, 3 },
			{ "no operands, spawn mark",			Opcode_LoadExternal, {}, 1, 2, 1, 0 },
			{ "no operands, discretization point",	Opcode_DiscretizationPoint, {}, 0, 0, 2, 4 },
			{ "no operands, duplicate at spawn",	Opcode_DuplicateAtSpawn, {}, 2, 4, 1, 0 },
		};
		const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
		for (const SCase &c : cases)
		{
			// Each case rebuilds the body in the same IR, so the index of x stays good for the
			// whole table.
			m_Fn->Clear();
			m_Fn->SetSignature(CStringId("main"), 0);
			std::vector<CRegID>	operands;
			for (const SDef &d : c.m_Operands)
			{
				// The register number is the vector's size before the push, so operands get 0, 1
				// and so on, clear of the result in register 9.
				operands.push_back(VR(u32(operands.size()), BaseType_Float));
				Mark(Load(operands.back(), x), d.m_Stage, d.m_Rate);
			}
			SOp_Generic	&op = Append(c.m_Opcode, VR(9, BaseType_Float), {}, 0);
			// Operands are appended one at a time because their number differs by case, down to
			// none.
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			// Only a load names an external here. The other opcodes get the invalid index so that
			// x is not taken for theirs.
			op.m_ExternalIndex = c.m_Opcode == Opcode_LoadExternal ? x : kInvalidIndex;
			Mark(op, c.m_Stage, c.m_Rate);
			// Begin comes after the body is complete, and the pass then works through the editor.
			ASSERT_TRUE(Begin());
			Nodegraph::AssignExecStages(m_Editor);
			// The instruction under test was appended last and is read back by position, with its
			// operand loads before it.
			const SOp_Generic	&last = m_Fn->At(m_Fn->Count() - 1);
			EXPECT_EQ(StageOf(last), c.m_ExpectStage) << c.m_What;
			EXPECT_EQ(RateOf(last), c.m_ExpectRate) << c.m_What;
		}
	}

	TEST_F(SplitSpawnEvolve, DependenciesAndObjectValues)
	{
		const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
		const u32	layer = AddExternal("layer", BaseType_Class, MetaType_Instance);
		// The last argument is the fence id, 7, which has to reach the dependent load along with
		// stage 2 and rate 3.
		Mark(Load(VR(0, BaseType_Float), x), 2, 3, 7);
		// This load has no operands and no mark, so the dependency is the one thing that can pull
		// it to evolve.
		Load(VR(1, BaseType_Float), x).m_Dependency = VR(0, BaseType_Float);
		SOp_Generic	&object = Load(VR(2, BaseType_Class), layer);
		object.m_Dependency = VR(0, BaseType_Float);
		ASSERT_TRUE(Begin());
		Nodegraph::AssignExecStages(m_Editor);
		EXPECT_EQ(StageOf(At(1)), 2u);
		EXPECT_EQ(RateOf(At(1)), 3u);
		EXPECT_EQ(At(1).m_Location.m_Trailing[Nodegraph::LocationWord_FenceId], 7u);
		// Once its stage, rate and fence have been taken over, the dependency is dropped.
		EXPECT_FALSE(At(1).m_Dependency.Valid());
		// An object value is left open (its first user decides) and loses its dependency.
		EXPECT_EQ(StageOf(At(2)), 0u);
		EXPECT_EQ(RateOf(At(2)), 0u);
		EXPECT_FALSE(At(2).m_Dependency.Valid());
	}

	TEST_F(SplitSpawnEvolve, SpawnValueReadAtEvolveTravelsThroughOneStreamExternal)
	{
		AddTimeExternals();
		const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
		const u32	b = AddExternal("b", BaseType_Float, MetaType_Stream);
		const u32	spawnOut = AddExternal("spawnOut", BaseType_Float, MetaType_Stream);
		const u32	out1 = AddExternal("out1", BaseType_Float, MetaType_Stream);
		const u32	out2 = AddExternal("out2", BaseType_Float, MetaType_Stream);
		// New externals go at the end of the table, so the old count is also the index of the
		// first one the split adds.
		const u32	before = m_IR->Externals().Count();
		Load(VR(0, BaseType_Float), a);
		// Unmarked and fed by a spawn load, this stays at spawn, while two evolve instructions
		// read it below. It is the one value that has to cross.
		Math(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), VR(0, BaseType_Float));
		Math(SOp_MathOp::Add, VR(5, BaseType_Float), VR(0, BaseType_Float), ConstF(1.5f));	// spawn only
		Store(spawnOut, VR(5, BaseType_Float));
		Mark(Load(VR(2, BaseType_Float), b), 2, 4);
		// Register 2 is an evolve value, so this and the next instruction are pulled to evolve
		// although register 1 comes from spawn.
		Math(SOp_MathOp::Add, VR(3, BaseType_Float), VR(1, BaseType_Float), VR(2, BaseType_Float));
		Math(SOp_MathOp::Mul, VR(4, BaseType_Float), VR(1, BaseType_Float), VR(2, BaseType_Float));
		Store(out1, VR(3, BaseType_Float));
		Store(out2, VR(4, BaseType_Float));
		// Cloned before the split, which changes m_IR, to keep a reference for the comparison at
		// the end.
		const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);

		PCompilerIR	spawn, evolve;
		ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
		ASSERT_NE(spawn, nullptr);
		ASSERT_NE(evolve, nullptr);
		// Two evolve readers of register 1 share one carry. Registers 0 and 5 are read at spawn
		// alone and get none.
		ASSERT_EQ(m_IR->Externals().Count(), before + 1);
		const CCompilerIRExternalsDef::SExternal	&carry = m_IR->Externals()[before];
		EXPECT_EQ(carry.m_Name, CStringId("internal_vr1"));
		EXPECT_EQ(carry.m_MetaType, u32(MetaType_Stream));
		EXPECT_EQ(carry.m_Access, 3u);
		EXPECT_EQ(carry.m_Restrictions, 0u);
		EXPECT_EQ(carry.m_Type, s32(BaseType_Float));
		EXPECT_EQ(carry.m_Size, 4u);
		EXPECT_EQ(carry.m_TypeName, CStringId("float"));
		EXPECT_EQ(carry.m_OwnerIndex, 0u);		// the hash of no origins
		// Both programs have the same table as the layer, so one index names the carry in each of
		// them.
		EXPECT_EQ(spawn->Externals().Count(), before + 1);
		EXPECT_EQ(evolve->Externals().Count(), before + 1);

		const CFunction	&sf = *spawn->Function();
		const CFunction	&ef = *evolve->Function();
		const std::vector<u32>	stores = Find(sf, Opcode_StoreToExternal, before);
		ASSERT_EQ(stores.size(), 1u);
		// The carry is stored directly after the instruction that defines the value.
		EXPECT_EQ(s32(stores[0]), DefinitionOf(sf, VR(1, BaseType_Float)) + 1);
		EXPECT_EQ(Find(sf, Opcode_StoreToExternal, spawnOut).size(), 1u);
		const std::vector<u32>	loads = Find(ef, Opcode_LoadExternal, before);
		ASSERT_EQ(loads.size(), 1u);
		// The load sits directly before the first evolve reader, and the second reader uses the
		// same register.
		EXPECT_EQ(s32(loads[0]) + 1, FirstReaderOf(ef, ef.At(loads[0]).m_Result));
		EXPECT_EQ(StageOf(ef.At(loads[0])), 2u);
		EXPECT_EQ(RateOf(ef.At(loads[0])), 4u);
		EXPECT_TRUE(Find(ef, Opcode_StoreToExternal, spawnOut).empty());
		EXPECT_TRUE(Find(sf, Opcode_StoreToExternal, out1).empty());
		ExpectSameSplit(*unsplit, { spawn.Get(), evolve.Get() }, { { "self.lifeRatio", 0.0f } });
	}

	TEST_F(SplitSpawnEvolve, SlowerEvolveValueGetsAnExternalButNoLoadOrStoreYet)
	{
		AddTimeExternals();
		const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Stream);
		const u32	before = m_IR->Externals().Count();
		// Registers 0 and 1 share rate 2, so register 0 needs no external. Register 1 is read by a
		// call at rate 4 and gets one.
		Mark(Load(VR(0, BaseType_Float), a), 2, 2);
		Mark(Math(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), VR(0, BaseType_Float)), 2, 2);
		// A call stays at full rate on a slower operand.
		const u32	f = AddFunction("f", BaseType_Float, SCompilerIRExternalFunction::Flag_Pure);
		Mark(Call("f", f, VR(2, BaseType_Float), { VR(1, BaseType_Float) }), 2, 4);
		Store(out, VR(2, BaseType_Float));
		PCompilerIR	spawn, evolve;
		ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
		ASSERT_EQ(m_IR->Externals().Count(), before + 1);
		EXPECT_EQ(m_IR->Externals()[before].m_Name, CStringId("internal_vr1"));
		// The value and its reader still sit in the same evolve program, where the register is
		// enough, so the external is reserved without being used.
		EXPECT_TRUE(Find(*evolve->Function(), Opcode_LoadExternal, before).empty());
		EXPECT_TRUE(Find(*evolve->Function(), Opcode_StoreToExternal, before).empty());
		EXPECT_EQ(spawn->Function()->Count(), 0u);
		// Positions 1 and 2 are still the multiply and the call, each at its own rate.
		EXPECT_EQ(RateOf(evolve->Function()->At(1)), 2u);
		EXPECT_EQ(RateOf(evolve->Function()->At(2)), 4u);
	}

	TEST_F(SplitSpawnEvolve, SpawnReadsLifeRatioAsZero)
	{
		AddTimeExternals();
		const u32	life = Ext(*m_IR, "self.lifeRatio");
		const u32	invLife = Ext(*m_IR, "self.invLife");
		const u32	spawnOut = AddExternal("spawnOut", BaseType_Float, MetaType_Stream);
		const u32	evolveOut = AddExternal("evolveOut", BaseType_Float, MetaType_Stream);
		// Without a mark this load falls to spawn. The second load of the same external is marked
		// evolve and must survive.
		Load(VR(0, BaseType_Float), life);
		Store(spawnOut, VR(0, BaseType_Float));
		Mark(Load(VR(1, BaseType_Float), life), 2, 4);
		Store(evolveOut, VR(1, BaseType_Float));
		m_IR->UpdateExternalsUsage();
		const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);
		PCompilerIR	spawn, evolve;
		ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
		EXPECT_TRUE(Find(*spawn->Function(), Opcode_LoadExternal, life).empty());
		const std::vector<u32>	stores = Find(*spawn->Function(), Opcode_StoreToExternal, spawnOut);
		ASSERT_EQ(stores.size(), 1u);
		// The load is gone and the store takes the constant as its operand. Its lane holds raw
		// bits, and 0 is the pattern of 0.0f.
		const CRegID	stored = spawn->Function()->At(stores[0]).Operand(0);
		ASSERT_TRUE(stored.IsConstant());
		EXPECT_EQ(spawn->Constants()[stored.Index()].m_Lanes[0], 0u);
		EXPECT_EQ(Find(*evolve->Function(), Opcode_LoadExternal, life).size(), 1u);
		// The storage diagnostics treat 0x4 as a read from outside and 0x8 as a write from
		// outside. The life ratio ends with both bits, the inverse life with 0x4 alone.
		EXPECT_EQ(m_IR->Externals()[life].m_Access & 0xCu, 0xCu);
		EXPECT_EQ(m_IR->Externals()[invLife].m_Access & 0xCu, 0x4u);
		// Equal to the unsplit IR of a particle whose life ratio is 0.
		ExpectSameSplit(*unsplit, { spawn.Get(), evolve.Get() }, { { "self.lifeRatio", 0.0f } });
	}

	TEST_F(SplitSpawnEvolve, KickChainMovesWholeToTheHighestStageAndRate)
	{
		AddTimeExternals();
		const u32	count = AddExternal("count", BaseType_Int, MetaType_Stream);
		const u32	speed = AddExternal("speed", BaseType_Float, MetaType_Stream);
		const u32	fInit = AddFunction("initPayload", BaseType_Int, 0);
		const u32	fAppend = AddFunction("appendPayload", BaseType_Int, 0);
		const u32	fKick = AddFunction("kick", BaseType_Void, 0x80);
		const u32	appendTag = (9u << 28) + 1;
		// The closed chain starts at an initPayload call. The open one has a plain load in that
		// place, so there is no whole chain to move.
		for (const bool closed : { true, false })
		{
			m_Fn->Clear();
			m_Fn->SetSignature(CStringId("main"), 0);
			Load(VR(0, BaseType_Int), count);												// 0: Y
			if (closed)
				Call("initPayload", fInit, VR(1, BaseType_Int), { ConstI(3), VR(0, BaseType_Int) });	// 1: X
			else
				Load(VR(1, BaseType_Int), count);											// 1: no initPayload
			Mark(Load(VR(2, BaseType_Float), speed), 2, 3);									// 2: the appended value
			// The append has no stage or rate of its own. Its value is at evolve rate 3, but a
			// call runs at full rate, so it ends at 4.
			Mark(Call("appendPayload", fAppend, VR(3, BaseType_Int), { VR(1, BaseType_Int), ConstI(0), VR(2, BaseType_Float) }), 0, 0, 0, appendTag);
			Call("kick", fKick, VR(4, BaseType_Int), { VR(3, BaseType_Int), ConstI(1), ConstI(2) });
			PCompilerIR	spawn, evolve;
			ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
			for (u32 p = 0; p < 5; ++p)
			{
				// Closed, the five instructions go to evolve at rate 4, even the count load that
				// feeds initPayload and the value load marked 3. Open, positions 0 and 1 stay at
				// spawn with rate 0, and position 2 keeps rate 3.
				EXPECT_EQ(StageOf(At(p)), closed || p >= 2 ? 2u : 1u) << closed << " " << p;
				EXPECT_EQ(RateOf(At(p)), closed ? 4u : (p == 2 ? 3u : p > 2 ? 4u : 0u)) << closed << " " << p;
			}
			// The open chain leaves the two loads at spawn plus the store that carries register 1
			// to the append: 2 + 1 = 3.
			EXPECT_EQ(spawn->Function()->Count(), closed ? 0u : 3u);
		}
	}

	TEST_F(SplitSpawnEvolve, SpatialChainIsUnifiedWithoutTheInsertCall)
	{
		AddTimeExternals();
		const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
		const u32	fAlloc = AddFunction("allocatePayload", BaseType_Int, 0);
		const u32	fAppend = AddFunction("appendPayloadSL", BaseType_Int, 0);
		const u32	fInsert = AddFunction("insert", BaseType_Void, 0x80);
		// With no operands and no mark this call would fall to spawn. The chain lifts it to the
		// append's stage and rate, 2 and 2.
		Call("allocatePayload", fAlloc, VR(0, BaseType_Int), {});
		Mark(Load(VR(1, BaseType_Float), x), 2, 2);
		Mark(Call("appendPayloadSL", fAppend, VR(2, BaseType_Int), { VR(0, BaseType_Int), VR(1, BaseType_Float) }), 0, 2, 0, 0x60000000u + 1);
		Mark(Call("insert", fInsert, VR(3, BaseType_Int), { VR(2, BaseType_Int), ConstI(0), ConstI(1) }), 2, 1, 0, 0x48000000u + 1);
		PCompilerIR	spawn, evolve;
		ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
		// The insert reads the payload but keeps its own rate, 1, and does not pull the chain down
		// to it.
		const u32	expect[4][2] = { { 2, 2 }, { 2, 2 }, { 2, 2 }, { 2, 1 } };
		for (u32 p = 0; p < 4; ++p)
		{
			EXPECT_EQ(StageOf(At(p)), expect[p][0]) << p;
			EXPECT_EQ(RateOf(At(p)), expect[p][1]) << p;
		}
	}

	TEST_F(SplitSpawnEvolve, RateRemapUnlessTheProgramGenerates)
	{
		AddTimeExternals();
		const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
		const u32	fGenerate = AddFunction("generate", BaseType_Float, 0);
		m_Options.m_RemapExecFrequency = true;
		// Rate 2 is mapped to rate 3. The options have to be applied before the split runs.
		m_Options.m_ExecFrequencyRemap[2] = 3;
		ApplyOptions();
		for (const bool generates : { false, true })
		{
			// The generate function is registered in both rounds, so it is the call in the body
			// that turns the remap off.
			m_Fn->Clear();
			m_Fn->SetSignature(CStringId("main"), 0);
			Mark(Load(VR(0, BaseType_Float), x), 2, 2);
			if (generates)
				Mark(Call("generate", fGenerate, VR(1, BaseType_Float), { VR(0, BaseType_Float) }), 2, 2);
			PCompilerIR	spawn, evolve;
			ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
			// The load keeps rate 2 when the program generates, although the load itself is
			// unrelated to that call's opcode.
			EXPECT_EQ(RateOf(evolve->Function()->At(0)), generates ? 2u : 3u);
		}
	}

	TEST_F(SplitSpawnEvolve, EmptyMissingAndFailingInputs)
	{
		// The spawn pointer starts out set, to show that a failed split resets it to null.
		PCompilerIR	spawn = CCompilerIR::Create(), evolve;
		// No function: error 10.
		const PCompilerIR	bare = CCompilerIR::Create();
		EXPECT_FALSE(Nodegraph::SplitSpawnEvolve(m_Scope, bare, spawn, evolve));
		EXPECT_EQ(spawn, nullptr);
		ASSERT_EQ(m_ScopeMessages.Count(), 1u);
		EXPECT_EQ(m_ScopeMessages[0].m_Code, 10u);
		// Without the time externals the expansion fails, for a plain layer
		// as for one holding a derivative, and the split with it.
		const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
		Load(VR(0, BaseType_Float), x);
		EXPECT_FALSE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
		Append(Opcode_PartialDerivative, VR(1, BaseType_Float), { VR(0, BaseType_Float) }, 1);
		EXPECT_FALSE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
		// The two failed expansions returned false without a message, so the count is still the
		// one from the missing function.
		EXPECT_EQ(m_ScopeMessages.Count(), 1u);
		// No instructions: two empty programs.
		m_Fn->Clear();
		m_Fn->SetSignature(CStringId("main"), 0);
		AddTimeExternals();
		ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve));
		ASSERT_NE(spawn, nullptr);
		ASSERT_NE(evolve, nullptr);
		EXPECT_EQ(spawn->Function()->Count(), 0u);
		EXPECT_EQ(evolve->Function()->Count(), 0u);
	}

	TEST(SourceOriginHash, CrcOfTheOriginUidsAsLittleEndianWords)
	{
		// Declared outside the inner block, so the scratch file and the graphs are released before
		// the libraries shut down.
		QwParticlesTest::CParticlesScope	libs;
		ASSERT_TRUE(libs.m_Ok);
		{
			QwParticlesTest::CScratchFile	file;
			TRefPtr<CParticleNodeGraph>		a = file.New<CParticleNodeGraph>(), b = file.New<CParticleNodeGraph>();
			ASSERT_NE(a, nullptr);
			// The eight bytes of the two ids all differ, so a wrong byte or word order would
			// change the checksum.
			a->_SetUID(0x01020304u);
			b->_SetUID(0xA0B0C0D0u);
			SCompilerLocation	location;
			EXPECT_EQ(Nodegraph::SourceOriginHash(location), 0u);
			// An origin is the address of the CBaseObject part. The cast comes before the integer
			// conversion because a base class may sit at another address than the full object.
			location.m_Origins.PushBack(u64(uintptr_t(static_cast<CBaseObject*>(a.Get()))));
			location.m_Origins.PushBack(u64(uintptr_t(static_cast<CBaseObject*>(b.Get()))));
			const u8	bytes[8] = { 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0 };
			// The top bit is masked off, which keeps the hash non-negative when held in a signed
			// 32-bit value.
			EXPECT_EQ(Nodegraph::SourceOriginHash(location), CRC32::Compute(bytes, 8) & 0x7FFFFFFFu);
		}
	}
}
