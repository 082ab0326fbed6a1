// The random module's lifecycle, the default generator's first words, the
// locked accessor and the library boot.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "eu_engine_utils.h"
#include "eu_random.h"
#include "qw_test_env.h"

using namespace Flarewisp;

namespace
{
	// Ties the library's lifetime to a C++ scope. A failed ASSERT returns from the test body
	// early, and the destructor still shuts the library down, so the next test does not start with
	// it already up. A constructor has no return value, so the boot result is kept in m_Ok, which
	// each test asserts before it touches the generator.
	class CEngineUtilsScope
	{
	public:
		CEngineUtilsScope() { m_Ok = EngineUtils::Startup(CQWEngineUtilsBase::Config()); }
		~CEngineUtilsScope() { EngineUtils::Shutdown(); }
		bool	m_Ok;
	};
}

TEST(RandomModule, DefaultGeneratorLivesFromStartupToShutdown)
{
	// Holds only if the library is down on entry, so a test that runs earlier in this process must
	// not leave it started.
	EXPECT_EQ(CDefaultRandomGenerator::Instance(), nullptr);
	for (int round = 0; round < 2; ++round)		// boots again from scratch
	{
		// Declared inside the loop, so shutdown runs at the end of each round. The second round
		// then expects the same first words again, which proves that a fresh boot restarts the
		// generator instead of continuing its sequence.
		CEngineUtilsScope	utils;
		ASSERT_TRUE(utils.m_Ok);
		EXPECT_TRUE(EngineUtils::IsStarted());
		CDefaultRandomGenerator	*rng = CDefaultRandomGenerator::Instance();
		ASSERT_NE(rng, nullptr);
		EXPECT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));	// a second start changes nothing
		EXPECT_EQ(CDefaultRandomGenerator::Instance(), rng);
		EXPECT_EQ(rng->RandomU32(), 49253558u);
		// The value comes from the low 23 bits of the first integer word: 49253558 & 0x7FFFFF =
		// 7310518, and 7310518 / 8388608 = 0.87148166. The float draw therefore starts at word one
		// of its own sequence and does not use up the second integer word, which the next line
		// still expects.
		EXPECT_FLOAT_EQ(rng->RandomFloat(), 0.87148166f);		// the float sequence is its own
		EXPECT_EQ(rng->RandomU32(), 52836514u);
	}
	EXPECT_FALSE(EngineUtils::IsStarted());
	EXPECT_EQ(CDefaultRandomGenerator::Instance(), nullptr);
	// With the library down the scope can still be built, but it hands out null, so code that may
	// run outside the library's lifetime has to check the pointer.
	CDefaultRandomGeneratorScope	scope;
	EXPECT_EQ(scope.Generator(), nullptr);
}

TEST(RandomModule, SeedRestartsBothSequences)
{
	CEngineUtilsScope	utils;
	ASSERT_TRUE(utils.m_Ok);
	CDefaultRandomGenerator	*rng = CDefaultRandomGenerator::Instance();
	Random::RNG::CMersenneTwisterU32	model;
	model.Seed(0xCAFE4269u);
	// 700 words is more than the 624-word state of a standard 32-bit Mersenne Twister, so the
	// comparison also crosses a refill of the state.
	std::vector<u32>	expected(700);
	for (u32 &w : expected)
		w = model.NextU32();

	// Both sequences are moved off their start first; otherwise a Seed that reset only one of them
	// could go unnoticed.
	rng->RandomU32();
	rng->RandomFloat();
	rng->Seed(0xCAFE4269u);
	for (u32 i = 0; i < 700; ++i)
		ASSERT_EQ(rng->RandomU32(), expected[i]);
	// Starts again at expected[0] although 700 integers were just drawn, because the two sequences
	// keep separate positions. Exact equality is fine here, as both sides go through the same
	// word-to-float mapping.
	for (u32 i = 0; i < 10; ++i)
		ASSERT_EQ(rng->RandomFloat(), Random::RNG::MapWordToFloat01(expected[i]));
}

TEST(RandomModule, LockedScopeSerialisesWorkerDraws)
{
	CEngineUtilsScope	utils;
	ASSERT_TRUE(utils.m_Ok);
	static constexpr u32	kThreads = 4;
	static constexpr u32	kDraws = 2000;
	std::vector<std::vector<u32>>	drawn(kThreads);
	std::vector<std::thread>		threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		// t is captured by value because the loop changes it while threads run. The outer vector
		// already has its final size, so each thread appends to its own inner vector and none of
		// them moves.
		threads.emplace_back([&drawn, t]()
		{
			for (u32 i = 0; i < kDraws; ++i)
			{
				// Built anew for each draw, so the lock is released between draws and the threads
				// can interleave.
				CDefaultRandomGeneratorScope	scope;
				drawn[t].push_back(scope.Generator()->RandomU32());
			}
		});
	}
	for (std::thread &t : threads)
		t.join();

	// Every word of the sequence was handed out exactly once.
	Random::RNG::CMersenneTwisterU32	model;
	std::vector<u32>	expected(kThreads * kDraws);
	// The model is deliberately left unseeded: the check relies on its default state matching the
	// one the library boots its generator with.
	for (u32 &w : expected)
		w = model.NextU32();
	std::vector<u32>	all;
	for (const std::vector<u32> &d : drawn)
		all.insert(all.end(), d.begin(), d.end());
	// Which thread gets which word depends on scheduling, so both lists are sorted and compared as
	// multisets. A word drawn twice or lost would show up as a difference.
	std::sort(all.begin(), all.end());
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(all, expected);
	// After 4 * 2000 = 8000 draws the generator must stand at word 8001, like the model. No lock
	// is needed, since the workers have been joined.
	EXPECT_EQ(CDefaultRandomGenerator::Instance()->RandomU32(), model.NextU32());
}

TEST(RandomModule, TimeSeedsDiffer)
{
	const u32	a = Random::MakeTimeSeed();
	const u32	b = Random::MakeTimeSeed();
	// The calls follow each other directly, so a seed made from a coarse clock alone could repeat
	// here.
	EXPECT_NE(a, b);
	const u64	wide = Random::MakeTimeSeed64();
	EXPECT_NE(u32(wide), u32(wide >> 32));
}

namespace
{
	// Writes +id on start and -id on stop into one shared log, so a single vector shows the order
	// across modules. The log belongs to the test. Startup records itself before returning m_Ok,
	// so a failing module appears too.
	class CRecordingModule : public CEngineUtilsModule
	{
	public:
		CRecordingModule(std::vector<int> *log, int id, bool ok) : m_Log(log), m_Id(id), m_Ok(ok) {}
		bool	Startup(const Config &) override { m_Log->push_back(m_Id); return m_Ok; }
		void	Shutdown() override { m_Log->push_back(-m_Id); }

		std::vector<int>	*m_Log;
		int					m_Id;
		bool				m_Ok;
	};
}

TEST(EngineUtilsBoot, FailedModuleStopsItselfAndTheStartedOnesInReverse)
{
	std::vector<int>	log;
	CRecordingModule	m1(&log, 1, true), m2(&log, 2, true), m3(&log, 3, false), m4(&log, 4, true);
	CEngineUtilsModule	*const table[] = { &m1, &m2, &m3, &m4 };
	EngineUtils::SetModuleTable(TMemoryView<CEngineUtilsModule* const>(table, 4));
	EXPECT_FALSE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
	EXPECT_FALSE(EngineUtils::IsStarted());
	// Modules 1 and 2 start and 3 fails. Module 3 is still shut down, then 2 and 1, and 4 is never
	// touched. A module's Shutdown must therefore cope with its own Startup having failed.
	EXPECT_EQ(log, (std::vector<int>{ 1, 2, 3, -3, -2, -1 }));

	log.clear();
	// The same table is booted again, which shows that a failed start leaves the library able to
	// start later.
	m3.m_Ok = true;
	EXPECT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
	EXPECT_TRUE(EngineUtils::Shutdown());
	EXPECT_EQ(log, (std::vector<int>{ 1, 2, 3, 4, -4, -3, -2, -1 }));
	// The modules are locals of this test, so the table must stop referring to them before they go
	// out of scope.
	EngineUtils::SetModuleTable(TMemoryView<CEngineUtilsModule* const>());
}

namespace
{
	// The index of the first text holding both parts, or -1.
	int		LineOf(const std::vector<std::string> &texts, const char *module, const char *phase)
	{
		for (size_t i = 0; i < texts.size(); ++i)
		{
			// Only the opening bracket is matched, so the module name is a prefix test and further
			// text may follow it before the closing bracket.
			if (texts[i].find(std::string("[") + module) != std::string::npos && texts[i].find(phase) != std::string::npos)
				return int(i);
		}
		return -1;
	}

	bool	HasLogClass(const char *name)
	{
		// Scans a fixed range of ids and skips those without a name; a class with an id of 4096 or
		// more would not be found.
		for (u32 i = 0; i < 4096; ++i)
		{
			const char	*n = CLog::LogClassName(i);
			if (n != nullptr && std::string(n) == name)
				return true;
		}
		return false;
	}
}

// Both modules announce their phases under their own log classes, the random
// module first at start-up and last at shutdown; the classes live only while
// the library is up.
TEST(EngineUtilsBoot, ModulesReportTheirPhasesUnderTheirLogClasses)
{
	Kernel::Shutdown();
	// Static so that the listener lambda below can name it without a capture, which keeps the
	// lambda convertible to a plain function pointer.
	static QwTest::CCaptureListener	*s_Capture;
	s_Capture = Mem::New<QwTest::CCaptureListener>();
	CQWKernelBase::Config	config = QwTest::KernelConfig();
	config.m_VerboseBoot = true;
	config.m_LogListenersSetup = [](void *) { CLog::AddListener(PLogListener(s_Capture)); };
	ASSERT_TRUE(Kernel::Startup(config));
	{
		EXPECT_FALSE(HasLogClass("EngineUtils|Samplers"));
		ASSERT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
		EXPECT_TRUE(HasLogClass("EngineUtils|Samplers"));
		const std::vector<std::string>	started = s_Capture->Texts();
		const int	random = LineOf(started, "EngineUtils|Random", "]:Startup");
		const int	samplers = LineOf(started, "EngineUtils|Samplers", "]:Startup");
		EXPECT_GE(random, 0);
		// Since random is at least 0, this also proves that the samplers line was found: a missing
		// one gives -1. The shutdown check below uses the same trick with the modules swapped.
		EXPECT_GT(samplers, random);
		s_Capture->Clear();
		EXPECT_TRUE(EngineUtils::Shutdown());
		EXPECT_FALSE(HasLogClass("EngineUtils|Samplers"));
		const std::vector<std::string>	stopped = s_Capture->Texts();
		const int	samplersDown = LineOf(stopped, "EngineUtils|Samplers", "]:Shutdown");
		EXPECT_GE(samplersDown, 0);
		EXPECT_GT(LineOf(stopped, "EngineUtils|Random", "]:Shutdown"), samplersDown);
	}
	Kernel::Shutdown();
	s_Capture = nullptr;
	// The other tests expect the usual kernel, so it is put back once the capturing one is down.
	ASSERT_TRUE(QwTest::RestoreKernel());
}
