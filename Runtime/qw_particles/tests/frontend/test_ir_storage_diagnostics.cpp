// Storage diagnostics over a layer's programs in stage-table order.
#include "storage_fixture.h"

namespace
{
	using namespace QwStorageTest;

	class StorageDiagnostics : public CStorageFixture
	{
	protected:
		std::vector<u32>	Run()
		{
			m_ScopeMessages.Clear();
			EXPECT_TRUE(Nodegraph::DiagnoseExternals(m_Scope, m_Table));
			return Codes(m_ScopeMessages);
		}
	};

	TEST_F(StorageDiagnostics, EmptyTableReportsNothing)
	{
		EXPECT_TRUE(Run().empty());
	}

	TEST_F(StorageDiagnostics, ReadsBeforeInitialisation)
	{
		typedef std::vector<u32>	V;
		struct SCase { const char *m_Name; bool m_SpawnStoreFirst; bool m_EvolveStores; u32 m_Rights; u32 m_Outside; V m_Codes; };
		const SCase	cases[] = {
			// Read at spawn, written only at evolve: the read is reported.
			{ "spawn read before any store", false, true, 0, 0, { 1338 } },
			{ "read after a spawn store", true, true, 0, 0, {} },
			// Only read: every read, then once at the end.
			{ "never written", false, false, 0, 0, { 1338, 1338, 1339 } },
			{ "written from outside in a later program", false, false, 0, 8, { 1338 } },
			{ "only read from outside", false, false, 0, 4, { 1338, 1338, 1339 } },
			{ "rights bit 0", false, false, 1, 0, {} },
			{ "rights bit 1", false, false, 2, 0, {} },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			Reset();
			const u32	f = AddExternal("f", BaseType_Float, MetaType_Stream);
			const u32	other = AddExternal("other", BaseType_Float, MetaType_Stream);
			m_IR->Externals()[f].m_Restrictions = c.m_Rights;
			if (c.m_SpawnStoreFirst)
				Store(f, ConstF(1.0f));
			Load(SR(1, BaseType_Float), f);
			Store(other, SR(1, BaseType_Float));
			Program(0, SStage::Slot_Spawn);
			if (c.m_EvolveStores)
				Store(f, ConstF(2.0f));
			Load(SR(2, BaseType_Float), f);
			Store(other, SR(2, BaseType_Float));
			const PCompilerIR	evolve = Program(0, SStage::Slot_EvolveFull);
			evolve->Externals()[f].m_Access |= c.m_Outside;
			EXPECT_EQ(Run(), c.m_Codes);
		}
	}

	TEST_F(StorageDiagnostics, LaterStageWriteAndMismatchingRights)
	{
		const u32	f = AddExternal("f", BaseType_Float, MetaType_Stream);
		const u32	other = AddExternal("other", BaseType_Float, MetaType_Stream);
		Load(SR(1, BaseType_Float), f);
		Store(other, SR(1, BaseType_Float));
		Program(0, SStage::Slot_EvolveFull);
		Store(f, ConstF(1.0f));
		Load(SR(2, BaseType_Float), f);
		Store(other, SR(2, BaseType_Float));
		const PCompilerIR	later = Program(1, SStage::Slot_EvolveFull);
		// Written in stage 1 only: the stage 0 read is reported, no 1339.
		EXPECT_EQ(Run(), std::vector<u32>({ 1338 }));

		// Every instruction naming the differing external reports; the final
		// check keeps the first rights word.
		later->Externals()[f].m_Restrictions = 4;
		EXPECT_EQ(Run(), std::vector<u32>({ 1338, 1337, 1337 }));
	}
}
