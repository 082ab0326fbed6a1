#include "bench_baker_start.h"
#include "bench_kernel_boot.h"
#include "baker_effect_sources.h"
#include "baker_test_classes.h"

namespace QwBakerBench
{
	bool	Start()
	{
		static const bool	s_Started = QwBench::BootKernel() && (new QwBakerTest::CEffectLibraries())->m_Ok &&
										QwBakerTest::CBakeTestObject::RegisterHandler() && QwBakerTest::CEditorTestNote::RegisterHandler();
		return s_Started;
	}
}
