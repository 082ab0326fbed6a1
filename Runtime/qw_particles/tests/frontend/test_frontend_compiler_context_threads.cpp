// Sixteen threads acquire the shared particle compiler context at once: one
// context is built and all of them read the same one; then they acquire
// again while another thread keeps invalidating it, directly and through
// the simulation-interface mapper's change chain; and while another thread
// registers and removes an interface that every rebuild declares.
#include "ps_test_scope.h"
#include "ps_particles_internals.h"
#include "ps_particle_compiler_context.h"
#include "ps_simulation_interface.h"
#include "compiler_context_test_groups.h"

#include "cp_symbol_registry.h"
#include "kr_string_id.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	TEST(FrontendContextThreads, SixteenAcquireAtOnce)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		CStandInGroups		groups;
		// The count is taken before the threads start, so the check after the join is relative. It
		// expects exactly one more build, whatever earlier tests in the same process have added.
		const u32			builds = CParticlesInternals::_SharedSymbolsBuildCount();
		constexpr u32		kThreads = 16;
		std::atomic<u32>	ready{ 0 };
		// The vectors get their full size here and are never resized. Thread t writes only slot t,
		// so they need no lock, and the main thread reads them after the joins.
		std::vector<SCompilerEnvironment*>	seen(kThreads, nullptr);
		std::vector<u32>	found(kThreads, kInvalidIndex);
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
		{
			// The index t is captured by value because the loop changes it while threads are
			// running. The rest is captured by reference and outlives the threads, which are
			// joined below.
			threads.emplace_back([&, t]
			{
				ready.fetch_add(1);
				// Holding each thread here until all 16 have arrived makes the first acquires
				// overlap. Without it an early thread could build the context before the others
				// exist.
				while (ready.load() < kThreads)
					std::this_thread::yield();
				SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
				seen[t] = env;
				if (env != nullptr)
				{
					// The lookup comes before the release, while this thread still holds its
					// acquire. After the join the pointers are only compared, not followed.
					found[t] = env->m_RootRegistry->FindSymbol(CStringId("SceneContext"));
					CParticlesInternals::ReleaseSharedSymbols();
				}
			});
		}
		for (std::thread &thread : threads)
			thread.join();
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 1);
		for (u32 t = 0; t < kThreads; ++t)
		{
			EXPECT_NE(seen[t], nullptr);
			EXPECT_EQ(seen[t], seen[0]);
			EXPECT_NE(found[t], kInvalidIndex);
		}
	}

	TEST(FrontendContextThreads, ReadersWhileInvalidated)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		CStandInGroups		groups;
		std::atomic<bool>	stop{ false };
		std::atomic<u32>	failures{ 0 };
		std::thread			invalidator([&]
		{
			// Directly, and through the mapper's change chain the library
			// subscribed to.
			CSimulationInterfaceMapper	*mapper = CSimulationInterfaceMapper::Instance();
			for (u32 i = 0; i < 200 && !stop.load(); ++i)
			{
				// Even rounds invalidate directly and odd ones go through the mapper; with no
				// mapper, each round is direct.
				if ((i & 1) != 0 && mapper != nullptr)
					mapper->NotifyChanged();
				else
					CParticlesInternals::_InvalidateSharedSymbols();
				std::this_thread::yield();
			}
		});
		std::vector<std::thread>	readers;
		for (u32 t = 0; t < 8; ++t)
		{
			readers.emplace_back([&]
			{
				for (u32 i = 0; i < 100; ++i)
				{
					SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
					// The null test comes first so that the lookup is skipped when the acquire
					// fails. Either problem adds one failure, and the main thread checks the
					// total.
					if (env == nullptr || env->m_RootRegistry->FindSymbol(CStringId("RandContext")) == kInvalidIndex)
						failures.fetch_add(1);
					if (env != nullptr)
						CParticlesInternals::ReleaseSharedSymbols();
				}
			});
		}
		for (std::thread &reader : readers)
			reader.join();
		stop.store(true);
		invalidator.join();
		EXPECT_EQ(failures.load(), 0u);
	}

	TEST(FrontendContextThreads, InterfacesChangeWhileContextsAreBuilt)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		CSimulationInterfaceMapper	*mapper = CSimulationInterfaceMapper::Instance();
		ASSERT_NE(mapper, nullptr);
		SSimulationInterfaceDefinition	def(CString("probe"), 0, Nodegraph::DataType_Auto, SSimulationInterfaceDefinition::Context_Scene);
		def.m_Inputs.PushBack(SSimulationInterfaceDefinition::SInput(CString("p"), Nodegraph::DataType_Float3));
		def.m_Outputs.PushBack(SSimulationInterfaceDefinition::SOutput(CString("d"), Nodegraph::DataType_Float));
		const CString			path("fx/threads.qwfx");
		const CStringUnicode	name = CStringUnicode::FromAscii("Probe");
		std::atomic<u32>	failures{ 0 };
		std::thread			writer([&]
		{
			for (u32 i = 0; i < 100; ++i)
			{
				// Each round must remove what it registered, or the final count of zero would not
				// hold. If Register fails, Unregister is skipped and one failure is counted.
				if (!mapper->Register(path, name, def) || !mapper->Unregister(path, name))
					failures.fetch_add(1);
			}
		});
		std::vector<std::thread>	readers;
		for (u32 t = 0; t < 4; ++t)
		{
			readers.emplace_back([&]
			{
				for (u32 i = 0; i < 100; ++i)
				{
					// The result may be null or name a definition the writer is about to remove,
					// so it is not dereferenced. The call only runs a lookup against the writer's
					// changes.
					const SSimulationInterfaceDefinition	*found = mapper->Find(path, name);
					(void)found;
					SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
					if (env == nullptr)
						failures.fetch_add(1);
					else
						CParticlesInternals::ReleaseSharedSymbols();
				}
			});
		}
		writer.join();
		for (std::thread &reader : readers)
			reader.join();
		EXPECT_EQ(failures.load(), 0u);
		EXPECT_EQ(mapper->Count(), 0u);
	}
}
