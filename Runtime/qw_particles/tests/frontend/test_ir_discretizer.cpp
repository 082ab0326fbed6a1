// The discretizer and the type repair after a storage widening.
#include "ir_split_fixture.h"

#include "ps_nodegraph_frontend_discretizer.h"

namespace
{
	using namespace QwSplitTest;
	using namespace Flarewisp::Nodegraph;

	// Fixture for DiscretizeIR, which takes two programs. The inherited m_IR and m_Fn hold the
	// program with the discretization points, and m_Spawn holds the one that gives the storages
	// their first values. Tests add externals, call MakeSpawn, append marked instructions, then
	// run the pass and inspect m_Fn, which it rewrites in place.
	class Discretizer : public CSplitFixture
	{
	protected:
		PCompilerIR		m_Spawn;

		// The spawn program, with the externals added so far.
		void	MakeSpawn()
		{
			// The spawn program starts from m_IR's external table, so an index such as s names the
			// same storage in both programs. This is why the tests call MakeSpawn after their
			// AddExternal calls: an external added later would be unknown to the spawn side.
			m_Spawn = CCompilerIR::CreateFromExternals(m_IR->Externals(), m_IR->ExternalFunctions(), m_IR->ConstantsView(), CFunction::Create());
			ASSERT_NE(m_Spawn, nullptr);
			m_Spawn->Function()->SetSignature(CStringId("main"), 0);
		}
		SOp_Generic	&SpawnAppend(u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 external = kInvalidIndex)
		{
			CFunction	&fn = *m_Spawn->Function();
			SOp_Generic	&op = fn.At(fn.AppendInstruction(opcode, SCompilerLocation()));
			op.m_Result = result;
			op.m_ExternalIndex = external;
			// No operand is named as the storage path. Point and Step overwrite this field with an
			// operand index on the instructions that lie on a path.
			op.m_Aux = kInvalidIndex;
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			return op;
		}
		// A discretization point following its first operand.
		SOp_Generic	&Point(CRegID result, CRegID source, u32 rate = 4)
		{
			SOp_Generic	&op = Mark(Append(Opcode_DiscretizationPoint, result, { source }), 2, rate);
			op.m_Aux = 0;
			return op;
		}
		// A math instruction on the storage path. m_Aux holds the index of the operand through
		// which the path continues towards the load, here the first. A test whose path runs
		// through the second operand sets it to 1 afterwards.
		SOp_Generic	&Step(u32 mathOp, CRegID result, CRegID a, CRegID b, u32 rate)
		{
			SOp_Generic	&op = Mark(Math(mathOp, result, a, b), 2, rate);
			op.m_Aux = 0;
			return op;
		}
		// The program as the interpreter runs it: a point passes its value on.
		static PCompilerIR	WithoutPoints(const CCompilerIR &ir)
		{
			// Works on a clone, because the caller still needs the points in place for
			// DiscretizeIR. With one operand of the result's own type, a vector constructor yields
			// that operand unchanged, which gives the interpreter a plain copy.
			PCompilerIR	copy = CCompilerIR::Clone(ir);
			for (u32 p = 0; p < copy->Function()->Count(); ++p)
			{
				SOp_Generic	&op = copy->Function()->At(p);
				if (op.m_Opcode == Opcode_DiscretizationPoint)
					op.m_Opcode = Opcode_VectorConstructor;
			}
			return copy;
		}
		u32		Count(const CCompilerIR &ir, u32 opcode) const { return u32(Find(*ir.Function(), opcode).size()); }
		// Searches everything collected in m_ScopeMessages so far, so a code reported by an
		// earlier pass in the same test is found too.
		bool	HasMessage(u32 code) const
		{
			for (u32 i = 0; i < m_ScopeMessages.Count(); ++i)
				if (m_ScopeMessages[i].m_Code == code)
					return true;
			return false;
		}
	};

	TEST_F(Discretizer, PointsWithoutAStoragePathAreRemoved)
	{
		// Constant ends the path at once, NoPathOperand breaks it at the multiplication,
		// KeptStorage reaches a storage whose restrictions forbid the rewrite, and NoPoint is the
		// control case in which nothing may change.
		enum EKind { Constant, NoPathOperand, KeptStorage, NoPoint };
		for (const EKind kind : { Constant, NoPathOperand, KeptStorage, NoPoint })
		{
			// Each pass starts from an empty program, since instructions and externals of the
			// previous kind would otherwise pile up and spoil the counts and indices below.
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			const u32	s = AddExternal("s", BaseType_Float, MetaType_Normal);
			const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
			if (kind == KeptStorage)
				m_IR->Externals()[s].m_Restrictions = 2;
			MakeSpawn();
			Mark(Load(VR(0, BaseType_Float), s), 2, 4);
			SOp_Generic	&step = Step(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), ConstF(2.0f), 4);
			// The product still reads the load, but it no longer says which operand to follow, so
			// the walk from the point stops before it reaches s.
			if (kind == NoPathOperand)
				step.m_Aux = kInvalidIndex;
			// Every branch defines register 2, because the store below reads it. Without a point,
			// an addition of zero takes its place, so the program has four instructions for each
			// kind.
			if (kind == Constant)
				Point(VR(2, BaseType_Float), ConstF(3.0f));
			else if (kind != NoPoint)
				Point(VR(2, BaseType_Float), VR(1, BaseType_Float));
			else
				Step(SOp_MathOp::Add, VR(2, BaseType_Float), VR(1, BaseType_Float), ConstF(0.0f), 4);
			Mark(Store(out, VR(2, BaseType_Float)), 2, 4);
			const u32	count = m_Fn->Count();
			ASSERT_TRUE(DiscretizeIR(m_Scope, m_Spawn, m_IR)) << kind;
			EXPECT_EQ(Count(*m_IR, Opcode_DiscretizationPoint), 0u) << kind;
			// Load, product, point and store make 4 instructions, and removing the point leaves 3.
			// The count also shows that the product stays in the Constant case, although nothing
			// reads it.
			EXPECT_EQ(m_Fn->Count(), kind == NoPoint ? count : count - 1) << kind;
			EXPECT_TRUE(Find(*m_Fn, Opcode_StoreToExternal, s).empty()) << kind;
			const CRegID	stored = m_Fn->At(m_Fn->Count() - 1).Operand(0);
			// The store must now read what the point read: the constant itself, or register 1.
			// Without a point it keeps reading register 2.
			if (kind == Constant)
				EXPECT_TRUE(stored.IsConstant());
			else
				EXPECT_EQ(stored.Index(), kind == NoPoint ? 2u : 1u) << kind;
		}
	}

	TEST_F(Discretizer, StoresFollowTheRateChangesOfThePath)
	{
		// With 2 the path runs at rates 4, 2, 4 from the load to the point, so the rate changes
		// along it. With 4 it is uniform and a single store is enough.
		for (const u32 middleRate : { 2u, 4u })
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			const u32	s = AddExternal("s", BaseType_Float, MetaType_Normal);
			const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
			MakeSpawn();
			Mark(Load(VR(0, BaseType_Float), s), 2, 4);
			Step(SOp_MathOp::Add, VR(1, BaseType_Float), VR(0, BaseType_Float), ConstF(1.0f), middleRate);		// b
			// The first operand is the constant 3, so the path has to go through operand 1. Left
			// at 0, it would end at the constant and never reach the load of s.
			Step(SOp_MathOp::Mul, VR(2, BaseType_Float), ConstF(3.0f), VR(1, BaseType_Float), 4).m_Aux = 1;		// a, path through its second operand
			Point(VR(3, BaseType_Float), VR(2, BaseType_Float));
			Mark(Store(out, VR(3, BaseType_Float)), 2, 4);
			// Taken before the pass, which changes m_IR itself and would leave nothing to compare
			// with.
			const PCompilerIR	before = WithoutPoints(*m_IR);
			ASSERT_TRUE(DiscretizeIR(m_Scope, m_Spawn, m_IR));
			const std::vector<u32>	stores = Find(*m_Fn, Opcode_StoreToExternal, s);
			ASSERT_EQ(stores.size(), middleRate == 2 ? 2u : 1u);
			// Full rate first: the loaded value where b is slower, else the point's input.
			const SOp_Generic	&first = m_Fn->At(stores[0]);
			EXPECT_EQ(RateOf(first), 4u);
			EXPECT_EQ(first.Operand(0).Index(), middleRate == 2 ? 0u : 2u);
			if (middleRate == 2)
			{
				const SOp_Generic	&second = m_Fn->At(stores[1]);
				// The slower store comes second and writes register 2, the value of a. Where both
				// run, it therefore replaces the loaded value written by the first store.
				EXPECT_EQ(RateOf(second), 2u);
				EXPECT_EQ(second.Operand(0).Index(), 2u);
				EXPECT_EQ(second.m_Aux, 0u);
			}
			// The write to s is the last instruction, after the store to out, so no instruction of
			// this program reads the storage after it has been updated.
			EXPECT_EQ(stores.back(), m_Fn->Count() - 1);
			// Apart from the storage itself, the program computes what it did.
			ExpectSameRuns({ before.Get() }, { m_IR.Get() }, {}, {}, { "s" });
		}
	}

	TEST_F(Discretizer, PointsSharingAStorageGetTheirOwnStorageAndCode)
	{
		const u32	init = AddExternal("init", BaseType_Float, MetaType_Normal);
		const u32	s = AddExternal("s", BaseType_Float, MetaType_Normal);
		const u32	outs[3] = { AddExternal("out0", BaseType_Float, MetaType_Normal), AddExternal("out1", BaseType_Float, MetaType_Normal),
								AddExternal("out2", BaseType_Float, MetaType_Normal) };
		const u32	before = m_IR->Externals().Count();
		MakeSpawn();
		// The spawn program has to write s, because each storage split off from it needs a first
		// value as well. The checks below expect one spawn store for each of the three.
		SpawnAppend(Opcode_LoadExternal, VR(0, BaseType_Float), {}, init);
		SpawnAppend(Opcode_StoreToExternal, CRegID(), { VR(0, BaseType_Float) }, s);
		Mark(Load(VR(0, BaseType_Float), s), 2, 4);
		Step(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), ConstF(2.0f), 4);
		for (u32 i = 0; i < 3; ++i)
		{
			// Registers go in pairs: sums land in 2, 4 and 6, and the points in 3, 5 and 7. All
			// three sums read register 1, so out0, out1 and out2 receive 2s, 2s + 1 and 2s + 2.
			Step(SOp_MathOp::Add, VR(2 + 2 * i, BaseType_Float), VR(1, BaseType_Float), ConstF(float(i)), 4);
			Point(VR(3 + 2 * i, BaseType_Float), VR(2 + 2 * i, BaseType_Float));
		}
		for (u32 i = 0; i < 3; ++i)
			Mark(Store(outs[i], VR(3 + 2 * i, BaseType_Float)), 2, 4);
		const PCompilerIR	spawnBefore = CCompilerIR::Clone(*m_Spawn), evolveBefore = WithoutPoints(*m_IR);
		ASSERT_TRUE(DiscretizeIR(m_Scope, m_Spawn, m_IR));

		// Three points need three storages. One keeps s and two are added, in both programs alike,
		// so that the external indices still agree.
		ASSERT_EQ(m_IR->Externals().Count(), before + 2);
		ASSERT_EQ(m_Spawn->Externals().Count(), before + 2);
		const char	*names[3] = { "s", "s_DCTZ1", "s_DCTZ2" };
		for (u32 i = 0; i < 3; ++i)
		{
			const u32	e = Ext(*m_IR, names[i]);
			ASSERT_NE(e, kInvalidIndex) << names[i];
			EXPECT_EQ(Ext(*m_Spawn, names[i]), e) << names[i];
			EXPECT_EQ(Find(*m_Spawn->Function(), Opcode_StoreToExternal, e).size(), 1u) << names[i];
			EXPECT_EQ(Find(*m_Fn, Opcode_LoadExternal, e).size(), 1u) << names[i];
			EXPECT_EQ(Find(*m_Fn, Opcode_StoreToExternal, e).size(), 1u) << names[i];
		}
		// Each point reads through its own copy of the shared multiplication.
		u32	products = 0;
		for (u32 p = 0; p < m_Fn->Count(); ++p)
			products += m_Fn->At(p).m_Opcode == Opcode_MathOp && m_Fn->At(p).m_SubOp == SOp_MathOp::Mul ? 1u : 0u;
		EXPECT_EQ(products, 3u);
		EXPECT_EQ(Count(*m_IR, Opcode_DiscretizationPoint), 0u);
		// The last point (found first) keeps the storage.
		const u32	lastOut = Find(*m_Fn, Opcode_StoreToExternal, outs[2])[0];
		const s32	lastDef = DefinitionOf(*m_Fn, m_Fn->At(lastOut).Operand(0));
		// DefinitionOf gives a signed position that is negative when there is no definition, so
		// each result is checked before it is cast to an index. The walk goes from the store to
		// the sum, the product and then the load.
		ASSERT_GE(lastDef, 0);
		const s32	lastMul = DefinitionOf(*m_Fn, m_Fn->At(u32(lastDef)).Operand(0));
		ASSERT_GE(lastMul, 0);
		const s32	lastLoad = DefinitionOf(*m_Fn, m_Fn->At(u32(lastMul)).Operand(0));
		ASSERT_GE(lastLoad, 0);
		EXPECT_EQ(m_Fn->At(u32(lastLoad)).m_ExternalIndex, s);
		ExpectSameRuns({ spawnBefore.Get(), evolveBefore.Get() }, { m_Spawn.Get(), m_IR.Get() }, {}, {}, { "s" });
	}

	TEST_F(Discretizer, StorageWidensToThePointType)
	{
		// The accepted case must run first. The loop does not clear the scope messages, so a 1390
		// reported by the refused case would still be found when its absence is checked.
		for (const bool refused : { false, true })
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			const u32	init = AddExternal("init", BaseType_Float, MetaType_Normal);
			const u32	s = AddExternal("s", BaseType_Float, MetaType_Normal);
			const u32	out = AddExternal("out", BaseType_Float4, MetaType_Normal);
			MakeSpawn();
			SpawnAppend(Opcode_LoadExternal, VR(0, BaseType_Float), {}, init);
			SpawnAppend(Opcode_StoreToExternal, CRegID(), { VR(0, BaseType_Float) }, s);
			Mark(Load(VR(0, BaseType_Float), s), 2, 4);
			if (refused)
			{
				// This constructor fills its four lanes from one scalar and a three-lane constant.
				// A float4 in place of the scalar would make 4 + 3 = 7 lanes, so s cannot be
				// widened.
				Mark(Append(Opcode_VectorConstructor, VR(1, BaseType_Float4), { VR(0, BaseType_Float), ConstF4(1, 2, 3, 0, BaseType_Float3) }), 2, 4).m_Aux = 0;
			}
			else
			{
				// Copies the scalar into all four lanes, with each lane entry set to 1 to select
				// the source's only lane. Once the load itself yields four lanes, this instruction
				// has nothing left to do.
				SOp_Generic	&broadcast = Mark(Append(Opcode_VectorSwizzler, VR(1, BaseType_Float4), { VR(0, BaseType_Float) }), 2, 4);
				broadcast.m_LaneCount = 4;
				for (u8 &l : broadcast.m_Lanes)
					l = 1;
				broadcast.m_Aux = 0;
			}
			Step(SOp_MathOp::Mul, VR(2, BaseType_Float4), VR(1, BaseType_Float4), ConstF4(1, 2, 3, 4, BaseType_Float4), 4);
			Point(VR(3, BaseType_Float4), VR(2, BaseType_Float4));
			Mark(Store(out, VR(3, BaseType_Float4)), 2, 4);
			ASSERT_TRUE(DiscretizeIR(m_Scope, m_Spawn, m_IR));
			// A refusal is reported but is no failure: DiscretizeIR still returns true, and s
			// keeps its type and its 4 bytes instead of growing to 16.
			EXPECT_EQ(HasMessage(1390), refused);
			const s32	expect = refused ? s32(BaseType_Float) : s32(BaseType_Float4);
			// Both programs are checked, since they share the storage and must agree on its type
			// and size.
			for (const CCompilerIR *ir : { m_IR.Get(), m_Spawn.Get() })
			{
				EXPECT_EQ(ir->Externals()[s].m_Type, expect);
				EXPECT_EQ(ir->Externals()[s].m_Size, refused ? 4u : 16u);
			}
			const std::vector<u32>	loads = Find(*m_Fn, Opcode_LoadExternal, s);
			ASSERT_EQ(loads.size(), 1u);
			EXPECT_EQ(m_Fn->At(loads[0]).m_Result.TypeID(), expect);
			if (!refused)
			{
				// The broadcast went; the spawn store writes four lanes.
				EXPECT_EQ(Count(*m_IR, Opcode_VectorSwizzler), 0u);
				const std::vector<u32>	spawnStores = Find(*m_Spawn->Function(), Opcode_StoreToExternal, s);
				ASSERT_EQ(spawnStores.size(), 1u);
				EXPECT_EQ(m_Spawn->Function()->At(spawnStores[0]).Operand(0).TypeID(), s32(BaseType_Float4));
			}
		}
	}

	TEST_F(Discretizer, MissingFunctionsAndSpawnStores)
	{
		MakeSpawn();
		// The program passed here was created without a function, which makes the pass fail with
		// message 10.
		EXPECT_FALSE(DiscretizeIR(m_Scope, m_Spawn, CCompilerIR::Create()));
		EXPECT_TRUE(HasMessage(10));
		// A second point on a storage that the spawn program never writes.
		const u32	s = AddExternal("s", BaseType_Float, MetaType_Normal);
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Normal);
		// Built anew because the first spawn program was made before s and out existed. Its
		// function stays empty, so nothing in it writes s.
		MakeSpawn();
		Mark(Load(VR(0, BaseType_Float), s), 2, 4);
		Step(SOp_MathOp::Add, VR(1, BaseType_Float), VR(0, BaseType_Float), ConstF(1.0f), 4);
		Point(VR(2, BaseType_Float), VR(1, BaseType_Float));
		// The first point can use s itself. This second one needs a storage of its own, whose
		// first value would come from the spawn store to s, so the pass fails with message 44.
		Point(VR(3, BaseType_Float), VR(1, BaseType_Float));
		Mark(Store(out, VR(2, BaseType_Float)), 2, 4);
		Mark(Store(out, VR(3, BaseType_Float)), 2, 4);
		EXPECT_FALSE(DiscretizeIR(m_Scope, m_Spawn, m_IR));
		EXPECT_TRUE(HasMessage(44));
	}

	// Fixture for RepairStorageTypes and InstructionTypeRule, run directly on m_IR through
	// m_Editor. Programs are written with the old scalar types against an already widened storage,
	// and Begin is called once the instructions are in place.
	class TypeRepair : public CSplitFixture
	{
	protected:
		SOp_Generic	&Broadcast(CRegID result, CRegID source, u32 lanes)
		{
			SOp_Generic	&op = Append(Opcode_VectorSwizzler, result, { source });
			op.m_LaneCount = u8(lanes);
			for (u32 i = 0; i < lanes; ++i)
				op.m_Lanes[i] = 1;
			return op;
		}
		// Changes the type and size of the external only. Loads and stores that a test then writes
		// with scalar registers disagree with it, which is the state the repair has to resolve.
		u32		Widened()
		{
			const u32	s = AddExternal("s", BaseType_Float, MetaType_Normal);
			m_IR->Externals()[s].m_Type = BaseType_Float4;
			m_IR->Externals()[s].m_Size = 16;
			return s;
		}
	};

	TEST_F(TypeRepair, FixModeFollowsAWidenedLoad)
	{
		const u32	s = Widened();
		const u32	out = AddExternal("out", BaseType_Float4, MetaType_Normal);
		Load(VR(0, BaseType_Float), s);
		Broadcast(VR(1, BaseType_Float4), VR(0, BaseType_Float), 4);
		Math(SOp_MathOp::Mul, VR(2, BaseType_Float4), VR(1, BaseType_Float4), ConstF4(1, 2, 3, 4, BaseType_Float4));
		Math(SOp_MathOp::Add, VR(3, BaseType_Float), VR(0, BaseType_Float), ConstF(1.0f));		// scalar arithmetic on it
		Store(out, VR(2, BaseType_Float4));
		Store(out, VR(3, BaseType_Float));
		ASSERT_TRUE(Begin());
		// The second argument selects check mode, which only answers whether a repair is possible.
		// The same program can therefore be repaired for real afterwards.
		ASSERT_TRUE(RepairStorageTypes(m_Editor, true));
		EXPECT_EQ(At(0).m_Result.TypeID(), s32(BaseType_Float));		// check mode changes nothing
		ASSERT_TRUE(RepairStorageTypes(m_Editor, false));
		// The repair adds registers, here one for the broadcast constant, so the counts are
		// committed before the function is inspected.
		m_Editor.CommitRegisterCounts();
		const CRegID	loaded = At(0).m_Result;
		EXPECT_EQ(loaded.TypeID(), s32(BaseType_Float4));
		// The broadcast is gone: the product reads the load.
		const u32	mul = u32(DefinitionOf(*m_Fn, At(Find(*m_Fn, Opcode_StoreToExternal)[0]).Operand(0)));
		EXPECT_EQ(At(mul).Operand(0), loaded);
		// The scalar sum became four lanes, its constant broadcast before it.
		const std::vector<u32>	sums = Find(*m_Fn, Opcode_MathOp);
		// The product was appended before the sum, so the last math instruction is the sum.
		const SOp_Generic	&sum = At(sums.back());
		EXPECT_EQ(sum.m_Result.TypeID(), s32(BaseType_Float4));
		// Operand 1 was the literal 1.0, which has no defining instruction. Finding one shows that
		// the constant now passes through a register.
		const s32	constant = DefinitionOf(*m_Fn, sum.Operand(1));
		ASSERT_GE(constant, 0);
		EXPECT_EQ(At(u32(constant)).m_Opcode, u32(Opcode_VectorSwizzler));
		EXPECT_EQ(At(u32(constant)).m_LaneCount, 4u);
	}

	TEST_F(TypeRepair, StoresConvertAndBroadcast)
	{
		const u32	s = Widened();
		const u32	f = AddExternal("f", BaseType_Float, MetaType_Normal);
		const u32	i = AddExternal("i", BaseType_Int, MetaType_Normal);
		Load(VR(0, BaseType_Float), f);
		Store(s, VR(0, BaseType_Float));
		Load(VR(1, BaseType_Int), i);
		// The types differ in kind but not in lane count, so this store needs a conversion, while
		// the store to s above needs a broadcast.
		Store(f, VR(1, BaseType_Int));
		ASSERT_TRUE(Begin());
		ASSERT_TRUE(RepairStorageTypes(m_Editor, false));
		m_Editor.CommitRegisterCounts();
		const std::vector<u32>	stores = Find(*m_Fn, Opcode_StoreToExternal);
		ASSERT_EQ(stores.size(), 2u);
		EXPECT_EQ(At(stores[0]).Operand(0).TypeID(), s32(BaseType_Float4));
		// The inserted instruction must stand directly before its store.
		EXPECT_EQ(At(stores[0] - 1).m_Opcode, u32(Opcode_VectorSwizzler));
		EXPECT_EQ(At(stores[1]).Operand(0).TypeID(), s32(BaseType_Float));
		EXPECT_EQ(At(stores[1] - 1).m_Opcode, u32(Opcode_TypeConverter));
	}

	TEST_F(TypeRepair, CheckModeRefusesWhatHasNoResultType)
	{
		const u32	s = Widened();
		Load(VR(0, BaseType_Float), s);
		// With the load widened to four lanes, the operands would supply 4 + 3 = 7 lanes for a
		// float4, and no result type fits.
		Append(Opcode_VectorConstructor, VR(1, BaseType_Float4), { VR(0, BaseType_Float), ConstF4(1, 2, 3, 0, BaseType_Float3) });
		ASSERT_TRUE(Begin());
		EXPECT_FALSE(RepairStorageTypes(m_Editor, true));
		// A single-operand constructor follows the new type.
		m_Fn->Clear();
		m_Fn->SetSignature(CStringId("main"), 0);
		Load(VR(0, BaseType_Float), s);
		Append(Opcode_VectorConstructor, VR(1, BaseType_Float), { VR(0, BaseType_Float) });
		// Begin is called again because the function was cleared and refilled after the first
		// call. The storage s is still widened.
		ASSERT_TRUE(Begin());
		EXPECT_TRUE(RepairStorageTypes(m_Editor, true));
	}

	TEST_F(TypeRepair, RuleTable)
	{
		const u32	q = AddExternal("q", BaseType_Quaternion, MetaType_Normal);
		const u32	i = AddExternal("i", BaseType_Int, MetaType_Normal);
		// m_A and m_B are the operand types, with BaseType_Void meaning that there is no second
		// operand. m_T is the type handed to the rule, and m_Result is the type it must report.
		struct SCase { const char *m_What; u32 m_Opcode, m_SubOp; s32 m_A, m_B; s32 m_T; bool m_Consistent; s32 m_Result; };
		// Consistency and result are separate answers. A float to float conversion is inconsistent
		// yet still reports float, while a shift of floats has no result type at all. For
		// comparisons and dot, m_T is the operand type: float3 gives bool3, and float4 gives
		// float.
		const SCase	cases[] =
		{
			{ "reinterpret quaternion as float4",	Opcode_Reinterpret, 0, BaseType_Quaternion, BaseType_Void, BaseType_Float4, true, BaseType_Float4 },
			{ "reinterpret float4 as quaternion",	Opcode_Reinterpret, 0, BaseType_Float4, BaseType_Void, BaseType_Quaternion, true, BaseType_Quaternion },
			{ "conversion of the same kind",		Opcode_TypeConverter, 0, BaseType_Float, BaseType_Void, BaseType_Float, false, BaseType_Float },
			{ "conversion across kinds",			Opcode_TypeConverter, 0, BaseType_Int2, BaseType_Void, BaseType_Float2, true, BaseType_Float2 },
			{ "quaternion product",					Opcode_MathOp, SOp_MathOp::Mul, BaseType_Quaternion, BaseType_Quaternion, BaseType_Quaternion, true, BaseType_Quaternion },
			{ "shift of floats",					Opcode_MathOp, SOp_MathOp::Shl, BaseType_Float, BaseType_Float, BaseType_Float, false, kNoResultType },
			{ "comparison",							Opcode_MathOp, SOp_MathOp::CmpLt, BaseType_Float3, BaseType_Float3, BaseType_Float3, true, BaseType_Bool3 },
			{ "dot gives its scalar",				Opcode_MathFunc2, SOp_MathFunc::Dot, BaseType_Float4, BaseType_Float4, BaseType_Float4, true, BaseType_Float },
			{ "sqrt has no integer form",			Opcode_MathFunc1, SOp_MathFunc::Sqrt, BaseType_Int, BaseType_Void, BaseType_Int, false, kNoResultType },
			{ "abs has one",						Opcode_MathFunc1, SOp_MathFunc::Abs, BaseType_Int, BaseType_Void, BaseType_Int, true, BaseType_Int },
		};
		auto	reg = [&](u32 index, s32 type) { return VR(index, type); };
		for (const SCase &c : cases)
		{
			m_Fn->Clear();
			m_Fn->SetSignature(CStringId("main"), 0);
			// The loads are there to define the operand registers. A float operand is loaded from
			// the int external i, which does not matter because the rule is asked about op alone.
			Load(reg(0, c.m_A), c.m_A == BaseType_Quaternion ? q : i);
			if (c.m_B != BaseType_Void)
				Load(reg(1, c.m_B), i);
			SOp_Generic	&op = Append(c.m_Opcode, reg(2, c.m_T), { reg(0, c.m_A) }, c.m_SubOp);
			if (c.m_B != BaseType_Void)
				op.AppendOperand(reg(1, c.m_B));
			ASSERT_TRUE(Begin());
			s32			result = 0;
			const bool	consistent = InstructionTypeRule(m_Editor, op, m_IR->Externals(), c.m_T, result);
			EXPECT_EQ(consistent, c.m_Consistent) << c.m_What;
			EXPECT_EQ(result, c.m_Result) << c.m_What;
		}
	}
}
