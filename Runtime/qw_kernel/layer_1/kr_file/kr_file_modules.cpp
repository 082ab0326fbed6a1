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

	class CCompressionInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CCompressionInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Compression") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CCompressionInternals	g_CompressionInternals;
	}

	CKernelModule	&Kernel::CompressionModule() { return g_CompressionInternals; }

	class CFileInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CFileInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Filesystem") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CFileInternals	g_FileInternals;
	}

	CKernelModule	&Kernel::FileModule() { return g_FileInternals; }
}
