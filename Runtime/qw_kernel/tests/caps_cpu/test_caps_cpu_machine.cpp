// Detection on the running machine and the floating-point helpers.
#include "qw_test_env.h"
#include "qw_test_regex.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <string>
#include <thread>

using namespace Flarewisp;
using namespace Flarewisp::CPU;

TEST(CapsMachine, FeaturesAgreeWithTheCompiler)
{
	const CCaps	*caps = Caps();
	ASSERT_NE(caps, nullptr);
	__builtin_cpu_init();
	struct SCase { u32 m_Feature; bool m_Supported; const char *m_Name; };
	const SCase	cases[] =
	{
		{ Feature_SSE, bool(__builtin_cpu_supports("sse")), "sse" },
		{ Feature_SSE2, bool(__builtin_cpu_supports("sse2")), "sse2" },
		{ Feature_SSE3, bool(__builtin_cpu_supports("sse3")), "sse3" },
		{ Feature_SSSE3, bool(__builtin_cpu_supports("ssse3")), "ssse3" },
		{ Feature_SSE4_1, bool(__builtin_cpu_supports("sse4.1")), "sse4.1" },
		{ Feature_SSE4_2, bool(__builtin_cpu_supports("sse4.2")), "sse4.2" },
		{ Feature_POPCNT, bool(__builtin_cpu_supports("popcnt")), "popcnt" },
		{ Feature_AVX, bool(__builtin_cpu_supports("avx")), "avx" },
		{ Feature_AVX2, bool(__builtin_cpu_supports("avx2")), "avx2" },
		{ Feature_FMA3, bool(__builtin_cpu_supports("fma")), "fma" },
		{ Feature_BMI1, bool(__builtin_cpu_supports("bmi")), "bmi" },
		{ Feature_BMI2, bool(__builtin_cpu_supports("bmi2")), "bmi2" },
		{ Feature_AES, bool(__builtin_cpu_supports("aes")), "aes" },
		{ Feature_CLMUL, bool(__builtin_cpu_supports("pclmul")), "pclmul" },
		{ Feature_AVX512F, bool(__builtin_cpu_supports("avx512f")), "avx512f" },
	};
	// Equality checks both directions: a feature reported but absent fails, and so does one
	// present but missed. The test reads the detected set, not the enabled one, which
	// SetEnabledFeatures can narrow.
	for (const SCase &c : cases)
		EXPECT_EQ((caps->m_DetectedFeatures & FeatureBit(c.m_Feature)) != 0, c.m_Supported) << c.m_Name;
	EXPECT_TRUE(caps->HasFeature(Feature_RDTSC));
	// A path bit never appears without its instructions.
	if (caps->UseAVX2Path())
	{
		EXPECT_TRUE(caps->HasFeature(Feature_AVX2));
	}
	if (caps->UseAVXPath())
	{
		EXPECT_TRUE(caps->HasFeature(Feature_AVX));
	}
	// An ASSERT, because the next line indexes package 0 and must not run on an empty list.
	ASSERT_GE(caps->m_Packages.Count(), 1u);
	EXPECT_GT(caps->m_Packages[0].m_TicksPerSecond, 0.0f);
}

TEST(CapsMachine, ProcessorsFromTheAllowedSetAndAffinityRestored)
{
	cpu_set_t	before;
	ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(before), &before), 0);
	// The count comes from this thread's affinity mask, not from the machine, so the expectations
	// also hold under a restricted processor set.
	const u32	allowed = u32(CPU_COUNT(&before));

	CCaps	*caps = Mem::New<CCaps>();
	ASSERT_TRUE(SCPUDetectionToolkit::DetectCaps(*caps));
	cpu_set_t	after;
	ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(after), &after), 0);
	// Compares the sets themselves: the same number of processors, but different ones, would still
	// fail.
	EXPECT_TRUE(CPU_EQUAL(&before, &after));
	EXPECT_EQ(caps->m_AffinityMask.Count(), allowed);
	EXPECT_EQ(caps->m_LogicalProcessors.Count(), allowed);
	EXPECT_GE(caps->m_CoreCount, 1u);
	// Only bounds are checked, as logical processors can share a core: 8 allowed processors on
	// two-way cores may be just 4 cores.
	EXPECT_LE(caps->m_CoreCount, allowed);
	Mem::Delete(caps);

	// A thread restricted to one processor is never widened by the probe.
	std::thread([]
	{
		// Affinity belongs to a thread, so narrowing it on a temporary one leaves the main
		// thread's mask alone for later tests.
		cpu_set_t	current;
		pthread_getaffinity_np(pthread_self(), sizeof(current), &current);
		u32	first = 0;
		// Processor 0 may lie outside the allowed set, so the lowest allowed one is looked up: a
		// mask of {2, 3} gives 2. A running thread has at least one bit set, which ends the loop.
		while (!CPU_ISSET(first, &current))
			++first;
		cpu_set_t	one;
		CPU_ZERO(&one);
		CPU_SET(first, &one);
		// A failed ASSERT returns from the lambda only; the join still happens.
		ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(one), &one), 0);
		CCaps	*restricted = Mem::New<CCaps>();
		EXPECT_TRUE(SCPUDetectionToolkit::DetectCaps(*restricted));
		EXPECT_EQ(restricted->m_AffinityMask.Count(), 1u);
		EXPECT_EQ(restricted->m_LogicalProcessors.Count(), 1u);
		cpu_set_t	afterOne;
		pthread_getaffinity_np(pthread_self(), sizeof(afterOne), &afterOne);
		EXPECT_TRUE(CPU_EQUAL(&one, &afterOne));
		Mem::Delete(restricted);
	}).join();
}

TEST(CapsMachine, MicrobenchmarksLogTheirDecision)
{
	// The mask built below claims AVX and AVX2 whatever the processor has, so the test must stop
	// here without them.
	if (!__builtin_cpu_supports("avx2"))
		GTEST_SKIP() << "no AVX2 here";
	const QwTest::CRegex	line("Microbench: (AVX |AVX2) vs (SSE |SSE2) (\\s*Fp ALU|Int ALU| Gather): 20 runs, time: +\\d+\\.\\d{3} us, "
							 "cycles: +\\d+ vs +\\d+\\. Will use (AVX |AVX2|SSE |SSE2) path \\(x\\d+\\.\\d\\d\\)\\. \\(d = \\d+\\.\\d\\d\\)");
	QwTest::CScopedCapture	capture;
	const u64	features = FeatureBit(Feature_AVX) | FeatureBit(Feature_AVX2);
	// These three calls must keep the order of decisions[] below, since log lines are paired with
	// results by position.
	const bool	fp = SCPUDetectionToolkit::BenchFpALU(features);
	const bool	alu = SCPUDetectionToolkit::BenchIntALU(features);
	const bool	gather = SCPUDetectionToolkit::BenchGather(features);
	const std::vector<std::string>	texts = capture->Texts();
	u32	lines = 0;
	for (const std::string &t : texts)
	{
		// Searching backwards from position 0 can only match at the start, which makes this a
		// prefix test. The capture may hold other messages too.
		if (t.rfind("Microbench:", 0) != 0)
			continue;
		++lines;
		EXPECT_TRUE(line.Match(t)) << t;
		EXPECT_EQ(t.find("[checksum mismatch]"), std::string::npos) << t;
	}
	EXPECT_EQ(lines, 3u);
	const bool	decisions[] = { fp, alu, gather };
	u32	i = 0;
	for (const std::string &t : texts)
	{
		// A wrong line count above does not stop the test, so the bound on i keeps a fourth line
		// from reading past decisions[].
		if (t.rfind("Microbench:", 0) != 0 || i >= 3)
			continue;
		// Matches both "AVX " and "AVX2"; either SSE name gives false.
		const bool	wide = t.find("Will use AVX") != std::string::npos;
		EXPECT_EQ(wide, decisions[i]) << t;
		++i;
	}
}

TEST(FloatingPoint, FlushToZeroAndExceptionMasks)
{
	// The floating-point control state belongs to each thread, so the changes end with this one.
	std::thread([]
	{
		u32	savedCsr;
		FP::PushFlushToZero(&savedCsr);
		EXPECT_TRUE(FP::IsFlushToZero());
		// volatile forces the multiplication to run under the current mode instead of being folded
		// at compile time. The exact product, about 1e-41, is below the smallest normal float
		// (about 1.18e-38) yet representable as a denormal, so without flushing it would not be
		// zero.
		volatile float	tiny = 1e-38f;
		volatile float	product = tiny * 1e-3f;				// a denormal result flushes to zero
		EXPECT_EQ(product, 0.0f);
		FP::PopFlushToZero(&savedCsr);
		EXPECT_FALSE(FP::IsFlushToZero());

		u16	savedCw;
		FP::MaskAllExceptions(&savedCw);
		EXPECT_TRUE(FP::AreAllExceptionsMasked());
		// A separate variable, so savedCw still holds the word from before both changes when it is
		// restored.
		u16	enabledCw;
		FP::EnableExceptions(&enabledCw);
		EXPECT_FALSE(FP::AreAllExceptionsMasked());
		FP::ClearExceptions(&savedCw);						// back to the state saved first
		u16	now;
		FP::SaveControlWord(&now);
		EXPECT_EQ(now, savedCw);
	}).join();
}

namespace
{
	// Kept so the test can check that Caps() returns this very record; compare it only while that
	// kernel runs.
	CCaps	*g_FactoryMade = nullptr;
	CCaps	*MakeCaps()
	{
		g_FactoryMade = Mem::New<CCaps>();
		g_FactoryMade->m_DetectedFeatures = FeatureBit(Feature_SSE2);
		g_FactoryMade->m_EnabledFeatures = FeatureBit(Feature_SSE2);
		return g_FactoryMade;
	}
}

TEST(CapsModule, HostRecordsAndFactories)
{
	const CCaps	*detected = Caps();
	ASSERT_NE(detected, nullptr);
	Kernel::Shutdown();
	EXPECT_EQ(Caps(), nullptr);

	CCaps	hostRecord;											// owned by the host, never freed by the kernel
	hostRecord.m_DetectedFeatures = FeatureBit(Feature_SSE);
	CQWKernelBase::Config	config = QwTest::KernelConfig();
	config.m_CpuCaps = &hostRecord;
	ASSERT_TRUE(Kernel::Startup(config));
	EXPECT_EQ(Caps(), &hostRecord);
	Kernel::Shutdown();
	EXPECT_EQ(Caps(), nullptr);

	// A fresh configuration drops the pointer to hostRecord, leaving the factory as the only
	// source set here.
	config = QwTest::KernelConfig();
	config.m_CpuCapsFactory = &MakeCaps;							// owned by the kernel (a leak shows under asan)
	ASSERT_TRUE(Kernel::Startup(config));
	EXPECT_EQ(Caps(), g_FactoryMade);
	EXPECT_TRUE(Caps()->HasFeature(Feature_SSE2));
	Kernel::Shutdown();
	EXPECT_EQ(Caps(), nullptr);
	// Later tests in this binary expect the environment's kernel to be running.
	ASSERT_TRUE(QwTest::RestoreKernel());
	EXPECT_NE(Caps(), nullptr);
}
