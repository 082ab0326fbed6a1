#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CPluginsInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CPluginsInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Plugins") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CPluginsInternals	g_PluginsInternals;
	}

	CKernelModule	&Kernel::PluginsModule() { return g_PluginsInternals; }
}
