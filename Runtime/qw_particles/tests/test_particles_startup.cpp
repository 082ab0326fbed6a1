// The particles module's start-up and shutdown: what each step leaves, a
// failure at each failing step (the shutdown that follows releases exactly
// what exists), the module table walk, evaluation contexts, interned and
// field names, and the shared-symbol invalidation wiring.
#include "ps_test_scope.h"
#include "ps_particles_internals.h"
#include "ps_resource_handlers.h"
#include "ps_particle_compiler_context.h"
#include "ps_global_constants.h"
#include "ps_remappable_object.h"
#include "ps_samplers_resource_desc.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_updater_cpu_kick_event.h"
#include "ps_page_pool.h"
#include "ps_bounds.h"

#include "eu_engine_utils.h"
#include "eu_noise.h"
#include "hbo_internals.h"
#include "hbo_module.h"
#include "kr_assert.h"
#include "kr_library_boot.h"
#include "kr_profiler.h"
#include "kr_random_generators.h"
#include "kr_static_config.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <limits>
#include <string>

using namespace QwParticlesTest;

namespace
{
	// Starts and stops the particle module under varied configurations and compares the global
	// state it exposes with what a stopped module must show. The fixture brings up the object
	// model and records handler and object counts; each of its tests then starts the module
	// itself, and ExpectStopped is the common check after a failed start or a shutdown. The table
	// walk test needs no fixture, since it boots counting modules from tables of its own. The
	// failing start-up step and the assertion handler are process-wide settings, so whoever sets
	// one has to put it back.
	std::string	Text(CStringId id) { return id.Empty() ? std::string() : std::string(id.ToStringData()); }

	// Wraps the static member of each descriptor class in a plain function, so that unrelated
	// classes fit one table. The index is read at the call, not when the table is built, which
	// lets the same table serve a stopped module (kInvalidIndex) and a started one.
	template<typename _Desc>
	u32		TypeIndex() { return TRemappableObjectSpecialization<_Desc>::ClassRemapTypeIndex(); }

	// The descriptor classes in the order of their type indices.
	u32		(*const kTypeIndices[])() =
	{
		&TypeIndex<CResourceDescriptor_Curve>, &TypeIndex<CResourceDescriptor_DoubleCurve>, &TypeIndex<CResourceDescriptor_Shape>,
		&TypeIndex<CResourceDescriptor_AnimTrack>, &TypeIndex<CResourceDescriptor_Image>, &TypeIndex<CResourceDescriptor_ImageAtlas>,
		&TypeIndex<CResourceDescriptor_VectorField>, &TypeIndex<CResourceDescriptor_Audio>, &TypeIndex<CResourceDescriptor_Text>,
		&TypeIndex<CResourceDescriptor_EventStream>, &TypeIndex<CResourceDescriptor_Grid>,
	};

	// Everything a stopped module leaves (whether it ever started or not).
	void	ExpectStopped(u32 handlersBefore, const char *when)
	{
		// Adds the caller's text to each failure reported below; without it, a failure inside the
		// loop over start-up steps would not tell which step left something behind.
		SCOPED_TRACE(when);
		EXPECT_FALSE(CQWParticles::IsStarted());
		EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore);
		EXPECT_EQ(CParticleNodePinAbstract::m_Handler, nullptr);
		EXPECT_EQ(Particles::ResourceDescriptorTypeCount(), 0u);
		for (auto index : kTypeIndices)
			EXPECT_EQ(index(), kInvalidIndex);
		EXPECT_EQ(CParticlesInternals::ThreadEvalContext(0), nullptr);
		EXPECT_EQ(CSimulationInterfaceMapper::Instance(), nullptr);
		EXPECT_EQ(Particles::FontMetricsHandler(), nullptr);
		EXPECT_EQ(Particles::SimulationCacheHandler(), nullptr);
		EXPECT_EQ(Particles::VectorFieldHandler(), nullptr);
		EXPECT_FALSE(CParticleTask_KickEvent::Pool().Valid());
		EXPECT_EQ(CParticlesInternals::BuiltinFieldNames().Count(), 0u);
		// The ids are empty while stopped but the texts stay readable, so a failure can still
		// print the name it is about.
		for (u32 i = 0; i < ParticlesNames::Name__Count; ++i)
			EXPECT_TRUE(ParticlesNames::Id(i).Empty()) << ParticlesNames::Text(i);
		// Infinity is the limit of a stopped module. The tests configure finite values such as 5
		// or 64, so a limit that outlives its start-up shows here.
		EXPECT_EQ(CParticlesInternals::MaxEventsPerParticle(), std::numeric_limits<float>::infinity());
		EXPECT_FALSE(Particles::RendererStatisticsEnabled());
		EXPECT_EQ(Particles::LogClass(), kInvalidIndex);
		EXPECT_EQ(CParticleRawPagePool::Global(), nullptr);
		EXPECT_EQ(CParticleBounds::KernelPath(), u32(CParticleBounds::Path_SSE));
	}

	// Keeps the object model up around each test and leaves the particle module to the test,
	// because the configurations differ. A test may end with the module running or stopped;
	// TearDown copes with both.
	class ParticlesStartup : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
			// Read once the object model is up and before any particle start-up: this is the level
			// every stop has to return to.
			m_Handlers = HBO::CInternals::HandlerCount();
			m_Objects = HBO::CInternals::LiveObjectCount();
		}
		void	TearDown() override
		{
			// A fatal assertion leaves the test body early, possibly with a failing step still
			// set. Clearing it here keeps it from breaking the start-up of the next test.
			CParticlesInternals::_SetFailingStartupStep(0);
			// The result is ignored because many tests have already shut the module down. The
			// order matters: the module goes first, then the live objects are counted, and the
			// object model that counts them goes last.
			CQWParticles::Shutdown();
			EXPECT_EQ(HBO::CInternals::LiveObjectCount(), m_Objects);
			BaseObject::Shutdown();
		}
		u32		m_Handlers = 0;
		u32		m_Objects = 0;
	};

	TEST_F(ParticlesStartup, EachFailingStepLeavesNothingAndTheNextStartupWorks)
	{
		// The bounds come from the enumeration, so a step added between None and _Count is tested
		// without a change here.
		for (u32 step = CParticlesInternals::StartupStep_None + 1; step < CParticlesInternals::StartupStep__Count; ++step)
		{
			const std::string	when = "failing step " + std::to_string(step);
			CParticlesInternals::_SetFailingStartupStep(step);
			CQWParticlesBase::Config	config;
			// Both settings differ from what a stopped module reports (infinity and false), so a
			// failed start-up that stores its configuration and does not undo it is caught by
			// ExpectStopped.
			config.m_MaxEventsPerParticle = 5.0f;
			config.m_RendererStatistics = true;
			// Raised before: the start-up leaves no exception flag on any return.
			feraiseexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);
			EXPECT_FALSE(CQWParticles::Startup(config)) << when;
			// Tested right after the start-up, before other calls get a chance to touch the
			// floating-point flags.
			EXPECT_EQ(fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0) << when;
			ExpectStopped(m_Handlers, when.c_str());
		}
		// With the fault cleared, a normal start in the same process must succeed, which shows
		// that none of the failed attempts left state that blocks a later one.
		CParticlesInternals::_SetFailingStartupStep(0);
		feraiseexcept(FE_DIVBYZERO);
		ASSERT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config()));
		EXPECT_EQ(fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0);
		EXPECT_TRUE(CQWParticles::IsStarted());
		EXPECT_TRUE(CQWParticles::Shutdown());
		ExpectStopped(m_Handlers, "after shutdown");
	}

	TEST_F(ParticlesStartup, WhatAStartedModuleHolds)
	{
		CQWParticlesBase::Config	config;
		config.m_MaxEventsPerParticle = 64.0f;
		config.m_RendererStatistics = true;
		config.m_EvalScratchSize = 4096;
		// The second round repeats every check after a full stop, so an index, a pointer or a
		// registration that is not reset shows up as a difference from the first.
		for (u32 round = 0; round < 2; ++round)
		{
			SCOPED_TRACE(round);
			ASSERT_TRUE(CQWParticles::Startup(config));
			EXPECT_STREQ(CLog::LogClassName(Particles::LogClass()), "Particles");
			EXPECT_EQ(CParticlesInternals::MaxEventsPerParticle(), 64.0f);
			EXPECT_TRUE(Particles::RendererStatisticsEnabled());
			EXPECT_EQ(HBO::CInternals::HandlerCount(), m_Handlers + Particles::ClassTable().Count());
			ASSERT_NE(CParticleRawPagePool::Global(), nullptr);
			EXPECT_TRUE(CParticleRawPagePool::Global()->IsValid());
			// The resource handlers serve the global manager when there is one.
			if (CResourceManager::Instance() != nullptr)
			{
				// If the accessor and the mapper both gave null, the comparison that follows would
				// still pass; this makes sure that there is a handler to compare.
				ASSERT_NE(Particles::VectorFieldHandler(), nullptr);
				EXPECT_EQ(CResourceManager::Instance()->Mapper().Map(TResourceRouter<CVectorField>::ResourceTypeID()), Particles::VectorFieldHandler());
				EXPECT_EQ(CResourceManager::Instance()->Mapper().Map(TResourceRouter<CSimulationCache>::ResourceTypeID()), Particles::SimulationCacheHandler());
				EXPECT_EQ(CResourceManager::Instance()->Mapper().Map(TResourceRouter<CFontMetrics>::ResourceTypeID()), Particles::FontMetricsHandler());
			}

			// Type indices 0 to 10 in registration order, again after a restart.
			EXPECT_EQ(Particles::ResourceDescriptorTypeCount(), 11u);
			for (u32 i = 0; i < 11; ++i)
				EXPECT_EQ(kTypeIndices[i](), i);

			// One context per kernel thread slot, back to back, 64-byte aligned.
			CParticleEvaluationContext	*first = CParticlesInternals::ThreadEvalContext(0);
			ASSERT_NE(first, nullptr);
			EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
			// Pointer arithmetic proves the contexts contiguous. Slot 255 is the last one; 256 and
			// the invalid index must give null, not an address past the block.
			EXPECT_EQ(CParticlesInternals::ThreadEvalContext(255), first + 255);
			EXPECT_EQ(CParticlesInternals::ThreadEvalContext(256), nullptr);
			EXPECT_EQ(CParticlesInternals::ThreadEvalContext(kInvalidIndex), nullptr);
			EXPECT_TRUE(CParticlesInternals::CreateEvalContexts());
			EXPECT_EQ(CParticlesInternals::ThreadEvalContext(0), first);	// allocated once
			EXPECT_EQ(CParticlesInternals::EvalScratchSize(), 4096u);

			// The interned names, in their order.
			ASSERT_EQ(u32(ParticlesNames::Name__Count), 55u);
			// These fixed samples tie the enumeration to the text table. The loop below cannot do
			// that: it uses the same index on both sides, so a shift between enumerator and text
			// would go unnoticed there.
			EXPECT_STREQ(ParticlesNames::Text(ParticlesNames::Name_EffectID), "EffectID");
			EXPECT_STREQ(ParticlesNames::Text(ParticlesNames::Name_SimWave), "sim.wave");
			EXPECT_STREQ(ParticlesNames::Text(ParticlesNames::Name_StorageCPU), "CPU");
			EXPECT_STREQ(ParticlesNames::Text(ParticlesNames::Name_ParticleIdInSim), "_ParticleIdInSim");
			for (u32 i = 0; i < ParticlesNames::Name__Count; ++i)
				EXPECT_EQ(Text(ParticlesNames::Id(i)), ParticlesNames::Text(i));

			EXPECT_NE(CSimulationInterfaceMapper::Instance(), nullptr);
			EXPECT_TRUE(CParticleTask_KickEvent::Pool().Valid());

			// Every start-up registers the four categories, in order.
			const Profiler::CProfiler	*profiler = Profiler::Instance();
			ASSERT_NE(profiler, nullptr);
			{
				const char	*const	names[] = { "Evolve Kernels", "Spawn Particles", "Spawn Tasks", "Evolve Newborns" };
				for (u32 c = 0; c < 4; ++c)
				{
					// Translates the module's own category number, 0 to 3, into the profiler's
					// index. Other code may have registered categories too, so the test checks the
					// range and the name and assumes no particular index.
					const u32	index = CParticlesInternals::ProfilerCategory(c);
					ASSERT_LT(index, profiler->CategoryCount());
					EXPECT_STREQ(profiler->Category(index).m_Name.Data(), names[c]);
				}
				const float	*color = profiler->Category(CParticlesInternals::ProfilerCategory(0)).m_Color;
				EXPECT_EQ(color[0], 0.9f);
				EXPECT_EQ(color[1], 0.76f);
				EXPECT_EQ(color[2], 0.1f);
				EXPECT_EQ(color[3], 1.0f);
			}
			// Must succeed before the next round, as a start-up on a running module returns true
			// at once and would apply nothing new.
			ASSERT_TRUE(CQWParticles::Shutdown());
			ExpectStopped(m_Handlers, "after shutdown");
		}
	}

	TEST_F(ParticlesStartup, KickTaskPoolIsPrewarmedToItsTarget)
	{
		struct SCase { u32 m_Target; u32 m_Pages; };
		// The target is rounded up to whole pages of 256 tasks, with one page as the minimum: 256
		// fits one page, 257 needs two, and 600 needs three, giving a capacity of 768. A target of
		// 0 still yields one page.
		const SCase	kCases[] = { { 0, 1 }, { 128, 1 }, { 256, 1 }, { 257, 2 }, { 600, 3 } };
		for (const SCase &c : kCases)
		{
			CQWParticlesBase::Config	config;
			config.m_KickEventPrewarm = c.m_Target;
			ASSERT_TRUE(CQWParticles::Startup(config));
			EXPECT_EQ(CParticleTask_KickEvent::Pool().SharedPageCount(), c.m_Pages) << c.m_Target;
			EXPECT_EQ(CParticleTask_KickEvent::Pool().SharedCapacity(), c.m_Pages * 256) << c.m_Target;
			// Each case needs a fresh pool; pages kept from an earlier, larger target would
			// falsify the count.
			CQWParticles::Shutdown();
		}
	}

	// With the random module up, the start-up seeds the default generator
	// and builds the shared noise from it; the noise goes at shutdown.
	TEST_F(ParticlesStartup, SharedNoiseFromTheSeededGenerator)
	{
		ASSERT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
		// No noise may exist yet, otherwise the instance found later could not be credited to the
		// particle start-up.
		ASSERT_EQ(SharedFastNoise::Instance(), nullptr);
		ASSERT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config()));
		const CFastNoise3	*noise = SharedFastNoise::Instance();
		ASSERT_NE(noise, nullptr);
		// Rebuilds the table from a separate generator with the same seed and compares it byte by
		// byte. Any extra draw between seeding and building the shared noise would shift the
		// sequence and fail the comparison.
		CMersenneTwisterRandomGenerators	generator(0, 0);
		generator.Seed(0xCAFE4269u);
		const CFastNoise3	expected(&generator);
		EXPECT_EQ(memcmp(noise->Values(), expected.Values(), sizeof(float) * CFastNoise3::kTableSize), 0);
		// The particle module stops while the engine utilities are still up, so the missing noise
		// afterwards is its own doing and not theirs.
		CQWParticles::Shutdown();
		EXPECT_EQ(SharedFastNoise::Instance(), nullptr);
		EngineUtils::Shutdown();
	}

	// The shared context is rebuilt after the mapper or a project list
	// changed, and shared otherwise.
	TEST_F(ParticlesStartup, MapperAndProjectListsInvalidateTheSharedSymbols)
	{
		ASSERT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config()));
		// Takes the shared symbols and gives them back at once, so no hold is left to influence
		// the next call. A null result was not acquired and must not be released.
		auto	acquire = []
		{
			SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
			if (env != nullptr)
				CParticlesInternals::ReleaseSharedSymbols();
			return env != nullptr;
		};
		ASSERT_TRUE(acquire());
		// The first acquisition may build; from here the counter is the reference. A second one
		// without any change in between has to leave it alone.
		u32	builds = CParticlesInternals::_SharedSymbolsBuildCount();
		ASSERT_TRUE(acquire());
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds);

		// The notification is followed by an acquisition before the counter is read, so the test
		// holds whether the rebuild happens at once or on demand. It expects exactly one.
		CSimulationInterfaceMapper::Instance()->NotifyChanged();
		ASSERT_TRUE(acquire());
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), ++builds);

		// Each notification costs one rebuild, List_All included, even though it stands beside the
		// single lists.
		for (u32 list : { GlobalConstants::List_SurfaceTypes, GlobalConstants::List_CollisionFilters, GlobalConstants::List_All })
		{
			GlobalConstants::Notify(list);
			ASSERT_TRUE(acquire());
			EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), ++builds) << list;
		}
		// Once rebuilt, the context is shared again: the earlier notifications must not cause a
		// second build.
		ASSERT_TRUE(acquire());
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds);
	}

	//--------------------------------------------------------------------------
	// The module table walk, with modules that count their calls.

	struct SCounts { u32 m_Startups = 0; u32 m_Shutdowns = 0; };

	// Records the calls it receives and answers the start-up as told. The counters are held by
	// reference and belong to the test, so they have to outlive the module.
	class CCountingModule : public CParticlesModule
	{
	public:
		CCountingModule(SCounts &counts, bool ok) : m_Counts(counts), m_Ok(ok) {}
		bool	Startup(const Config &) override { ++m_Counts.m_Startups; return m_Ok; }
		void	Shutdown() override { ++m_Counts.m_Shutdowns; }
	private:
		SCounts	&m_Counts;
		bool	m_Ok;
	};

	TEST(ParticlesBootTable, StartsInOrderAndStopsWhatStarted)
	{
		SKernelConfigFlags	mismatch = BuildStaticConfigFlags();
		// Flipping one bit, not setting it, gives flags that differ from this build's on Windows
		// and elsewhere alike.
		mismatch.m_Flags ^= 1u << StaticConfig_IsWindows;
		struct SCase
		{
			const char	*m_Name;
			bool		m_Mismatch;
			bool		m_FirstOk;
			bool		m_BootResult;
			SCounts		m_First;
		};
		// On mismatching flags the module is not touched (0, 0). A module that fails is still shut
		// down by the boot itself (1, 1), so it can clean up a partial start. One that succeeds is
		// left running (1, 0).
		const SCase	kCases[] =
		{
			{ "mismatching configuration", true, true, false, { 0, 0 } },
			{ "failing module", false, false, false, { 1, 1 } },
			{ "starting module", false, true, true, { 1, 0 } },
		};
		for (const SCase &c : kCases)
		{
			SCounts			counts;
			CCountingModule	module(counts, c.m_FirstOk);
			// The table carries no length; the null entry ends the walk.
			CParticlesModule	*const table[] = { &module, nullptr };
			bool			started = false;
			const bool		booted = BootLibraryModules<CQWParticlesBase>(table, CQWParticlesBase::Config(), c.m_Mismatch ? mismatch : BuildStaticConfigFlags(),
																		  started, "Particles HAS MISMATCHING CORE STATIC BUILD CONFIGURATION", "FAILED BOOTING Particles");
			EXPECT_EQ(booted, c.m_BootResult) << c.m_Name;
			EXPECT_EQ(started, c.m_BootResult) << c.m_Name;
			EXPECT_EQ(counts.m_Startups, c.m_First.m_Startups) << c.m_Name;
			EXPECT_EQ(counts.m_Shutdowns, c.m_First.m_Shutdowns) << c.m_Name;
			// A shutdown, started or not, stops every module once.
			EXPECT_TRUE(ShutdownLibraryModules<CQWParticlesBase>(table, started));
			EXPECT_FALSE(started);
			// The explicit shutdown adds one call whatever happened before: 0 to 1 after the
			// mismatch, 1 to 2 after the failure. A module's Shutdown must therefore bear being
			// called without a start and more than once.
			EXPECT_EQ(counts.m_Shutdowns, c.m_First.m_Shutdowns + 1) << c.m_Name;
		}
		// A table with only the terminator has nothing that can fail, so the boot succeeds and
		// marks the library started.
		CParticlesModule	*const empty[] = { nullptr };
		bool	started = false;
		EXPECT_TRUE(BootLibraryModules<CQWParticlesBase>(empty, CQWParticlesBase::Config(), BuildStaticConfigFlags(), started, "", ""));
		EXPECT_TRUE(started);
		EXPECT_TRUE(ShutdownLibraryModules<CQWParticlesBase>(empty, started));
		// The library itself has exactly one module.
		EXPECT_EQ(Particles::Modules()[0], &Particles::InternalsModule());
		EXPECT_EQ(Particles::Modules()[1], nullptr);
	}

	//--------------------------------------------------------------------------
	// Field names.

	u32	g_FieldAsserts = 0;
	// Counts the one assertion this test provokes, recognised by its exact text, so rewording that
	// condition means changing it here too. Skip lets the caller run on, which the test needs to
	// see the empty name returned.
	int	CountFieldAssert(const char *, const char *, u32, const char *, const char *, const char *message)
	{
		if (message != nullptr && strcmp(message, "key <= 0xFFFF") == 0)
			++g_FieldAsserts;
		return int(Assert::Action_Skip);
	}

	TEST_F(ParticlesStartup, FieldNamesFromTheTableAndBeyond)
	{
		struct SCase { u32 m_Key; const char *m_Name; };
		// Keys 0 to 6 have fixed names; from 7 on the name is key - 7 in upper-case hexadecimal.
		// So 22 gives 15, "F"; 127 gives 120, "78"; 0x1006 gives "FFF"; and 65535, the largest key
		// accepted, gives "FFF8".
		const SCase	kCases[] =
		{
			{ 0, "self.lifeRatio" }, { 3, "EffectID" }, { 6, "_DRandCtx" }, { 7, "0" }, { 22, "F" },
			{ 127, "78" }, { 128, "79" }, { 0x1006, "FFF" }, { 65535, "FFF8" },
		};
		// The same answers while stopped (interned on demand) and started (table).
		for (u32 round = 0; round < 2; ++round)
		{
			for (const SCase &c : kCases)
				EXPECT_EQ(Text(CParticlesInternals::MapFieldName(c.m_Key)), c.m_Name) << c.m_Key << " round " << round;
			if (round == 0)
			{
				// Still empty after the lookups of the first round: asking for names while stopped
				// must not fill the table.
				EXPECT_EQ(CParticlesInternals::BuiltinFieldNames().Count(), 0u);
				ASSERT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config()));
			}
		}
		const TMemoryView<const CStringId>	builtins = CParticlesInternals::BuiltinFieldNames();
		ASSERT_EQ(builtins.Count(), 7u);
		const char	*const	fixed[] = { "self.lifeRatio", "self.invLife", "self.metaData", "EffectID", "SelfID", "ParentID", "_DRandCtx" };
		for (u32 i = 0; i < 7; ++i)
		{
			EXPECT_EQ(Text(builtins[i]), fixed[i]);
			// Compares the ids themselves, not their text: table and lookup must agree on one
			// interned id.
			EXPECT_EQ(builtins[i], CParticlesInternals::MapFieldName(i));
		}
		EXPECT_EQ(CParticlesInternals::MapFieldName(3), ParticlesNames::Id(ParticlesNames::Name_EffectID));

		const Assert::FHandler	previous = Assert::Handler();
		Assert::SetHandler(&CountFieldAssert);
		g_FieldAsserts = 0;
		// 65536 is the first key that does not fit 16 bits. Cut down to them it would become key 0
		// and wrongly answer "self.lifeRatio", so an empty id is required.
		EXPECT_TRUE(CParticlesInternals::MapFieldName(65536).Empty());
		EXPECT_TRUE(CParticlesInternals::MapFieldName(0x7FFFFFFF).Empty());
		// Put back before the next expectation, so that later assertions reach the usual handler.
		Assert::SetHandler(previous);
		EXPECT_GE(g_FieldAsserts, 1u);

		// Nine bytes keep eight characters; the full length is answered.
		char	buffer[9];
		EXPECT_EQ(CParticlesInternals::FormatHex(buffer, "%X", 0xFFF8u), 4u);
		EXPECT_STREQ(buffer, "FFF8");
		// One letter and eight digits make nine characters, one more than fits beside the
		// terminator. The last digit is dropped, and a result not below the buffer size tells the
		// caller that the text was cut.
		EXPECT_EQ(CParticlesInternals::FormatHex(buffer, "%s%X", "x", 0x12345678u), 9u);
		EXPECT_STREQ(buffer, "x1234567");
	}
}
