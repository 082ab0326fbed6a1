#include "bench_baker_start.h"
#include "bench_kernel_boot.h"
#include "baker_effect_sources.h"
#include "baker_test_classes.h"

#include "dds_codec.h"
#include "png_codec.h"
#include "qwim_codec.h"

#include "RivudIrede_Cookery.h"

#include "kr_plugins.h"

namespace QwBakerBench
{
	bool	Start()
	{
		using namespace Flarewisp;
		static const bool	s_Started = []
		{
			bool	ok = QwBench::BootKernel() && (new QwBakerTest::CEffectLibraries())->m_Ok &&
						 QwBakerTest::CBakeTestObject::RegisterHandler() && QwBakerTest::CEditorTestNote::RegisterHandler();
			for (IPluginModule *codec : { StartupPlugin_image_codec_qwim(), StartupPlugin_image_codec_dds(), StartupPlugin_image_codec_png() })
				ok = ok && codec != nullptr && CPluginsInternals::AddPlugin(codec, true, CString(), nullptr);
			return ok;
		}();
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
