// The QW-BaseObject boot: serializer list, hooks, failures, and the state
// left by shutdown.
#include "hbo_test_classes.h"
#include "hbo_serializer.h"
#include "hbo_stub_serializer.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace QwHboTest;

TEST(Module, StartupAndShutdownState)
{
	// The log class is valid only while the module is up, so this also fails if an earlier test in
	// the same process left the module started.
	EXPECT_EQ(HBO::LogClass(), kInvalidIndex);
	{
		// The inner block ends the scope, and with it the module, before the checks below look at
		// what shutdown left.
		CBaseObjectScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// No serializers were configured here, yet the list holds one entry, the default named
		// "QWBO".
		ASSERT_EQ(HBO::Serializers().Count(), 1u);
		EXPECT_STREQ(HBO::Serializers()[0]->Name(), "QWBO");
		EXPECT_NE(HBO::DefaultContext(), nullptr);
		EXPECT_TRUE(HBO::HasHandlerMap());
		EXPECT_NE(HBO::LogClass(), kInvalidIndex);
		NewFile(HBO::DefaultContext(), "fx/left.qwfx");		// left for shutdown to unload
		// The handle returned by NewFile is already gone, so the count of 1 shows that
		// registration does not depend on the caller keeping it.
		EXPECT_EQ(HBO::RegisteredFileCount(), 1u);
	}
	EXPECT_EQ(HBO::Serializers().Count(), 0u);
	EXPECT_EQ(HBO::DefaultContext(), nullptr);
	EXPECT_FALSE(HBO::HasHandlerMap());
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), 0u);
	EXPECT_EQ(HBO::RegisteredFileCount(), 0u);
	EXPECT_EQ(HBO::LogClass(), kInvalidIndex);
	EXPECT_FALSE(BaseObject::IsStarted());
}

TEST(Module, ConfiguredSerializersStartInOrder)
{
	// Declared before the scope so that they outlive the shutdown, which still calls into them and
	// whose count is read afterwards.
	CStubSerializer	first("first"), second("second");
	HBO::ISerializer	*const	list[] = { &first, &second };
	CQWBaseObject::Config	config;
	config.m_Serializers = TMemoryView<HBO::ISerializer* const>(list, 2);
	{
		CBaseObjectScope	scope(config);
		ASSERT_TRUE(scope.m_Ok);
		ASSERT_EQ(HBO::Serializers().Count(), 2u);
		EXPECT_EQ(HBO::Serializers()[0], &first);
		EXPECT_EQ(first.m_Startups, 1u);
		EXPECT_EQ(second.m_Startups, 1u);
		EXPECT_EQ(HBO::FindSerializer("second"), &second);
	}
	EXPECT_EQ(first.m_Shutdowns, 1u);

	CStubSerializer	failing("failing"), after("after");
	failing.m_FailStartup = true;
	// The failing serializer comes first, so zero startups on the second shows that the boot stops
	// at the first failure.
	HBO::ISerializer	*const	bad[] = { &failing, &after };
	config.m_Serializers = TMemoryView<HBO::ISerializer* const>(bad, 2);
	{
		CBaseObjectScope	scope(config);
		EXPECT_FALSE(scope.m_Ok);
		EXPECT_FALSE(BaseObject::IsStarted());
		EXPECT_EQ(after.m_Startups, 0u);
		EXPECT_EQ(HBO::DefaultContext(), nullptr);		// the failed boot shut the module down
	}
}
