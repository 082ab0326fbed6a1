/*
 * Provides the call-stack module as one static instance whose startup always succeeds and whose
 * shutdown does nothing, as it keeps no state of its own.
 */
#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CCallstackInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCallstackInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Callstack") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CCallstackInternals	g_CallstackInternals;
	}

	CKernelModule	&Kernel::CallstackModule() { return g_CallstackInternals; }
}
