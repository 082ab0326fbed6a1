// Message streams (levels, flags, prefixes, logging on destruction) and the
// one-time notices of the performance monitor.
#include "text_test_util.h"
#include "qw_test_env.h"
#include "kr_message_stream.h"
#include "kr_perf_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Tests a stream that stores levelled messages and logs them on demand or on destruction, and
	// a monitor that keeps one entry per site key. This helper turns captured log output into
	// level and text pairs that compare directly with LogLines. A capture must be alive before the
	// logging happens, since the tests read output through it. The monitor tests follow Create,
	// notify, inspect, Destroy, with _Visit collecting entries through the user pointer.
	std::vector<std::pair<s32, std::string>>	_Logged(const QwTest::CScopedCapture &capture)
	{
		std::vector<std::pair<s32, std::string>>	out;
		for (const auto &m : capture->Messages())
			out.emplace_back(m.m_Level, m.m_Text);
		return out;
	}

	typedef std::vector<std::pair<s32, std::string>>	LogLines;
}

TEST(MessageStream, LevelsAndFlags)
{
	CMessageStream	s;
	EXPECT_EQ(s.Flags(), 0u);
	s.Message("n=%d", 3);
	// Bit 0 records an info message, and 0x20000 appears with the first message pushed.
	EXPECT_EQ(s.Flags(), 0x20001u);
	s.Warning("w");
	EXPECT_EQ(s.Flags(), 0x20003u);
	s.PushFormat(7, "custom %s", "level");
	// A custom level of 7 sets bit 2, the same bit an error sets.
	EXPECT_EQ(s.Flags(), 0x20007u);
	ASSERT_EQ(s.Count(), 3u);
	EXPECT_EQ(QwTextTest::Str(s[0].m_Text), "n=3");
	EXPECT_EQ(s[2].m_Level, 7);

	CMessageStream	logged(CMessageStream::Option_LogOnDestruction);
	EXPECT_EQ(logged.Flags(), 0x10000u);
	logged.Error("e");
	logged.Clear();
	// Clear drops the messages and their bits but keeps 0x10000, the option given at construction.
	EXPECT_EQ(logged.Flags(), 0x10000u);
	EXPECT_EQ(logged.Count(), 0u);
}

TEST(MessageStream, LogsLinesWithPrefixAndLevels)
{
	QwTest::CScopedCapture	capture;
	CMessageStream			s;
	s.PushMessage(CMessageStream::Level_Info, CString("a\nb"));
	s.Warning("w");
	s.Error("e");
	// A level of 5 is stored but produces no log line, so four messages remain in the count.
	s.PushMessage(5, CString("never"));
	s.Log(CString("P: "));
	// One message with a line break becomes two log lines, each with the prefix and level.
	EXPECT_EQ(_Logged(capture), (LogLines{ { LogLevel_Info, "P: a" }, { LogLevel_Info, "P: b" }, { LogLevel_Warning, "P: w" }, { LogLevel_Error, "P: e" } }));
	EXPECT_EQ(s.Flags() & CMessageStream::Flag_HasUnlogged, 0u);
	EXPECT_EQ(s.Count(), 4u);
}

TEST(MessageStream, LogOnDestructionOnlyWhatIsUnlogged)
{
	QwTest::CScopedCapture	capture;
	{
		CMessageStream	s(CMessageStream::Option_LogOnDestruction);
		s.Warning("once");
	}
	EXPECT_EQ(_Logged(capture), (LogLines{ { LogLevel_Warning, "once" } }));
	capture->Clear();
	{
		CMessageStream	s(CMessageStream::Option_LogOnDestruction);
		s.Warning("explicit");
		s.Log();
	}
	// Log marks the messages as logged, so the destructor adds no second line.
	EXPECT_EQ(_Logged(capture).size(), 1u);
	capture->Clear();
	{
		CMessageStream	s;
		s.Error("silent");
	}
	EXPECT_TRUE(_Logged(capture).empty());
}

TEST(MessageStream, Append)
{
	CMessageStream	a, empty(CMessageStream::Option_LogOnDestruction), b;
	a.Message("first");
	EXPECT_EQ(a.Append(empty), 0u);
	EXPECT_EQ(a.Flags(), 0x20001u);		// bit 16 of the other is not taken
	b.Error("x");
	b.Warning("y");
	EXPECT_EQ(a.Append(b), 2u);
	EXPECT_EQ(a.Flags(), 0x20007u);
	ASSERT_EQ(a.Count(), 3u);
	EXPECT_EQ(QwTextTest::Str(a[2].m_Text), "y");
	for (int i = 0; i < 100; ++i)
		a.Message("%d", i);
	EXPECT_EQ(a.Count(), 103u);
	EXPECT_EQ(QwTextTest::Str(a[102].m_Text), "99");
}

namespace
{
	struct SVisit
	{
		std::vector<std::string>	keys;
		std::vector<s32>			hits;
	};

	void	_Visit(void *user, const CString &key, const CString &message, s32 hits)
	{
		SVisit	*v = static_cast<SVisit*>(user);
		v->keys.push_back(QwTextTest::Str(key) + "|" + QwTextTest::Str(message));
		v->hits.push_back(hits);
	}
}

TEST(PerfMonitor, OneEntryPerSiteWithHitCount)
{
	// A non-null start value shows that Create sets the pointer without needing null beforehand.
	CPerfMonitor	*m = reinterpret_cast<CPerfMonitor*>(1);
	ASSERT_TRUE(CPerfMonitor::Create(m, false));
	ASSERT_NE(m, nullptr);
	for (int i = 0; i < 3; ++i)
		CPerfMonitor::NotifySlowPath(m, "[l.10] @ a.cpp", "slow");
	CPerfMonitor::NotifySlowPathFormat({ m, "[l.20] @ b.cpp" }, "count %d", 4);
	// A repeated key only raises the hit count; the entry keeps its first text, "count 4".
	CPerfMonitor::NotifySlowPathFormat({ m, "[l.20] @ b.cpp" }, "count %d", 5);
	EXPECT_EQ(CPerfMonitor::EntryCount(m), 2u);

	SVisit	v;
	CPerfMonitor::ForEach(m, _Visit, &v);
	ASSERT_EQ(v.keys.size(), 2u);
	// Entries are matched by key, so the test does not depend on the visiting order.
	for (size_t i = 0; i < v.keys.size(); ++i)
	{
		if (v.keys[i] == "[l.10] @ a.cpp|slow")
			EXPECT_EQ(v.hits[i], 3);
		else
		{
			EXPECT_EQ(v.keys[i], "[l.20] @ b.cpp|count 4");
			EXPECT_EQ(v.hits[i], 2);
		}
	}
	CPerfMonitor::Clear(m);
	EXPECT_EQ(CPerfMonitor::EntryCount(m), 0u);
	CPerfMonitor::Destroy(m);
	EXPECT_EQ(m, nullptr);
	// Notifying a null monitor is allowed and does nothing.
	CPerfMonitor::NotifySlowPath(nullptr, "k", "ignored");
}

TEST(PerfMonitor, GrowsAndLogsNewKeysOnce)
{
	QwTest::CScopedCapture	capture;
	CPerfMonitor			*m = nullptr;
	ASSERT_TRUE(CPerfMonitor::Create(m, true));
	for (int i = 0; i < 16; ++i)
		CPerfMonitor::NotifySlowPath(m, ("site" + std::to_string(i)).c_str(), "msg");
	// 16 keys fit in 32 buckets; the 17th doubles them to 64.
	EXPECT_EQ(CPerfMonitor::BucketCount(m), 32u);
	CPerfMonitor::NotifySlowPath(m, "site16", "msg");
	EXPECT_EQ(CPerfMonitor::BucketCount(m), 64u);
	// A known key adds neither an entry nor a log line, so both counts stay at 17.
	CPerfMonitor::NotifySlowPath(m, "site3", "msg");
	EXPECT_EQ(CPerfMonitor::EntryCount(m), 17u);
	EXPECT_EQ(_Logged(capture).size(), 17u);
	EXPECT_EQ(_Logged(capture)[0].second, "site0 : msg");
	CPerfMonitor::Destroy(m);
}

TEST(PerfMonitor, ConcurrentNotices)
{
	CPerfMonitor	*m = nullptr;
	ASSERT_TRUE(CPerfMonitor::Create(m, false));
	std::vector<std::thread>	threads;
	// The site key is expanded at one place, so the threads share one entry: 4 * 500 = 2000 hits,
	// none lost.
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([m] { for (int i = 0; i < 500; ++i) CPerfMonitor::NotifySlowPath(m, QW_PERF_SITE_KEY, "same site"); });
	// Joining first ensures no thread still uses the monitor when it is read and destroyed.
	for (std::thread &th : threads)
		th.join();
	SVisit	v;
	CPerfMonitor::ForEach(m, _Visit, &v);
	ASSERT_EQ(v.hits.size(), 1u);
	EXPECT_EQ(v.hits[0], 2000);
	EXPECT_EQ(v.keys[0].rfind("[l.", 0), 0u);
	CPerfMonitor::Destroy(m);
}
