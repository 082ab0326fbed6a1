// The particle compiler context: the five context symbols, the fourteen
// groups in order (all of them after a failure), a simulation interface that
// cannot be declared failing the set-up; the shared holder: one build,
// rebuild after invalidation, no context after a failed set-up and a retry on
// the next acquire, nothing changed when the context cannot be allocated, and
// a context marked out of date while it was built built again before it is
// handed out.
#include "ps_test_scope.h"
#include "ps_particles_internals.h"
#include "ps_scripts_samplers.h"
#include "compiler_context_test_groups.h"

#include "containers_failing_alloc.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "kr_string_id.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace
{
	TEST(FrontendContext, SamplersSlotHoldsDeclareSamplers)
	{
		EXPECT_EQ(ParticleScript::DeclarationGroup(ParticleScript::DeclarationGroup_Samplers), &ParticleScript::DeclareSamplers);
		EXPECT_EQ(ParticleScript::DeclarationGroup(ParticleScript::DeclarationGroup_Maths), nullptr);
		EXPECT_EQ(ParticleScript::SetDeclarationGroup(ParticleScript::DeclarationGroup__Count, &ParticleScript::DeclareSamplers), nullptr);
		EXPECT_EQ(ParticleScript::DeclarationGroup(ParticleScript::DeclarationGroup__Count), nullptr);
	}

	TEST(FrontendContext, SymbolsAndGroups)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		CStandInGroups		groups;
		// An interface whose declaration fails (a spatial layer cannot be
		// passed) is declared as far as it goes, and fails the set-up; what
		// the other steps declare is there all the same.
		CSimulationInterfaceMapper	mapper;
		SSimulationInterfaceDefinition	broken(CString("broken"), 0, Nodegraph::DataType_Auto, 0);
		broken.m_Inputs.PushBack(SSimulationInterfaceDefinition::SInput(CString("layer"), Nodegraph::DataType_SpatialLayer));
		ASSERT_TRUE(mapper.Register(CString("fx/a.qwfx"), CStringUnicode::FromAscii("broken"), broken));
		CSimulationInterfaceMapper::Install(&mapper);
		SCompilerEnvironment	env;
		EXPECT_FALSE(Nodegraph::SetupParticleCompilerContext(env));
		CSimulationInterfaceMapper::Install(nullptr);
		ASSERT_NE(env.m_RootRegistry, nullptr);
		EXPECT_NE(env.m_RootRegistry->FindSymbol(CStringId("_qwsi_broken")), kInvalidIndex);
		EXPECT_EQ(groups.m_Calls, (std::vector<u32>{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
		ASSERT_NE(env.m_TypeLibrary, nullptr);
		ASSERT_NE(env.m_RootRegistry, nullptr);
		const u32	kinds[5] = { 2, 2, 3, 4, 4 };
		for (u32 i = 0; i < Nodegraph::kContextSymbolCount; ++i)
		{
			const Nodegraph::SContextSymbolDesc	&desc = Nodegraph::kContextSymbols[i];
			const u32	slot = env.m_RootRegistry->FindSymbol(CStringId(desc.m_Name));
			ASSERT_NE(slot, kInvalidIndex) << desc.m_Name;
			const SCompilerSymbol	&symbol = env.m_RootRegistry->GetSymbol(slot);
			const u32	type = env.m_TypeLibrary->FindTypeId(CStringView(desc.m_TypeName));
			EXPECT_NE(type, Compiler::kInvalidTypeId) << desc.m_TypeName;
			EXPECT_EQ(symbol.m_Type, type) << desc.m_Name;
			EXPECT_NE(env.m_TypeLibrary->TypeClass(type), nullptr) << desc.m_TypeName;
			EXPECT_EQ(symbol.m_Size, 8u);
			EXPECT_EQ(symbol.m_Kind, kinds[i]) << desc.m_Name;
			EXPECT_EQ(symbol.m_Restrictions, 2u);
			EXPECT_EQ(symbol.m_Value, nullptr);
		}
		// The compiler's own built-ins are there too.
		EXPECT_NE(env.m_TypeLibrary->FindTypeId("float3"), Compiler::kInvalidTypeId);
	}

	TEST(FrontendContext, FailedGroupLetsTheLaterOnesRun)
	{
		CParticlesScope		scope;
		CStandInGroups		groups;
		groups.m_FailingGroup = ParticleScript::DeclarationGroup_Scene;
		SCompilerEnvironment	env;
		EXPECT_FALSE(Nodegraph::SetupParticleCompilerContext(env));
		EXPECT_EQ(groups.m_Calls.size(), 14u);
		// An empty slot declares nothing and does not fail.
		groups.m_Calls.clear();
		groups.m_FailingGroup = ~0u;
		ParticleScript::SetDeclarationGroup(ParticleScript::DeclarationGroup_Event, nullptr);
		SCompilerEnvironment	again;
		EXPECT_TRUE(Nodegraph::SetupParticleCompilerContext(again));
		EXPECT_EQ(groups.m_Calls.size(), 13u);
	}

	TEST(FrontendContext, SharedHolderBuildsOnceAndRebuildsAfterInvalidation)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		CStandInGroups		groups;
		const u32			builds = CParticlesInternals::_SharedSymbolsBuildCount();
		SCompilerEnvironment	*first = CParticlesInternals::AcquireSharedSymbols();
		ASSERT_NE(first, nullptr);
		CParticlesInternals::ReleaseSharedSymbols();
		SCompilerEnvironment	*second = CParticlesInternals::AcquireSharedSymbols();
		EXPECT_EQ(second, first);
		CParticlesInternals::ReleaseSharedSymbols();
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 1);

		CParticlesInternals::_InvalidateSharedSymbols();
		ASSERT_NE(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		CParticlesInternals::ReleaseSharedSymbols();
		ASSERT_NE(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		CParticlesInternals::ReleaseSharedSymbols();
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 2);

		// A failed set-up keeps no context; the next acquire tries again.
		groups.m_FailingGroup = ParticleScript::DeclarationGroup_Random;
		CParticlesInternals::_InvalidateSharedSymbols();
		EXPECT_EQ(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		EXPECT_EQ(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 4);
		groups.m_FailingGroup = ~0u;
		SCompilerEnvironment	*rebuilt = CParticlesInternals::AcquireSharedSymbols();
		ASSERT_NE(rebuilt, nullptr);
		EXPECT_NE(rebuilt->m_RootRegistry->FindSymbol(CStringId("RandContext")), kInvalidIndex);
		CParticlesInternals::ReleaseSharedSymbols();
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 5);
	}

	TEST(FrontendContext, SharedHolderOutOfMemoryChangesNothing)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		CStandInGroups		groups;
		const SCompilerEnvironment	*held = CParticlesInternals::AcquireSharedSymbols();
		ASSERT_NE(held, nullptr);
		CParticlesInternals::ReleaseSharedSymbols();
		CParticlesInternals::_InvalidateSharedSymbols();
		const u32	builds = CParticlesInternals::_SharedSymbolsBuildCount();
		{
			CScopedFailingAlloc	failing;
			EXPECT_EQ(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		}
		bool	stale = false;
		EXPECT_EQ(CParticlesInternals::_PeekSharedSymbols(stale), held) << "the old context stays";
		EXPECT_TRUE(stale) << "and so does its mark";
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds);
		ASSERT_NE(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		CParticlesInternals::ReleaseSharedSymbols();
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 1);
		EXPECT_NE(CParticlesInternals::_PeekSharedSymbols(stale), nullptr);
		EXPECT_FALSE(stale);
	}

	TEST(FrontendContext, SharedHolderTestsAgainAfterARebuild)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		CStandInGroups		groups;
		CParticlesInternals::_InvalidateSharedSymbols();
		groups.m_InvalidatingGroup = ParticleScript::DeclarationGroup_Random;
		const u32	builds = CParticlesInternals::_SharedSymbolsBuildCount();
		const SCompilerEnvironment	*handed = CParticlesInternals::AcquireSharedSymbols();
		ASSERT_NE(handed, nullptr);
		bool	stale = true;
		EXPECT_EQ(CParticlesInternals::_PeekSharedSymbols(stale), handed);
		EXPECT_FALSE(stale) << "what was handed out is up to date";
		CParticlesInternals::ReleaseSharedSymbols();
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 2) << "built, found out of date, built again";
	}
}
