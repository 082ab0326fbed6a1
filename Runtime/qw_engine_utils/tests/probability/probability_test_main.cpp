// Test entry of the probability and shared-noise tests: the kernel is booted
// once per binary, without log listeners.
#include <gtest/gtest.h>

#include "kr_kernel.h"

namespace
{
	void	NoListeners(void *) {}

	class CKernelEnvironment : public ::testing::Environment
	{
	public:
		void	SetUp() override
		{
			Flarewisp::CQWKernelBase::Config	config;
			config.m_LogListenersSetup = &NoListeners;
			ASSERT_TRUE(Flarewisp::Kernel::Startup(config));
		}
		void	TearDown() override { Flarewisp::Kernel::Shutdown(); }
	};
}

int	main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new CKernelEnvironment);
	return RUN_ALL_TESTS();
}
