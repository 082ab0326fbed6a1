#include "kr_kernel_modules.h"

namespace Flarewisp
{
	// Kernel module 7. The assert lock is statically initialised and stays
	// usable outside the module's lifetime, and the installed handler is left
	// alone: only Assert::SetHandler changes it.
	class CAssertInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CAssertInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Asserts") {}
	};

	namespace
	{
		CAssertInternals	g_AssertInternals;
	}

	CKernelModule	&Kernel::AssertModule() { return g_AssertInternals; }
}
