// Back ends found by name through the library's handler, and cancel flags.
#include "cp_backend.h"
#include "cp_flag_ref.h"

#include "kr_locks.h"
#include "kr_plugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Flarewisp;

namespace
{
	// Back end whose Startup returns the value given to the constructor, so a test can register
	// one that starts and one that fails. The tests create it on the stack and hand its address to
	// the plugin registry, so it has to be unloaded before it goes out of scope.
	class CStubBackend : public ICompilerBackendCPU
	{
	public:
		explicit CStubBackend(const char *name, bool starts = true)
		:	ICompilerBackendCPU(Kind_CPU, name, "stub back end", 1, 0), m_Starts(starts) {}
		~CStubBackend() = default;

		bool	Startup() override { return m_Starts; }

	private:
		bool	m_Starts;
	};

	// The library's handler for the test's lifetime (the module is not booted here).
	class BackendHandler : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(CCompilerBackendHandler::CreateGlobal()); }
		void	TearDown() override { CCompilerBackendHandler::DestroyGlobal(); }
	};
}

TEST_F(BackendHandler, IsRegisteredUnderItsNameAndFindsBackEndsByExactName)
{
	CCompilerBackendHandler	*handler = CCompilerBackendHandler::Instance();
	ASSERT_NE(handler, nullptr);
	EXPECT_EQ(CPluginsInternals::FindHandler(CString("qw_compiler")), handler);
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), nullptr);

	CStubBackend	vm("CPU_VM");
	EXPECT_EQ(vm.HandlerName(), CString("qw_compiler"));
	EXPECT_EQ(vm.Kind(), 0u);
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&vm, true, CString(), nullptr));

	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), &vm);
	// The whole name has to match byte for byte: a prefix, a longer name, another case and an
	// empty view find nothing.
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_V")), nullptr);
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VMX")), nullptr);
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("cpu_vm")), nullptr);
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView()), nullptr);
	// A view of a longer buffer counts only its own bytes.
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM_2", 6)), &vm);

	EXPECT_TRUE(CPluginsInternals::UnloadPlugin(&vm));
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), nullptr);
}

TEST_F(BackendHandler, SkipsBackEndsThatAreNotStartedAndKeepsRegistrationOrder)
{
	// All three share one name, and the one that fails to start is added first, so finding first
	// shows that the state is checked and not just the order.
	CStubBackend	failing("CPU_VM", false);
	CStubBackend	first("CPU_VM");
	CStubBackend	second("CPU_VM");
	// AddPlugin succeeds even though Startup returns false: the back end stays registered as
	// State_StartFailed, which is why it too is unloaded at the end.
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&failing, true, CString(), nullptr));
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&first, true, CString(), nullptr));
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&second, true, CString(), nullptr));
	EXPECT_EQ(failing.State(), u32(IPluginModule::State_StartFailed));

	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), &first);

	EXPECT_TRUE(CPluginsInternals::UnloadPlugin(&first));
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), &second);
	EXPECT_TRUE(CPluginsInternals::UnloadPlugin(&second));
	EXPECT_TRUE(CPluginsInternals::UnloadPlugin(&failing));
}

TEST_F(BackendHandler, DestroyDetachesModulesAndNothingIsFoundAfterwards)
{
	CStubBackend	vm("CPU_VM");
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&vm, true, CString(), nullptr));
	CCompilerBackendHandler::DestroyGlobal();
	EXPECT_EQ(CCompilerBackendHandler::Instance(), nullptr);
	EXPECT_EQ(CPluginsInternals::FindHandler(CString("qw_compiler")), nullptr);
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), nullptr);
	// The back end outlives its handler but is put back to not started, so it can be added again
	// below.
	EXPECT_EQ(vm.State(), u32(IPluginModule::State_NotStarted));
	CCompilerBackendHandler::DestroyGlobal();		// nothing left: no effect

	// A back end added before the handler exists waits for it.
	ASSERT_TRUE(CPluginsInternals::AddPlugin(&vm, true, CString(), nullptr));
	// CreateGlobal takes up and starts the back end that is already registered; the lookup would
	// skip it if it were not started.
	ASSERT_TRUE(CCompilerBackendHandler::CreateGlobal());
	EXPECT_EQ(CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")), &vm);
	EXPECT_TRUE(CPluginsInternals::UnloadPlugin(&vm));
}

TEST(CPUPrograms, KeepTheirBackEndAndAreCounted)
{
	CStubBackend	vm("CPU_VM");
	// Declared after vm, so both references to the program are released before the back end it
	// points to is destroyed.
	PCompilerBackendCPUProgram	program = Mem::New<CCompilerBackendCPUProgram>(&vm);
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(program->Backend(), &vm);
	PCompilerBackendProgram		base = program;
	EXPECT_EQ(base.Get(), program.Get());
}

TEST(CPUPrograms, TimingsClearKeepsStorage)
{
	SCPUProgramTimings	t;
	t.m_Lanes = 3;
	t.m_Runs = 2;
	t.m_Seconds = 1.0f;
	t.m_OverheadTicks = 4.0f;
	ASSERT_TRUE(t.m_TicksPerInstruction.Resize(10));
	ASSERT_TRUE(t.m_SamplesPerInstruction.Resize(3));
	ASSERT_TRUE(t.m_VMToIR.Resize(5));
	// Taken before Clear: the same address and a capacity of at least 10 afterwards show that the
	// buffer is kept and only the count drops to 0.
	const float	*ticks = t.m_TicksPerInstruction.Data();
	t.Clear();
	EXPECT_EQ(t.m_Lanes, 0u);
	EXPECT_EQ(t.m_Runs, 0u);
	EXPECT_EQ(t.m_Seconds, 0.0f);
	EXPECT_EQ(t.m_OverheadTicks, 0.0f);
	EXPECT_EQ(t.m_TicksPerInstruction.Count(), 0u);
	EXPECT_EQ(t.m_SamplesPerInstruction.Count(), 0u);
	EXPECT_EQ(t.m_VMToIR.Count(), 0u);
	EXPECT_EQ(t.m_TicksPerInstruction.Data(), ticks);
	EXPECT_GE(t.m_TicksPerInstruction.Capacity(), 10u);
}

//----------------------------------------------------------------------------

TEST(CancelFlags, ClearedReferenceIsNeverSet)
{
	SFlagRef	ref;
	// Garbage that would crash if dereferenced: Clear must stop any read.
	ref.m_Flag = reinterpret_cast<u32*>(uintptr_t(16));
	ref.m_Lock = reinterpret_cast<CCriticalSection*>(uintptr_t(32));
	ref.m_Word = 7;
	ref.Clear();
	EXPECT_EQ(ref.m_Flag, nullptr);
	EXPECT_EQ(ref.m_Lock, nullptr);
	EXPECT_EQ(ref.m_Word, 0u);
	EXPECT_FALSE(ref.IsSet(false));
	EXPECT_FALSE(ref.IsSet(true));
}

TEST(CancelFlags, ReadsTheBoundFlagWithOrWithoutLock)
{
	u32					flag = 0;
	CCriticalSection	lock;
	SFlagRef			ref;
	// With no lock bound, a synchronised read just reads the flag. A value other than 1 counts as
	// set too, here 5.
	ref.Bind(&flag, nullptr);
	EXPECT_FALSE(ref.IsSet(true));
	flag = 5;
	EXPECT_TRUE(ref.IsSet(false));
	EXPECT_TRUE(ref.IsSet(true));
	ref.Bind(&flag, &lock);
	EXPECT_TRUE(ref.IsSet(true));
	flag = 0;
	EXPECT_FALSE(ref.IsSet(true));
}

TEST(CancelFlags, SynchronisedReadWaitsForTheOwnersUpdate)
{
	// The owner raises the flag inside its update and clears it again before it
	// lets go: a synchronised reader sees the final value, never the transient one.
	u32					flag = 0;
	CCriticalSection	lock;
	SFlagRef			ref;
	ref.Bind(&flag, &lock);
	std::atomic<bool>	raised{ false };
	std::atomic<bool>	release{ false };

	// Held before the reader starts, so the reader cannot get the lock while the flag is 1.
	lock.Lock();
	std::thread	reader([&]
	{
		while (!raised.load())
			std::this_thread::yield();
		release.store(true);
		EXPECT_FALSE(ref.IsSet(true));
	});
	__atomic_store_n(&flag, 1u, __ATOMIC_RELEASE);
	// Stored after the flag is 1, so the reader cannot begin its read while the flag still has its
	// first value of 0.
	raised.store(true);
	while (!release.load())
		std::this_thread::yield();
	// Gives the reader time to enter IsSet while the flag is still 1. A read that ignored the lock
	// would then most likely return true and fail the check; without the pause the flag could be 0
	// again before the reader looked.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	__atomic_store_n(&flag, 0u, __ATOMIC_RELEASE);
	lock.Unlock();
	// The thread uses the locals by reference, so it has to end before they do.
	reader.join();
}
