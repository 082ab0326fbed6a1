#include "qw_host_libraries.h"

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

	std::string	_Read(FILE *f)
	{
		fflush(f);
		rewind(f);
		std::string	text;
		char		buffer[512];
		size_t		n;
		while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
			text.append(buffer, n);
		return text;
	}
}

TEST(HostSequence, StartedFlagGuardsBothWays)
{
	g_Starts = g_Stops = 0;
	g_StartResult = true;
	FILE				*errors = tmpfile();
	ASSERT_NE(errors, nullptr);
	QwHost::SLibrary	lib{ "QW-Kernel", &_Start, &_Stop, nullptr };

	EXPECT_FALSE(QwHost::StopLibrary(lib, errors));
	EXPECT_TRUE(QwHost::StartLibrary(lib, errors));
	EXPECT_FALSE(QwHost::StartLibrary(lib, errors));
	EXPECT_TRUE(QwHost::StopLibrary(lib, errors));
	EXPECT_EQ(g_Starts, 1);
	EXPECT_EQ(g_Stops, 1);
	EXPECT_EQ(_Read(errors),
			  "QW-Kernel ALREADY RELEASED, OR NOT YET INITIALIZED: Cannot call Shutdown() multiple times without calling Startup() in-between !\n"
			  "QW-Kernel ALREADY INITIALIZED: Cannot call Startup() multiple times without calling Shutdown() in-between !\n");
	fclose(errors);
}

TEST(HostSequence, FailedStartLeavesTheLibraryDown)
{
	g_Starts = g_Stops = 0;
	g_StartResult = false;
	FILE				*errors = tmpfile();
	QwHost::SLibrary	lib{ "QW-BaseObject", &_Start, &_Stop, nullptr };
	EXPECT_FALSE(QwHost::StartLibrary(lib, errors));
	EXPECT_FALSE(lib.m_Started);
	g_StartResult = true;
	EXPECT_TRUE(QwHost::StartLibrary(lib, errors));
	EXPECT_EQ(_Read(errors), "");
	fclose(errors);
}
