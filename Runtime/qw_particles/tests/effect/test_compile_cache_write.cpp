// Writing an effect's connection map as layer-graph compile caches: sharing
// between build versions, the failures that write nothing, the coordinate
// system, removal of shared caches, and the round trip through a saved file
// back to an equal connection map.
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_layer_compile_cache.h"
#include "ps_samplers_image.h"

#include "ge_coordinate_frame.h"
#include "hbo_file.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Walks every object the file holds, whether or not a cache still refers to it, so slots left
	// behind by a failed write are counted as well.
	template<typename _Class>
	u32	CountOf(const CBaseObjectFile *file)
	{
		u32	count = 0;
		for (const PBaseObject &o : file->Objects())
			count += HBO::Cast<_Class>(o.Get()) != nullptr ? 1u : 0u;
		return count;
	}

	// Two maps are equal when their arrays, index lists and names are.
	void	ExpectEqualMaps(const CEventConnectionMap &a, const CEventConnectionMap &b)
	{
		// The ASSERT returns only from this lambda. When two lists differ in length the failure is
		// recorded, the elements are not read, and the caller goes on to the next list.
		auto	same = [](const TArray<u32> &x, const TArray<u32> &y)
		{
			ASSERT_EQ(x.Count(), y.Count());
			for (u32 i = 0; i < x.Count(); ++i)
				EXPECT_EQ(x[i], y[i]);
		};
		EXPECT_EQ(a.m_EntryPointID, b.m_EntryPointID);
		// Each count is asserted before its loop because the loops index b by a's count, and a
		// shorter b would be read past its end. The ASSERT leaves this helper only, not the test
		// that called it.
		ASSERT_EQ(a.m_EntrySlots.Count(), b.m_EntrySlots.Count());
		for (u32 i = 0; i < a.m_EntrySlots.Count(); ++i)
		{
			EXPECT_EQ(a.m_EntrySlots[i].m_EntryName, b.m_EntrySlots[i].m_EntryName);
			EXPECT_EQ(a.m_EntrySlots[i].m_EventSlot, b.m_EntrySlots[i].m_EventSlot);
		}
		ASSERT_EQ(a.m_EventSlots.Count(), b.m_EventSlots.Count());
		for (u32 i = 0; i < a.m_EventSlots.Count(); ++i)
		{
			EXPECT_EQ(a.m_EventSlots[i].m_Name, b.m_EventSlots[i].m_Name);
			EXPECT_EQ(a.m_EventSlots[i].m_ParentLayerSlot, b.m_EventSlots[i].m_ParentLayerSlot);
			same(a.m_EventSlots[i].m_LayerTargets, b.m_EventSlots[i].m_LayerTargets);
			same(a.m_EventSlots[i].m_BroadTargets, b.m_EventSlots[i].m_BroadTargets);
		}
		ASSERT_EQ(a.m_BroadSlots.Count(), b.m_BroadSlots.Count());
		for (u32 i = 0; i < a.m_BroadSlots.Count(); ++i)
		{
			EXPECT_EQ(a.m_BroadSlots[i].m_Name, b.m_BroadSlots[i].m_Name);
			same(a.m_BroadSlots[i].m_ParentBroadSlots, b.m_BroadSlots[i].m_ParentBroadSlots);
		}
		ASSERT_EQ(a.m_LayerSlots.Count(), b.m_LayerSlots.Count());
		for (u32 i = 0; i < a.m_LayerSlots.Count(); ++i)
		{
			same(a.m_LayerSlots[i].m_ParentEventSlots, b.m_LayerSlots[i].m_ParentEventSlots);
			same(a.m_LayerSlots[i].m_EventSlots, b.m_LayerSlots[i].m_EventSlots);
			// Asserted before the flags are read through b's descriptor. Only the usage and
			// feature flags of a layer are compared here, not its samplers.
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(b.m_LayerSlots[i].m_Descriptor.Get()));
			EXPECT_EQ(a.m_LayerSlots[i].m_Descriptor->UsageFlags, b.m_LayerSlots[i].m_Descriptor->UsageFlags);
			EXPECT_EQ(a.m_LayerSlots[i].m_Descriptor->FeatureFlags, b.m_LayerSlots[i].m_Descriptor->FeatureFlags);
		}
	}

	// The effect and its texture sit in two different files, so that a write meets a resource that
	// does not belong to the effect's file.
	class CompileCacheWrite : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File = new CScratchFile("tests/bake.qwfx");
			m_Resources = new CScratchFile("tests/resources.qwfx");
			m_Effect = m_File->New<CParticleEffect>();
			ASSERT_NE(m_Effect, nullptr);
			m_Texture = m_Resources->New<CResourceDescriptor_Image>();
			m_Texture->m_TextureResource = CString("textures/qw_spark.png");
			// Map() reads both m_Effect and m_Texture, so it has to come after they are made.
			m_Effect->m_ConnectionMap = Map();
		}
		void	TearDown() override
		{
			// The map goes first because its sampler declaration refers to the texture. The
			// references are then dropped while both files still exist, and the files are deleted
			// while m_Scope, a member, is still alive.
			m_Effect->m_ConnectionMap = nullptr;
			m_Effect = nullptr;
			m_Texture = nullptr;
			delete m_Resources;
			delete m_File;
		}

	public:
		// Layer 0 (no sampler resources) raises "qw_burst" twice (two equal
		// events) that spawn layer 1, which samples a texture of another file;
		// entry "qw_start" fires "qw_spawn", which spawns layer 0; broadcast
		// "qw_done", inside "qw_all", is fed by both bursts.
		TRefPtr<CEventConnectionMap>	Map()
		{
			TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>(m_Effect.Get());
			const u32	entry = map->AddEntrySlot();
			map->m_EntrySlots[entry].m_EntryName = CStringUnicode::FromUTF8("qw_start");
			map->m_EntrySlots[entry].m_EventSlot = 0;
			map->m_EntryPointID = entry;
			// "qw_done" is added before "qw_all", so they get slots 0 and 1 and the parent list of
			// slot 0 ends up as { 1 }.
			const u32	broad = map->FindOrAddBroadSlot(CStringId("qw_done"));
			map->m_BroadSlots[broad].m_ParentBroadSlots.PushBack(map->FindOrAddBroadSlot(CStringId("qw_all")));
			// Event 0 is raised by no layer. kInvalidIndex is stored in the cache as -1.
			map->AddEventSlot(CStringId("qw_spawn"), kInvalidIndex);
			map->m_EventSlots[0].m_LayerTargets.PushBack(0u);
			// Events 1 and 2 match in name, parent layer and targets, which is what lets a write
			// store them as one slot object. The map itself keeps two entries.
			for (u32 e = 1; e <= 2; ++e)
			{
				map->AddEventSlot(CStringId("qw_burst"), 0);
				map->m_EventSlots[e].m_LayerTargets.PushBack(1u);
				map->m_EventSlots[e].m_BroadTargets.PushBack(broad);
			}
			for (u32 l = 0; l < 2; ++l)
			{
				const u32	slot = map->AddLayerSlot();
				TRefPtr<CParticleDescriptor>	d(Mem::New<CParticleDescriptor>(m_Effect.Get()));
				// Nothing is compiled here, so the state that marks a descriptor as built is set
				// by hand. Clearing m_Built again is how a test makes the write fail.
				d->m_State = CParticleDescriptor::State_Built;
				d->m_Usable = true;
				d->m_Declaration.m_Built = true;
				// The flags differ per layer so that swapped layers would show: layer 0 gets usage
				// 0x10 and features 0, layer 1 gets 0x20 and 1.
				d->UsageFlags = 0x10u << l;
				d->FeatureFlags = l;
				map->m_LayerSlots[slot].m_Descriptor = d;
			}
			// Links are kept on both sides and must agree with the event targets above: layer 0 is
			// spawned by event 0 and raises 1 and 2, layer 1 is spawned by 1 and 2 and raises
			// none.
			map->m_LayerSlots[0].m_ParentEventSlots.PushBack(0u);
			map->m_LayerSlots[0].m_EventSlots.PushBack(1u);
			map->m_LayerSlots[0].m_EventSlots.PushBack(2u);
			map->m_LayerSlots[1].m_ParentEventSlots.PushBack(1u);
			map->m_LayerSlots[1].m_ParentEventSlots.PushBack(2u);
			SParticleDeclaration	&declaration = map->m_LayerSlots[1].m_Descriptor->m_Declaration;
			// The sampler points at the texture in m_Resources. This is the one resource that the
			// write has to copy into the effect's file.
			SParticleDeclaration::SSampler	&sampler = declaration.m_Samplers[declaration.m_Samplers.Emplace(CStringId("Spark"), m_Texture.Get())];
			sampler.m_Flags = SParticleDeclaration::SSampler::kFlag_Plain;
			sampler.m_Type = SParticleDeclaration::SSampler::SamplerType_Image;
			return map;
		}

		CLayerGraphCompileCache	*Cache(u32 i) const { return m_Effect->LayerGraphCompileCaches[i].Get(); }

		CParticlesScope						m_Scope;
		// Owned by the fixture through raw pointers: made in SetUp, deleted in TearDown.
		CScratchFile						*m_File = nullptr;
		CScratchFile						*m_Resources = nullptr;
		TRefPtr<CParticleEffect>			m_Effect;
		TRefPtr<CResourceDescriptor_Image>	m_Texture;
		SCompileCacheBuildArgs				m_Targets;
	};

	TEST_F(CompileCacheWrite, BuildVersionsShareSlots)
	{
		// The same map is written twice under two names, so any difference between the caches
		// comes from the write and not from the input.
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Default"));
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Debug"));
		ASSERT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 2u);
		const CLayerGraphCompileCache	*a = Cache(0);
		const CLayerGraphCompileCache	*b = Cache(1);
		EXPECT_EQ(a->m_BuildVersionName, CString("Default"));
		EXPECT_EQ(b->m_BuildVersionName, CString("Debug"));
		EXPECT_EQ(a->m_EntryPointID, 0);
		ASSERT_EQ(a->m_EntrySlots.Count(), 1u);
		ASSERT_EQ(a->m_EventSlots.Count(), 3u);
		ASSERT_EQ(a->m_BroadSlots.Count(), 2u);
		ASSERT_EQ(a->m_LayerSlots.Count(), 2u);
		// Entry, event and broadcast slots are the same objects; the two
		// equal bursts are one slot.
		EXPECT_EQ(a->m_EntrySlots[0].Get(), b->m_EntrySlots[0].Get());
		for (u32 e = 0; e < 3; ++e)
			EXPECT_EQ(a->m_EventSlots[e].Get(), b->m_EventSlots[e].Get());
		EXPECT_EQ(a->m_EventSlots[1].Get(), a->m_EventSlots[2].Get());
		EXPECT_NE(a->m_EventSlots[0].Get(), a->m_EventSlots[1].Get());
		EXPECT_EQ(a->m_BroadSlots[0].Get(), b->m_BroadSlots[0].Get());
		EXPECT_EQ(a->m_BroadSlots[1].Get(), b->m_BroadSlots[1].Get());
		ASSERT_EQ(a->m_BroadSlots[0]->m_ParentBroadSlots.Count(), 1u);
		EXPECT_EQ(a->m_BroadSlots[0]->m_ParentBroadSlots[0], 1);
		// The two caches hold 3 + 3 event references, yet the file has only 2 event objects:
		// "qw_spawn" and the merged "qw_burst".
		EXPECT_EQ(CountOf<CLayerGraphCompileCache_EventSlot>(m_File->Get()), 2u);
		EXPECT_EQ(a->m_EventSlots[0]->m_ParentLayerSlot, -1);
		// Layer slots are each cache's own; the plain layer's compile cache is
		// shared, the sampling layer's is not (its resource became a copy).
		for (u32 l = 0; l < 2; ++l)
			EXPECT_NE(a->m_LayerSlots[l].Get(), b->m_LayerSlots[l].Get());
		EXPECT_EQ(a->m_LayerSlots[0]->m_LayerCache.Get(), b->m_LayerSlots[0]->m_LayerCache.Get());
		EXPECT_NE(a->m_LayerSlots[1]->m_LayerCache.Get(), b->m_LayerSlots[1]->m_LayerCache.Get());
		// One compile cache for the plain layer, shared by both versions, plus one per version for
		// the sampling layer: 1 + 2 = 3.
		EXPECT_EQ(CountOf<CLayerCompileCache>(m_File->Get()), 3u);
		// The copy lives in the effect's file, with the source's fields.
		const CLayerCompileCache	*sampling = a->m_LayerSlots[1]->m_LayerCache.Get();
		ASSERT_EQ(sampling->m_Samplers.Count(), 1u);
		const CResourceDescriptor_Image	*copy = HBO::Cast<CResourceDescriptor_Image>(sampling->m_Samplers[0]->m_Sampler.Get());
		ASSERT_NE(copy, nullptr);
		EXPECT_NE(copy, m_Texture.Get());
		EXPECT_EQ(copy->File(), m_File->Get());
		EXPECT_EQ(copy->m_TextureResource, CString("textures/qw_spark.png"));
		EXPECT_EQ(sampling->m_UsageFlags, 0x20u);
		EXPECT_EQ(sampling->m_FeatureFlags, 1u);
	}

	// A layer that is not built, or a broadcast without a name: no cache is
	// added; the slots already made stay in the file. No map: nothing at all.
	TEST_F(CompileCacheWrite, FailuresWriteNothing)
	{
		// A good cache comes first, so the checks below also show that a failed write neither
		// replaces nor removes what was there.
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Default"));
		ASSERT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 1u);
		const CLayerGraphCompileCache	*first = Cache(0);

		m_Effect->m_ConnectionMap->m_LayerSlots[1].m_Descriptor->m_Declaration.m_Built = false;
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Debug"));
		ASSERT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 1u);
		EXPECT_EQ(Cache(0), first);
		EXPECT_EQ(CountOf<CLayerGraphCompileCache>(m_File->Get()), 1u);
		// Two layer slots belong to the first cache and two were left by the failed write.
		EXPECT_EQ(CountOf<CLayerGraphCompileCache_LayerSlot>(m_File->Get()), 4u);

		// The layer is made valid again so that the unnamed broadcast is the only reason for the
		// next failure.
		m_Effect->m_ConnectionMap->m_LayerSlots[1].m_Descriptor->m_Declaration.m_Built = true;
		m_Effect->m_ConnectionMap->m_BroadSlots[0].m_Name = CStringId();
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Debug"));
		EXPECT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 1u);
		EXPECT_EQ(CountOf<CLayerGraphCompileCache>(m_File->Get()), 1u);

		// Counts objects of every class: without a map not even a stray slot may be added, unlike
		// in the two failures above.
		const u32	objects = m_File->Get()->ObjectCount();
		m_Effect->m_ConnectionMap = nullptr;
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Debug"));
		EXPECT_EQ(m_File->Get()->ObjectCount(), objects);
		EXPECT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 1u);
	}

	TEST_F(CompileCacheWrite, CoordinateSystem)
	{
		// The global frame is shared by the whole process. It is put back before the first ASSERT,
		// so an early return cannot leave a changed frame to other tests.
		const ECoordinateFrame	saved = CCoordinateFrame::GlobalFrame();
		const ECoordinateFrame	frames[] = { Right_Handed_Z_Up, User_Frame_1, Left_Handed_Y_Up, User_Frame_0 };
		for (ECoordinateFrame frame : frames)
		{
			CCoordinateFrame::SetGlobalFrame(frame);
			// All four writes use the same version name, and each one appends a cache, so cache i
			// belongs to frames[i].
			m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Default"));
		}
		CCoordinateFrame::SetGlobalFrame(saved);
		ASSERT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 4u);
		// Expected w per frame, in the order of frames[]. Both user frames give 4.
		const u32	expected[] = { 1, 4, 2, 4 };
		for (u32 i = 0; i < 4; ++i)
		{
			const CUint4	cs = Cache(i)->m_CoordinateSystem;
			EXPECT_EQ(cs.w(), expected[i]) << i;
			const EAxis	*axes = CCoordinateFrame::AxisSystem(frames[i]);
			EXPECT_EQ(cs.x(), u32(axes[0]));
			EXPECT_EQ(cs.z(), u32(axes[2]));
		}
	}

	// Removing the first of two caches keeps what they share; removing the
	// second takes the rest: nothing of the caches stays in the file.
	TEST_F(CompileCacheWrite, ClearRemovesSharedSlotsWithTheLastCache)
	{
		// Taken before any write, so it holds the effect and whatever else the file starts with.
		// Clearing must come back to exactly this count.
		const u32	before = m_File->Get()->ObjectCount();
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Default"));
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Debug"));
		ASSERT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 2u);
		// This reference keeps the slot alive after it leaves the file, so its File() can still be
		// asked at the end.
		const TRefPtr<CLayerGraphCompileCache_EntrySlot>	entry(Cache(0)->m_EntrySlots[0].Get());

		m_Effect->_RemoveLayerGraphCompileCache(Cache(0));
		ASSERT_EQ(m_Effect->LayerGraphCompileCaches.Count(), 1u);
		// The remaining cache has moved down to index 0.
		EXPECT_EQ(Cache(0)->m_BuildVersionName, CString("Debug"));
		EXPECT_EQ(entry->File(), m_File->Get());
		EXPECT_EQ(Cache(0)->m_EventSlots.Count(), 3u);
		// Layer slots are not shared, so the removed cache takes its own two with it: 4 become 2.
		EXPECT_EQ(CountOf<CLayerGraphCompileCache_LayerSlot>(m_File->Get()), 2u);

		// A second cache is written again, so the clear starts from two caches that share slots.
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Default"));
		m_Effect->ClearLayerGraphCompileCaches();
		EXPECT_TRUE(m_Effect->LayerGraphCompileCaches.Empty());
		EXPECT_EQ(entry->File(), nullptr);
		EXPECT_EQ(m_File->Get()->ObjectCount(), before);
		// Only the copies in the effect's file were removed. The source texture stays in its own
		// file.
		EXPECT_EQ(m_Texture->File(), m_Resources->Get());
	}

	// Saved and loaded again (text and binary), the cache loads into a map
	// equal to the one written.
	TEST_F(CompileCacheWrite, ReloadsToAnEqualMap)
	{
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Default"));
		// With two caches in the file, loading "Debug" has to choose by name and not just take the
		// first.
		m_Effect->FillLayerGraphCompileCache(m_Targets, CStringView("Debug"));
		for (bool binary : { false, true })
		{
			const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
			ASSERT_FALSE(bytes.empty());
			PBaseObjectFile	loaded = LoadFile(bytes, binary ? "tests/reloaded.qwb" : "tests/reloaded.qwfx");
			ASSERT_NE(loaded, nullptr);
			TRefPtr<CParticleEffect>	effect(HBO::Cast<CParticleEffect>(loaded->FindFirstObjectOfClass(CParticleEffect::m_Handler).Get()));
			ASSERT_NE(effect, nullptr);
			ASSERT_EQ(effect->LayerGraphCompileCaches.Count(), 2u);
			EXPECT_TRUE(effect->LoadConnectionMap(CStringView("Debug"), false));
			const TRefPtr<CEventConnectionMap>	map = effect->ConnectionMap();
			ASSERT_NE(map, nullptr);
			// The written map has events 1 and 2 as separate entries while the file stores one
			// slot for both, so the load must turn three references back into three entries.
			ExpectEqualMaps(*m_Effect->m_ConnectionMap, *map);
			effect->ClearLayerGraphCompileCaches();
			// The effect itself is the one object left.
			EXPECT_EQ(loaded->ObjectCount(), 1u);
			// Dropped before the file that holds the effect is unloaded.
			effect = nullptr;
			loaded->Unload();
		}
	}
}
