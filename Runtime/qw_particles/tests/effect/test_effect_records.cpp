// The effect-model records a compile shares: the layer descriptor's build
// bookkeeping and the connection map's slot lists.
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_event_connection_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	TEST(EffectRecords, IsBuiltNeedsStateAndUsableFlag)
	{
		// Each row after the first spoils one of the two inputs, so a version of IsBuilt that read
		// only the state would fail on the second row and one that read only the flag would fail
		// on the last two.
		struct { u32 state; bool usable; bool built; } const cases[] = {
			{ CParticleDescriptor::State_Built, true, true },
			{ CParticleDescriptor::State_Built, false, false },
			{ CParticleDescriptor::State_Building, true, false },
			{ CParticleDescriptor::State_None, true, false },
		};
		EXPECT_FALSE(CParticleDescriptor::IsBuilt(nullptr));
		for (const auto &c : cases)
		{
			CParticleDescriptor	d;
			d.m_State = c.state;
			d.m_Usable = c.usable;
			EXPECT_EQ(CParticleDescriptor::IsBuilt(&d), c.built) << c.state << " " << c.usable;
		}
	}

	TEST(EffectRecords, TrackLayerRebuildFailsAndStoresArguments)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	file;
		TRefPtr<CParticleEffect>	effectRef = file.New<CParticleEffect>();
		ASSERT_NE(effectRef, nullptr);
		const CParticleEffect	*effect = effectRef.Get();
		SDescriptorBuildArgs	args;
		args.m_UnconnectedEventsMask = 3;
		EXPECT_EQ(CParticleDescriptor::CreateFromBuildArgs(nullptr, args), nullptr);
		TRefPtr<CParticleDescriptor>	d = CParticleDescriptor::CreateFromBuildArgs(effect, args);
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->m_Effect, effect);
		// The state says a build has run, not that it succeeded: it is State_Built here while
		// IsBuilt is false, which by the rule tested above means the usable flag is unset.
		EXPECT_EQ(d->m_State, u32(CParticleDescriptor::State_Built));
		EXPECT_FALSE(CParticleDescriptor::IsBuilt(d.Get()));
		// Same arguments: nothing to rebuild; different ones or force: rebuild.
		EXPECT_FALSE(CParticleDescriptor::NeedsRebuild(d.Get(), args, false));
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(d.Get(), args, true));
		SDescriptorBuildArgs	other;
		other.m_UnconnectedEventsMask = 1;
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(d.Get(), other, false));
		EXPECT_TRUE(CParticleDescriptor::NeedsRebuild(nullptr, args, false));
		// Rebuild returns false, yet the mask 1 replaces the 3 given at creation. BuildArgs
		// therefore reports the arguments last tried, not the last that gave a usable layer.
		EXPECT_FALSE(CParticleDescriptor::Rebuild(d.Get(), other, false));
		EXPECT_EQ(d->BuildArgs().m_UnconnectedEventsMask, 1u);
	}

	TEST(EffectRecords, FenceDependenciesAndEventKicks)
	{
		CParticleDescriptor	d;
		EXPECT_TRUE(d.AddSimulationFenceDependency(4));
		EXPECT_TRUE(d.AddSimulationFenceDependency(2));
		// A duplicate is accepted with true but not stored, so the count below stays at 2. The
		// list keeps the order of insertion (4, 2) and is not sorted.
		EXPECT_TRUE(d.AddSimulationFenceDependency(4));
		ASSERT_EQ(d.LayerSimulationFenceDependsOn.Count(), 2u);
		EXPECT_EQ(d.LayerSimulationFenceDependsOn[0], 4u);
		EXPECT_EQ(d.LayerSimulationFenceDependsOn[1], 2u);
		// Without a front-end output no event has an entry.
		EXPECT_EQ(d.EventEmitCount(0), kInvalidIndex);
		EXPECT_FALSE(d.EventHasFixedCount(0));
		EXPECT_FALSE(d.HasSideEffects());
	}

	TEST(EffectRecords, ConnectionMapSlots)
	{
		TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>();
		ASSERT_NE(map, nullptr);
		EXPECT_EQ(map->m_EntryPointID, kInvalidIndex);
		EXPECT_TRUE(map->m_EventSlots.Empty());
		const CStringId	a("qw_a"), b("qw_b");
		EXPECT_EQ(map->FindOrAddBroadSlot(a), 0u);
		EXPECT_EQ(map->FindOrAddBroadSlot(b), 1u);
		EXPECT_EQ(map->FindOrAddBroadSlot(a), 0u);
		// The plain lookup reports a miss with kInvalidIndex, where FindOrAddBroadSlot would have
		// created slot 2.
		EXPECT_EQ(map->FindBroadSlot(CStringId("qw_c")), kInvalidIndex);

		// Erasing a layer slot releases its descriptor.
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
		ASSERT_EQ(map->AddLayerSlot(), 0u);
		ASSERT_EQ(map->AddLayerSlot(), 1u);
		map->m_LayerSlots[0].m_Descriptor = d;
		// The two references are the local `d` and the layer slot. Erasing the slot drops one,
		// which leaves the local as sole owner.
		EXPECT_EQ(d->RefCount(), 2u);
		EXPECT_TRUE(map->EraseLayerSlot(0));
		EXPECT_EQ(d->RefCount(), 1u);
		EXPECT_EQ(map->m_LayerSlots.Count(), 1u);
		EXPECT_FALSE(map->EraseLayerSlot(5));

		// Event slots keep their addresses across chunk growth; removal shifts.
		const u32	n = 3 * CEventConnectionMap::CEventSlotList::kChunkSize + 5;
		// With n at three chunks plus 5, the list has to grow into a fourth chunk. Slot 0 gets
		// parent 7 and each later slot i gets parent i, so a slot's parent tells where it was
		// added.
		ASSERT_EQ(map->AddEventSlot(a, 7), 0u);
		const CEventConnectionMap::SEventSlot	*first = &map->m_EventSlots[0];
		for (u32 i = 1; i < n; ++i)
			ASSERT_EQ(map->AddEventSlot(i % 2 ? b : a, i), i);
		EXPECT_EQ(&map->m_EventSlots[0], first);
		EXPECT_EQ(first->m_ParentLayerSlot, 7u);
		ASSERT_TRUE(map->m_EventSlots.Remove(0));
		EXPECT_EQ(map->m_EventSlots.Count(), n - 1);
		// Removal moves each later slot down by one: index 0 now holds the slot added as 1, and
		// the last index, n - 2, holds the one added as n - 1.
		EXPECT_EQ(map->m_EventSlots[0].m_ParentLayerSlot, 1u);
		EXPECT_EQ(map->m_EventSlots[n - 2].m_ParentLayerSlot, n - 1);
		EXPECT_FALSE(map->m_EventSlots.Remove(n));
	}

	// One writer appends event slots while readers walk those published.
	TEST(EffectRecords, EventSlotsReadWhileAppended)
	{
		TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>();
		ASSERT_NE(map, nullptr);
		const u32			total = 4000;
		std::atomic<bool>	done{ false };
		// Readers count mismatches here instead of asserting in their threads, and the main thread
		// checks the total once they are joined.
		std::atomic<u32>	bad{ 0 };
		std::vector<std::thread>	readers;
		for (u32 r = 0; r < 3; ++r)
		{
			readers.emplace_back([&]() {
				while (!done.load())
				{
					const u32	count = map->m_EventSlots.Count();
					for (u32 i = 0; i < count; ++i)
					{
						// Slot i is appended with parent i, so a slot counted before its contents
						// were visible to this thread would show up as a different parent.
						if (map->m_EventSlots[i].m_ParentLayerSlot != i)
							bad.fetch_add(1);
					}
				}
			});
		}
		for (u32 i = 0; i < total; ++i)
		{
			ASSERT_EQ(map->AddEventSlot(CStringId(), i), i);
		}
		done = true;
		for (std::thread &t : readers)
			t.join();
		EXPECT_EQ(bad.load(), 0u);
	}
}
