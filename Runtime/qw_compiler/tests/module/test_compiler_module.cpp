// The compiler library's start-up and shutdown.
#include "compiler_test_boot.h"

#include "cp_ast_node.h"
#include "cp_backend.h"
#include "cp_blob_cache.h"
#include "cp_cpu_bindings.h"
#include "cp_log.h"
#include "cp_operator_table.h"

#include "containers_failing_alloc.h"
#include "hbo_internals.h"
#include "kr_log.h"
#include "kr_plugins.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;

namespace
{
	// Boots and shuts down the compiler library and checks that its global tables appear and
	// vanish together. The tests start it normally, under injected allocation failures, and with a
	// handler name already taken. ExpectDown holds the shared picture of the stopped state: ids
	// are invalid, lookups return null and tables are gone. Tests that boot by hand keep the base
	// object library up around every CQWCompiler start and stop.
	void	ExpectDown()
	{
		EXPECT_EQ(Compiler::LogClass(), kInvalidIndex);
		for (u32 c = 0; c < Compiler::ASTClass_Count; ++c)
			EXPECT_EQ(Compiler::ASTNodeClassId(Compiler::EASTNodeClass(c)), kInvalidIndex) << c;
		EXPECT_EQ(Compiler::ASTNodeClassNameCount(), 0u);
		EXPECT_FALSE(Compiler::CPUBindingTableExists());
		EXPECT_EQ(CCompilerBackendHandler::Instance(), nullptr);
		EXPECT_EQ(CPluginsInternals::FindHandler(CString("qw_compiler")), nullptr);
		EXPECT_EQ(HBO::CInternals::FindHandler(CStringView("CCompilerBlobCache")), nullptr);
		EXPECT_EQ(HBO::CInternals::FindHandler(CStringView("CCompilerGPUBindingPointCache")), nullptr);
		EXPECT_TRUE(Compiler::OperatorFunctionName(0).Empty());
	}
}

TEST(CompilerModule, StartupBuildsEveryTableAndShutdownUndoesThem)
{
	// The second round shows that shutdown leaves a state from which a full start gives the same
	// ids and names again.
	for (u32 round = 0; round < 2; ++round)
	{
		{
			// The inner block ends this object's life before the checks after it, so they see the
			// state after shutdown.
			QwCompilerTest::CCompilerScope	scope;
			ASSERT_TRUE(scope.m_Ok);
			EXPECT_TRUE(CQWCompiler::IsStarted());

			const u32	logClass = Compiler::LogClass();
			ASSERT_NE(logClass, kInvalidIndex);
			EXPECT_STREQ(CLog::LogClassName(logClass), "Compiler");

			EXPECT_EQ(Compiler::ASTNodeClassId(Compiler::ASTClass_Void), 0u);
			EXPECT_EQ(Compiler::ASTNodeClassId(Compiler::ASTClass_Version), 29u);
			EXPECT_STREQ(Compiler::ASTNodeClassName(0), "CCompilerASTNodeVoid");
			EXPECT_STREQ(Compiler::ASTNodeClassName(29), "CCompilerASTNodeVersion");

			// Operator names keep their trailing space. Index 43 still has a name, while 44 gives
			// an empty one instead of reading on.
			EXPECT_EQ(Compiler::OperatorFunctionName(17), CStringId("operator << "));
			EXPECT_EQ(Compiler::OperatorFunctionName(0), CStringId("operator + "));
			EXPECT_EQ(Compiler::OperatorFunctionName(43), CStringId("operator >>= "));
			EXPECT_TRUE(Compiler::OperatorFunctionName(44).Empty());

			EXPECT_TRUE(Compiler::CPUBindingTableExists());
			EXPECT_EQ(Compiler::CPUBindingCapacity(), 4096u);
			EXPECT_EQ(Compiler::CPUBindingCount(), 0u);

			ASSERT_NE(CCompilerBackendHandler::Instance(), nullptr);
			// The plugin registry has to return the same object as Instance(), not just some
			// handler.
			EXPECT_EQ(CPluginsInternals::FindHandler(CString("qw_compiler")), CCompilerBackendHandler::Instance());
			EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), nullptr);

			EXPECT_NE(CCompilerBlobCache::m_Handler, nullptr);
			EXPECT_NE(CCompilerGPUBindingPointCache::m_Handler, nullptr);
		}
		EXPECT_FALSE(CQWCompiler::IsStarted());
		ExpectDown();

	}
}

TEST(CompilerModule, FailedStartupsLeaveNothingBehindAndTheNextBootWorks)
{
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	// Fail the n-th allocation of start-up, for every n until start-up succeeds:
	// each partial start-up is undone by the boot's shutdown.
	u32	failAt = 0;
	for (; failAt < 2000; ++failAt)
	{
		bool	ok = false;
		{
			// The injected failure covers Startup alone. It ends before ExpectDown, whose lookups
			// build strings of their own.
			CScopedFailingAlloc	failing(failAt);
			ok = CQWCompiler::Startup(CQWCompilerBase::Config());
		}
		// Leaving before the increment keeps failAt at the first attempt that succeeded, with the
		// library still started for the checks below.
		if (ok)
			break;
		EXPECT_FALSE(CQWCompiler::IsStarted());
		ExpectDown();
	}
	EXPECT_LT(failAt, 2000u);
	// A value of 0 would mean that no start-up ever failed, so the loop would have tested nothing.
	EXPECT_GT(failAt, 0u);
	EXPECT_TRUE(CQWCompiler::IsStarted());
	CQWCompiler::Shutdown();
	ExpectDown();
	BaseObject::Shutdown();
}

TEST(CompilerModule, AClassNameAlreadyTakenFailsStartup)
{
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	// Occupies a handler name that start-up needs, so Startup has to fail and take back what it
	// had registered.
	HBO::CHandler	*squatter = HBO::CInternals::RegisterHandlerClass("CCompilerGPUBindingPointCache", 64, nullptr, nullptr);
	ASSERT_NE(squatter, nullptr);
	EXPECT_FALSE(CQWCompiler::Startup(CQWCompilerBase::Config()));
	EXPECT_EQ(HBO::CInternals::FindHandler(CStringView("CCompilerBlobCache")), nullptr);
	EXPECT_FALSE(Compiler::CPUBindingTableExists());
	// The name must be free again before the next Startup, which is expected to succeed.
	HBO::CHandler::UnregisterHandler(squatter);
	EXPECT_TRUE(CQWCompiler::Startup(CQWCompilerBase::Config()));
	CQWCompiler::Shutdown();
	BaseObject::Shutdown();
}
