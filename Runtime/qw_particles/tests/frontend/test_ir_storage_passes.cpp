// The storage passes over stage tables: constant and dead storage, fixed
// time, constness, renaming and rate pruning.
#include "storage_fixture.h"

#include "ps_nodegraph_frontend_output.h"

namespace
{
	using namespace QwStorageTest;

	// Tests build programs by queuing statements with calls such as Load, Math and Store.
	// Program(stage, slot) then closes the queue and files the result in m_Table, where the passes
	// find it.
	class StoragePasses : public CStorageFixture
	{
	protected:
		// Spawn stores `spawnValue` into x, the full-rate program stores
		// `evolveValue` and both programs read x into y.
		void	TwoStores(CRegID spawnValue, CRegID evolveValue, u32 x, u32 y)
		{
			// The spawn program writes x before reading it, so its own load can only see
			// spawnValue.
			Store(x, spawnValue);
			Load(SR(1, BaseType_Float), x);
			Store(y, SR(1, BaseType_Float));
			// Closes the spawn program. The statements queued after this call belong to the
			// full-rate program.
			Program(0, SStage::Slot_Spawn);
			// This load comes before the program's own store, so it sees what an earlier run left
			// in x. A constant may replace it only if both stores write that same constant.
			Load(SR(2, BaseType_Float), x);
			Store(y, SR(2, BaseType_Float));
			Store(x, evolveValue);
			Program(0, SStage::Slot_EvolveFull);
		}
	};

	TEST_F(StoragePasses, ConstantStorage)
	{
		// m_Evolve is the constant the full-rate program stores, unless m_Computed puts a register
		// in its place. m_Kept marks x as read by a renderer, m_Declared leaves x without a source
		// hash, and m_Constant is the expected outcome.
		struct SCase { const char *m_Name; float m_Evolve; bool m_Computed; bool m_Kept; bool m_Constant; bool m_Declared; };
		// Spawn stores 1.0 in all rows. With 1.0 at evolve too, x can be folded; with 2.0 the
		// evolve load could see either value, so it has to stay.
		const SCase	cases[] = {
			{ "same constant", 1.0f, false, false, true, false },
			{ "other constant", 2.0f, false, false, false, false },
			{ "computed", 1.0f, true, false, false, false },
			{ "read by a renderer", 1.0f, false, true, false, false },
			{ "a field without a source hash alike", 1.0f, false, false, true, true },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
			const u32	y = AddExternal("y", BaseType_Float, MetaType_Stream);
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
			if (c.m_Kept)
				m_IR->Externals()[x].m_Access |= 4;
			// The owner index carries the source hash. The last row skips this and still expects x
			// to be folded, so the pass must not depend on a hash.
			if (!c.m_Declared)
				m_IR->Externals()[x].m_OwnerIndex = 0x10;
			CRegID	evolve = ConstF(c.m_Evolve);
			if (c.m_Computed)
			{
				Load(SR(9, BaseType_Float), in);
				// A register is not a constant, so this row must keep x even though its m_Evolve
				// equals the spawn value.
				evolve = SR(9, BaseType_Float);
			}
			TwoStores(ConstF(1.0f), evolve, x, y);
			// The pass gets the scope rather than m_Options, so the switch is set and applied
			// before the call.
			m_Options.m_StoLsm = true;
			ApplyOptions();
			// True is also expected for the rows that fold nothing: the result means success, not
			// that something changed.
			ASSERT_TRUE(Nodegraph::PropagateConstantStorage(m_Scope, m_Table));
			for (u32 slot : { SStage::Slot_Spawn, SStage::Slot_EvolveFull })
			{
				const CFunction	&fn = *m_Table[0].m_IRs[slot]->Function();
				// Both programs start with one load and one store of x, so 1 means untouched and 0
				// means removed. A fold has to clear both programs, as a leftover load would read
				// storage that is no longer written.
				EXPECT_EQ(Count(fn, Opcode_LoadExternal, x), c.m_Constant ? 0u : 1u) << slot;
				EXPECT_EQ(Count(fn, Opcode_StoreToExternal, x), c.m_Constant ? 0u : 1u) << slot;
				const std::vector<u32>	stores = Find(fn, Opcode_StoreToExternal, y);
				// Stops here if the store of y is gone, because the next line indexes the list.
				ASSERT_EQ(stores.size(), 1u);
				// When x is folded, y receives the constant itself. Otherwise its operand is still
				// the register loaded from x.
				EXPECT_EQ(fn.At(stores[0]).Operand(0).IsConstant(), c.m_Constant);
			}
		}
	}

	TEST_F(StoragePasses, DeadStorageChains)
	{
		// m_Sink picks what consumes b: 0 nothing, 1 a store to the renderer-read external, 2 a
		// call. m_Dead expects the stores of both a and b to go, and m_Declared leaves b without a
		// source hash.
		struct SCase { const char *m_Name; u32 m_Sink; bool m_Dead; bool m_Declared; };
		// The value of a flows into b; b flows into the sink.
		const SCase	cases[] = {
			{ "into dead storage only", 0, true, false },
			{ "into storage a renderer reads", 1, false, false },
			{ "into a call with effects", 2, false, false },
			{ "into a field without a source hash", 0, true, true },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
			const u32	b = AddExternal("b", BaseType_Float, MetaType_Stream);
			const u32	shown = AddExternal("shown", BaseType_Float, MetaType_Stream);
			// The renderer-read mark makes this external live by itself, so whatever flows into it
			// must stay.
			m_IR->Externals()[shown].m_Access |= 4;
			m_IR->Externals()[a].m_OwnerIndex = 0x20;
			if (!c.m_Declared)
				m_IR->Externals()[b].m_OwnerIndex = 0x21;
			const u32	emit = AddFunction("emit", BaseType_Void, 0x80);
			Store(a, ConstF(1.0f));
			Program(0, SStage::Slot_Spawn);
			// The load of a feeds a's own next store as well as b. A pass that kept storage merely
			// because something loads it would keep this cycle alive.
			Load(SR(1, BaseType_Float), a);
			Math(0, SR(2, BaseType_Float), SR(1, BaseType_Float), ConstF(1.0f));
			Store(a, SR(2, BaseType_Float));
			Store(b, SR(2, BaseType_Float));
			// b is loaded in all rows, even when nothing uses register 3. An unused load must not
			// count as a use of b.
			Load(SR(3, BaseType_Float), b);
			if (c.m_Sink == 1)
				Store(shown, SR(3, BaseType_Float));
			// The call has no result register, so only its effects can keep its argument, and
			// through it b and a, alive.
			if (c.m_Sink == 2)
				Call("emit", emit, CRegID(), { SR(3, BaseType_Float) });
			Program(0, SStage::Slot_EvolveFull);
			ASSERT_TRUE(Nodegraph::RemoveDeadStorageStores(m_Scope, m_Table));
			const CFunction	&spawn = *m_Table[0].m_IRs[SStage::Slot_Spawn]->Function();
			const CFunction	&evolve = *m_Table[0].m_IRs[SStage::Slot_EvolveFull]->Function();
			// Liveness runs backwards across programs. With sink 1 the chain is shown, register 3,
			// b, register 2, a, so even the spawn store of a stays. With sink 0 the chain ends at
			// b and all three stores go.
			EXPECT_EQ(Count(spawn, Opcode_StoreToExternal, a), c.m_Dead ? 0u : 1u);
			EXPECT_EQ(Count(evolve, Opcode_StoreToExternal, a), c.m_Dead ? 0u : 1u);
			EXPECT_EQ(Count(evolve, Opcode_StoreToExternal, b), c.m_Dead ? 0u : 1u);
			// Only sink 1 writes this external, so 0 in the other rows means the store was never
			// built, not that the pass removed it.
			EXPECT_EQ(Count(evolve, Opcode_StoreToExternal, shown), c.m_Sink == 1 ? 1u : 0u);
		}
	}

	TEST_F(StoragePasses, FixedTimeAndConstness)
	{
		AddTimeExternals();
		const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
		const u32	y = AddExternal("y", BaseType_Float, MetaType_Stream);
		const u32	time = Ext(*m_IR, "scene.time");
		// Starts as instance data so that the switch to the normal class further down is visible.
		m_IR->Externals()[time].m_MetaType = MetaType_Instance;
		// Fills constant slots 0 to 7 with 0.5 to 7.5, so that an index cannot be mistaken for the
		// value it refers to.
		for (u32 i = 0; i < 8; ++i)
			ConstF(float(i) + 0.5f);
		// 7.5 is already in slot 7, and equal constants share a slot, so this returns index 7
		// instead of adding a ninth.
		const CRegID	seven = ConstF(7.5f);
		ASSERT_EQ(seven.Index(), 7u);
		Load(IR_(1, BaseType_Float), time);
		// x gets two different constants in one program. The later store, 7.5, decides what the
		// storage holds at the end.
		Store(x, ConstF(0.5f));
		Store(x, seven);
		Store(y, seven);
		// y ends with a register, so the constant stored just before must not make it count as
		// constant.
		Store(y, IR_(1, BaseType_Float));
		const PCompilerIR	ir = Program(0, SStage::Slot_EvolveFull);

		ASSERT_TRUE(Nodegraph::DetectStorageConstness(m_Options, m_Table));
		// m_InitialValue holds the index of the constant, here 7, and not the value 7.5.
		// kInvalidIndex stands for storage that is not constant.
		EXPECT_EQ(ir->Externals()[x].m_InitialValue, 7u);
		EXPECT_EQ(ir->Externals()[y].m_InitialValue, kInvalidIndex);

		ASSERT_TRUE(Nodegraph::ApplyFixedTime(m_Options, ir));
		// Fixed time turns scene.time and scene.dt into normal externals, while effect.dt stays
		// instance data.
		EXPECT_EQ(ir->Externals()[time].m_MetaType, u32(MetaType_Normal));
		EXPECT_EQ(ir->Externals()[Ext(*ir, "scene.dt")].m_MetaType, u32(MetaType_Normal));
		EXPECT_EQ(ir->Externals()[Ext(*ir, "effect.dt")].m_MetaType, u32(MetaType_Instance));
		const std::vector<u32>	loads = Find(*ir->Function(), Opcode_LoadExternal, time);
		ASSERT_EQ(loads.size(), 1u);
		// The register that receives the load must change class together with its external, or the
		// two would disagree.
		EXPECT_EQ(ir->Function()->At(loads[0]).m_Result.Class(), u32(RegClass_Normal));

		// Works on a clone, so dropping the function leaves the program checked above intact.
		PCompilerIR	none = CCompilerIR::Clone(*ir);
		none->SetFunction(nullptr);
		EXPECT_FALSE(Nodegraph::ApplyFixedTime(m_Options, none));
		// A null program counts as nothing to do and succeeds, unlike a program that has lost its
		// function.
		EXPECT_TRUE(Nodegraph::ApplyFixedTime(m_Options, PCompilerIR()));
	}

	TEST_F(StoragePasses, RenamingFollowsSourceHashes)
	{
		// m_Hash goes into the owner index and m_Access into the access word. Both take part in
		// deciding whether a name changes.
		struct SCase { const char *m_Name; u32 m_Hash; u32 m_Access; const char *m_Expected; };
		// The new name is a prefix and the hash in eight hex digits, leading zeros kept. Text
		// after a double underscore becomes the prefix; other names get "internal". Repeats are
		// numbered per hash and not per full name: the fourth holder of 1a2b3c4d becomes
		// def_1a2b3c4d_3 although no other name starts with def. A field without a hash and one
		// written outside keep their names.
		const SCase	cases[] = {
			{ "internal_vr12", 0x1a2b3c4d, 3, "internal_1a2b3c4d" },
			{ "internal_vr13", 0x1a2b3c4d, 3, "internal_1a2b3c4d_1" },
			{ "field", kInvalidIndex, 3, "field" },
			{ "internal_vr14", 0x1a2b3c4d, 3, "internal_1a2b3c4d_2" },
			{ "internal_vr15", 0x0381177c, 3, "internal_0381177c" },
			{ "abc__def", 0x1a2b3c4d, 3, "def_1a2b3c4d_3" },
			{ "abc_def", 0x00000001, 3, "internal_00000001" },
			{ "plain", 0x00000002, 3, "internal_00000002" },
			{ "outside", 0x00000003, 8, "outside" },
		};
		for (const SCase &c : cases)
		{
			const u32	e = AddExternal(c.m_Name, BaseType_Float, MetaType_Stream);
			m_IR->Externals()[e].m_OwnerIndex = c.m_Hash;
			m_IR->Externals()[e].m_Access = c.m_Access;
		}
		const PCompilerIR	spawn = Program(0, SStage::Slot_Spawn);
		// A second program over the same externals. Its names must match those of the spawn
		// program, so the repeat numbers may not run on from one program to the next.
		const PCompilerIR	evolve = Program(1, SStage::Slot_EvolveFull);
		Nodegraph::CFrontendDebugIRs	debug;
		ASSERT_TRUE(debug.m_Optimized.Resize(1));
		// The debug table holds a separate copy, which stays on the old names unless the pass
		// renames it too.
		debug.m_Optimized[0].m_IRs[SStage::Slot_Spawn] = CCompilerIR::Clone(*spawn);
		Nodegraph::CFrontendOutput	output;
		ASSERT_NE(output.m_Events.PushBack(Nodegraph::SFrontendEvent()), kInvalidIndex);
		// Events refer to storage by name, so this one must follow the first row to its new name.
		output.m_Events[0].m_NameId = CStringId("internal_vr12");
		// The table's own record keeps its access word: outside writes are
		// read there.
		for (const PCompilerIR &ir : { spawn, evolve })
			ir->Externals()[8].m_Access = 8;
		ASSERT_TRUE(Nodegraph::RenameStorage(m_Table, &debug, &output));
		// Externals were added in row order, so the index e serves both the case and its external.
		for (u32 e = 0; e < std::size(cases); ++e)
		{
			EXPECT_EQ(spawn->Externals()[e].m_Name, CStringId(cases[e].m_Expected)) << cases[e].m_Name;
			EXPECT_EQ(evolve->Externals()[e].m_Name, CStringId(cases[e].m_Expected)) << cases[e].m_Name;
			EXPECT_EQ(debug.m_Optimized[0].m_IRs[0]->Externals()[e].m_Name, CStringId(cases[e].m_Expected)) << cases[e].m_Name;
		}
		EXPECT_EQ(output.m_Events[0].m_NameId, CStringId("internal_1a2b3c4d"));
	}

	TEST_F(StoragePasses, RatePruning)
	{
		const u32	x = AddExternal("x", BaseType_Float, MetaType_Stream);
		// Stage 0: equal low and full programs; stage 1: no code at all;
		// stage 2: low and full differ.
		Store(x, ConstF(1.0f));
		// Low and full rate of stage 0 are built separately with the same content, so they can
		// only be found equal by comparing code.
		Program(0, SStage::Slot_EvolveLow);
		Store(x, ConstF(1.0f));
		const PCompilerIR	full0 = Program(0, SStage::Slot_EvolveFull);
		m_Table.Resize(3);
		m_Table[1].m_IRs[SStage::Slot_EvolveFull] = CCompilerIR::Create();
		// The function exists but is empty. Stage 1 must therefore be dropped for its lack of
		// code, not for a missing program.
		m_Table[1].m_IRs[SStage::Slot_EvolveFull]->SetFunction(CFunction::Create());
		Store(x, ConstF(2.0f));
		const PCompilerIR	low2 = Program(2, SStage::Slot_EvolveLow);
		Store(x, ConstF(3.0f));
		const PCompilerIR	full2 = Program(2, SStage::Slot_EvolveFull);

		// Slot 1 is the low rate. The pair differs as objects and is equal in content.
		EXPECT_TRUE(Nodegraph::AreRateIRsEqual(*m_Table[0].m_IRs[1], *full0));
		EXPECT_FALSE(Nodegraph::AreRateIRsEqual(*low2, *full2));
		Nodegraph::PruneRateIRs(m_Table);
		// Stage 1 is removed and stage 2 moves down to index 1, so stage indices taken before
		// pruning no longer hold.
		ASSERT_EQ(m_Table.Count(), 2u);
		EXPECT_EQ(m_Table[0].m_IRs[SStage::Slot_EvolveLow], nullptr);
		// Compares pointers: the surviving programs are the original objects, not rebuilt ones.
		EXPECT_EQ(m_Table[0].m_IRs[SStage::Slot_EvolveFull], full0);
		EXPECT_EQ(m_Table[1].m_IRs[SStage::Slot_EvolveLow], low2);
		EXPECT_EQ(m_Table[1].m_IRs[SStage::Slot_EvolveFull], full2);
	}
}

namespace
{
	using namespace QwStorageTest;

	class StorageMerges : public CStorageFixture
	{
	protected:
		Nodegraph::CFrontendOutput	m_Output;

		void	WithOutput()
		{
			// The scope is ended and begun again with m_Output attached, so that a pass given only
			// the scope can reach the renderers.
			m_Scope.End();
			m_Scope.Begin(&m_ScopeMessages, &m_Args, &m_Output, nullptr);
		}
	};

	TEST_F(StorageMerges, EquivalentStorage)
	{
		// The bools say which program stores to a and b. m_OtherFullB gives b another register at
		// full rate, and the outside words are access marks. Where the two are written in the same
		// program, the values must match. In "only one at spawn" b has no store at all, so nothing
		// shows it equal to a.
		struct SCase { const char *m_Name; bool m_SpawnA, m_SpawnB, m_FullA, m_FullB, m_OtherFullB; u32 m_OutsideA, m_OutsideB; s32 m_Survivor; };
		// m_Survivor: 0 a, 1 b, -1 not merged.
		const SCase	cases[] = {
			{ "spawn and full against full", true, false, true, true, false, 0, 0, 0 },
			{ "different registers at full", true, true, true, true, true, 0, 0, -1 },
			{ "both only at spawn", true, true, false, false, false, 0, 0, 0 },
			{ "only one at spawn", true, false, false, false, false, 0, 0, -1 },
			{ "the outside-written one survives", true, true, false, false, false, 0, 8, 1 },
			{ "both written outside", true, true, false, false, false, 8, 8, -1 },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
			const u32	b = AddExternal("b", BaseType_Float, MetaType_Stream);
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
			const u32	out = AddExternal("out", BaseType_Float, MetaType_Stream);
			// Outside writes land in one particular external. It has to be the survivor, since the
			// other's readers can be redirected to it; with both marked 8 neither can go.
			m_IR->Externals()[a].m_Access = c.m_OutsideA;
			m_IR->Externals()[b].m_Access = c.m_OutsideB;
			Load(SR(1, BaseType_Float), in);
			if (c.m_SpawnA)
				Store(a, SR(1, BaseType_Float));
			if (c.m_SpawnB)
				Store(b, SR(1, BaseType_Float));
			Program(0, SStage::Slot_Spawn);
			Load(SR(2, BaseType_Float), in);
			// Register 3 is the input plus one, a value that differs from the one a receives.
			Math(0, SR(3, BaseType_Float), SR(2, BaseType_Float), ConstF(1.0f));
			if (c.m_FullA)
				Store(a, SR(2, BaseType_Float));
			if (c.m_FullB)
				Store(b, c.m_OtherFullB ? SR(3, BaseType_Float) : SR(2, BaseType_Float));
			Load(SR(4, BaseType_Float), a);
			Load(SR(5, BaseType_Float), b);
			// Adding both loads into a stored result keeps them in use and makes a redirected load
			// easy to count.
			Math(0, SR(6, BaseType_Float), SR(4, BaseType_Float), SR(5, BaseType_Float));
			Store(out, SR(6, BaseType_Float));
			Program(0, SStage::Slot_EvolveFull);
			// The table's own records carry the outside-write marks.
			for (u32 slot : { 0u, 4u })
			{
				// ORed in, so that marks already in the record survive.
				m_Table[0].m_IRs[slot]->Externals()[a].m_Access |= c.m_OutsideA;
				m_Table[0].m_IRs[slot]->Externals()[b].m_Access |= c.m_OutsideB;
			}
			ASSERT_TRUE(Nodegraph::MergeEquivalentStorage(m_Scope, m_Table));
			const CFunction	&evolve = *m_Table[0].m_IRs[SStage::Slot_EvolveFull]->Function();
			const u32	loadsA = Count(evolve, Opcode_LoadExternal, a), loadsB = Count(evolve, Opcode_LoadExternal, b);
			if (c.m_Survivor < 0)
			{
				EXPECT_EQ(loadsA, 1u);
				EXPECT_EQ(loadsB, 1u);
				continue;
			}
			const u32	survivor = c.m_Survivor == 0 ? a : b, removed = c.m_Survivor == 0 ? b : a;
			// Both loads now read the survivor: its own one and the one redirected from the
			// removed storage, hence 2.
			EXPECT_EQ(Count(evolve, Opcode_LoadExternal, survivor), 2u);
			for (u32 slot : { 0u, 4u })
			{
				const CFunction	&fn = *m_Table[0].m_IRs[slot]->Function();
				EXPECT_EQ(Count(fn, Opcode_LoadExternal, removed) + Count(fn, Opcode_StoreToExternal, removed), 0u) << slot;
				// With no access left in the code, the low two marks must be cleared as well, or
				// the record would still claim a use.
				EXPECT_EQ(m_Table[0].m_IRs[slot]->Externals()[removed].m_Access & 3u, 0u) << slot;
			}
		}
	}

	TEST_F(StorageMerges, DisabledRenderersAndExportFlags)
	{
		// m_Zero gives the field behind the enable pin a range of exactly zero, and m_Pin binds
		// the pin to that field. A renderer may go only when both hold.
		struct SCase { const char *m_Name; bool m_Zero; bool m_Pin; bool m_Removed; };
		const SCase	cases[] = {
			{ "enabled field exactly zero", true, true, true },
			{ "enabled field with another range", false, true, false },
			{ "enable pin bound to no field", true, false, false },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			// Drops the renderer and location of the previous row, as the counts below expect one
			// at most.
			m_Output.Clear();
			WithOutput();
			const u32	enabled = AddExternal("enabled", BaseType_Float, MetaType_Stream);
			const u32	color = AddExternal("color", BaseType_Float, MetaType_Stream);
			const u32	life = AddExternal("self.invLife", BaseType_Float, MetaType_Stream);
			for (u32 e : { enabled, color, life })
				m_IR->Externals()[e].m_Access = 4;
			SValueRange	zero = SValueRange::Floats(0.0f, 0.0f);
			// Writes the bound words directly, so that all four lanes are bitwise zero.
			for (u32 l = 0; l < 4; ++l)
				zero.Min[l] = zero.Max[l] = 0;
			// The range 0 to 1 contains zero but also allows an enabled renderer, so it proves
			// nothing.
			SetRange(*m_IR, enabled, c.m_Zero ? zero : SValueRange::Floats(0.0f, 1.0f));
			Program(0, SStage::Slot_Spawn);
			Program(0, SStage::Slot_EvolveFull);
			for (u32 slot : { 0u, 4u })
			{
				for (u32 e : { enabled, color, life })
					m_Table[0].m_IRs[slot]->Externals()[e].m_Access = 4;
			}
			ASSERT_NE(m_Output.m_Renderers.m_Billboards.PushBack(Nodegraph::CRendererBillboard()), kInvalidIndex);
			// Locations run parallel to the renderers, so pruning must remove from both lists
			// together.
			ASSERT_NE(m_Output.m_RendererLocations.PushBack(SCompilerLocation()), kInvalidIndex);
			Nodegraph::CRendererBase	&r = m_Output.m_Renderers.m_Billboards[0];
			Nodegraph::SRendererParticleInput	input;
			input.m_PinNameId = CStringId("General.Enabled").Id();
			// A zero name id leaves the pin unbound. The field's range then says nothing about
			// this renderer.
			input.m_StreamNameId = c.m_Pin ? CStringId("enabled").Id() : 0u;
			ASSERT_NE(r.m_ParticleInputs.PushBack(input), kInvalidIndex);
			Nodegraph::SRendererAdditionalField	field;
			// This renderer is the only listed user of color, so color's outside-read mark should
			// disappear with it.
			field.m_Name = CStringId("color");
			ASSERT_NE(r.m_AdditionalFields.PushBack(field), kInvalidIndex);

			ASSERT_TRUE(Nodegraph::PruneDisabledRenderers(m_Scope, m_Table));
			EXPECT_EQ(m_Output.m_Renderers.Count(), c.m_Removed ? 0u : 1u);
			EXPECT_EQ(m_Output.m_RendererLocations.Count(), c.m_Removed ? 0u : 1u);
			// Once the renderer is gone nothing outside reads its fields; the
			// life externals keep their marks.
			for (u32 slot : { 0u, 4u })
			{
				const auto	&ex = m_Table[0].m_IRs[slot]->Externals();
				EXPECT_EQ(ex[color].m_Access & 4u, c.m_Removed ? 0u : 4u);
				EXPECT_EQ(ex[life].m_Access & 4u, 4u);
			}
		}
	}
}

namespace
{
	using namespace QwStorageTest;

	// Adds nothing to the fixture and gives these tests a suite name of their own.
	class StructuralMerge : public CStorageFixture
	{
	};

	TEST_F(StructuralMerge, SameExpressionOfTheirOwnValues)
	{
		// m_OpB and m_TypeB change b's update and type, one at a time. Either difference must
		// prevent the merge.
		struct SCase { const char *m_Name; u32 m_OpB; s32 m_TypeB; bool m_Merged; };
		const SCase	cases[] = {
			{ "same update", SOp_MathOp::Mul, BaseType_Float, true },
			{ "other update", SOp_MathOp::Add, BaseType_Float, false },
			{ "other type", SOp_MathOp::Mul, BaseType_Float2, false },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
			const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
			const u32	b = AddExternal("b", c.m_TypeB, MetaType_Stream);
			Load(SR(1, BaseType_Float), in);
			// Both storages start from the same register. Equal updates are enough for a merge
			// only because the starting values agree.
			Store(a, SR(1, BaseType_Float));
			Store(b, SR(1, BaseType_Float));
			Program(0, SStage::Slot_Spawn);
			Load(SR(2, BaseType_Float), a);
			// Each storage doubles its own value, so the results sit in registers 3 and 5. They
			// are equal only once a and b are assumed equal, which comparing registers cannot
			// show.
			Math(SOp_MathOp::Mul, SR(3, BaseType_Float), SR(2, BaseType_Float), ConstF(2.0f));
			Store(a, SR(3, BaseType_Float));
			Load(SR(4, BaseType_Float), b);
			Math(c.m_OpB, SR(5, BaseType_Float), SR(4, BaseType_Float), ConstF(2.0f));
			Store(b, SR(5, BaseType_Float));
			Program(0, SStage::Slot_EvolveFull);
			ASSERT_TRUE(Nodegraph::MergeStructurallyEqualStorage(m_Scope, m_Table));
			const CCompilerIR	&evolve = *m_Table[0].m_IRs[SStage::Slot_EvolveFull];
			// After a merge b's update is computed from a, so b is no longer loaded.
			EXPECT_EQ(Count(*evolve.Function(), Opcode_LoadExternal, b), c.m_Merged ? 0u : 1u);
			EXPECT_EQ(Count(*evolve.Function(), Opcode_LoadExternal, a), 1u);
			for (u32 slot : { 0u, 4u })
				EXPECT_EQ(m_Table[0].m_IRs[slot]->Externals()[b].m_Access & 1u, slot == 4 && !c.m_Merged ? 1u : 0u) << slot;
			if (c.m_Merged)
			{
				// Both storages still receive the one value.
				const std::vector<u32>	sa = Find(*evolve.Function(), Opcode_StoreToExternal, a), sb = Find(*evolve.Function(), Opcode_StoreToExternal, b);
				ASSERT_EQ(sa.size(), 1u);
				ASSERT_EQ(sb.size(), 1u);
				// Unlike MergeEquivalentStorage, this pass keeps the store to b and feeds it a's
				// result, which leaves b's stored content valid.
				EXPECT_EQ(evolve.Function()->At(sa[0]).Operand(0), evolve.Function()->At(sb[0]).Operand(0));
			}
		}
	}
}
