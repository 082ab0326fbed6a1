/*
 * Starts the shared libraries for the benchmarks and builds cookeries over a context the caller
 * owns. Callers run Start first and go on only if it succeeded.
 */
#include "bench_baker_start.h"
#include "bench_kernel_boot.h"
#include "baker_effect_sources.h"
#include "baker_test_classes.h"

#include "RivudIrede_Cookery.h"

namespace QwBakerBench
{
	bool	Start()
	{
		using namespace Flarewisp;
		// The runtime as the editor boots it, image codecs included.
		static const bool	s_Started = QwBench::BootKernel() && (new QwBakerTest::CEffectLibraries())->m_Ok &&
										QwBakerTest::CBakeTestObject::RegisterHandler() && QwBakerTest::CEditorTestNote::RegisterHandler();
		// The static is set once, so a failed start is remembered and not tried again. The chain
		// stops at its first failing step.
		return s_Started;
	}

	std::unique_ptr<Flarewisp::CCookery>	NewCookery(Flarewisp::HBO::CContext *context, const std::string &outFolder)
	{
		using namespace Flarewisp;
		std::unique_ptr<CCookery>	cookery = std::make_unique<CCookery>();
		cookery->SetHBOContext(context);
		cookery->SetFlags(BakeFlag_Quiet | BakeFlag_Force);
		cookery->AddTarget(CString("Bench"), CString(outFolder.c_str()));
		cookery->TurnOn();
		return cookery;
	}
}
