#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CResourcesInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CResourcesInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Resources") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CResourcesInternals	g_ResourcesInternals;
	}

	CKernelModule	&Kernel::ResourcesModule() { return g_ResourcesInternals; }
}
