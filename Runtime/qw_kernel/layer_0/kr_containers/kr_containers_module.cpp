#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CContainersInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CContainersInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Containers") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CContainersInternals	g_ContainersInternals;
	}

	CKernelModule	&Kernel::ContainersModule() { return g_ContainersInternals; }
}
