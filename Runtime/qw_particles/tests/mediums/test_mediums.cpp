// The medium collection's rows, kill switches and page kills, and the
// main-memory page storage.
#include "ps_mediums.h"
#include "ps_effect_instance.h"
#include "ps_descriptor.h"

#include "kr_mem.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
	using namespace Flarewisp;

	// The ids stored in every page of a main-memory medium.
	std::vector<CEffectID>	StoredIDs(CParticleMedium *medium)
	{
		std::vector<CEffectID>	ids;
		CParticleStream_MainMemory	&stream = static_cast<CParticleStorage_MainMemory*>(medium->Storage())->Stream();
		const u32	s = medium->StreamIndex(CParticleMedium::EffectIDStreamName());
		stream.LockPages();
		for (u32 p = 0; p < stream.PageCount(); ++p)
		{
			const CParticlePage	*page = stream.Pages()[p].Get();
			const CEffectID		*data = reinterpret_cast<const CEffectID*>(page->StreamData(s));
			ids.insert(ids.end(), data, data + page->Count());
		}
		stream.UnlockPages();
		return ids;
	}

	std::map<CEffectID, u32>	CountByID(const std::vector<CEffectID> &ids)
	{
		std::map<CEffectID, u32>	counts;
		for (CEffectID id : ids)
			++counts[id];
		return counts;
	}

	class MediumCollection : public ::testing::Test
	{
	protected:
		PParticleMediumCollection	m_Collection = Mem::New<CParticleMediumCollection>();

		// A registered instance (through the collection itself: no effect).
		CEffectID	Register(std::vector<PParticleEffectInstance> &keep, float age = 0.0f)
		{
			PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
			keep.push_back(instance);
			return m_Collection->RegisterEffectInstance(instance.Get(), false, age, 0.0f);
		}

		PParticleMedium	AddMedium(u32 pageCapacity)
		{
			PParticleMedium	medium = CParticleMedium::Create(m_Collection.Get(), nullptr);
			medium->SetPageCapacity(pageCapacity);
			EXPECT_TRUE(m_Collection->AddMedium(medium));
			return medium;
		}
	};

	TEST_F(MediumCollection, RegistrationFillsTheRowAndReusesFreedRows)
	{
		std::vector<PParticleEffectInstance>	keep;
		const CEffectID	a = Register(keep, 1.5f);
		const CEffectID	b = Register(keep);
		ASSERT_EQ(a, 0u);
		ASSERT_EQ(b, 1u);
		CEffectInstanceData	&data = m_Collection->EffectData();
		EXPECT_EQ(data.Ages()[a], 1.5f);
		EXPECT_EQ(data.TimeScales()[a], 1.0f);
		EXPECT_EQ(data.State(a), StateDataBit_Running | StateDataBit_Visible);
		EXPECT_EQ(data.PersistentRefresh(a), 0xFF);
		EXPECT_EQ(data.OneShotRefresh(a), 0x0E);
		EXPECT_NE(data.UniqueIDs()[a], data.UniqueIDs()[b]);

		// A row with references is refused; a freed row is the next one taken.
		m_Collection->AddEffectSpawnRefs(a, 2);
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(a));
		m_Collection->ReleaseEffectSpawnRefs(a, 2);		// removes it at zero
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(a));
		EXPECT_EQ(m_Collection->InstanceAt(a), nullptr);
		const u32	uniqueBefore = data.UniqueIDs()[b];
		EXPECT_EQ(Register(keep), a);
		EXPECT_GT(data.UniqueIDs()[a], uniqueBefore);
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(kInvalidEffectID));
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(57));
	}

	TEST_F(MediumCollection, KillSwitchesAreSetOncePerValidRow)
	{
		std::vector<PParticleEffectInstance>	keep;
		const CEffectID	a = Register(keep);
		const CEffectID	b = Register(keep);
		EXPECT_FALSE(m_Collection->KillPending());
		const CEffectID	none[] = { kInvalidEffectID, 99 };
		m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(none, 2));
		EXPECT_FALSE(m_Collection->KillPending());
		const CEffectID	ids[] = { a, a, kInvalidEffectID };
		m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(ids, 3));
		EXPECT_TRUE(m_Collection->KillPending());
		EXPECT_NE(m_Collection->EffectData().State(a) & StateDataBit_KillSwitch, 0);
		EXPECT_EQ(m_Collection->EffectData().State(b) & StateDataBit_KillSwitch, 0);
	}

	TEST_F(MediumCollection, PageKillsTouchOnlyKilledInstancesOfCpuMainMemoryMediums)
	{
		std::vector<PParticleEffectInstance>	keep;
		const CEffectID	killed = Register(keep);
		const CEffectID	other = Register(keep);
		PParticleMedium	first = AddMedium(4);
		PParticleMedium	second = AddMedium(3);
		// A medium without the CPU updater keeps its particles until an update
		// of its own kind removes them.
		PParticleMedium	foreign = Mem::New<CParticleMedium>(m_Collection.Get(), nullptr);
		foreign->SetStorage(Mem::New<CParticleStorage_MainMemory>());
		ASSERT_TRUE(m_Collection->AddMedium(foreign));
		for (CParticleMedium *medium : { first.Get(), second.Get(), foreign.Get() })
		{
			// Interleaved runs over several pages.
			ASSERT_TRUE(medium->AppendParticles(killed, 3));
			ASSERT_TRUE(medium->AppendParticles(other, 2));
			ASSERT_TRUE(medium->AppendParticles(killed, 5));
			ASSERT_TRUE(medium->AppendParticles(other, 1));
		}
		EXPECT_EQ(static_cast<CParticleStorage_MainMemory*>(first->Storage())->Stream().PageCount(), 3u);

		const CEffectID	ids[] = { killed };
		m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(ids, 1));
		m_Collection->_KillPendingParticles();
		EXPECT_FALSE(m_Collection->KillPending());
		for (CParticleMedium *medium : { first.Get(), second.Get() })
		{
			const std::map<CEffectID, u32>	counts = CountByID(StoredIDs(medium));
			EXPECT_EQ(counts.count(killed), 0u);
			EXPECT_EQ(counts.at(other), 3u);
		}
		EXPECT_EQ(CountByID(StoredIDs(foreign.Get())).at(killed), 8u);
	}

	TEST_F(MediumCollection, UpdateEndsTheSpawnsOfStoppedInstancesAndRemovesThem)
	{
		std::vector<PParticleEffectInstance>	keep;
		const CEffectID	running = Register(keep);
		const CEffectID	stopped = Register(keep);
		PParticleMedium	medium = AddMedium(8);
		CParticleUpdater_CPU	*updater = static_cast<CParticleUpdater_CPU*>(medium->Updater());
		const float	offsets[] = { 0.0f, 0.5f };
		const u32	ids[] = { running, stopped };
		const u32	seeds[] = { 1, 2 };
		ASSERT_TRUE(updater->SpawnStream(TStridedMemoryView<const float>(offsets, 2), TStridedMemoryView<const u32>(ids, 2), TStridedMemoryView<const u32>(seeds, 2)));
		EXPECT_FALSE(updater->SpawnStream(TStridedMemoryView<const float>(offsets, 1), TStridedMemoryView<const u32>(ids, 2), TStridedMemoryView<const u32>(seeds, 2)));
		m_Collection->AddEffectSpawnRefs(running, 1);
		m_Collection->AddEffectSpawnRefs(stopped, 1);
		m_Collection->EffectData().ClearStateBits(stopped, StateDataBit_Running);

		m_Collection->Update(0.25f);
		EXPECT_EQ(updater->PendingSpawnCount(), 1u);
		EXPECT_NE(m_Collection->InstanceAt(running), nullptr);
		EXPECT_EQ(m_Collection->InstanceAt(stopped), nullptr);
		EXPECT_EQ(m_Collection->EffectData().Ages()[running], 0.25f);
		EXPECT_EQ(m_Collection->EffectData().OneShotRefresh(running), 0);
	}

	TEST_F(MediumCollection, AttributeRowsGrowColumnsAndZeroReusedRows)
	{
		std::vector<PParticleEffectInstance>	keep;
		const CEffectID	a = Register(keep);
		const CParticleMediumCollection::SAttributeColumn	columns[] = { { 4, 0 }, { 2, 1 }, { 12, 0 }, { 5, 0 } };
		alignas(16) u8	values[4 * 16];
		for (u32 i = 0; i < sizeof(values); ++i)
			values[i] = u8(i + 1);
		m_Collection->WriteEffectAttributes(TMemoryView<const CParticleMediumCollection::SAttributeColumn>(columns, 4), values, a);
		alignas(16) u8	back[4 * 16];
		m_Collection->ReadEffectAttributes(TMemoryView<const CParticleMediumCollection::SAttributeColumn>(columns, 4), back, a);
		const u32	sizes[] = { 4, 2, 12, 0 };		// 5 bytes is no size class
		for (u32 i = 0; i < 4; ++i)
		{
			for (u32 b = 0; b < 16; ++b)
				EXPECT_EQ(back[i * 16 + b], b < sizes[i] ? values[i * 16 + b] : 0) << i << " " << b;
		}
		alignas(16) u8	one[16];
		EXPECT_TRUE(m_Collection->ReadEffectAttribute(2, 1, a, one));
		EXPECT_EQ(one[0], values[16]);
		EXPECT_FALSE(m_Collection->ReadEffectAttribute(5, 0, a, one));

		// A row is clean for the next instance that takes it.
		ASSERT_TRUE(m_Collection->RemoveEffectInstanceImmediate(a));
		ASSERT_EQ(Register(keep), a);
		m_Collection->ReadEffectAttributes(TMemoryView<const CParticleMediumCollection::SAttributeColumn>(columns, 4), back, a);
		for (u32 b = 0; b < sizeof(back); ++b)
			EXPECT_EQ(back[b], 0);
	}

	TEST(ParticlePage, AppendSwapRemoveAndCapacity)
	{
		const u32		sizes[] = { 4, 12, 1 };
		CParticlePage	page(TMemoryView<const u32>(sizes, 3), 4);
		ASSERT_TRUE(page.Valid());
		CCriticalSectionScope	lock(page.Lock());
		EXPECT_EQ(page._AppendLocked(3), 0u);
		EXPECT_EQ(page._AppendLocked(2), kInvalidIndex);
		u32	*ids = reinterpret_cast<u32*>(page.StreamData(0));
		ids[0] = 10; ids[1] = 11; ids[2] = 12;
		page.StreamData(2)[2] = 7;
		page._SwapRemoveLocked(0);
		EXPECT_EQ(page.Count(), 2u);
		EXPECT_EQ(ids[0], 12u);
		EXPECT_EQ(page.StreamData(2)[0], 7);
		page._SwapRemoveLocked(1);
		EXPECT_EQ(page.Count(), 1u);
		EXPECT_EQ(ids[0], 12u);
	}
}

#include "ps_renderer_data.h"

namespace
{
	TEST(RendererData, EachClassReadsItsRecord)
	{
		SParticleDeclaration::SRenderer	record;
		record.m_RendererUID = 42;
		record.m_MaterialPath = CString("materials/a.qwmat");
		record.m_InterfacePaths.PushBack(CString("interfaces/b.qwri"));
		SRendererInput	input;
		input.m_StreamId = 101;
		input.m_Semantic = 3;
		record.m_Inputs.PushBack(input);
		Nodegraph::SRendererProperty	property;
		property.m_Name = CStringId::FromId(7);
		property.m_Path = CString("textures/c.png");
		record.m_Properties.PushBack(property);
		for (u32 c = 0; c < 7; ++c)
		{
			PRendererDataBase	data = CRendererDataBase::Create(c, record);
			ASSERT_NE(data, nullptr);
			EXPECT_EQ(data->RendererClass(), c);
			EXPECT_EQ(data->m_Shared, nullptr);
			ASSERT_EQ(&data->Declaration(), &record);
			EXPECT_EQ(data->Declaration().GetStreamId(3), 101u);
			EXPECT_STREQ(data->Declaration().GetPropertyValuePath(CStringId::FromId(7), nullptr)->Data(), "textures/c.png");
		}
		EXPECT_EQ(CRendererDataBase::Create(7, record), nullptr);
	}
}
