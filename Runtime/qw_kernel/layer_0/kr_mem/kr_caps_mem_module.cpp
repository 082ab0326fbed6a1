#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CCapsMemInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCapsMemInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|CapsMem") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CCapsMemInternals	g_CapsMemInternals;
	}

	CKernelModule	&Kernel::CapsMemModule() { return g_CapsMemInternals; }
}
