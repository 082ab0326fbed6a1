// The declaration lock: a constructor on another thread waits while a
// declaration is open and then sees none; outside a declaration it takes no lock.
#include "hbo_test_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace Flarewisp;
using namespace QwHboTest;

TEST(DeclarationThreads, OtherThreadsWaitForTheOpenDeclaration)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	EXPECT_FALSE(HBO::CInternals::IsDeclaringClass());
	HBO::CHandler	*probe = HBO::CInternals::RegisterHandlerClass("CDeclarationProbe", 8, nullptr, nullptr);
	ASSERT_NE(probe, nullptr);

	HBO::CInternals::BeginClassDeclaration(probe);
	EXPECT_TRUE(HBO::CInternals::IsDeclaringClass());		// the declaring thread passes
	std::atomic<int>	answered{ -1 };
	std::thread	other([&] { answered = HBO::CInternals::IsDeclaringClass() ? 1 : 0; });
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(answered.load(), -1);							// still waiting
	HBO::CInternals::EndClassDeclaration(nullptr);
	other.join();
	EXPECT_EQ(answered.load(), 0);							// then sees it closed
	HBO::CHandler::UnregisterHandler(probe);
}

TEST(DeclarationThreads, ObjectsAreCreatedOnManyThreads)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	const u32	live = HBO::CInternals::LiveObjectCount();
	std::vector<std::thread>	threads;
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([] { for (int i = 0; i < 500; ++i) { PBaseObject o = CTestC::m_Handler->CreateObject(); } });
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(HBO::CInternals::LiveObjectCount(), live);
}
