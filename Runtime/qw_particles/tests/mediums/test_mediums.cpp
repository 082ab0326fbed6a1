// The medium collection: its frame, Clear, settings, mediums and their
// active list, the effect registry, the effect-instance table, state jobs
// and the debug control; the medium's binding, rebuilds and activity.
#include "mediums_test_world.h"

#include "ps_effect.h"
#include "ps_updater_cpu.h"
#include "ps_event_connection_map.h"
#include "ps_particle_scene.h"
#include "ps_mediums_spatial.h"
#include "ps_descriptor_spatial.h"
#include "ps_test_support.h"
#include "ps_test_spatial.h"
#include "ps_stats.h"
#include "qw_test_env.h"

#include "kr_assert.h"
#include "kr_scheduler.h"

#include <cmath>
#include <map>
#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace QwMediumsTest;

	// Counts the captured texts that contain `text` as a substring; a text holding it twice still
	// counts once.
	u32	CountMessages(const QwTest::CScopedCapture &capture, const std::string &text)
	{
		u32	n = 0;
		for (const std::string &t : capture->Texts())
			n += t.find(text) != std::string::npos ? 1 : 0;
		return n;
	}

	// Collects the owner ID of each stored particle in page order, so a test can see whose
	// particles survived. The cast to main-memory storage is unchecked, so the medium must be
	// bound to an updater that uses one, as the CPU updater does. Call it after the update fence,
	// so that no update is changing the pages.
	std::vector<CEffectID>	StoredIDs(CParticleMedium *medium)
	{
		std::vector<CEffectID>		ids;
		CParticleStream_MainMemory	&stream = *static_cast<CParticleStorage_MainMemory*>(medium->Storage())->MainStream();
		const u32	s = medium->StreamIndex(CParticleMedium::EffectIDStreamName());
		stream.LockPages();
		for (u32 p = 0; p < stream.PageCount(); ++p)
		{
			const CParticlePage	*page = stream.Pages()[p].Get();
			// Reads the stream as a plain array of IDs, which is why the stream index is looked up
			// by the effect-ID stream's own name above.
			const CEffectID		*data = reinterpret_cast<const CEffectID*>(page->StreamData(s));
			// Stops at the page's particle count, so slots allocated past the live particles are
			// left out.
			ids.insert(ids.end(), data, data + page->Count());
		}
		stream.UnlockPages();
		return ids;
	}

	// What the listeners write to. Its address travels through the callback as a void pointer and
	// is cast back inside each lambda, so the type given to `Make` and the type in the cast must
	// stay the same.
	struct SListenCounts
	{
		u32		m_Created = 0, m_Destroyed = 0, m_Complete = 0, m_AfterFence = 0;
		std::vector<u32>	m_Order;		// 1 complete, 2 after the fence
		// Signalled by the after-fence listener once it has written m_Order:
		// that listener runs after the fence has opened, so a reader waits
		// for it rather than for the fence.
		CEvent				m_AfterFenceDone;
	};

	// Initialised in braces as a name ID followed by a type number.
	typedef SParticleDeclaration::SSpatialLayer::SPayload	SSpatialPayload;

	// A spatial layer's descriptor: its name, cell size and payloads.
	TRefPtr<CParticleSpatialDescriptor>	SpatialDescriptor(const char *name, float cellSize, std::initializer_list<SSpatialPayload> payloads = {})
	{
		// The returned pointer is the sole reference to the descriptor. Tests rely on this:
		// setting it to null destroys the descriptor while mediums are still bound to it.
		TRefPtr<CParticleSpatialDescriptor>	d = Mem::New<CParticleSpatialDescriptor>();
		d->m_Declaration.m_Name = CString(name);
		d->m_Declaration.m_CellSize = cellSize;
		for (const SSpatialPayload &p : payloads)
			d->m_Declaration.m_Payloads.PushBack(p);
		return d;
	}

	//----------------------------------------------------------------------------
	// Frame

	TEST_F(CollectionTest, SkippedUpdatesCountNotifyAndKeepTime)
	{
		// A collection made without arguments supplies its own scene, update manager and spatial
		// storage manager.
		EXPECT_TRUE(m_Collection->OwnsScene());
		ASSERT_NE(m_Collection->Scene(), nullptr);
		ASSERT_NE(m_Collection->UpdateManager(), nullptr);
		EXPECT_EQ(m_Collection->UpdateManager()->ManagerClass(), CStringId("Auto"));
		ASSERT_NE(m_Collection->SpatialStorageManager(), nullptr);
		// The count starts with all bits set, so the first update brings it to 0 and the second to
		// 1.
		EXPECT_EQ(m_Collection->UpdateCount(), 0xFFFFFFFFu);

		SListenCounts	counts;
		typedef CParticleMediumCollection::CCollectionListeners	CListeners;
		// The two listeners write different numbers into one vector, so its content shows both how
		// often and in which order they ran.
		const CListeners::SCallback	complete = CListeners::Make(&counts, [](void *c, CParticleMediumCollection *) { static_cast<SListenCounts*>(c)->m_Order.push_back(1); });
		const CListeners::SCallback	after = CListeners::Make(&counts, [](void *c, CParticleMediumCollection *)
		{
			static_cast<SListenCounts*>(c)->m_Order.push_back(2);
			static_cast<SListenCounts*>(c)->m_AfterFenceDone.Trigger();
		});
		// The after-fence listener is added first on purpose: the 1, 2 order checked below then
		// cannot come from the order of registration.
		ASSERT_TRUE(m_Collection->m_OnUpdateCompleteAfterFence.Add(after));
		ASSERT_TRUE(m_Collection->m_OnUpdateComplete.Add(complete));
		// With no instance registered and no particle alive there is nothing to simulate, so the
		// next two updates take the skipping path.
		EXPECT_TRUE(m_Collection->CanSkipUpdate());
		// Steps of 0.25 and 0.5 are exact in binary, so the total of 0.75 can be compared for
		// equality.
		m_Collection->UpdateDt(0.25f);
		EXPECT_EQ(m_Collection->UpdateCount(), 0u);
		EXPECT_EQ(m_Collection->TotalTime(), 0.25);
		EXPECT_EQ(m_Collection->SimArgs().m_TimeArgs.m_Dt, 0.25f);
		EXPECT_EQ(m_Collection->SimArgs().m_TimeArgs.m_SecondDt, 0.25f);
		EXPECT_EQ(m_Collection->SimArgs().TimeScale(), 1.0f);
		// False means that no update is left pending, here as after the infinite wait further
		// down.
		EXPECT_FALSE(m_Collection->UpdateFence(0));
		EXPECT_TRUE(counts.m_AfterFenceDone.TryWait());		// a skipped update notifies on the calling thread
		m_Collection->UpdateDt(0.5f);
		EXPECT_EQ(m_Collection->UpdateCount(), 1u);
		EXPECT_EQ(m_Collection->TotalTime(), 0.75);
		EXPECT_TRUE(counts.m_AfterFenceDone.TryWait());
		// Two skipped updates, each notifying completion first and the after-fence listeners
		// second.
		EXPECT_EQ(counts.m_Order, (std::vector<u32>{ 1, 2, 1, 2 }));

		// The count wraps on 31 bits; an update with work arms and posts the
		// fence, and the after-fence listener may still run once it is open.
		Register();
		// The instance registered just above makes this update count as work, even though its time
		// step is zero.
		m_Collection->UpdateDt(0.0f);
		EXPECT_EQ(m_Collection->UpdateCount(), 2u);
		EXPECT_FALSE(m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_FALSE(m_Collection->UpdatePending());
		ASSERT_TRUE(counts.m_AfterFenceDone.TimedWait(10000));
		EXPECT_EQ(counts.m_Order, (std::vector<u32>{ 1, 2, 1, 2, 1, 2 }));

		IParticleScene	host;
		m_Collection->SetScene(&host);
		EXPECT_FALSE(m_Collection->OwnsScene());
		EXPECT_EQ(m_Collection->Scene(), &host);
		// Takes the host scene away before this stack object goes out of scope, since the
		// fixture's collection lives until TearDown. Null is accepted and does not bring the
		// collection's own scene back.
		m_Collection->SetScene(nullptr);
		EXPECT_EQ(m_Collection->Scene(), nullptr);
	}

	// Checks the setters' limits and defaults, then that a change made after a medium exists still
	// reaches that medium.
	TEST_F(CollectionTest, SettingsAreStoredAndClamped)
	{
		// Values outside -1 to 1 land on the nearer limit. NaN has its own case because it fails
		// ordinary comparisons and could slip through a clamp; it has to come out as 0.
		const struct { float m_In, m_Out; } biases[] = { { -7.0f, -1.0f }, { 3.0f, 1.0f }, { 0.5f, 0.5f }, { NAN, 0.0f } };
		for (const auto &b : biases)
		{
			m_Collection->SetLODBias(b.m_In);
			EXPECT_EQ(m_Collection->LODBias(), b.m_Out) << b.m_In;
		}
		EXPECT_EQ(m_Collection->TeleportDistance(), INFINITY);
		EXPECT_TRUE(m_Collection->StatsEnabled());
		EXPECT_TRUE(m_Collection->BoundsEnabled());
		EXPECT_FALSE(m_Collection->LocalizationEnabled());
		m_Collection->SetLocalizationSettings(true, true);
		EXPECT_TRUE(m_Collection->LocalizationEnabled() && m_Collection->LocalizationByDefault());
		// Two generations are the default, which matches a latency of 1, since the count is the
		// latency plus one.
		EXPECT_EQ(m_Collection->EffectData().GenerationCount(), 2u);
		// Goes down to 1 generation, up to 4 and back to 2, so both shrinking and growing are
		// covered.
		for (u32 latency : { 0u, 3u, 1u })
		{
			ASSERT_TRUE(m_Collection->SetEffectDataLatency(latency));
			EXPECT_EQ(m_Collection->EffectData().GenerationCount(), latency + 1);
		}

		// Bounds reach every medium's storage; LOD settings come from the
		// process default until the collection has its own.
		CParticleMedium	*medium = Medium();
		ASSERT_NE(medium, nullptr);
		EXPECT_TRUE(medium->BoundsEnabled());
		// Set after the medium was made, so the change has to be passed on to existing mediums as
		// well as kept for later ones.
		m_Collection->SetEnableBounds(false);
		EXPECT_FALSE(medium->BoundsEnabled());
		// Compares addresses, not values: without settings of its own the collection hands out the
		// process-wide object itself.
		EXPECT_EQ(&m_Collection->LODSettings(), &Particles::DefaultLODSettings());
		SLODSettings	lod;
		lod.m_MaxDistance = 9.0f;
		m_Collection->SetLODSettings(&lod);
		// The layer sets no distances of its own here, so the medium reports the collection's 9.
		EXPECT_EQ(medium->LODSettings().m_MaxDistance, 9.0f);
		// Null removes the collection's own settings and makes the process default show through
		// again.
		m_Collection->SetLODSettings(nullptr);
		EXPECT_EQ(&m_Collection->LODSettings(), &Particles::DefaultLODSettings());

		// The footprint counts the instance table's pages.
		SMemoryFootprintTotals	before, after;
		m_Collection->MemoryFootprint(before);
		Register();
		m_Collection->MemoryFootprint(after);
		EXPECT_GE(after.m_Totals[2], before.m_Totals[2] + 8 * 513);
	}

	// Clear empties the collection of instances and particles but leaves its mediums in place, so
	// a medium pointer taken before the call may still be used after it.
	TEST_F(CollectionTest, ClearDropsInstancesAndKeepsMediumsAndEffects)
	{
		CParticleMedium	*medium = Medium();
		ASSERT_NE(medium, nullptr);
		CEffectID	ids[3];
		for (u32 i = 0; i < 3; ++i)
		{
			ids[i] = Register();
			// Each appended particle takes one reference on its owner. The appends are of 4, 5 and
			// 6 particles, so the instance at index 1 ends up with 5 references and 5 spawn
			// references.
			ASSERT_TRUE(medium->AppendParticles(ids[i], 4 + i));
		}
		EXPECT_EQ(m_Instances[1]->Refs(), 5u);
		EXPECT_EQ(m_Instances[1]->SpawnRefs(), 5u);
		EXPECT_FALSE(medium->IsInactive());
		// Moves the update count and the total time off their initial values, so that the checks
		// after Clear have something to detect.
		m_Collection->UpdateDt(0.5f);
		// Called right after the launch, with no UpdateFence from the test in between.
		m_Collection->Clear();
		EXPECT_EQ(m_Collection->EffectCount(), 0u);
		for (u32 i = 0; i < 3; ++i)
		{
			// The table no longer knows the ID, yet the object is still alive: `m_Instances` holds
			// a reference, which is what makes reading its count on the next line valid.
			EXPECT_EQ(m_Collection->EffectInstance(ids[i]), nullptr);
			EXPECT_EQ(m_Instances[i]->Refs(), 0u);
		}
		EXPECT_EQ(m_Collection->MediumCount(), 1u);
		EXPECT_EQ(medium->Storage()->ParticleCount(), 0u);
		EXPECT_TRUE(medium->IsInactive());
		EXPECT_EQ(m_Collection->StatsCounter(CParticleMediumCollection::kStatsCounter_Mediums), 1u);
		// Back to the starting value, so the next update is number 0 again, as in a new
		// collection.
		EXPECT_EQ(m_Collection->UpdateCount(), 0xFFFFFFFFu);
		EXPECT_EQ(m_Collection->TotalTime(), 0.0);
		Register();
		m_Collection->UpdateDt(0.1f);
		EXPECT_EQ(m_Collection->UpdateCount(), 0u);
		// The expected value is the float 0.1 widened to double. The double literal 0.1 is a
		// different number and would not compare equal.
		EXPECT_EQ(m_Collection->TotalTime(), double(0.1f));
	}

	//----------------------------------------------------------------------------
	// Mediums

	TEST_F(CollectionTest, OneMediumPerBuiltDescriptor)
	{
		// Opened before the failing call, because the message it is expected to log is counted
		// right after.
		QwTest::CScopedCapture	capture;
		TRefPtr<CParticleDescriptor>	unbuilt = Mem::New<CParticleDescriptor>();
		EXPECT_EQ(m_Collection->FindOrCreateCompatibleMedium(unbuilt.Get()), nullptr);
		EXPECT_EQ(CountMessages(capture, "Failed creating medium: Particle declaration not built"), 1u);
		EXPECT_EQ(m_Collection->FindOrCreateCompatibleMedium(nullptr), nullptr);

		SListenCounts	counts;
		typedef CParticleMediumCollection::CMediumListeners	CListeners;
		// These listeners are added after the failed attempts above, so the counts cover
		// successful creations alone.
		ASSERT_TRUE(m_Collection->m_OnMediumCreated.Add(CListeners::Make(&counts, [](void *c, CParticleMedium *) { ++static_cast<SListenCounts*>(c)->m_Created; })));
		ASSERT_TRUE(m_Collection->m_OnMediumDestroyed.Add(CListeners::Make(&counts, [](void *c, CParticleMedium *) { ++static_cast<SListenCounts*>(c)->m_Destroyed; })));
		TRefPtr<CParticleDescriptor>	descriptor = BuiltDescriptor();
		CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(descriptor.Get());
		ASSERT_NE(medium, nullptr);
		// A second request with the same descriptor finds the existing medium instead of making
		// another, and the plain lookup below agrees.
		EXPECT_EQ(m_Collection->FindOrCreateCompatibleMedium(descriptor.Get()), medium);
		EXPECT_EQ(m_Collection->FindMediumByDescriptor(descriptor.Get()), medium);
		EXPECT_EQ(medium->IndexInCollection(), 0u);
		// Requested twice but counted once: the reference stands for the medium that follows the
		// descriptor, not for the number of requests.
		EXPECT_EQ(descriptor->ListenerRefs(), 1u);
		EXPECT_EQ(medium->UpdaterClassId(), CStringId("CPU"));		// the automatic manager's CPU manager made it
		EXPECT_EQ(m_Collection->StatsCounter(CParticleMediumCollection::kStatsCounter_Mediums), 1u);

		// Threads racing on one descriptor make one medium.
		TRefPtr<CParticleDescriptor>	raced = BuiltDescriptor();
		// Each thread writes its own element and both are joined before the array is read, so the
		// results need no lock of their own.
		CParticleMedium	*results[2] = {};
		std::thread		a([&] { results[0] = m_Collection->FindOrCreateCompatibleMedium(raced.Get()); });
		std::thread		b([&] { results[1] = m_Collection->FindOrCreateCompatibleMedium(raced.Get()); });
		a.join();
		b.join();
		ASSERT_NE(results[0], nullptr);
		EXPECT_EQ(results[0], results[1]);
		EXPECT_EQ(m_Collection->MediumCount(), 2u);
		// One for the first descriptor and one for the raced pair, so the losing thread notified
		// nobody.
		EXPECT_EQ(counts.m_Created, 2u);

		// A descriptor that goes takes its medium out of the collection.
		raced = nullptr;
		// Dropping the test's reference was enough to destroy the descriptor, so the medium does
		// not keep it alive. The pointers in `results` must not be followed from here on.
		EXPECT_EQ(m_Collection->MediumCount(), 1u);
		EXPECT_EQ(counts.m_Destroyed, 1u);
		EXPECT_EQ(m_Collection->StatsCounter(CParticleMediumCollection::kStatsCounter_Mediums), 1u);
		// The medium that stays keeps its index, since it stood before the removed one.
		EXPECT_EQ(medium->IndexInCollection(), 0u);
	}

	// The active list is ordered by simulation fences first and by activation second. The mediums
	// below are created and activated in an order that differs from the expected one, so neither
	// can explain the result.
	TEST_F(CollectionTest, ActiveMediumsFollowFenceOrder)
	{
		CParticleMedium	*plain = Medium();
		CParticleMedium	*fence = Medium();
		CParticleMedium	*waiter = Medium();
		CParticleMedium	*other = Medium();
		ASSERT_TRUE(plain != nullptr && fence != nullptr && waiter != nullptr && other != nullptr);
		// Fence ID and dependency are set before the mediums are activated, which is when they
		// take their place in the list.
		fence->Descriptor()->LayerSimulationFenceId = 4;
		waiter->Descriptor()->AddSimulationFenceDependency(4);

		u32	activations = 0;
		// Counts activations and ignores the notifications sent when the medium goes to sleep.
		fence->m_OnActivityChanged.Add(CParticleMedium::CActivityListeners::Make(&activations, [](void *n, SMediumActivity a) { if (a.m_Active) ++*static_cast<u32*>(n); }));
		for (CParticleMedium *medium : { plain, other, fence, waiter })
			medium->Activate();
		// Activating a medium that is already active must neither notify again nor enter it in the
		// list twice.
		fence->Activate();
		EXPECT_EQ(activations, 1u);
		TArray<CParticleMedium*>	active;
		// Copies the list into the test's own array, so later activations do not disturb what is
		// being compared.
		ASSERT_TRUE(m_Collection->CopyActiveMediums(active));
		// The fenced medium goes first, the one waiting for it right after.
		EXPECT_EQ(std::vector<CParticleMedium*>(active.Data(), active.Data() + active.Count()),
				  (std::vector<CParticleMedium*>{ fence, waiter, plain, other }));

		// A fenced medium leaves in order; idle mediums fall asleep at the update.
		fence->TryDeactivate(SUpdateSimArgs());
		// Losing the fence it waited for does not move the waiter: the remaining three keep their
		// relative order.
		ASSERT_TRUE(m_Collection->CopyActiveMediums(active));
		EXPECT_EQ(std::vector<CParticleMedium*>(active.Data(), active.Data() + active.Count()), (std::vector<CParticleMedium*>{ waiter, plain, other }));
		// Two particles keep this medium awake, while `waiter` and `other` stay empty and drop out
		// at the update.
		ASSERT_TRUE(plain->AppendParticles(Register(), 2));
		m_Collection->UpdateDt(0.1f);
		// Read straight after UpdateDt without waiting for the fence, so the sleeping mediums must
		// have left the list by the time that call returns.
		ASSERT_TRUE(m_Collection->CopyActiveMediums(active));
		EXPECT_EQ(std::vector<CParticleMedium*>(active.Data(), active.Data() + active.Count()), (std::vector<CParticleMedium*>{ plain }));
		EXPECT_TRUE(waiter->IsInactive());
	}

	// Follows one medium through its bindings. It is made by hand and not through the collection,
	// so that SetDescriptor can be given null and unbuilt descriptors directly.
	TEST_F(CollectionTest, MediumBindingRebuildsAndLODCopies)
	{
		PParticleMedium	medium = Mem::New<CParticleMedium>(m_Collection.Get());
		EXPECT_FALSE(medium->SetDescriptor(nullptr));
		TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>();
		// An unbuilt descriptor is refused, and the medium is left without an updater.
		EXPECT_FALSE(medium->SetDescriptor(descriptor.Get()));
		EXPECT_EQ(medium->Updater(), nullptr);
		// Marks the descriptor as built by hand; no stage is added, and binding succeeds without
		// one.
		descriptor->m_State = CParticleDescriptor::State_Built;
		descriptor->m_Usable = true;
		EXPECT_TRUE(medium->SetDescriptor(descriptor.Get()));
		EXPECT_TRUE(medium->SetDescriptor(descriptor.Get()));		// one listener per list still
		EXPECT_EQ(descriptor->m_OnRebuilt.Count(), 2u);			// the medium's and its updater's
		EXPECT_EQ(descriptor->ListenerRefs(), 1u);

		// A recompile under the same manager class keeps the storage and its particles.
		const CEffectID	id = Register();
		ASSERT_TRUE(medium->AppendParticles(id, 7));
		CParticleStorage	*storage = medium->Storage();
		// Broadcasting by hand takes the place of a recompile. The updater is remade, but its
		// manager class is unchanged, so the same storage object with its 7 particles has to
		// remain.
		descriptor->m_OnRebuilt.Broadcast(descriptor.Get());
		EXPECT_EQ(medium->Storage(), storage);
		EXPECT_EQ(storage->ParticleCount(), 7u);

		// LOD copies: the layer's distances where set (>= 0), swapped when crossed.
		SLODSettings	lod;
		lod.m_MinDistance = 10.0f;
		lod.m_MaxDistance = 40.0f;
		m_Collection->SetLODSettings(&lod);
		// In the first case the minimum of -1 means unset, so the collection's 10 is used beside
		// the layer's 50. In the second the layer gives 60 and 20, which are crossed and come out
		// as 20 and 60.
		const struct { float m_Min, m_Max, m_OutMin, m_OutMax; } cases[] = { { -1.0f, 50.0f, 10.0f, 50.0f }, { 60.0f, 20.0f, 20.0f, 60.0f } };
		for (const auto &c : cases)
		{
			descriptor->SetLODSettings(true, c.m_Min, c.m_Max);
			EXPECT_TRUE(medium->HasOwnLODSettings());
			EXPECT_EQ(medium->LODSettings().m_MinDistance, c.m_OutMin) << c.m_Min;
			EXPECT_EQ(medium->LODSettings().m_MaxDistance, c.m_OutMax) << c.m_Min;
		}
		// With the first argument false the two zeros are ignored, although zero would otherwise
		// count as a set distance; the collection's maximum of 40 applies again.
		descriptor->SetLODSettings(false, 0.0f, 0.0f);
		EXPECT_FALSE(medium->HasOwnLODSettings());
		EXPECT_EQ(medium->LODSettings().m_MaxDistance, 40.0f);

		// A rebuild into an unbuilt declaration drops the updater, keeps the storage.
		descriptor->m_State = CParticleDescriptor::State_Building;
		// The declaration is in the building state when the broadcast arrives, so no new updater
		// can be made from it.
		descriptor->m_OnRebuilt.Broadcast(descriptor.Get());
		EXPECT_EQ(medium->Updater(), nullptr);
		EXPECT_EQ(medium->Storage(), storage);
		// Clearing works without an updater and gives back the 7 references the particles held on
		// their instance.
		medium->Clear();
		EXPECT_EQ(m_Instances[0]->Refs(), 0u);
	}

	// A manager whose updaters switch to another manager class on demand: the
	// next rebuild cannot keep the storage.
	class CSwitchingManager : public CParticleUpdateManager_Auto
	{
	public:
		// Sets up the two inner managers: one makes the updaters, the other lends its class to
		// them once the switch is on.
		static TRefPtr<CSwitchingManager>	Create()
		{
			TRefPtr<CSwitchingManager>	manager = Mem::New<CSwitchingManager>();
			manager->m_Auto = CParticleUpdateManager_Auto::Create();
			manager->m_Other = CParticleUpdateManager_CPU::Create();
			return manager;
		}
		// Lets the inner automatic manager build a real updater, then overrides which manager that
		// updater reports. Comparing manager classes at a rebuild decides whether the storage can
		// stay, so reporting `m_Other` forces a replacement although the updater itself is of the
		// same kind as before.
		PParticleUpdater	CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer, CMessageStream &messages) override
		{
			// A warning during the build gives the medium a message to keep, which the test reads
			// back afterwards.
			if (m_Message)
				messages.Warning("switched");
			PParticleUpdater	updater = m_Auto->CreateUpdater(medium, declaration, layer, messages);
			// The inner manager may fail to make an updater; null is then passed on unchanged.
			if (updater != nullptr)
				updater->_SetUpdateManager(m_Switched ? m_Other.Get() : this);
			return updater;
		}
		// Main-memory storage, the kind the CPU updaters work on.
		TRefPtr<CParticleStorage>	CreateStorage() override { return Mem::New<CParticleStorage_MainMemory>(); }
		TRefPtr<CParticleUpdateManager_Auto>	m_Auto;
		PParticleUpdateManager	m_Other;
		// Both switches start off, so the first binding of a medium goes the ordinary way, and a
		// test turns them on just before the rebuild it wants to influence.
		bool					m_Switched = false;
		bool					m_Message = false;
	};

	// Replacing a storage drops its particles, and each of them holds a reference on its instance.
	// If those references were not given back, the instance could not end. This test makes its own
	// scope because it needs a collection with a special manager.
	TEST(CollectionRebuilds, ReplacedStorageReleasesItsParticlesReferences)
	{
		// Declared first so that it is destroyed last: locals go in reverse order, and the
		// collection and descriptors need the scope while they are torn down.
		QwParticlesTest::CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		TRefPtr<CSwitchingManager>	manager = CSwitchingManager::Create();
		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>(nullptr, PParticleUpdateManager(manager.Get()));
		TRefPtr<CParticleDescriptor>	descriptor = BuiltDescriptor();
		CParticleMedium	*medium = collection->FindOrCreateCompatibleMedium(descriptor.Get());
		ASSERT_NE(medium, nullptr);
		std::vector<PParticleEffectInstance>	keep;
		const CEffectID	id = Register(collection.Get(), keep);
		// One hundred particles give one hundred references, and the message expected below quotes
		// the same number.
		ASSERT_TRUE(medium->AppendParticles(id, 100));
		EXPECT_EQ(keep[0]->Refs(), 100u);
		// Kept for the comparison after the rebuild and not to be followed, as the storage it
		// points to is replaced.
		CParticleStorage	*old = medium->Storage();

		// Starts here so that the messages counted below come from the rebuild and not from the
		// setup.
		QwTest::CScopedCapture	capture;
		// Both switches must be on before the broadcast, since the rebuild it triggers is what
		// calls CreateUpdater.
		manager->m_Switched = true;
		manager->m_Message = true;
		descriptor->m_OnRebuilt.Broadcast(descriptor.Get());
		EXPECT_NE(medium->Storage(), old);
		// The updater is still a CPU one, because `m_Auto` made it; only the manager it reports
		// has changed.
		EXPECT_EQ(medium->UpdaterClassId(), CStringId("CPU"));
		ASSERT_NE(medium->Messages(), nullptr);
		// The single message is the warning that the switching manager added while making the
		// updater.
		EXPECT_EQ(medium->Messages()->Count(), 1u);
		EXPECT_EQ(CountMessages(capture, "100 particles were dropped by an updater-rebuild."), 1u);
		EXPECT_EQ(CountMessages(capture, "will leak"), 0u);
		// The dropped particles no longer hold the instance: the update ends it.
		EXPECT_EQ(keep[0]->Refs(), 0u);
		// Reaching zero references does not remove the instance by itself; that happens in the
		// course of an update, hence the fence wait before the table is checked.
		collection->UpdateDt(0.1f);
		EXPECT_FALSE(collection->UpdateFence(CEvent::Infinite));
		EXPECT_EQ(collection->EffectInstance(id), nullptr);
		EXPECT_EQ(collection->EffectCount(), 0u);
	}

	// The number of simulation stages for one update is the number of micro-update steps times the
	// number of stages in the declaration.
	TEST_F(CollectionTest, SimStageCounts)
	{
		PParticleMedium	medium = Mem::New<CParticleMedium>(m_Collection.Get());
		TRefPtr<CParticleDescriptor>	d = BuiltDescriptor();
		ASSERT_TRUE(medium->SetDescriptor(d.Get()));
		// Added after binding, and the counts below still follow it: the declaration is read at
		// the time of the call.
		d->m_Declaration.AddStage();		// two stages
		SUpdateSimArgs	args;
		// Columns are the maximum steps, whether the step is fixed, the target step, the frame
		// time and the expected stages. A frame of 0.024 with a target of 0.01 gives 2.4 steps:
		// the fixed case expects 3 steps and 6 stages, the other 2 steps and 4 stages. The last
		// row shows that a zero frame time still runs one step.
		const struct { u32 m_Max; bool m_Fixed; float m_Target, m_Dt; u32 m_Count; } cases[] =
		{
			{ 4, true, 0.02f, 0.05f, 6 }, { 4, false, 0.02f, 0.05f, 6 },	// 3 steps of the 2 stages
			{ 4, true, 0.02f, 0.2f, 8 }, { 4, false, 0.02f, 0.2f, 8 },		// clamped to 4
			{ 4, true, 0.01f, 0.024f, 6 }, { 4, false, 0.01f, 0.024f, 4 },
			{ 1, true, 0.001f, 0.5f, 2 }, { 4, true, 0.02f, 0.0f, 2 },
		};
		for (const auto &c : cases)
		{
			d->SetMicroUpdates(c.m_Max, c.m_Fixed, c.m_Target);
			args.m_TimeArgs.m_Dt = c.m_Dt;
			EXPECT_EQ(medium->SimStageCount(args), c.m_Count) << c.m_Max << " " << c.m_Fixed << " " << c.m_Dt;
		}
		// One stage, no fence, no spatial layer: nothing to synchronise.
		TRefPtr<CParticleDescriptor>	single = BuiltDescriptor();
		PParticleMedium	plain = Mem::New<CParticleMedium>(m_Collection.Get());
		ASSERT_TRUE(plain->SetDescriptor(single.Get()));
		// `args` still carries the zero time step of the last case. The 0 here means that no
		// synchronisation is needed, not that nothing is simulated.
		EXPECT_EQ(plain->SimStageCount(args), 0u);
		single->LayerSimulationFenceId = 2;
		// A fence ID alone is enough to make the single stage count.
		EXPECT_EQ(plain->SimStageCount(args), 1u);
	}

	// Two threads activate the same medium at once, and exactly one of them may enter it in the
	// active list and notify.
	TEST_F(CollectionTest, ActivationByRacingWorkersJoinsOnce)
	{
		CParticleMedium	*medium = Medium();
		ASSERT_NE(medium, nullptr);
		// Atomic because either of the two threads may be the one that runs the listener.
		std::atomic<u32>	joins{ 0 };
		medium->m_OnActivityChanged.Add(CParticleMedium::CActivityListeners::Make(&joins, [](void *n, SMediumActivity a) { if (a.m_Active) static_cast<std::atomic<u32>*>(n)->fetch_add(1); }));
		for (u32 round = 0; round < 20; ++round)
		{
			std::thread	a([&] { medium->Activate(); });
			std::thread	b([&] { medium->Activate(); });
			a.join();
			b.join();
			EXPECT_FALSE(medium->IsInactive());
			// The medium holds no particle, so it can go to sleep at once. Each round has to end
			// asleep, or the next one would have no activation to race for.
			medium->TryDeactivate(SUpdateSimArgs());
			EXPECT_TRUE(medium->IsInactive());
		}
		// One notification for each of the 20 rounds; a thread that lost the race but still
		// notified would push the number higher.
		EXPECT_EQ(joins.load(), 20u);
		// Nothing has enabled localization yet, so the medium does not use such pages whatever its
		// descriptor prefers.
		EXPECT_EQ(medium->UseLocalizedPages(), false);
		m_Collection->SetLocalizationSettings(true, true);
		// With localization enabled and on by default, preferences 0 and 1 both give localized
		// pages, while 2 opts the layer out.
		const struct { u32 m_Preference; bool m_Localized; } cases[] = { { 0, true }, { 1, true }, { 2, false } };
		for (const auto &c : cases)
		{
			medium->Descriptor()->m_PreferredLocalization = c.m_Preference;
			EXPECT_EQ(medium->UseLocalizedPages(), c.m_Localized) << c.m_Preference;
		}
		CUint2	pairs[3];
		// Fills consecutive indices from 100, each paired with the constant 9, so the third pair
		// is (102, 9).
		CParticleMedium::FillIndexPairs(9, 100, TStridedMemoryView<CUint2>(pairs, 3));
		EXPECT_EQ(pairs[2], CUint2(102, 9));
	}

	// Two spatial descriptors share a medium when their name and cell size agree, even if their
	// payloads differ. The shared storage then has to hold the payloads of both.
	TEST_F(CollectionTest, CompatibleSpatialDescriptorsShareAMedium)
	{
		auto	spatial = [](const char *name, float cellSize, const char *payload) { return SpatialDescriptor(name, cellSize, { { CStringId(payload), 31 } }); };
		SListenCounts	counts;
		typedef CParticleMediumCollection::CSpatialMediumListeners	CListeners;
		ASSERT_TRUE(m_Collection->m_OnSpatialMediumCreated.Add(CListeners::Make(&counts, [](void *c, CParticleSpatialMedium *) { ++static_cast<SListenCounts*>(c)->m_Created; })));
		ASSERT_TRUE(m_Collection->m_OnSpatialMediumDestroyed.Add(CListeners::Make(&counts, [](void *c, CParticleSpatialMedium *) { ++static_cast<SListenCounts*>(c)->m_Destroyed; })));
		// `a` and `b` differ in payload alone and end up together; `c` has another cell size and
		// gets a medium of its own.
		TRefPtr<CParticleSpatialDescriptor>	a = spatial("Flock", 2.0f, "Heat"), b = spatial("Flock", 2.0f, "Mass"), c = spatial("Flock", 3.0f, "Heat");
		CParticleSpatialMedium	*ma = m_Collection->FindOrCreateCompatibleSpatialMedium(a.Get());
		ASSERT_NE(ma, nullptr);
		EXPECT_EQ(m_Collection->FindOrCreateCompatibleSpatialMedium(a.Get()), ma);
		EXPECT_EQ(m_Collection->FindOrCreateCompatibleSpatialMedium(b.Get()), ma);
		CParticleSpatialMedium	*mc = m_Collection->FindOrCreateCompatibleSpatialMedium(c.Get());
		ASSERT_NE(mc, nullptr);
		EXPECT_NE(mc, ma);
		EXPECT_EQ(m_Collection->SpatialMediumCount(), 2u);
		EXPECT_EQ(counts.m_Created, 2u);
		// Any bound descriptor leads to the medium, not just the one it was created for.
		EXPECT_EQ(m_Collection->FindSpatialMediumByDescriptor(b.Get()), ma);
		// The shared storage holds the key and both payloads, at the first cell size.
		ASSERT_NE(ma->Storage(), nullptr);
		ASSERT_TRUE(ma->Storage()->IsMainMemory());
		const CParticleSpatialStorage_MainMemory	*storage = static_cast<const CParticleSpatialStorage_MainMemory*>(ma->Storage());
		// The three streams are the spatial key, Heat from the first descriptor and Mass from the
		// second.
		EXPECT_EQ(storage->StreamDefinition().Count(), 3u);
		EXPECT_NE(storage->StreamIdFromName(CStringId("Mass")), kInvalidIndex);
		EXPECT_EQ(storage->CellSize(), 2.0f);
		// A descriptor that goes unbinds itself; a removed medium is heard of.
		b = nullptr;
		// Only `a` is left bound; the medium stays because it still has a descriptor.
		EXPECT_EQ(ma->Descriptors().Count(), 1u);
		// `mc` must not be used after this call.
		m_Collection->RemoveSpatialMedium(mc);
		EXPECT_EQ(counts.m_Destroyed, 1u);
		EXPECT_EQ(m_Collection->SpatialMediumCount(), 1u);
	}

	// When the first descriptor goes, the last one takes its place: from then on
	// it decides which descriptors the medium accepts and the storage's cell
	// size. Here it was edited after binding (a GPU layer of cell size 4).
	TEST_F(CollectionTest, RemovingTheFirstSpatialDescriptorHandsTheMediumToTheLast)
	{
		// Bound in the order a, b, c, which makes `c` the last one and so the one that will
		// replace `a`.
		TRefPtr<CParticleSpatialDescriptor>	a = SpatialDescriptor("Flock", 2.0f), b = SpatialDescriptor("Flock", 2.0f), c = SpatialDescriptor("Flock", 2.0f);
		CParticleSpatialMedium	*medium = m_Collection->FindOrCreateCompatibleSpatialMedium(a.Get());
		ASSERT_NE(medium, nullptr);
		ASSERT_EQ(m_Collection->FindOrCreateCompatibleSpatialMedium(b.Get()), medium);
		ASSERT_EQ(m_Collection->FindOrCreateCompatibleSpatialMedium(c.Get()), medium);
		// Edited without a broadcast, so the medium is not told. The new values start to matter
		// when `c` becomes the first descriptor.
		c->m_Declaration.m_CellSize = 4.0f;
		c->SetGPU(true);
		// Two probes that are never bound: one matches the edited `c`, the other matches `a` and
		// `b` as they were declared.
		TRefPtr<CParticleSpatialDescriptor>	gpu = SpatialDescriptor("Flock", 4.0f), cpu = SpatialDescriptor("Flock", 2.0f);
		gpu->SetGPU(true);
		// While `a` is first, its cell size of 2 and its CPU side decide, so the CPU probe fits
		// and the GPU one does not.
		EXPECT_TRUE(medium->IsCompatible(cpu.Get()));
		EXPECT_FALSE(medium->IsCompatible(gpu.Get()));

		a = nullptr;
		ASSERT_EQ(medium->Descriptors().Count(), 2u);
		// The last descriptor moved into the freed slot and `b` kept its place: a removal swaps
		// and does not shift the rest down.
		EXPECT_EQ(medium->Descriptors()[0], c.Get());
		EXPECT_EQ(medium->Descriptors()[1], b.Get());
		// The answers are now reversed, because the edited `c` is the one compared with.
		EXPECT_TRUE(medium->IsCompatible(gpu.Get()));
		EXPECT_FALSE(medium->IsCompatible(cpu.Get()));
		// The rebuild and the proximity build come before the cell size is read, so the value
		// checked is the one the storage works with after the handover.
		ASSERT_TRUE(medium->RebuildStorageIFN());
		ASSERT_TRUE(medium->Storage()->ComputeProximityDatabase());
		EXPECT_EQ(static_cast<const CParticleSpatialStorage_MainMemory*>(medium->Storage())->CellSize(), 4.0f);
	}

	// A spatial descriptor counts the spatial mediums that follow it, in every
	// collection (a global layer has one per scene), without being kept alive
	// by them: a medium that goes, with its collection or on its own, lets go;
	// the descriptor going unbinds it from every medium.
	TEST_F(CollectionTest, SpatialDescriptorsCountTheMediumsFollowingThem)
	{
		TRefPtr<CParticleSpatialDescriptor>	d = SpatialDescriptor("Flock", 1.0f);
		EXPECT_EQ(d->ListenerRefs(), 0u);
		CParticleSpatialMedium	*here = m_Collection->FindOrCreateCompatibleSpatialMedium(d.Get());
		ASSERT_NE(here, nullptr);
		// Returns true for a descriptor that is bound already, so callers need not check first.
		EXPECT_TRUE(here->Bind(d.Get()));		// bound already: counted once
		EXPECT_EQ(d->ListenerRefs(), 1u);
		// A second collection plays the part of a second scene following the same descriptor.
		PParticleMediumCollection	other = Mem::New<CParticleMediumCollection>();
		ASSERT_NE(other->FindOrCreateCompatibleSpatialMedium(d.Get()), nullptr);
		EXPECT_EQ(d->ListenerRefs(), 2u);
		EXPECT_EQ(d->RefCount(), 1u) << "only the test holds it";
		// Removes the medium on its own, while the other collection goes as a whole below; both
		// ways have to lower the count by one.
		m_Collection->RemoveSpatialMedium(here);
		EXPECT_EQ(d->ListenerRefs(), 1u);
		other = nullptr;
		EXPECT_EQ(d->ListenerRefs(), 0u);

		// Binds it in both collections again, this time to test the opposite order, with the
		// descriptor going before its mediums.
		ASSERT_NE(m_Collection->FindOrCreateCompatibleSpatialMedium(d.Get()), nullptr);
		other = Mem::New<CParticleMediumCollection>();
		ASSERT_NE(other->FindOrCreateCompatibleSpatialMedium(d.Get()), nullptr);
		EXPECT_EQ(d->ListenerRefs(), 2u);
		d = nullptr;
		EXPECT_EQ(m_Collection->SpatialMediumCount(), 0u) << "its only descriptor gone, each medium went";
		EXPECT_EQ(other->SpatialMediumCount(), 0u);
	}

	// The merged payloads of a medium's descriptors: a name declared with two
	// non-void types is left out, a void one takes a later type; the key
	// stream comes first.
	TEST_F(CollectionTest, SpatialPayloadsMergeAndTheLastDescriptorTakesTheMedium)
	{
		// Name and cell size are fixed, so the descriptors made here are compatible and differ in
		// nothing but their payloads.
		auto	spatial = [](std::initializer_list<SSpatialPayload> payloads) { return SpatialDescriptor("Flock", 1.0f, payloads); };
		const CStringId	mass("Mass"), heat("Heat"), age("Age");
		// Mass is a float here and a three-component float in `b`, so it is dropped. Age is void
		// here and a float in `b`, so it becomes a float. Heat is declared by `b` alone and is
		// kept.
		TRefPtr<CParticleSpatialDescriptor>	a = spatial({ { mass, u32(BaseType_Float) }, { age, u32(BaseType_Void) } });
		TRefPtr<CParticleSpatialDescriptor>	b = spatial({ { mass, u32(BaseType_Float3) }, { heat, u32(BaseType_Float) }, { age, u32(BaseType_Float) } });
		CParticleSpatialMedium	*medium = m_Collection->FindOrCreateCompatibleSpatialMedium(a.Get());
		ASSERT_NE(medium, nullptr);
		EXPECT_TRUE(medium->IsCompatible(a.Get()));
		// Taken after the first binding, so that the repeated one can be shown to add no second
		// listener.
		const u32	listeners = a->m_OnChanged.Count();
		EXPECT_TRUE(medium->Bind(a.Get()));		// bound already: nothing more
		EXPECT_EQ(a->m_OnChanged.Count(), listeners);
		EXPECT_EQ(a->m_OnDestroyed.Count(), 1u);
		ASSERT_EQ(m_Collection->FindOrCreateCompatibleSpatialMedium(b.Get()), medium);
		ASSERT_NE(medium->Storage(), nullptr);
		const CParticleSpatialStorage_MainMemory	*storage = static_cast<const CParticleSpatialStorage_MainMemory*>(medium->Storage());
		const TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>	streams = storage->StreamDefinition();
		// Asserted and not merely expected, since the entries are indexed below.
		ASSERT_EQ(streams.Count(), 3u);
		EXPECT_EQ(streams[0].m_NameId, CStringId("SpatialKey"));
		EXPECT_EQ(streams[1].m_NameId, age);
		EXPECT_EQ(streams[1].m_Type, u32(BaseType_Float));
		EXPECT_EQ(streams[1].m_ElementSize, 4u);
		EXPECT_EQ(streams[2].m_NameId, heat);
		EXPECT_EQ(storage->StreamIdFromName(mass), kInvalidIndex);

		// The last descriptor going makes the collection remove the medium.
		const u32	before = m_Collection->SpatialMediumCount();
		// Losing one of its two descriptors leaves the medium in the collection; it is removed
		// when `a` follows.
		b = nullptr;
		EXPECT_EQ(m_Collection->SpatialMediumCount(), before);
		a = nullptr;
		EXPECT_EQ(m_Collection->SpatialMediumCount(), before - 1);
	}

	// The collection's default manager (Auto) makes main-memory storages; a
	// descriptor change rebuilds the storage before its next use, in place
	// while the manager's class matches; a storage of another class is
	// replaced; a collection's own manager makes the storages.
	TEST_F(CollectionTest, SpatialStorageComesFromTheCollectionsManager)
	{
		CParticleSpatialStorageManager	*manager = m_Collection->SpatialStorageManager();
		ASSERT_NE(manager, nullptr);
		EXPECT_EQ(manager->ManagerClass(), CStringId("Auto"));
		EXPECT_EQ(manager->StorageClass(nullptr), CStringId("MainMemory"));
		// Lives on the stack and is not registered in the collection, so it has no descriptor from
		// which a storage could be made.
		CParticleSpatialMedium	empty(m_Collection.Get());
		EXPECT_EQ(manager->CreateStorage(&empty), nullptr) << "a medium without descriptors";

		TRefPtr<CParticleSpatialDescriptor>	d = SpatialDescriptor("Swarm", 0.5f, { { CStringId("Heat"), u32(BaseType_Float) } });
		CParticleSpatialMedium	*medium = m_Collection->FindOrCreateCompatibleSpatialMedium(d.Get());
		ASSERT_NE(medium, nullptr);
		ASSERT_NE(medium->Storage(), nullptr);
		ASSERT_TRUE(medium->Storage()->IsMainMemory());
		CParticleSpatialStorage_MainMemory	*storage = static_cast<CParticleSpatialStorage_MainMemory*>(medium->Storage());
		EXPECT_EQ(storage->Medium(), medium);
		EXPECT_EQ(storage->CellSize(), 0.5f);
		// The database keeps the reciprocal of the cell size: 1 / 0.5 = 2.
		EXPECT_EQ(storage->ProximityDatabase()->m_InvCellSize, 2.0f);
		SParticleRange	range;
		storage->BackStream().AllocateParticlesIFP(range, 3, 1);
		// Resets the range once the particles exist; the test needs their number and not the
		// range.
		range = SParticleRange();
		EXPECT_EQ(storage->ParticleCount(), 3u);

		// Changed: the storage waits for its next use, then is rebuilt in place.
		d->m_Declaration.m_Payloads.PushBack(SSpatialPayload{ CStringId("Spin"), u32(BaseType_Float3) });
		// Editing the declaration is not enough: this notification is what marks the storage for a
		// rebuild. Until then it keeps its two streams, the key and Heat.
		d->m_OnChanged.Broadcast(d.Get());
		EXPECT_EQ(storage->StreamDefinition().Count(), 2u);
		EXPECT_TRUE(medium->RebuildStorageIFN());
		EXPECT_EQ(medium->Storage(), storage);
		ASSERT_EQ(storage->StreamDefinition().Count(), 3u);
		// The new payload is appended after the key at 0 and Heat at 1.
		EXPECT_EQ(storage->StreamIdFromName(CStringId("Spin")), 2u);
		EXPECT_EQ(storage->ParticleCount(), 0u) << "cleared";
		EXPECT_TRUE(medium->RebuildStorageIFN()) << "clean: nothing to do";
		EXPECT_EQ(medium->Storage(), storage);

		// A storage of another class gives way to the manager's.
		medium->SetStorage(QwParticlesTest::NewForeignSpatialStorage());
		// Without this notification the medium would still count as clean, and the foreign storage
		// would stay in place.
		d->m_OnChanged.Broadcast(d.Get());
		EXPECT_TRUE(medium->RebuildStorageIFN());
		ASSERT_NE(medium->Storage(), nullptr);
		EXPECT_TRUE(medium->Storage()->IsMainMemory());

		// A collection's own manager.
		PParticleMediumCollection	foreign = Mem::New<CParticleMediumCollection>(nullptr, nullptr, Mem::New<QwParticlesTest::CForeignSpatialStorageManager>());
		// The same descriptor may be bound in two collections at once, and each collection's
		// manager makes the storage for its own medium.
		CParticleSpatialMedium	*other = foreign->FindOrCreateCompatibleSpatialMedium(d.Get());
		ASSERT_NE(other, nullptr);
		ASSERT_NE(other->Storage(), nullptr);
		EXPECT_EQ(other->Storage()->Manager()->ManagerClass(), CStringId("GPU"));

		// Fields are compared between different descriptors only: a NaN cell
		// size is compatible with its own descriptor alone.
		TRefPtr<CParticleSpatialDescriptor>	n1 = SpatialDescriptor("Swarm", std::nanf("")), n2 = SpatialDescriptor("Swarm", std::nanf(""));
		// NaN is unequal to itself, so comparing fields would reject even the descriptor the
		// medium was made from. IsCompatible therefore has to recognise a bound descriptor by
		// identity first.
		CParticleSpatialMedium	*nan = m_Collection->FindOrCreateCompatibleSpatialMedium(n1.Get());
		ASSERT_NE(nan, nullptr);
		EXPECT_TRUE(nan->IsCompatible(n1.Get()));
		EXPECT_FALSE(nan->IsCompatible(n2.Get()));
		EXPECT_NE(m_Collection->FindOrCreateCompatibleSpatialMedium(n2.Get()), nan);
	}

	// Launching an update swaps every spatial storage: what was inserted
	// before becomes what the first stage queries.
	TEST_F(CollectionTest, UpdateLaunchSwapsSpatialStorages)
	{
		TRefPtr<CParticleSpatialDescriptor>	d = SpatialDescriptor("Swarm", 1.0f);
		CParticleSpatialMedium	*medium = m_Collection->FindOrCreateCompatibleSpatialMedium(d.Get());
		ASSERT_NE(medium, nullptr);
		ASSERT_NE(medium->Storage(), nullptr);
		CParticleSpatialStorage_MainMemory	*storage = static_cast<CParticleSpatialStorage_MainMemory*>(medium->Storage());
		SParticleRange	range;
		// Inserted into the back stream, the one ParticleCount reports; the queries read the front
		// stream.
		storage->BackStream().AllocateParticlesIFP(range, 5, 1);
		range = SParticleRange();
		// An idle collection skips its updates: one live particle keeps it busy.
		CParticleMedium	*busy = Medium();
		ASSERT_NE(busy, nullptr);
		ASSERT_TRUE(busy->AppendParticles(Register(), 1));
		m_Collection->UpdateDt(0.1f);
		// The wait comes before the storage is read, so that the update is not still using it.
		m_Collection->UpdateFence(CEvent::Infinite);
		// The launch exchanged the two streams: the five particles are now in front and the new
		// back stream is empty.
		EXPECT_EQ(storage->FrontStream().ParticleCount(), 5u);
		EXPECT_EQ(storage->ParticleCount(), 0u);
		// Nothing was inserted since the last launch, so this second swap brings an empty stream
		// to the front.
		m_Collection->UpdateDt(0.1f);
		m_Collection->UpdateFence(CEvent::Infinite);
		EXPECT_EQ(storage->FrontStream().ParticleCount(), 0u) << "the emptied storage came back";
	}

	// With statistics on, every spatial medium keeps a timing record and a
	// proximity build adds to the building thread's entry 28.
	TEST_F(CollectionTest, SpatialMediumStatisticsFollowTheCollection)
	{
		TRefPtr<CParticleSpatialDescriptor>	d = SpatialDescriptor("Swarm", 1.0f);
		ASSERT_TRUE(m_Collection->StatsEnabled());
		CParticleSpatialMedium	*medium = m_Collection->FindOrCreateCompatibleSpatialMedium(d.Get());
		ASSERT_NE(medium, nullptr);
		ASSERT_NE(medium->TimingStats(), nullptr);
		ASSERT_NE(medium->Storage(), nullptr);
		// The timings accumulate from build to build, so the lower bound rises with the number of
		// builds: 1 after the first, 2 after the second.
		for (u32 build = 1; build <= 2; ++build)
		{
			medium->Storage()->ComputeProximityDatabase();
			// The build ran on this very thread, which is why its time is found in the calling
			// thread's entries.
			const SEvolveStatsReport::STiming	&t = medium->TimingStats()->ThreadLocalStats().m_Entries[28];
			EXPECT_GE(t.m_Cycles, float(build)) << "at least one cycle a build";
			EXPECT_GE(t.m_Seconds, 0.0f);
		}
		// Turning statistics off takes the record away from existing mediums, so a build must cope
		// with having none.
		m_Collection->SetEnableStats(false);
		EXPECT_EQ(medium->TimingStats(), nullptr);
		medium->Storage()->ComputeProximityDatabase();		// without a record
		m_Collection->SetEnableStats(true);
		ASSERT_NE(medium->TimingStats(), nullptr);
		// Turning them on again gives a record that starts from zero; the two earlier builds are
		// not carried over.
		EXPECT_EQ(medium->TimingStats()->ThreadLocalStats().m_Entries[28].m_Cycles, 0.0f);
	}

	//----------------------------------------------------------------------------
	// Effect registry

	TEST_F(CollectionTest, InstallEffectWithAndWithoutForce)
	{
		QwParticlesTest::CScratchFile	file("tests/mediums.qwfx");
		TRefPtr<CParticleEffect>	effect = file.New<CParticleEffect>();
		// Installing needs the connection map, as its layer slots say which mediums the effect
		// uses.
		EXPECT_FALSE(m_Collection->InstallEffect(effect.Get(), false));		// no connection map
		TRefPtr<CEventConnectionMap>	map = Mem::New<CEventConnectionMap>(effect.Get());
		for (u32 i = 0; i < 2; ++i)
			map->m_LayerSlots[map->AddLayerSlot()].m_Descriptor = BuiltDescriptor();
		effect->m_ConnectionMap = map;
		ASSERT_TRUE(m_Collection->InstallEffect(effect.Get(), false));
		// The test holds on to this entry to show that a later forced install refills it in place
		// and does not allocate another.
		const SEffectRegistryEntry	*entry = m_Collection->FindEffectRegistryEntry(effect.Get());
		ASSERT_NE(entry, nullptr);
		EXPECT_EQ(entry->m_MediumCount, 2u);
		// Remembers the medium array itself, because an install without force must leave an
		// existing entry as it is.
		CParticleMedium	**mediums = entry->m_Mediums;
		EXPECT_TRUE(m_Collection->InstallEffect(effect.Get(), false));
		EXPECT_EQ(entry->m_Mediums, mediums);			// untouched
		EXPECT_TRUE(m_Collection->InstallEffect(effect.Get(), true));
		EXPECT_EQ(m_Collection->FindEffectRegistryEntry(effect.Get()), entry);
		EXPECT_EQ(entry->m_MediumCount, 2u);
		// The entry lists mediums in the order of the layer slots, so index 1 belongs to the
		// second slot.
		EXPECT_EQ(entry->Medium(1), m_Collection->FindMediumByDescriptor(map->m_LayerSlots[1].m_Descriptor.Get()));
		// Repeated installs leave one unlink listener, so unlinking the effect is handled once.
		EXPECT_EQ(effect->m_OnUnlink.Count(), 1u);

		// A layer that cannot have a medium fails a forced install, which drops the entry.
		map->m_LayerSlots[map->AddLayerSlot()].m_Descriptor = Mem::New<CParticleDescriptor>();
		// The added slot holds an unbuilt descriptor, for which no medium can be made. `entry`
		// must not be read after this, since the failure removes it.
		EXPECT_FALSE(m_Collection->InstallEffect(effect.Get(), true));
		EXPECT_EQ(m_Collection->FindEffectRegistryEntry(effect.Get()), nullptr);
		EXPECT_EQ(effect->m_OnUnlink.Count(), 0u);
		EXPECT_EQ(m_Collection->MediumCount(), 2u);		// the mediums stay
		effect->m_ConnectionMap = nullptr;
	}

	// Entries live in fixed pages of 128, so their addresses stay put as more effects are
	// installed, and freed slots are handed out again last in, first out.
	TEST_F(CollectionTest, RegistryPagesHold128AndReuseTheLastFreed)
	{
		QwParticlesTest::CScratchFile	file("tests/mediums_registry.qwfx");
		std::vector<TRefPtr<CParticleEffect>>	effects;
		std::vector<const SEffectRegistryEntry*>	entries;
		// 130 effects fill one page and put two entries on the next.
		for (u32 i = 0; i < 130; ++i)
		{
			effects.push_back(file.New<CParticleEffect>());
			// A map without layer slots is enough to install an effect; this test is about slots
			// and not mediums.
			effects.back()->m_ConnectionMap = Mem::New<CEventConnectionMap>(effects.back().Get());
			ASSERT_TRUE(m_Collection->InstallEffect(effects.back().Get(), false));
			entries.push_back(m_Collection->FindEffectRegistryEntry(effects.back().Get()));
		}
		EXPECT_EQ(m_Collection->InstalledEffectCount(), 130u);
		for (u32 i = 1; i < 128; ++i)
			EXPECT_EQ(entries[i], entries[0] + i);
		EXPECT_NE(entries[128], entries[0] + 128);		// a page of its own
		EXPECT_EQ(entries[129], entries[128] + 1);
		// Frees slot 5 first and slot 77 second, so 77 is the one the next install should receive.
		effects[5]->VirtualUnlink();
		effects[77]->VirtualUnlink();
		EXPECT_EQ(m_Collection->InstalledEffectCount(), 128u);
		TRefPtr<CParticleEffect>	late = file.New<CParticleEffect>();
		late->m_ConnectionMap = Mem::New<CEventConnectionMap>(late.Get());
		ASSERT_TRUE(m_Collection->InstallEffect(late.Get(), false));
		EXPECT_EQ(m_Collection->FindEffectRegistryEntry(late.Get()), entries[77]);
		for (TRefPtr<CParticleEffect> &effect : effects)
			effect->m_ConnectionMap = nullptr;
		late->m_ConnectionMap = nullptr;
	}

	//----------------------------------------------------------------------------
	// Effect-instance table

	TEST_F(CollectionTest, EffectIDsFillPagesAndReuseTheLastFreed)
	{
		for (u32 i = 0; i < 512; ++i)
			ASSERT_EQ(Register(), i);
		// IDs 0 to 511 fill the first page exactly; the next registration has to add a second one,
		// which doubles the slots to 1024.
		EXPECT_EQ(m_Collection->EffectTableSlotCount(), 512u);
		EXPECT_EQ(Register(), 512u);
		EXPECT_EQ(m_Collection->EffectTableSlotCount(), 1024u);
		// The effect data grows together with the table, so an ID valid in one is a valid row in
		// the other.
		EXPECT_EQ(m_Collection->EffectData().RowCapacity(), 1024u);
		EXPECT_EQ(m_Collection->EffectCount(), 513u);
		ASSERT_TRUE(m_Collection->RemoveEffectInstanceImmediate(7));
		ASSERT_TRUE(m_Collection->RemoveEffectInstanceImmediate(300));
		// Refusals, one by one: an ID removed already, the invalid ID, and 5000, which lies beyond
		// the 1024 slots.
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(300));
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(kInvalidEffectID));
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(5000));
		EXPECT_EQ(m_Collection->EffectInstance(300), nullptr);
		EXPECT_EQ(m_Collection->EffectInstance(kInvalidEffectID), nullptr);
		EXPECT_EQ(m_Collection->EffectInstance(8), m_Instances[8].Get());
		// The freed IDs come back in reverse order, 300 and then 7. With none left, the next
		// unused ID is 513.
		EXPECT_EQ(Register(), 300u);
		EXPECT_EQ(Register(), 7u);
		EXPECT_EQ(Register(), 513u);
	}

	// References are counted over runs of equal IDs, and an instance is queued for removal when
	// its last reference goes.
	TEST_F(CollectionTest, ReferencesCountRunsAndRemoveTheLastHolder)
	{
		for (u32 i = 0; i < 6; ++i)
			Register();
		// A run of three, an invalid ID that has to be skipped, and a run of two.
		const CEffectID	ids[] = { 3, 3, 3, kInvalidEffectID, 5, 5 };
		// The flag decides whether the spawn references go up as well. The call with false further
		// down raises the total of instance 3 to 4 and leaves its spawn references at 3.
		m_Collection->_IncrementEffectIDRefsIFN(TMemoryView<const CEffectID>(ids, 6), true);
		EXPECT_EQ(m_Instances[3]->Refs(), 3u);
		EXPECT_EQ(m_Instances[3]->SpawnRefs(), 3u);
		EXPECT_EQ(m_Instances[5]->Refs(), 2u);
		m_Collection->_IncrementEffectIDRefsIFN(TMemoryView<const CEffectID>(ids, 1), false);
		EXPECT_EQ(m_Instances[3]->Refs(), 4u);
		EXPECT_EQ(m_Instances[3]->SpawnRefs(), 3u);
		m_Collection->DecrementEffectIDRefs(3, 1, false);

		// Refused because three references are still held; an immediate removal works on
		// unreferenced instances.
		EXPECT_FALSE(m_Collection->RemoveEffectInstanceImmediate(3));
		m_Collection->DecrementEffectIDRefs(TMemoryView<const CEffectID>(ids, 6), true);
		EXPECT_EQ(m_Instances[3]->Refs(), 0u);
		EXPECT_EQ(m_Instances[5]->SpawnRefs(), 0u);
		// Instances 3 and 5 dropped to zero and are queued. The others also stand at zero but
		// never held a reference, so they are not.
		EXPECT_EQ(m_Collection->PendingDeadCount(), 2u);
		EXPECT_NE(m_Collection->EffectInstance(3), nullptr);		// until the end of an update
		m_Collection->ProcessPendingDeadEffects();
		EXPECT_EQ(m_Collection->EffectInstance(3), nullptr);
		EXPECT_EQ(m_Collection->EffectInstance(5), nullptr);
		EXPECT_NE(m_Collection->EffectInstance(4), nullptr);
		// Six were registered and two removed.
		EXPECT_EQ(m_Collection->EffectCount(), 4u);
		EXPECT_EQ(m_Collection->PendingDeadCount(), 0u);
	}

	// A kill request sets a bit for the instance, the next update removes its particles, and the
	// request is gone after the update that follows.
	TEST_F(CollectionTest, KillsSetTheSwitchOnceAndLastOneUpdate)
	{
		CParticleMedium	*medium = Medium();
		const CEffectID	killed = Register();
		const CEffectID	other = Register();
		// Alternates the two owners so that their particles lie interleaved: 3 killed, 3 kept, 3
		// killed, 3 kept. The removal has to pick them out from between the others.
		for (CEffectID id : { killed, other, killed, other })
			ASSERT_TRUE(medium->AppendParticles(id, 3));
		// Neither the invalid ID nor 99, which has no instance, may raise a request.
		const CEffectID	none[] = { kInvalidEffectID, 99 };
		m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(none, 2));
		EXPECT_FALSE(m_Collection->HasKillRequests());
		// The repeated ID must be harmless, and the invalid one has to be skipped.
		const CEffectID	ids[] = { killed, killed, kInvalidEffectID };
		m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(ids, 3));
		EXPECT_TRUE(m_Collection->HasKillRequests());
		EXPECT_NE(m_Collection->EffectData().State(killed) & StateDataBit_KillSwitch, 0);
		EXPECT_EQ(m_Collection->EffectData().State(other) & StateDataBit_KillSwitch, 0);

		// The update consumes the request: its particles go, it goes with them.
		m_Collection->UpdateDt(0.1f);
		EXPECT_FALSE(m_Collection->UpdateFence(CEvent::Infinite));
		EXPECT_TRUE(m_Collection->HasKillRequests());		// for this update's passes
		std::map<CEffectID, u32>	counts;
		for (CEffectID id : StoredIDs(medium))
			++counts[id];
		// Uses count() because indexing the map would insert the missing ID.
		EXPECT_EQ(counts.count(killed), 0u);
		// Two appends of 3 particles, untouched by the removal around them.
		EXPECT_EQ(counts[other], 6u);
		EXPECT_EQ(m_Collection->EffectInstance(killed), nullptr);
		m_Collection->UpdateDt(0.1f);
		EXPECT_FALSE(m_Collection->HasKillRequests());
	}

	// An instance registered while an update is completing cannot start in that same update, so
	// its start query is kept for the next one.
	TEST_F(CollectionTest, StartQueriesOfAnUpdateRunAtTheNext)
	{
		// One registered instance keeps the updates from being skipped.
		Register();
		// Carries the fixture along with the IDs, because the listener receives a single pointer
		// and has to register through the fixture.
		struct SQueued { CollectionTest *m_Test; std::vector<CEffectID> m_IDs; } queued{ this, {} };
		typedef CParticleMediumCollection::CCollectionListeners	CListeners;
		const CListeners::SCallback	listener = CListeners::Make(&queued, [](void *q, CParticleMediumCollection *collection)
		{
			SQueued	&s = *static_cast<SQueued*>(q);
			// Limited to two registrations, one in each of the two updates below.
			if (s.m_IDs.size() < 2)
				s.m_IDs.push_back(s.m_Test->Register(0.0f, collection->UpdatePending()));
		});
		ASSERT_TRUE(m_Collection->m_OnUpdateComplete.Add(listener));
		m_Collection->UpdateDt(0.1f);
		m_Collection->UpdateDt(0.1f);
		m_Collection->UpdateFence(CEvent::Infinite);
		// Removed here because the listener points at `queued`, a local that ends with this test.
		m_Collection->m_OnUpdateComplete.Remove(listener);
		ASSERT_EQ(queued.m_IDs.size(), 2u);
		// The first ran in the second update; the second waits, and a removal
		// takes its query with it.
		EXPECT_EQ(m_Collection->StartQueryCount(), 1u);
		ASSERT_TRUE(m_Collection->RemoveEffectInstanceImmediate(queued.m_IDs[1]));
		EXPECT_EQ(m_Collection->StartQueryCount(), 0u);
		EXPECT_FALSE(m_Collection->UpdatePending());
		// No update is pending now, so the instance is registered without a query.
		const CEffectID	outside = Register(0.0f, m_Collection->UpdatePending());
		EXPECT_NE(outside, kInvalidEffectID);
		EXPECT_EQ(m_Collection->StartQueryCount(), 0u);
	}

	//----------------------------------------------------------------------------
	// State jobs and debug control

	TEST_F(CollectionTest, StateJobsWaitForTheirStates)
	{
		// Two pointers to one pool: this one to read what it recorded, the abstract one to give to
		// the sink.
		TRefPtr<CRecordingPool>	recorder = Mem::New<CRecordingPool>();
		Threads::PAbstractPool	pool(recorder.Get());
		std::atomic<u32>		runs{ 0 };
		CEvent					done(false);
		CUpdateLauncherJobSink	sink(pool);
		// Before any update nothing is reached: mask 0 only goes straight on.
		EXPECT_TRUE(m_Collection->QueuePendingRequest(sink, Mem::New<CCountJob>(&runs), 0));
		// A true result means that the job went to the sink, a false one that the collection keeps
		// it until its states are reached.
		EXPECT_EQ(sink.Count(), 1u);
		EXPECT_FALSE(m_Collection->QueuePendingRequest(sink, Mem::New<CCountJob>(&runs, &done), 1u << 3));
		EXPECT_TRUE(m_Collection->HasPendingStateJobs());
		sink.Flush();
		// The recording pool stores jobs without running them, so the first job adds nothing to
		// `runs`.
		EXPECT_EQ(recorder->Queued(), 1u);

		// Reaching bit 3 hands the job to the default pool.
		const Threads::PAbstractPool	defaultPool = Scheduler::DefaultPool();
		ASSERT_NE(defaultPool, nullptr);
		// Bit 2 is not the one the job waits for, so it stays.
		m_Collection->SetReachedStates(1u << 2);
		EXPECT_TRUE(m_Collection->HasPendingStateJobs());
		m_Collection->SetReachedStates(1u << 3);
		EXPECT_FALSE(m_Collection->HasPendingStateJobs());
		EXPECT_TRUE(WaitRuns(defaultPool, done, 1));
		EXPECT_EQ(runs.load(), 1u);
		m_Collection->SetReachedStates(1u << 3);		// reached already: nothing happens

		// A tracked bit waits again in every update; an untracked one never does.
		Register();
		m_Collection->SetTrackedStateMask(1u << 3);
		m_Collection->UpdateDt(0.1f);
		// An update resets the tracked bits alone: everything except bit 3 counts as reached from
		// the start.
		EXPECT_EQ(m_Collection->ReachedStateMask(), ~(1u << 3));
		EXPECT_FALSE(m_Collection->QueuePendingRequest(sink, Mem::New<CCountJob>(&runs, &done), 1u << 3));
		// The mask covers bits 0, 2 and 4, none of them tracked, so the job is ready at once.
		EXPECT_TRUE(m_Collection->QueuePendingRequest(sink, Mem::New<CCountJob>(&runs), 0x15u));
		m_Collection->SetTrackedStateMask(0);
		m_Collection->UpdateDt(0.1f);			// the reset hands the waiting job over
		EXPECT_FALSE(m_Collection->HasPendingStateJobs());
		EXPECT_TRUE(m_Collection->QueuePendingRequest(sink, Mem::New<CCountJob>(&runs), 1u << 3));

		// Many at once: ready ones to the sink, null ones skipped.
		m_Collection->SetTrackedStateMask(1u << 1);
		m_Collection->UpdateDt(0.1f);
		// These references keep the jobs alive while the raw array below is handed to the call.
		PAsynchronousJob	jobs[3] = { Mem::New<CCountJob>(&runs, &done), nullptr, Mem::New<CCountJob>(&runs) };
		CAsynchronousJob	*const raw[3] = { jobs[0].Get(), nullptr, jobs[2].Get() };
		// Bit 1 is tracked and not reached, so the first job waits; the second entry is null; bit
		// 5 is untracked, so the third job goes to the sink.
		const u32			masks[3] = { 1u << 1, 0, 1u << 5 };
		const u32			before = sink.Count();
		m_Collection->SubmitReadyStateJobs(sink, TMemoryView<CAsynchronousJob * const>(raw, 3), TMemoryView<const u32>(masks, 3));
		EXPECT_EQ(sink.Count(), before + 1);
		EXPECT_TRUE(m_Collection->HasPendingStateJobs());
		sink.Flush();
		m_Collection->SetTrackedStateMask(0);
		m_Collection->UpdateDt(0.1f);
		EXPECT_TRUE(WaitRuns(defaultPool, done, 2));
		// One run from the first part and one from each of the two jobs released by the later
		// updates. Jobs that went through the sink ended in the recorder and did not run.
		EXPECT_EQ(runs.load(), 3u);		// the ones handed to the default pool ran
		recorder->m_Jobs.clear();
	}

	// The sink gathers jobs and passes them to the pool 32 at a time; the remainder waits for
	// Flush. The flags change when the pool is woken and not when it gets its jobs.
	TEST_F(CollectionTest, JobSinksHandOverBatchesOf32)
	{
		TRefPtr<CRecordingPool>	recorder = Mem::New<CRecordingPool>();
		Threads::PAbstractPool	pool(recorder.Get());
		std::atomic<u32>		runs{ 0 };
		// The second column is the number of wakes once the full batch has been handed over, the
		// third the total after the flush. Without flags that is one for each hand-over, so 1 and
		// then 2.
		const struct { u32 m_Flags, m_WakesFull, m_WakesFlushed; } cases[] =
		{
			{ 0, 1, 2 },
			{ CUpdateLauncherJobSink::Flag_WakeOnFlushOnly, 0, 1 },
			{ CUpdateLauncherJobSink::Flag_NeverWake, 0, 0 },
		};
		for (const auto &c : cases)
		{
			recorder->m_Jobs.clear();
			recorder->m_Wakes = 0;
			CUpdateLauncherJobSink	sink(pool, c.m_Flags);
			// 40 jobs make one full batch of 32 and leave 8 in the sink.
			for (u32 i = 0; i < 40; ++i)
				sink.AddJob(Mem::New<CCountJob>(&runs));
			EXPECT_EQ(recorder->Queued(), 32u);
			EXPECT_EQ(sink.Count(), 8u);
			EXPECT_EQ(recorder->m_Wakes, c.m_WakesFull) << c.m_Flags;
			sink.Flush();
			EXPECT_EQ(recorder->Queued(), 40u);
			EXPECT_EQ(recorder->m_Wakes, c.m_WakesFlushed) << c.m_Flags;
			EXPECT_EQ(recorder->m_Jobs[0]->State(), 0u);		// launch hold released
		}
		recorder->m_Jobs.clear();
	}

	// Control value 1 holds the threads that test the flag with waiting allowed; 0 lets them go on
	// with the flag clear, and 2 lets them go with it set.
	TEST_F(CollectionTest, DebugControlHoldsWaitingTesters)
	{
		// Taken once and used through every change below: it refers to the live flag and is not a
		// snapshot.
		const SFlagRef	flag = m_Collection->DebugCancelFlag();
		// With nothing held, even the waiting form returns immediately.
		EXPECT_FALSE(flag.IsSet(true));
		const struct { u32 m_Release; bool m_Set; } cases[] = { { 0, false }, { 2, true } };
		for (const auto &c : cases)
		{
			m_Collection->DebugUpdateControl(1);
			// Asking without waiting must return at once while held, and it then reports the flag
			// as set.
			EXPECT_TRUE(flag.IsSet(false));
			std::atomic<u32>	state{ 0 };		// 1 waiting, 2 released with the flag clear, 3 set
			std::thread	worker([&]
			{
				// Written before the blocking call, so the test can tell a worker that has started
				// from one that has been released.
				state = 1;
				state = flag.IsSet(true) ? 3 : 2;
			});
			while (state.load() == 0)
				std::this_thread::yield();
			// Gives the worker time to enter the call, and to return from it if the hold did not
			// work.
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			EXPECT_EQ(state.load(), 1u) << "blocked while held";
			m_Collection->DebugUpdateControl(c.m_Release);
			// Joined before the final read, so the worker has stored its result by then.
			worker.join();
			EXPECT_EQ(state.load(), c.m_Set ? 3u : 2u);
		}
		// The last case leaves the control at 2; this puts it back so that the flag is clear again
		// before the collection is torn down.
		m_Collection->DebugUpdateControl(0);
		EXPECT_FALSE(flag.IsSet(true));
	}
}
