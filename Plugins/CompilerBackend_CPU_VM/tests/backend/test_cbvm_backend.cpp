// The plug-in: its identity, start-up and shutdown through the plug-in
// registry, programs loaded through it, and linking their calls.
#include "cbvm_test_program.h"

#include "cbvm_backend.h"

#include "cp_backend.h"
#include "cp_cpu_bindings.h"

#include "kr_message_stream.h"
#include "kr_plugins.h"

#include "qw_failing_alloc.h"

using namespace QwCBVMTest;

namespace
{
	// Builds the global state the plug-in relies on around each test: the backend handler and the
	// CPU binding table come first, then the plug-in object, and TearDown takes them down in
	// reverse. Registering the plug-in is left to the tests, so that they can look at it before
	// start-up or make start-up fail.
	class CBVMBackend : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(CCompilerBackendHandler::CreateGlobal());
			ASSERT_TRUE(Compiler::CreateCPUBindingTable());
			m_Backend = CCompilerBackendCPU_VM::GetOrCreate();
			ASSERT_NE(m_Backend, nullptr);
		}
		void	TearDown() override
		{
			// Runs for every test, including one that has already unloaded the plug-in or whose
			// start-up failed, so the result is not checked. The unload has to come before
			// Destroy, while the object still exists.
			CPluginsInternals::UnloadPlugin(m_Backend);
			CCompilerBackendCPU_VM::Destroy();
			Compiler::DestroyCPUBindingTable();
			CCompilerBackendHandler::DestroyGlobal();
		}

		CCompilerBackendCPU_VM	*m_Backend = nullptr;
	};

	// Supplies an address to bind and compare; it is never called.
	void	StubCall() {}
}

TEST_F(CBVMBackend, RegistersUnderItsPathAndIsFoundByName)
{
	EXPECT_EQ(CCompilerBackendCPU_VM::GetOrCreate(), m_Backend);
	EXPECT_STREQ(m_Backend->Name(), "CPU_VM");
	EXPECT_STREQ(m_Backend->Description(), "CompilerBackend CPU VM");
	EXPECT_EQ(m_Backend->VersionMajor(), 1u);
	EXPECT_EQ(m_Backend->VersionMinor(), 0u);
	EXPECT_EQ(m_Backend->Kind(), u32(ICompilerBackend::Kind_CPU));
	EXPECT_EQ(m_Backend->HandlerName(), CString("qw_compiler"));

	EXPECT_EQ(CBVM::AcquireThreadEvalBuffer(16), nullptr);		// no table before start-up
	ASSERT_TRUE(CPluginsInternals::AddPlugin(m_Backend, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));
	EXPECT_EQ(m_Backend->State(), u32(IPluginModule::State_Started));
	// Spelled out instead of using kPluginPath, so that a change to the constant is noticed.
	EXPECT_EQ(m_Backend->Path(), CString("Plugins/CBCPU_VM"));
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), m_Backend);
	ASSERT_NE(CBVM::LogClass(), CLog::kClassUnknown);
	EXPECT_STREQ(CLog::LogClassName(CBVM::LogClass()), "ExecBackend|CPU|VM");
	EXPECT_NE(CBVM::AcquireThreadEvalBuffer(16), nullptr);
	// Pairs with the successful acquire above, so the buffer is not still held when the plug-in is
	// unloaded.
	CBVM::ReleaseThreadEvalBuffer();
	// A second plug-in of the same module is refused.
	EXPECT_FALSE(CPluginsInternals::AddPlugin(m_Backend, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));

	// Unloading must undo what start-up set up: the log class, the evaluation buffers and the
	// lookup by name all go back to their empty answers.
	EXPECT_TRUE(CPluginsInternals::UnloadPlugin(m_Backend));
	EXPECT_EQ(CBVM::LogClass(), CLog::kClassUnknown);
	EXPECT_EQ(CBVM::AcquireThreadEvalBuffer(16), nullptr);
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), nullptr);
}

TEST_F(CBVMBackend, StartupFailsWithoutItsBufferTable)
{
	{
		// The failing allocator covers just the registration; the scope closes before the state is
		// examined.
		CScopedFailingAlloc	failing(0, 4096);
		// AddPlugin still returns true when start-up fails, so the failure has to be read from the
		// plug-in's state.
		ASSERT_TRUE(CPluginsInternals::AddPlugin(m_Backend, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));
	}
	EXPECT_EQ(m_Backend->State(), u32(IPluginModule::State_StartFailed));
	EXPECT_EQ(CBVM::AcquireThreadEvalBuffer(16), nullptr);
}

TEST_F(CBVMBackend, LoadsCopiesAndLinksPrograms)
{
	ASSERT_TRUE(CPluginsInternals::AddPlugin(m_Backend, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));
	SBlob	blob;
	blob.m_Counts[IR] = 1;
	blob.m_InstructionCount = 2;
	// Two calls, numbered 0 and 1 like the names below. The first returns a float into the one IR
	// register declared above, the second has no result register.
	blob.m_Code.U8(CBVM::MetaOp_Call).U8(0).U16(0xFFFF).U16(0).U8(0).U32(Reg(0, IR, BaseType_Float))
		.U8(CBVM::MetaOp_Call).U8(0).U16(0xFFFF).U16(1).U8(0).U32(CBVM::kNoRegister);
	const std::vector<u8>		bytes = blob.Bytes();
	const std::vector<CStringId>	names = { CStringId("Test:first"), CStringId("Test:second") };

	TArray<u8>	copy;
	ASSERT_TRUE(m_Backend->CopyBlob(View(bytes), copy));
	// Source and destination are the same array here. The program is loaded from it afterwards, so
	// the bytes have to survive the copy onto itself.
	EXPECT_TRUE(m_Backend->CopyBlob(copy.View(), copy));

	PCompilerBackendCPUProgram_VM	program = m_Backend->LoadProgram(copy.View(), TMemoryView<const SRuntimeExternal>(),
																	  TMemoryView<const CStringId>(names.data(), 2));
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(program->Backend(), m_Backend);
	ASSERT_EQ(program->Bindings().Count(), 2u);
	// Until Link succeeds a binding holds a null stub and the word -1.
	EXPECT_EQ(program->Bindings()[0].m_CallStub, nullptr);
	EXPECT_EQ(program->Bindings()[0].m_Word, -1);

	// Neither function is registered: two errors, not linked.
	CMessageStream	messages;
	// Link carries on after the first unresolved name, so a single call reports both.
	EXPECT_FALSE(program->Link(messages));
	ASSERT_EQ(messages.Count(), 2u);
	EXPECT_EQ(messages[0].m_Level, s32(CMessageStream::Level_Error));
	EXPECT_STREQ(messages[0].m_Text.Str(), "[CPUVM] Internal error: unresolved external function binding. symbol: \"Test:first\"");
	EXPECT_STREQ(messages[1].m_Text.Str(), "[CPUVM] Internal error: unresolved external function binding. symbol: \"Test:second\"");

	// Both registered: bound.
	Compiler::SCPUBinding	binding;
	// The same cast is used in the comparison after linking, so both sides are the same void
	// pointer.
	binding.m_CallStub = reinterpret_cast<void*>(&StubCall);
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("first"), binding));
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView("Test"), CStringView("second"), binding));
	// A new stream, so the two earlier errors do not count. The same program is linked again,
	// which shows that a failed Link can be retried once the functions are registered.
	CMessageStream	clean;
	EXPECT_TRUE(program->Link(clean));
	EXPECT_EQ(clean.Count(), 0u);
	EXPECT_EQ(program->Bindings()[1].m_CallStub, reinterpret_cast<void*>(&StubCall));

	// A program that calls nothing links at once.
	const std::vector<u8>			none = SBlob().Bytes();
	PCompilerBackendCPUProgram_VM	plain = m_Backend->LoadProgram(View(none), {}, {});
	ASSERT_NE(plain, nullptr);
	EXPECT_TRUE(plain->Link(clean));
}
