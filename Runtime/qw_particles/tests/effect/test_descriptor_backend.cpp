// The back-end compile driver: target table, job counts per back-end kind,
// progress texts and steps, compile messages, records and their order, the
// pool the jobs run on, and recompiles.
#include "ps_descriptor.h"
#include "ps_descriptor_backend.h"
#include "ps_descriptor_cache_programs.h"
#include "ps_effect_progress.h"
#include "ps_nodegraph_frontend.h"

#include "../../../qw_compiler/tests/ir/ir_test_module.h"

#include "cbvm_backend.h"
#include "cp_backend.h"
#include "cp_cpu_bindings.h"
#include "kr_assert.h"
#include "qw_failing_alloc.h"
#include "qw_test_env.h"
#include "kr_log.h"
#include "kr_plugins.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// A GPU back end: registered, never compiles anything.
	class CTestGPUBackend final : public ICompilerBackend
	{
	public:
		// The second argument is the registry name that the target table lists for the D3D
		// targets, so a compile for D3D11 finds this object. No compile method is overridden.
		CTestGPUBackend() : ICompilerBackend(1, "GPU_D3D", "Test GPU", 1, 0) {}
		~CTestGPUBackend() = default;
	};

	// Keeps the log lines sent while it is registered, so that a test can search them after a
	// compile. Jobs may log from worker threads, hence the mutex around both the writes and the
	// search.
	class CLogCapture : public ILogListener
	{
	public:
		void	Notify(s32, u32, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Mutex);
			// A std::string cannot be built from a null pointer, so a null text is stored as an
			// empty line.
			m_Lines.push_back(text != nullptr ? text : "");
		}
		// Matches a part of a line, so whatever the logger puts around the message does not
		// matter. The text has to lie within a single line.
		bool	Has(const std::string &line)
		{
			std::lock_guard<std::mutex>	lock(m_Mutex);
			for (const std::string &l : m_Lines)
				if (l.find(line) != std::string::npos)
					return true;
			return false;
		}
		std::mutex					m_Mutex;
		std::vector<std::string>	m_Lines;
	};

	// Records progress reports as two parallel arrays: entry i of m_Texts and entry i of
	// m_Fractions come from the same report. Both are pushed under one lock to keep them paired
	// when jobs report from several threads.
	struct SProgressLog
	{
		std::vector<std::string>	m_Texts;
		std::vector<float>			m_Fractions;
		std::mutex					m_Mutex;

		// Static, with the log passed as `object`, so that it can be bound as a plain callback.
		// The bound log has to outlive the compile.
		static void	Report(void *object, const CStringView &text, float fraction)
		{
			SProgressLog	*self = static_cast<SProgressLog*>(object);
			std::lock_guard<std::mutex>	lock(self->m_Mutex);
			// The string is built from pointer and length, so the view needs no terminating zero.
			// A null pointer is replaced by an empty literal, which fits only a view of length
			// zero.
			self->m_Texts.push_back(std::string(text.Data() != nullptr ? text.Data() : "", text.Length()));
			self->m_Fractions.push_back(fraction);
		}
	};

	// Sets up the global back-end registry with the CPU VM as its one registered back end, and
	// runs the driver on a shared program. The cache, the messages and the stage table are members
	// that Compile does not clear, so a second compile in one test works on the results of the
	// first.
	class BackendCompile : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// The registry and the CPU binding table come first, before the VM is created and
			// registered. TearDown undoes these steps in the reverse order.
			ASSERT_TRUE(CCompilerBackendHandler::CreateGlobal());
			ASSERT_TRUE(Compiler::CreateCPUBindingTable());
			m_VM = CCompilerBackendCPU_VM::GetOrCreate();
			ASSERT_NE(m_VM, nullptr);
			ASSERT_TRUE(CPluginsInternals::AddPlugin(m_VM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr));
			m_Log = Mem::New<CLogCapture>();
			CLog::AddListener(m_Log);
			m_Program = QwIRTest::BuildAllOpsModule();
			// The bytecode is encoded once here, since every slot filled by Stages points to this
			// same program.
			m_Program->EncodeBytecode();
		}
		void	TearDown() override
		{
			// Set only in tests that called AddGPU. It must leave the registry before the registry
			// is destroyed; the object itself is freed later, with the fixture's members.
			if (m_GPU != nullptr)
				CPluginsInternals::UnloadPlugin(m_GPU.get());
			CLog::RemoveListener(m_Log);
			CPluginsInternals::UnloadPlugin(m_VM);
			CCompilerBackendCPU_VM::Destroy();
			Compiler::DestroyCPUBindingTable();
			CCompilerBackendHandler::DestroyGlobal();
			// Null when a test never made a pool. Some tests have already stopped their pool, so
			// this can be the second stop on the same one.
			if (m_Pool != nullptr)
				m_Pool->StopWorkers();
		}

		void	AddGPU()
		{
			m_GPU = std::make_unique<CTestGPUBackend>();
			// The registry is handed a raw pointer and m_GPU keeps the ownership, which is why
			// TearDown unloads the plugin explicitly.
			ASSERT_TRUE(CPluginsInternals::AddPlugin(m_GPU.get(), true, CString("Plugins/TestGPU"), nullptr));
		}
		// A pool of `workers` threads (0: only the waiting thread runs jobs).
		Threads::PAbstractPool	Pool(u32 workers)
		{
			// Replaces the fixture's pool. A test that asks for a second pool stops the workers of
			// the first one beforehand.
			m_Pool = Mem::New<CWorkerThreadPool>();
			EXPECT_TRUE(m_Pool->AddWorkers(workers, nullptr, CThreadManager::Priority_Normal));
			m_Pool->StartWorkers();
			return m_Pool.Get();
		}
		// `sets` stage sets, each with the program in the given slots.
		void	Stages(u32 sets, std::initializer_list<u32> slots)
		{
			// A failed ASSERT in this helper returns from the helper only; the calling test
			// carries on.
			ASSERT_TRUE(m_Stages.Resize(sets));
			for (u32 i = 0; i < sets; ++i)
				for (u32 j : slots)
					m_Stages[i].m_IRs[j] = m_Program;
		}
		// Runs the static driver on the fixture's stages, cache and messages and returns its
		// result. The target list is rebuilt in m_Targets because args holds just a view of it,
		// which has to stay valid during the call.
		bool	Compile(std::initializer_list<u32> targets, SEffectCompilerProgress *progress = nullptr, const Threads::PAbstractPool &pool = Threads::PAbstractPool())
		{
			m_Targets.clear();
			for (u32 t : targets)
			{
				SBackendTarget	target;
				target.m_Target = t;
				target.m_Flags = SBackendTarget::Flag_Default;
				m_Targets.push_back(target);
			}
			SCompileCacheBuildArgs	args;
			args.m_Targets = TMemoryView<const SBackendTarget>(m_Targets.data(), u32(m_Targets.size()));
			// The pool is chosen in this order: the one passed in, then the one the fixture
			// already has, then a new one with two workers. So a test that made its own pool
			// earlier keeps using it without passing it.
			args.m_ThreadPool = pool != nullptr ? pool : (m_Pool != nullptr ? Threads::PAbstractPool(m_Pool.Get()) : Pool(2));
			return CParticleDescriptor::CompileBackendBytecodes(args, TMemoryView<const CString>(), PCEventConnectionMap(), m_Messages, progress,
																m_Declaration, 0, m_Stages, m_Implementation, nullptr);
		}
		// Lists the identifiers in table order, without sorting them, so that tests can check the
		// order itself. The entry has to exist, since the index is not checked here.
		std::vector<u32>	Keys(u32 entry = 0) const
		{
			std::vector<u32>	keys;
			for (const PBytecodeCache &p : m_Implementation.m_Backends[entry].m_Programs)
				keys.push_back(p->m_Identifier);
			return keys;
		}

		CCompilerBackendCPU_VM			*m_VM = nullptr;
		std::unique_ptr<CTestGPUBackend>	m_GPU;
		TRefPtr<CLogCapture>			m_Log;
		PWorkerThreadPool				m_Pool;
		PCompilerIR						m_Program;
		Nodegraph::CFrontendStageTable	m_Stages;
		SParticleDeclaration			m_Declaration;
		SParticleImplementationCache	m_Implementation;
		CCompilerMessageStream			m_Messages;
		std::vector<SBackendTarget>		m_Targets;
	};
}

TEST(BackendTargets, TableOfNamesDescriptionsAndCodes)
{
	struct SRow { const char *m_Registry, *m_Target, *m_Notification, *m_Description; u32 m_Code; };
	// The row index is the target's number: 0 is the CPU VM, 1 ISPC, 4 D3D12 Ultimate, 8 Prospero.
	// The last row stands for index 9, just past the real targets, and expects empty strings and
	// code 0.
	const SRow	rows[] = {
		{ "CPU_VM", "CPU", "VM", "CPU bytecode", 704 },
		{ "CPU_ISPC", "CPU", "ISPC", "ISPC shader", 734 },
		{ "GPU_D3D", "D3D11", "D3D11", "D3D11 shader", 714 },
		{ "GPU_D3D", "D3D12", "D3D12", "D3D12 shader", 715 },
		{ "GPU_D3D", "D3D12U", "D3D12 Ultimate", "D3D12 (Ultimate) shader", 716 },
		{ "GPU_D3D", "D3D11X", "D3D11X", "D3D11 (Xbox One) shader", 717 },
		{ "GPU_D3D", "D3D12X", "D3D12X", "D3D12 (Xbox One) shader", 718 },
		{ "GPU_D3D", "D3D12XS", "D3D12XS", "D3D12 (Xbox Series) shader", 719 },
		{ "GPU_PSSLC", "Prospero", "PS5", "PS5 shader", 725 },
		{ "", "", "", "", 0 },
	};
	for (u32 t = 0; t < 10; ++t)
	{
		const SBackendTargetInfo	&info = Compiler::BackendTargetInfo(t);
		EXPECT_STREQ(info.m_RegistryName, rows[t].m_Registry) << t;
		EXPECT_STREQ(Compiler::CompileBackendName(t), rows[t].m_Registry) << t;
		EXPECT_STREQ(info.m_TargetName, rows[t].m_Target) << t;
		EXPECT_STREQ(info.m_NotificationName, rows[t].m_Notification) << t;
		EXPECT_STREQ(info.m_Description, rows[t].m_Description) << t;
		EXPECT_EQ(info.m_MessageCode, rows[t].m_Code) << t;
	}
	// An index far out of range also gives the empty entry instead of reading beyond the table.
	EXPECT_STREQ(Compiler::BackendTargetInfo(1000).m_TargetName, "");
}

TEST(BackendTargets, NotificationListsOnlyPendingTargets)
{
	u32	pending[BackendTarget__Count] = {};
	// With nothing pending, the text is the bare prefix without a trailing space.
	EXPECT_EQ(std::string(CBackendCompileJob::_BuildNotificationString(pending).Str()), "Compiling backends:");
	pending[BackendTarget_CPU_VM] = 12;
	EXPECT_EQ(std::string(CBackendCompileJob::_BuildNotificationString(pending).Str()), "Compiling backends: VM(12)");
	pending[BackendTarget_D3D12U] = 1;
	pending[BackendTarget_Prospero] = 3;
	// Each target with a non-zero count adds " name(count)", in the order of the target numbers.
	// The name is the notification name, hence "PS5" and not "Prospero".
	EXPECT_EQ(std::string(CBackendCompileJob::_BuildNotificationString(pending).Str()), "Compiling backends: VM(12) D3D12 Ultimate(1) PS5(3)");
}

TEST(BackendTargets, CompileOutputMessages)
{
	struct SCase { u32 m_Target; u32 m_Slot; const char *m_Output; s32 m_Level; u32 m_Code; const char *m_Text; };
	// The output is searched regardless of case, and an error outranks a warning: "warning and
	// Error" gives level 2. A warning adds 1000 to the target's code and an info 2000, so the
	// CPU's 704 becomes 1704 and the PS5's 725 becomes 2725; an error keeps the plain code.
	const SCase	cases[] = {
		{ 0, 0, "WARNING: x", 1, 1704, "CPU bytecode compilation warning (Spawn stage), check the 'Backend' editor tab for more infos" },
		{ 0, 3, "warning and Error", 2, 704, "CPU bytecode compilation failed (Evolve high stage), check the 'Backend' editor tab for more infos" },
		{ 8, 5, "done", 0, 2725, "PS5 shader compilation info (Evolve varying stage), check the 'Backend' editor tab for more infos" },
		{ 4, 1, "ERRORS", 2, 716, "D3D12 (Ultimate) shader compilation failed (Evolve low stage), check the 'Backend' editor tab for more infos" },
	};
	for (const SCase &c : cases)
	{
		CCompilerMessageStream	messages;
		BackendCompiler::ReportCompileOutput(messages, c.m_Target, c.m_Slot, CString(c.m_Output));
		ASSERT_EQ(messages.Count(), 1u) << c.m_Output;
		EXPECT_EQ(messages[0].m_Level, c.m_Level) << c.m_Output;
		EXPECT_EQ(messages[0].m_Code, c.m_Code) << c.m_Output;
		EXPECT_STREQ(messages[0].m_Text.Str(), c.m_Text);
	}
	CCompilerMessageStream	messages;
	// An empty output says nothing about the compile, so not even an info message is added.
	BackendCompiler::ReportCompileOutput(messages, 0, 0, CString());
	EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(BackendCompile, EmptyTargetListIsDoneAtOnce)
{
	Stages(1, { 0 });
	// No target means no job, which counts as success and creates no back-end entry.
	EXPECT_TRUE(Compile({}));
	EXPECT_TRUE(m_Implementation.m_Backends.Empty());
}

TEST_F(BackendCompile, UnregisteredTargetIsSkippedAndOthersCompile)
{
	Stages(2, { 3, 0 });
	// SetUp registers the VM only, so the ISPC target has no back end. It is passed over with a
	// log line and does not make the compile fail.
	ASSERT_TRUE(Compile({ BackendTarget_CPU_ISPC, BackendTarget_CPU_VM }));
	EXPECT_TRUE(m_Log->Has("Cannot find backend \"CPU\" (1), skipping bytecode build"));
	ASSERT_EQ(m_Implementation.m_Backends.Count(), 1u);
	EXPECT_EQ(m_Implementation.m_Backends[0].m_Name, CStringId("CPU_VM"));
	// Keys are slot | set << 16, in ascending order whatever order the jobs ended in.
	EXPECT_EQ(Keys(), (std::vector<u32>{ 0x0, 0x3, 0x10000, 0x10003 }));

	// All four records come from the same program, so one direct compile by the VM gives the
	// expected blob and names for each of them.
	const PCompilerBackendCPUProgram_VM	reference = m_VM->Compile(*m_Program, 2);
	ASSERT_NE(reference, nullptr);
	TArray<u8>	blob;
	ASSERT_TRUE(reference->WriteBlob(blob, false));
	for (const PBytecodeCache &p : m_Implementation.m_Backends[0].m_Programs)
	{
		ASSERT_EQ(p->m_Blob.Count(), blob.Count());
		EXPECT_EQ(memcmp(p->m_Blob.Data(), blob.Data(), blob.Count()), 0);
		// The blob is a view of the record's own storage, not of a buffer that belongs to the
		// compile job.
		EXPECT_EQ(p->m_Blob.Data(), p->m_BlobStorage.Data());
		ASSERT_EQ(p->m_RuntimeExternals.Count(), reference->Externals().Count());
		EXPECT_EQ(p->m_RuntimeExternals[0].m_Name.Id(), reference->Externals()[0].m_Name);
		// There is one mangled name per external function of the module, in the module's order, so
		// both lists can be compared by index.
		ASSERT_EQ(p->m_MangledCalls.Count(), m_Program->ExternalFunctions().Count());
		for (u32 k = 0; k < p->m_MangledCalls.Count(); ++k)
			EXPECT_EQ(p->m_MangledCalls[k], reference->ExternalFunctionNames()[k]);
	}
	const PBytecodeCache	found = m_Implementation.FindProgram("CPU_VM", 3, 1);
	ASSERT_NE(found, nullptr);
	// The lookup takes the slot first and then the set: slot 3 of set 1 is 3 | 1 << 16 = 0x10003.
	// Swapped, it would ask for 0x30001.
	EXPECT_EQ(found->m_Identifier, 0x10003u);
	// The skipped target appears in the log only; it leaves no error in the message stream.
	EXPECT_FALSE(m_Messages.HasErrors());
}

TEST_F(BackendCompile, JobsPerBackendKind)
{
	AddGPU();
	Stages(1, { 0, 1, 3 });
	struct SCase { u32 m_Target; float m_Step; };
	// The first step shows how many jobs share the work. The VM gets one job for each of the three
	// programs, so a step is 1/3; the GPU back end gets two jobs for the same programs, so a step
	// is 1/2.
	const SCase	cases[] = { { BackendTarget_CPU_VM, 1.0f / 3.0f }, { BackendTarget_D3D11, 0.5f } };
	for (const SCase &c : cases)
	{
		SProgressLog			log;
		SEffectCompilerProgress	progress;
		progress.m_Callback = SEffectCompilerProgress::SCallback::Bind(&log, &SProgressLog::Report);
		// With no workers, the calling thread runs the jobs one after the other, which makes the
		// order of the reports predictable.
		ASSERT_TRUE(Compile({ c.m_Target }, &progress, Pool(0)));
		// The first report is the start, then one notification and one step per job.
		ASSERT_GE(log.m_Fractions.size(), 3u);
		EXPECT_EQ(log.m_Texts[0], "Compiling...");
		// Report 0 is the start and report 1 the first job's notification, so report 2 is the
		// first one that carries a finished step.
		EXPECT_NEAR(log.m_Fractions[2], c.m_Step, 1e-6f) << c.m_Target;
		EXPECT_NEAR(progress.Current(), 1.0f, 1e-5f);
		// The pool is stopped and dropped here because the next case makes a new one.
		m_Pool->StopWorkers();
		m_Pool = nullptr;
	}
	// The GPU back end builds no source: only the CPU VM's programs are listed.
	ASSERT_EQ(m_Implementation.m_Backends.Count(), 1u);
	// The cache is not cleared between the two cases, so these are the VM's records from the first
	// case, untouched by the GPU compile.
	EXPECT_EQ(Keys(), (std::vector<u32>{ 0, 1, 3 }));
}

TEST_F(BackendCompile, WaitingThreadRunsEveryJobAndReportsProgress)
{
	// Without workers the caller runs the jobs, in queue order.
	Stages(2, { 0, 1, 2, 3, 4, 5 });
	SProgressLog			log;
	SEffectCompilerProgress	progress;
	progress.m_Callback = SEffectCompilerProgress::SCallback::Bind(&log, &SProgressLog::Report);
	ASSERT_TRUE(Compile({ BackendTarget_CPU_VM }, &progress, Pool(0)));
	// Two sets of six slots make 12 jobs. With two reports per job and the one at the start, that
	// is 25 reports.
	ASSERT_EQ(log.m_Texts.size(), 1u + 2u * 12u);
	EXPECT_EQ(log.m_Texts[1], "Compiling backends: VM(12)");
	// The step report of the first job already leaves that job out of the count, so 12 becomes 11
	// here. After the last job no target is pending and only the prefix remains.
	EXPECT_EQ(log.m_Texts[2], "Compiling backends: VM(11)");
	EXPECT_EQ(log.m_Texts.back(), "Compiling backends:");
	// Steps sit at the even indices: job k = 0 is report 2 with 1/12, and job k = 11 is report 24,
	// the last one, with 12/12.
	for (u32 k = 0; k < 12; ++k)
		EXPECT_NEAR(log.m_Fractions[2 + 2 * k], float(k + 1) / 12.0f, 1e-5f) << k;
	EXPECT_EQ(Keys().size(), 12u);
}

TEST_F(BackendCompile, QuarterStepsAndSecondCompileOnlyAdvances)
{
	// Two sets with two slots each give four jobs, hence steps of a quarter.
	Stages(2, { 0, 5 });
	SEffectCompilerProgress	first;
	ASSERT_TRUE(Compile({ BackendTarget_CPU_VM }, &first));
	EXPECT_NEAR(first.Current(), 1.0f, 1e-6f);
	const std::vector<u32>	keys = Keys();
	// Plain pointers suffice, as they are only compared later to see whether the second compile
	// kept the same record objects.
	std::vector<const CBytecodeCache*>	records;
	for (const PBytecodeCache &p : m_Implementation.m_Backends[0].m_Programs)
		records.push_back(p.Get());

	SProgressLog			log;
	SEffectCompilerProgress	second;
	second.m_Callback = SEffectCompilerProgress::SCallback::Bind(&log, &SProgressLog::Report);
	// Reports of concurrent jobs may arrive out of order: the caller alone
	// runs this compile.
	m_Pool->StopWorkers();
	ASSERT_TRUE(Compile({ BackendTarget_CPU_VM }, &second, Pool(0)));
	EXPECT_NEAR(second.Current(), 1.0f, 1e-6f);
	std::vector<float>	steps;
	// A notification repeats the previous fraction, so a changed value marks a finished step. The
	// first report has no predecessor and is left out.
	for (u32 i = 0; i < log.m_Texts.size(); ++i)
		if (i > 0 && log.m_Fractions[i] != log.m_Fractions[i - 1])
			steps.push_back(log.m_Fractions[i] - log.m_Fractions[i - 1]);
	// Each of the four jobs still advances the progress although its program is already listed;
	// otherwise the second compile would never reach 1.
	ASSERT_EQ(steps.size(), 4u);
	for (float s : steps)
		EXPECT_NEAR(s, 0.25f, 1e-6f);
	EXPECT_EQ(Keys(), keys);
	for (u32 i = 0; i < records.size(); ++i)
		EXPECT_EQ(m_Implementation.m_Backends[0].m_Programs[i].Get(), records[i]);
}

TEST_F(BackendCompile, DefaultPoolAndGivenPool)
{
	Stages(1, { 0, 1 });
	PWorkerThreadPool	own = Mem::New<CWorkerThreadPool>();
	ASSERT_TRUE(own->AddWorkers(2, nullptr, CThreadManager::Priority_Normal));
	own->StartWorkers();
	{
		// args.m_ThreadPool stays null below, so the driver has to fall back on the default pool,
		// which is `own` inside this scope. The previous default is back before the workers stop.
		const Scheduler::CScopedDefaultPool	scope(Threads::PAbstractPool(own.Get()));
		std::vector<SBackendTarget>	targets(1);
		targets[0].m_Target = BackendTarget_CPU_VM;
		SCompileCacheBuildArgs	args;
		args.m_Targets = TMemoryView<const SBackendTarget>(targets.data(), 1);
		EXPECT_TRUE(CParticleDescriptor::CompileBackendBytecodes(args, TMemoryView<const CString>(), PCEventConnectionMap(), m_Messages, nullptr,
																 m_Declaration, 0, m_Stages, m_Implementation, nullptr));
	}
	own->StopWorkers();
	EXPECT_EQ(Keys(), (std::vector<u32>{ 0, 1 }));

	// A given pool of four workers, a fresh cache.
	SParticleImplementationCache	other;
	// The swap leaves the fixture's table empty, so the next compile has to build its records
	// again instead of finding the ones from the first.
	std::swap(other.m_Backends, m_Implementation.m_Backends);
	ASSERT_TRUE(Compile({ BackendTarget_CPU_VM }, nullptr, Pool(4)));
	EXPECT_EQ(Keys(), (std::vector<u32>{ 0, 1 }));
}

TEST_F(BackendCompile, MemberFormUsesTheDescriptorsPrograms)
{
	TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>();
	ASSERT_TRUE(descriptor->StageIRs().Resize(1));
	descriptor->StageIRs()[0].m_IRs[0] = m_Program;
	descriptor->LayerName = "Layer";
	// The target is left as constructed. The lookup at the end shows that this means the CPU VM.
	SBackendTarget	target;
	SCompileCacheBuildArgs	args;
	args.m_Targets = TMemoryView<const SBackendTarget>(&target, 1);
	args.m_ThreadPool = Pool(1);
	ASSERT_TRUE(descriptor->CompileBackendBytecodes(args, TMemoryView<const CString>(), PCEventConnectionMap(), m_Messages, nullptr));
	EXPECT_NE(descriptor->FindProgram("CPU_VM", 0, 0), nullptr);
}

namespace
{
	// Collects failed checks and carries on.
	class CAssertRecorder
	{
	public:
		// The list is static and shared by all recorders, so it is emptied before the handler is
		// installed. A nested recorder would therefore wipe the entries of the outer one.
		CAssertRecorder() { Messages().clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&_Record); }
		~CAssertRecorder() { Assert::SetHandler(m_Previous); }
		std::vector<std::string>	Caught() const { std::lock_guard<std::mutex> lock(Lock()); return Messages(); }

	private:
		// The handler is a plain function without an object pointer, so the lock and the list are
		// reached through static functions.
		static std::mutex					&Lock() { static std::mutex s; return s; }
		static std::vector<std::string>		&Messages() { static std::vector<std::string> s; return s; }
		static int	_Record(const char *, const char *, u32, const char *, const char *, const char *message)
		{
			std::lock_guard<std::mutex>	lock(Lock());
			Messages().push_back(message != nullptr ? message : "");
			// Skipping lets the code after the failed check go on, so the test can see what the
			// function returns.
			return Assert::Action_Skip;
		}
		Assert::FHandler	m_Previous;
	};
}

// The kernel always has a default pool, so only the inner entries can lack
// one: each refuses, and nothing is listed.
TEST_F(BackendCompile, WithoutAPoolNothingRuns)
{
	Stages(1, { 0 });
	std::vector<std::string>	caught;
	// Both start as true, so a false at the end can only come from the calls.
	bool	queued = true, waited = true;
	{
		CAssertRecorder	asserts;
		SBackendTarget	target;
		SCompileCacheBuildArgs	args;
		args.m_Targets = TMemoryView<const SBackendTarget>(&target, 1);
		SBackendCompileCtx		context;
		context.m_Implementation = &m_Implementation;
		PBackendCompileSyncJob	sync = Mem::New<CBackendCompileSyncJob>();
		queued = BackendCompiler::CompileBackendBytecodes(args, context, Threads::PAbstractPool(), sync.Get(), m_Stages, nullptr);
		CBackendCompileAsyncContext	async;
		async.m_SyncJob = sync;
		waited = async.Wait(true, Threads::PAbstractPool());
		// A refused wait keeps the sync job; a completed wait would have dropped it.
		EXPECT_NE(async.m_SyncJob, nullptr);
		EXPECT_EQ(context.m_Pending[BackendTarget_CPU_VM], 0u);
		// The messages are copied out before the scope ends, since the recorder is gone when they
		// are compared. One entry is expected from each of the two refused calls.
		caught = asserts.Caught();
	}
	EXPECT_FALSE(queued);
	EXPECT_FALSE(waited);
	EXPECT_TRUE(m_Implementation.m_Backends.Empty());
#if QW_HAS_DEBUG_ASSERTS
	EXPECT_EQ(caught, (std::vector<std::string>{ "threadPool != null", "threadPool != null" }));
#endif
}

TEST(BackendCompileWait, TestsOrBlocksThenDropsTheSyncJob)
{
	PWorkerThreadPool	pool = Mem::New<CWorkerThreadPool>();
	ASSERT_TRUE(pool->AddWorkers(0, nullptr, CThreadManager::Priority_Normal));
	pool->StartWorkers();
	CBackendCompileAsyncContext	async;
	EXPECT_FALSE(async.Wait(false, Threads::PAbstractPool(pool.Get())));		// no sync job
	async.m_SyncJob = Mem::New<CBackendCompileSyncJob>();
	// The job signals an event that lives inside the context, so the context has to stay in place
	// until the job has run.
	async.m_SyncJob->m_Event = &async.m_Event;
	EXPECT_FALSE(async.Wait(false, Threads::PAbstractPool(pool.Get())));		// not signalled yet
	EXPECT_NE(async.m_SyncJob, nullptr);
	// The sync job runs on the waiting thread and signals once.
	async.m_SyncJob->RemoveDependentRefAndSubmit(Threads::PAbstractPool(pool.Get()));
	// The pool has no workers, so a wait that merely blocked would never end: this thread has to
	// run the submitted sync job itself.
	EXPECT_TRUE(async.Wait(true, Threads::PAbstractPool(pool.Get())));
	EXPECT_EQ(async.m_SyncJob, nullptr);
	pool->StopWorkers();
}

// A program whose external function cannot be named fails its job: the
// compile is false and the table keeps the order it had (a good compile
// sorts it); records listed before the failure stay. The VM names the same
// functions the same way while it compiles, so only memory can fail the
// naming after it: a name long enough that its link name needs a block of
// its own, and the second such block refused.
TEST_F(BackendCompile, FailingManglingFailsTheCompileAndLeavesTheTableUnsorted)
{
	const PCompilerIR	good = m_Program;
	PCompilerIR			bad = QwIRTest::BuildAllOpsModule();
	// The length also serves as the size limit of the failing allocator below, so that ordinary
	// small allocations are left alone.
	const std::string	longName(64 * 1024, 'g');
	SCompilerIRExternalFunction	ghost;
	ghost.m_Name = CStringId(longName.c_str());
	ASSERT_NE(bad->AddExternalFunction(ghost), kInvalidIndex);
	bad->EncodeBytecode();
	// The VM compiles this program on its own, so the failure below does not come from the program
	// itself.
	ASSERT_NE(m_VM->Compile(*bad, 2), nullptr);
	TArray<CStringId>	names;
	ASSERT_TRUE(BackendCompiler::MangleExternalFunctions(*bad, names));		// interned now

	struct SCase { bool m_Bad; bool m_Ok; std::vector<u32> m_Keys; };
	const SCase	cases[] = {
		{ true, false, { 0x20005, 0x20001, 0x0 } },		// slot 0 listed, slot 1 failed
		{ false, true, { 0x0, 0x1, 0x20001, 0x20005 } },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Bad);
		// Each case starts again from the same two unsorted records, so the result of the first
		// cannot leak into the second.
		m_Implementation.m_Backends.Clear();
		// Two records of a third stage set, listed out of order.
		const u32	entry = BytecodeCache::AppendBackend(m_Implementation.m_Backends, CStringId("CPU_VM"));
		ASSERT_NE(entry, kInvalidIndex);
		// These are slots 5 and 1 of set 2: 5 | 2 << 16 = 0x20005 and 1 | 2 << 16 = 0x20001. The
		// compile below fills set 0 only, so their keys never collide with its own.
		for (u32 key : { 0x20005u, 0x20001u })
		{
			const PBytecodeCache	record = Mem::New<CBytecodeCache>(key);
			ASSERT_NE(BytecodeCache::AppendProgram(m_Implementation.m_Backends[entry], record.Get()), kInvalidIndex);
		}
		ASSERT_TRUE(m_Stages.Resize(1));
		m_Stages[0].m_IRs[0] = good;
		m_Stages[0].m_IRs[1] = c.m_Bad ? bad : good;
		m_Pool = nullptr;
		// The pool is made before the allocator starts to refuse blocks. Without workers the jobs
		// run in queue order, so slot 0 is listed before slot 1 fails.
		const Threads::PAbstractPool	pool = Pool(0);
		bool	ok = false;
		{
			// One large block is let through, which the VM uses for its own naming; the next one,
			// for the driver's naming, is refused.
			CScopedFailingAlloc	refuse(1, longName.size());
			ok = Compile({ BackendTarget_CPU_VM }, nullptr, pool);
			// The good program has no long name, so in that case nothing is refused although the
			// allocator is armed in the same way.
			EXPECT_EQ(CScopedFailingAlloc::Failures(), c.m_Bad ? 1u : 0u);
		}
		EXPECT_EQ(ok, c.m_Ok);
		// After the failure, 0x0 stands at the end, where it was appended. After the good compile
		// the whole table is sorted, including the two older records.
		EXPECT_EQ(Keys(), c.m_Keys);
		m_Pool->StopWorkers();
	}
}
