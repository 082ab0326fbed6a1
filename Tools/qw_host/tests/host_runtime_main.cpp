// The main of the host's in-process tests: the whole runtime booted as the
// host boots it (host_runtime.h) around the tests, not for listing them.
#include "host_runtime.h"

#include <gtest/gtest.h>

namespace
{
	class CHostRuntimeEnvironment : public ::testing::Environment
	{
	public:
		void	SetUp() override
		{
			QwHost::SRuntimeOptions	options;
			ASSERT_TRUE(m_Runtime.Start(options, stderr)) << "the runtime did not start";
		}
		void	TearDown() override { m_Runtime.Stop(); }

	private:
		QwHost::CHostRuntime	m_Runtime;
	};
}

int		main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new CHostRuntimeEnvironment);
	return RUN_ALL_TESTS();
}
