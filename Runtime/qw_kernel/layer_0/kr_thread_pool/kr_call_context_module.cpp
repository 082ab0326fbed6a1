#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CCallContextInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCallContextInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|CallContext") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CCallContextInternals	g_CallContextInternals;
	}

	CKernelModule	&Kernel::CallContextModule() { return g_CallContextInternals; }
}
