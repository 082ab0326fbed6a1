/*
 * Ties the call-context table to the lifetime of one static kernel module: its startup creates the
 * table, its shutdown destroys it.
 */
#include "kr_kernel_modules.h"
#include "../kr_call_context/kr_call_context_internal.h"

namespace Flarewisp
{
	class CCallContextInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCallContextInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|CallContext") {}

	protected:
		// The result of CreateTable is passed on as the module's own startup result.
		bool	_Startup(const Config &) override { return CallContext::CreateTable(); }
		void	_Shutdown() override { CallContext::DestroyTable(); }
	};

	namespace
	{
		CCallContextInternals	g_CallContextInternals;
	}

	CKernelModule	&Kernel::CallContextModule() { return g_CallContextInternals; }
}
