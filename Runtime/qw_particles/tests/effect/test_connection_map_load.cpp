// Loading an effect's connection map from its layer-graph compile caches:
// the slot copies, every corrupt-cache case, the installation with its flag
// words, and the host's broadcast callbacks on the effect.
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_event_delegate_map.h"
#include "ps_layer_compile_cache.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Keeps the lines of the particles log class only, each as its level, a colon and the text, so
	// a test can compare the whole list exactly without lines of other modules getting in.
	class CCapture : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			// Guards the list against logging from several threads. The tests read m_Lines without
			// the lock, and the one that starts threads does not read it.
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	// The leading 3 is the log level, so the comparison checks the severity along with the text.
	const std::string	kCorrupt = "3:Corrupt layergraph compile cache, cannot load.";

	class ConnectionMapLoad : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Effect = m_File.New<CParticleEffect>();
			ASSERT_NE(m_Effect, nullptr);
			// Added after the effect is made, so the list starts without lines from the setup.
			m_Capture = Mem::New<CCapture>();
			CLog::AddListener(m_Capture);
		}
		// The listener is taken out of the log while m_Capture still holds a reference to it. The
		// members are destroyed only after this.
		void	TearDown() override { CLog::RemoveListener(m_Capture); }

	public:
		// Built per fixture because the message quotes the path of m_File.
		std::string	NoMapWarning() const
		{
			return std::string("2:Effect has no connection-map, cannot load. Make sure the effect is properly baked. (Asset \"") +
				   m_File.Get()->Path().Str() + "\")";
		}

		// A cache of `layers` layers (with the given feature flags), each
		// raising one event that spawns the next layer; the entry point starts
		// layer 0's parent event; one broadcast fed by the last event.
		TRefPtr<CLayerGraphCompileCache>	Cache(const char *buildVersion, std::vector<u32> featureFlags)
		{
			// The cache is made in m_File but not attached to the effect. A test that loads by
			// name has to push it onto LayerGraphCompileCaches itself. With 3 layers it has 4
			// events: event 1 is raised by layer 0 and spawns layer 1, event 3 is raised by layer
			// 2 and feeds the broadcast.
			TRefPtr<CLayerGraphCompileCache>	cache = m_File.New<CLayerGraphCompileCache>();
			cache->m_BuildVersionName = CString(buildVersion);
			// Signed, as the cache's indices are, with negative values meaning none.
			const s32	layers = s32(featureFlags.size());
			TRefPtr<CLayerGraphCompileCache_EntrySlot>	entry = m_File.New<CLayerGraphCompileCache_EntrySlot>();
			entry->m_EntryName = CStringUnicode::FromUTF8("qw_start");
			entry->m_EventSlot = 0;
			cache->m_EntrySlots.PushBack(entry);
			cache->m_EntryPointID = 0;
			// Event 0 spawns layer 0; event i + 1 is raised by layer i.
			for (s32 e = 0; e <= layers; ++e)
			{
				TRefPtr<CLayerGraphCompileCache_EventSlot>	ev = m_File.New<CLayerGraphCompileCache_EventSlot>();
				ev->m_EventName = CString::Format("qw_event%d", e);
				// Gives -1 for event 0, which no layer raises.
				ev->m_ParentLayerSlot = e - 1;
				// The last event has no next layer to spawn, so it feeds broadcast 0 instead.
				if (e < layers)
					ev->m_LayerTargets.PushBack(e);
				else
					ev->m_BroadTargets.PushBack(0);
				cache->m_EventSlots.PushBack(ev);
			}
			TRefPtr<CLayerGraphCompileCache_BroadSlot>	broad = m_File.New<CLayerGraphCompileCache_BroadSlot>();
			broad->m_BroadName = CString("qw_done");
			// This is the index of the last event. With 3 layers it is 3, valid among 4 events
			// although there is just one broadcast, so a range check against the broadcasts would
			// reject a good cache.
			broad->m_ParentBroadSlots.PushBack(layers);
			cache->m_BroadSlots.PushBack(broad);
			for (s32 l = 0; l < layers; ++l)
			{
				TRefPtr<CLayerCompileCache>	layerCache = m_File.New<CLayerCompileCache>();
				layerCache->m_FeatureFlags = featureFlags[l];
				// One bit per layer: 1, 2, 4. The combined usage word then shows which layers were
				// gathered.
				layerCache->m_UsageFlags = 1u << l;
				TRefPtr<CLayerGraphCompileCache_LayerSlot>	layer = m_File.New<CLayerGraphCompileCache_LayerSlot>();
				layer->m_LayerCache = layerCache;
				layer->m_ParentEventSlots.PushBack(l);
				layer->m_EventSlots.PushBack(l + 1);
				cache->m_LayerSlots.PushBack(layer);
			}
			return cache;
		}

		// Declared first and so destroyed last, after the file, the effect and the capture that
		// live inside it.
		CParticlesScope				m_Scope;
		CScratchFile				m_File;
		TRefPtr<CParticleEffect>	m_Effect;
		TRefPtr<CCapture>			m_Capture;
	};

	TEST_F(ConnectionMapLoad, CacheBecomesTheMap)
	{
		// Features 1, 2, 3 identify the layers: layer l must come out with l + 1.
		TRefPtr<CLayerGraphCompileCache>	cache = Cache("", { 1, 2, 3 });
		TRefPtr<CEventConnectionMap>		map = m_Effect->_BuildConnectionMapFromCache(cache.Get());
		ASSERT_NE(map, nullptr);
		EXPECT_EQ(map->m_Effect, m_Effect.Get());
		EXPECT_EQ(map->m_EntryPointID, 0u);
		ASSERT_EQ(map->m_EntrySlots.Count(), 1u);
		EXPECT_EQ(map->m_EntrySlots[0].m_EntryName, CStringUnicode::FromUTF8("qw_start"));
		EXPECT_EQ(map->m_EntrySlots[0].m_EventSlot, 0u);
		ASSERT_EQ(map->m_EventSlots.Count(), 4u);
		EXPECT_EQ(map->m_EventSlots[2].m_Name, CStringId("qw_event2"));
		// The cache's -1 becomes kInvalidIndex in the map.
		EXPECT_EQ(map->m_EventSlots[0].m_ParentLayerSlot, kInvalidIndex);
		EXPECT_EQ(map->m_EventSlots[2].m_ParentLayerSlot, 1u);
		// Event 2 is raised by layer 1 and spawns layer 2.
		ASSERT_EQ(map->m_EventSlots[2].m_LayerTargets.Count(), 1u);
		EXPECT_EQ(map->m_EventSlots[2].m_LayerTargets[0], 2u);
		EXPECT_EQ(map->m_EventSlots[3].m_BroadTargets[0], 0u);
		ASSERT_EQ(map->m_BroadSlots.Count(), 1u);
		EXPECT_EQ(map->m_BroadSlots[0].m_Name, CStringId("qw_done"));
		// The events that feed it, whatever the count of broadcasts.
		ASSERT_EQ(map->m_BroadSlots[0].m_ParentBroadSlots.Count(), 1u);
		EXPECT_EQ(map->m_BroadSlots[0].m_ParentBroadSlots[0], 3u);
		ASSERT_EQ(map->m_LayerSlots.Count(), 3u);
		for (u32 l = 0; l < 3; ++l)
		{
			const CParticleDescriptor	*d = map->m_LayerSlots[l].m_Descriptor.Get();
			ASSERT_TRUE(CParticleDescriptor::IsBuilt(d));
			EXPECT_EQ(d->m_Effect, m_Effect.Get());
			EXPECT_EQ(d->FeatureFlags, l + 1);
			EXPECT_EQ(map->IndexOfLayer(d), l);
			EXPECT_EQ(map->m_LayerSlots[l].m_ParentEventSlots[0], l);
			EXPECT_EQ(map->m_LayerSlots[l].m_EventSlots[0], l + 1);
		}
		// Another effect's descriptor, or none, is in no layer.
		CParticleDescriptor	stranger;
		EXPECT_EQ(map->IndexOfLayer(&stranger), kInvalidIndex);
		EXPECT_EQ(map->IndexOfLayer(nullptr), kInvalidIndex);
		EXPECT_TRUE(m_Capture->m_Lines.empty());

		// No cache is not a corrupt cache: the result is null as well, but nothing is logged.
		EXPECT_EQ(m_Effect->_BuildConnectionMapFromCache(nullptr), nullptr);
		EXPECT_TRUE(m_Capture->m_Lines.empty());

		// The map owns its descriptors: they go with it.
		TRefPtr<CParticleDescriptor>	kept = map->m_LayerSlots[0].m_Descriptor;
		map = nullptr;
		// With the map gone, `kept` is the only reference left.
		EXPECT_EQ(kept->RefCount(), 1u);
	}

	TEST_F(ConnectionMapLoad, EntryPointRange)
	{
		// Each cache below has two entry slots, so 0 and 1 are in range and 2 is the first index
		// past them. -1 means no entry point and is accepted. In the failing rows entryPoint is
		// not read.
		struct { s32 id; bool ok; u32 entryPoint; } const cases[] = {
			{ -1, true, kInvalidIndex }, { 0, true, 0 }, { 1, true, 1 }, { 2, false, 0 }, { 100, false, 0 },
		};
		for (const auto &c : cases)
		{
			// Cleared per case because the whole list is compared below.
			m_Capture->m_Lines.clear();
			TRefPtr<CLayerGraphCompileCache>	cache = Cache("", { 0 });
			TRefPtr<CLayerGraphCompileCache_EntrySlot>	second = m_File.New<CLayerGraphCompileCache_EntrySlot>();
			second->m_EventSlot = -7;		// any negative: no event
			cache->m_EntrySlots.PushBack(second);
			cache->m_EntryPointID = c.id;
			TRefPtr<CEventConnectionMap>	map = m_Effect->_BuildConnectionMapFromCache(cache.Get());
			EXPECT_EQ(map != nullptr, c.ok) << c.id;
			if (map != nullptr)
			{
				EXPECT_EQ(map->m_EntryPointID, c.entryPoint);
				EXPECT_EQ(map->m_EntrySlots[1].m_EventSlot, kInvalidIndex);
				EXPECT_TRUE(m_Capture->m_Lines.empty());
			}
			else
				EXPECT_EQ(m_Capture->m_Lines, std::vector<std::string>{ kCorrupt }) << c.id;
		}
	}

	TEST_F(ConnectionMapLoad, CorruptCachesGiveNoMap)
	{
		// A plain function pointer, so the lambdas cannot capture. The fixture is passed in for
		// the case that has to make a new object.
		typedef void	(*FBreak)(ConnectionMapLoad &t, CLayerGraphCompileCache &cache);
		// The unbroken cache has 1 entry, 4 events, 1 broadcast and 3 layers. Most bad indices
		// equal the count they must stay below (4 for events, 3 for layers, 1 for broadcasts), so
		// a check that is off by one would let them through.
		struct { const char *what; FBreak breakIt; } const cases[] = {
			{ "null entry slot", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_EntrySlots[0] = nullptr; } },
			{ "entry event past events", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_EntrySlots[0]->m_EventSlot = 4; } },
			{ "null event slot", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_EventSlots[1] = nullptr; } },
			{ "parent layer past layers", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_EventSlots[1]->m_ParentLayerSlot = 3; } },
			{ "layer target 5 of 3 layers", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_EventSlots[1]->m_LayerTargets.PushBack(5); } },
			{ "broadcast target past broadcasts", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_EventSlots[3]->m_BroadTargets[0] = 1; } },
			{ "null broadcast slot", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_BroadSlots[0] = nullptr; } },
			{ "second broadcast unnamed", [](ConnectionMapLoad &t, CLayerGraphCompileCache &c) {
				// A new slot has no name set, and that is enough to make the cache corrupt.
				c.m_BroadSlots.PushBack(t.m_File.New<CLayerGraphCompileCache_BroadSlot>()); } },
			{ "broadcast's event past events", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_BroadSlots[0]->m_ParentBroadSlots.PushBack(4); } },
			{ "null layer slot", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_LayerSlots[2] = nullptr; } },
			{ "layer without cache", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_LayerSlots[1]->m_LayerCache = nullptr; } },
			{ "parent event past events", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_LayerSlots[0]->m_ParentEventSlots[0] = 4; } },
			{ "layer event past events", [](ConnectionMapLoad &, CLayerGraphCompileCache &c) { c.m_LayerSlots[2]->m_EventSlots.PushBack(9); } },
		};
		for (const auto &c : cases)
		{
			m_Capture->m_Lines.clear();
			// A new cache per case, since each one is damaged in place.
			TRefPtr<CLayerGraphCompileCache>	cache = Cache("", { 0, 0, 0 });
			c.breakIt(*this, *cache);
			EXPECT_EQ(m_Effect->_BuildConnectionMapFromCache(cache.Get()), nullptr) << c.what;
			// Exactly one line: a corrupt cache is reported once, not once per bad index.
			EXPECT_EQ(m_Capture->m_Lines, std::vector<std::string>{ kCorrupt }) << c.what;
		}
		// Invalid (-1) indices are accepted everywhere.
		m_Capture->m_Lines.clear();
		TRefPtr<CLayerGraphCompileCache>	cache = Cache("", { 0, 0, 0 });
		cache->m_EventSlots[1]->m_LayerTargets.PushBack(-1);
		cache->m_BroadSlots[0]->m_ParentBroadSlots.PushBack(-1);
		cache->m_LayerSlots[0]->m_EventSlots.PushBack(-1);
		TRefPtr<CEventConnectionMap>	map = m_Effect->_BuildConnectionMapFromCache(cache.Get());
		ASSERT_NE(map, nullptr);
		// The -1 is kept as an entry and not dropped: the targets of event 1 become { 1,
		// kInvalidIndex }.
		EXPECT_EQ(map->m_EventSlots[1].m_LayerTargets[1], kInvalidIndex);
		EXPECT_EQ(map->m_LayerSlots[0].m_EventSlots[1], kInvalidIndex);
		EXPECT_TRUE(m_Capture->m_Lines.empty());
	}

	TEST_F(ConnectionMapLoad, LoadInstallsOnceAndSetsTheFlagWords)
	{
		struct SLinked
		{
			u32		m_Calls = 0;
			void	OnLinked(CParticleDescriptor *) { ++m_Calls; }
		};
		// The wanted cache stands third, behind one with another name and a null entry. The search
		// has to pass both, and the null entry must not be reported as corruption.
		m_Effect->LayerGraphCompileCaches.PushBack(Cache("qw_other", { 0 }));
		m_Effect->LayerGraphCompileCaches.PushBack(nullptr);
		m_Effect->LayerGraphCompileCaches.PushBack(Cache("", { 0b0110, 0b0011, 0b0111 }));
		EXPECT_TRUE(m_Effect->LoadConnectionMap("", true));
		EXPECT_TRUE(m_Capture->m_Lines.empty());
		ASSERT_NE(m_Effect->m_ConnectionMap, nullptr);
		EXPECT_EQ(m_Effect->m_ConnectionMap->m_LayerSlots.Count(), 3u);
		// Or of the three feature words: 0110 | 0011 | 0111 = 0111.
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAny, 0b0111u);
		// And of the same words: 0110 & 0011 & 0111 = 0010, the one bit that every layer has.
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAll, 0b0010u);
		// The layers' usage words are 1, 2 and 4, together 0111.
		EXPECT_EQ(m_Effect->m_LayersUsageFlags, 0b0111u);

		// A second call keeps the map and the flag words.
		const CEventConnectionMap	*first = m_Effect->m_ConnectionMap.Get();
		// "qw_other" does exist and has a single layer with features 0, so loading it would change
		// the map and turn the all-layers word into 0. The call still returns true because a map
		// is already installed.
		EXPECT_TRUE(m_Effect->LoadConnectionMap("qw_other", true));
		EXPECT_EQ(m_Effect->m_ConnectionMap.Get(), first);
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAll, 0b0010u);
	}

	TEST(ConnectionMapFlags, OnlyBuiltCompleteLayersCount)
	{
		// The rows that must not count carry bit 1000, which no counting row has. If one of them
		// were gathered, the bit would show up in `any`.
		struct { u32 state; bool usable; bool complete; u32 features; bool counts; } const layers[] = {
			{ CParticleDescriptor::State_Built, true, true, 0b0110, true },
			{ CParticleDescriptor::State_Built, true, true, 0b0011, true },
			{ CParticleDescriptor::State_Building, true, true, 0b1000, false },
			{ CParticleDescriptor::State_Built, true, false, 0b1000, false },
			{ CParticleDescriptor::State_Built, true, true, 0b0111, true },
		};
		TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>();
		// A slot without a descriptor has to be skipped and not dereferenced.
		map->AddLayerSlot();		// no descriptor
		for (const auto &l : layers)
		{
			const u32	i = map->AddLayerSlot();
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
			d->m_State = l.state;
			d->m_Usable = l.usable;
			d->m_Declaration.m_Built = l.complete;
			d->FeatureFlags = l.features;
			// Shifted by 4 so that usage and feature bits cannot be mistaken for each other in the
			// results.
			d->UsageFlags = l.features << 4;
			map->m_LayerSlots[i].m_Descriptor = d;
		}
		// The starting values matter because the gathering adds to the caller's words: `all` is
		// narrowed by and, so it starts with every bit set, while the other two start empty.
		u32	usage = 0, any = 0, all = ~0u;
		map->GatherLayerFlags(usage, any, all);
		EXPECT_EQ(any, 0b0111u);
		EXPECT_EQ(all, 0b0010u);
		EXPECT_EQ(usage, 0b0111u << 4);
		// No layer counts: the words stay as they were.
		TRefPtr<CEventConnectionMap>	empty = Mem::New<CEventConnectionMap>();
		usage = 0, any = 0, all = ~0u;
		empty->GatherLayerFlags(usage, any, all);
		EXPECT_EQ(all, ~0u);
	}

	TEST_F(ConnectionMapLoad, MissingCacheWarnsAndResetsTheFlagWords)
	{
		// No caches at all.
		EXPECT_FALSE(m_Effect->LoadConnectionMap("", true));
		EXPECT_EQ(m_Capture->m_Lines, std::vector<std::string>{ NoMapWarning() });
		m_Capture->m_Lines.clear();
		// The second argument only decides whether a warning is logged. The load fails either way.
		EXPECT_FALSE(m_Effect->LoadConnectionMap("", false));
		EXPECT_TRUE(m_Capture->m_Lines.empty());

		// The empty name matches only an empty name; an unknown name warns.
		m_Effect->LayerGraphCompileCaches.PushBack(Cache("qw_mobile", { 1 }));
		// Any value other than the reset ones will do, so that the reset can be seen.
		m_Effect->m_LayersUsageFlags = 5;
		m_Effect->m_LayersFeatureFlagsAny = 5;
		m_Effect->m_LayersFeatureFlagsAll = 5;
		EXPECT_FALSE(m_Effect->LoadConnectionMap("", true));
		EXPECT_FALSE(m_Effect->LoadConnectionMap("qw_desktop", true));
		// One warning for each of the two failed calls.
		EXPECT_EQ(m_Capture->m_Lines, (std::vector<std::string>{ NoMapWarning(), NoMapWarning() }));
		EXPECT_EQ(m_Effect->m_LayersUsageFlags, 0u);
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAny, 0u);
		// All bits set is the starting value for the and over the layers, so a failed load leaves
		// the word as if no layer had been gathered.
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAll, ~0u);
		EXPECT_EQ(m_Effect->m_ConnectionMap, nullptr);

		// A corrupt cache: its message once, and no warning that the effect
		// has no map, which would send the user looking for a missing bake.
		m_Capture->m_Lines.clear();
		TRefPtr<CLayerGraphCompileCache>	corrupt = Cache("qw_corrupt", { 1 });
		// An unnamed broadcast slot makes this cache corrupt.
		corrupt->m_BroadSlots.PushBack(m_File.New<CLayerGraphCompileCache_BroadSlot>());
		m_Effect->LayerGraphCompileCaches.PushBack(corrupt);
		EXPECT_FALSE(m_Effect->LoadConnectionMap("qw_corrupt", true));
		EXPECT_EQ(m_Capture->m_Lines, (std::vector<std::string>{ kCorrupt }));
		// The earlier failures installed no map, so a good cache can still be loaded afterwards.
		EXPECT_TRUE(m_Effect->LoadConnectionMap("qw_mobile", true));
	}

	// Records the name id of every broadcast it hears, in call order, so a test sees both how
	// often it was called and for which event.
	struct SRecorder
	{
		std::vector<u32>	m_Names;
		void	OnEvent(const SEventBroadcast &args) { m_Names.push_back(args.m_EventName.Id()); }
		// Binds this recorder, which must outlive the registration. Callbacks made by separate
		// calls have to compare equal, since the test unregisters with a newly made one.
		SEventCallback	Callback() { return CEventCallbacks::Make<SRecorder, &SRecorder::OnEvent>(this); }
	};

	// Whether anyone hears the broadcasts is asked as the broadcast would call
	// them: the slot's own callbacks or the catch-all ones, none past the map.
	TEST_F(ConnectionMapLoad, EffectEventCallbacks)
	{
		const u32	first[] = { 0 };
		// The map loaded below has one broadcast slot, so 1 is the first index past it.
		const u32	past[] = { 1, kInvalidIndex };
		auto		heard = [this](const u32 *slots, u32 n) { return m_Effect->HasEventListeners(TMemoryView<const u32>(slots, n)); };
		SRecorder	byName, all;
		// Without a map there are no slots to register on. Both forms fail, and no delegate map is
		// made for them.
		EXPECT_FALSE(m_Effect->RegisterEventCallback(byName.Callback(), 0u));
		EXPECT_FALSE(m_Effect->RegisterEventCallback(byName.Callback(), CStringId("qw_done")));
		EXPECT_EQ(m_Effect->m_EventDelegates, nullptr);
		// Nothing registered: a broadcast does nothing.
		m_Effect->BroadcastEvent(nullptr, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, nullptr);
		EXPECT_FALSE(heard(first, 1));

		m_Effect->LayerGraphCompileCaches.PushBack(Cache("", { 0 }));
		ASSERT_TRUE(m_Effect->LoadConnectionMap("", false));
		EXPECT_TRUE(m_Effect->RegisterEventCallback(byName.Callback(), CStringId("qw_done")));
		EXPECT_TRUE(heard(first, 1));
		// An empty list of slots is heard by nobody, whatever is registered.
		EXPECT_FALSE(heard(first, 0));
		EXPECT_FALSE(heard(past, 2));
		const CEventDelegateMap	*delegates = m_Effect->m_EventDelegates.Get();
		ASSERT_NE(delegates, nullptr);
		// The same callback now sits twice on slot 0, once by name and once by index. Both
		// registrations count.
		EXPECT_TRUE(m_Effect->RegisterEventCallback(byName.Callback(), 0u));
		EXPECT_EQ(m_Effect->m_EventDelegates.Get(), delegates);		// made once
		EXPECT_FALSE(m_Effect->RegisterEventCallback(byName.Callback(), CStringId("qw_nothing")));
		EXPECT_FALSE(m_Effect->RegisterEventCallback(byName.Callback(), 1u));
		// An empty name registers a catch-all callback instead of looking for a slot.
		EXPECT_TRUE(m_Effect->RegisterEventCallback(all.Callback(), CStringId()));
		EXPECT_FALSE(heard(past, 2));

		m_Effect->BroadcastEvent(nullptr, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, nullptr);
		// One broadcast gives two calls here, one per registration, while the catch-all is called
		// once.
		EXPECT_EQ(byName.m_Names.size(), 2u);
		EXPECT_EQ(all.m_Names, std::vector<u32>{ CStringId("qw_done").Id() });
		// Slots beyond the map, or the invalid slot, call nobody.
		m_Effect->BroadcastEvent(nullptr, nullptr, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
		m_Effect->BroadcastEvent(nullptr, nullptr, 0, kInvalidIndex, 1, nullptr, nullptr, nullptr, nullptr);
		EXPECT_EQ(all.m_Names.size(), 1u);

		// Takes away one of the two registrations of byName, so the next broadcast adds a single
		// call: 2 + 1 = 3.
		m_Effect->UnregisterEventCallback(byName.Callback(), CStringId("qw_done"));
		// An unknown name changes nothing: the remaining registration is still called below.
		m_Effect->UnregisterEventCallback(byName.Callback(), CStringId("qw_nothing"));
		m_Effect->UnregisterEventCallback(all.Callback(), CStringId());
		m_Effect->BroadcastEvent(nullptr, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, nullptr);
		EXPECT_EQ(byName.m_Names.size(), 3u);
		EXPECT_EQ(all.m_Names.size(), 1u);
		EXPECT_TRUE(heard(first, 1));
		// This was the last callback on the slot, so the count stays at 3 and the slot is no
		// longer heard.
		m_Effect->UnregisterEventCallback(byName.Callback(), 0u);
		m_Effect->BroadcastEvent(nullptr, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, nullptr);
		EXPECT_EQ(byName.m_Names.size(), 3u);
		EXPECT_FALSE(heard(first, 1));
		// The catch-all alone hears every slot of the map.
		EXPECT_TRUE(m_Effect->RegisterEventCallback(all.Callback(), CStringId()));
		EXPECT_TRUE(heard(first, 1));
		EXPECT_FALSE(heard(past, 2));
		// No recorder stays registered when the locals go out of scope.
		m_Effect->UnregisterEventCallback(all.Callback(), CStringId());
	}
}

namespace
{
	// Workers raise broadcasts on the effect while the main thread registers
	// and removes callbacks through it (the effect's lock and the slots' spin
	// locks); the callback registered throughout sees every broadcast.
	TEST_F(ConnectionMapLoad, BroadcastsFromWorkersWhileRegistering)
	{
		m_Effect->LayerGraphCompileCaches.PushBack(Cache("", { 0 }));
		ASSERT_TRUE(m_Effect->LoadConnectionMap("", false));
		struct SCounter
		{
			// Four workers call this at the same time, so it must be atomic. Relaxed order is
			// enough because the total is read only after the joins.
			std::atomic<u32>	m_Calls{ 0 };
			void	OnEvent(const SEventBroadcast &) { m_Calls.fetch_add(1, std::memory_order_relaxed); }
		};
		SCounter	stable, churn[4];
		// Registered before any worker exists and not removed, which is why the total below can be
		// exact.
		ASSERT_TRUE(m_Effect->RegisterEventCallback(CEventCallbacks::Make<SCounter, &SCounter::OnEvent>(&stable), 0u));
		constexpr u32		kWorkers = 4;
		constexpr u32		kBroadcasts = 300;
		// Holds the workers back until all of them are started, so that their broadcasts overlap
		// with the registrations instead of running one after another.
		std::atomic<bool>	go{ false };
		const CParticleEffect	*effect = m_Effect.Get();
		std::vector<std::thread>	workers;
		for (u32 w = 0; w < kWorkers; ++w)
		{
			// Captures by reference, so every local used here must live until the joins at the
			// end.
			workers.emplace_back([&]() {
				while (!go.load())
					std::this_thread::yield();
				for (u32 i = 0; i < kBroadcasts; ++i)
					effect->BroadcastEvent(nullptr, nullptr, 0, 0, 1, nullptr, nullptr, nullptr, nullptr);
			});
		}
		go.store(true);
		for (u32 round = 0; round < 100; ++round)
		{
			// Even rounds take churn[0] and churn[2] and register by name, odd rounds take
			// churn[1] and churn[3] as catch-all: round 5 uses churn[1]. Each round removes what
			// it added, so the rounds start alike.
			const SEventCallback	cb = CEventCallbacks::Make<SCounter, &SCounter::OnEvent>(&churn[round % 4]);
			if (round % 2 == 0)
			{
				m_Effect->RegisterEventCallback(cb, CStringId("qw_done"));
				m_Effect->UnregisterEventCallback(cb, CStringId("qw_done"));
			}
			else
			{
				m_Effect->RegisterEventCallback(cb, CStringId());
				m_Effect->UnregisterEventCallback(cb, CStringId());
			}
		}
		// There is no ASSERT between starting the threads and joining them: an early return would
		// destroy joinable threads, which ends the process.
		for (std::thread &t : workers)
			t.join();
		// 4 workers times 300 broadcasts is 1200. The churn counters are not checked, since how
		// many broadcasts they catch depends on timing.
		EXPECT_EQ(stable.m_Calls.load(), kWorkers * kBroadcasts);
	}
}
