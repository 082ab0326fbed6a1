#include "kr_kernel_modules.h"

namespace Flarewisp
{
	// Kernel module 6 ("Kernel|Containers"). The containers themselves need no
	// start-up: TArray, THashMap and TRefPtr work before and after the module.
	// Its three feature descriptions (checked iterators, memory monitoring,
	// reference-pointer tracing, all off) join the performance monitor's sources
	// once the monitor keeps a registry.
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
