/*
 * Supplies the main function of the kernel test programs and the helpers that boot the kernel and
 * capture its log. The environment and RestoreKernel both boot from KernelConfig, so a test that
 * stopped the kernel leaves the next one the same setup.
 */
#include "qw_test_env.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Flarewisp;

namespace
{
	void	_InstallTestListeners(void *)
	{
		const char	*verbose = getenv("QW_TEST_LOG");
		// Only the first character counts: unset, empty or starting with '0' stays quiet.
		if (verbose != nullptr && verbose[0] != '\0' && verbose[0] != '0')
			CLog::AddListener(PLogListener(Mem::New<CLogListenerDebug>()));
	}

	class CKernelEnvironment : public ::testing::Environment
	{
	public:
		void	SetUp() override
		{
			ASSERT_TRUE(Kernel::Startup(QwTest::KernelConfig())) << "the kernel did not boot";
		}

		void	TearDown() override
		{
			Kernel::Shutdown();
		}
	};
}

CQWKernelBase::Config	QwTest::KernelConfig()
{
	CQWKernelBase::Config	config;
	config.m_LogListenersSetup = &_InstallTestListeners;
	return config;
}

bool	QwTest::RestoreKernel()
{
	Kernel::SetModuleTable(nullptr);
	return Kernel::Startup(KernelConfig());
}

QwTest::CScopedCapture::CScopedCapture()
:	m_Listener(Mem::New<CCaptureListener>())
,	m_Ref(m_Listener)
{
	CLog::AddListener(m_Ref);
}

QwTest::CScopedCapture::~CScopedCapture()
{
	CLog::RemoveListener(m_Ref);
}

int		main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new CKernelEnvironment);
	return RUN_ALL_TESTS();
}
