// "Kernel|Checksum": the digests keep no state; the module only owns its log class.
#include "kr_kernel_modules.h"

namespace Flarewisp
{
	class CChecksumInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CChecksumInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Checksum") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CChecksumInternals	g_ChecksumInternals;
	}

	CKernelModule	&Kernel::ChecksumModule() { return g_ChecksumInternals; }
}
