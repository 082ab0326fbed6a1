// The main of the host's in-process tests: the whole runtime booted as the
// host boots it (RivudIrede_EditorRuntime.h) around the tests, not for
// listing them.
#include "RivudIrede_EditorRuntime.h"

#include <gtest/gtest.h>

namespace
{
	class CHostRuntimeEnvironment : public ::testing::Environment
	{
	public:
		void	SetUp() override
		{
			Flarewisp::SEditorRuntimeOptions	options;
			ASSERT_TRUE(m_Runtime.Start(options, stderr)) << "the runtime did not start";
		}
		void	TearDown() override { m_Runtime.Stop(); }

	private:
		Flarewisp::CEditorRuntime	m_Runtime;
	};
}

int		main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new CHostRuntimeEnvironment);
	return RUN_ALL_TESTS();
}
