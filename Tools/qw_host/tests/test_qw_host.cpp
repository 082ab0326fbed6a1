/*
 * Drives StartLibrary and StopLibrary with fake callbacks that count their calls, so a refused
 * call shows as a message and an unchanged counter. The counters and the start result are globals
 * shared by the tests, so each test sets them before its first call.
 */
#include "qw_host_libraries.h"
#include "host_captured_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
	int		g_Starts = 0;
	int		g_Stops = 0;
	bool	g_StartResult = true;

	bool	_Start(void *) { ++g_Starts; return g_StartResult; }
	bool	_Stop() { ++g_Stops; return true; }
}

TEST(HostSequence, StartedFlagGuardsBothWays)
{
	g_Starts = g_Stops = 0;
	g_StartResult = true;
	QwHostCheck::CCapturedStream	stream;
	FILE							*errors = stream.File();
	ASSERT_NE(errors, nullptr);
	QwHost::SLibrary				lib{ "QW-Kernel", &_Start, &_Stop, nullptr };

	EXPECT_FALSE(QwHost::StopLibrary(lib, errors));
	EXPECT_TRUE(QwHost::StartLibrary(lib, errors));
	EXPECT_FALSE(QwHost::StartLibrary(lib, errors));
	EXPECT_TRUE(QwHost::StopLibrary(lib, errors));
	// Four calls but one start and one stop: the early stop and the repeated start are refused
	// before reaching the callbacks.
	EXPECT_EQ(g_Starts, 1);
	EXPECT_EQ(g_Stops, 1);
	EXPECT_EQ(stream.Text(),
			  "QW-Kernel ALREADY RELEASED, OR NOT YET INITIALIZED: Cannot call Shutdown() multiple times without calling Startup() in-between !\n"
			  "QW-Kernel ALREADY INITIALIZED: Cannot call Startup() multiple times without calling Shutdown() in-between !\n");
}

TEST(HostSequence, FailedStartLeavesTheLibraryDown)
{
	g_Starts = g_Stops = 0;
	g_StartResult = false;
	QwHostCheck::CCapturedStream	stream;
	FILE							*errors = stream.File();
	QwHost::SLibrary				lib{ "QW-BaseObject", &_Start, &_Stop, nullptr };
	EXPECT_FALSE(QwHost::StartLibrary(lib, errors));
	EXPECT_FALSE(lib.m_Started);
	// Retries on the same lib: had the failed start set m_Started, this call would be refused as a
	// second start.
	g_StartResult = true;
	EXPECT_TRUE(QwHost::StartLibrary(lib, errors));
	// A callback returning false is reported by the return value alone.
	EXPECT_EQ(stream.Text(), "");
}
