// The two Buffer modules: they build the byte tables of the text routines
// during boot, before any worker thread exists.
#include "kr_kernel_modules.h"
#include "kr_chartables.h"
#include "kr_base64.h"
#include "kr_text_match.h"

namespace Flarewisp
{
	namespace
	{
		u8		g_TablesReady = 0;
	}

	bool	Strings::TablesReady() { return g_TablesReady != 0; }

	// Started right after the memory pre-initialisation: number formatting and
	// parsing need the powers of ten from the very first log line on.
	class CBufferPreInitInternals : public TSilentBootableModule<CQWKernelBase>
	{
	public:
		constexpr CBufferPreInitInternals() = default;

	protected:
		bool	_Startup(const Config &config) override
		{
			Strings::BuildPowersOfTenTable();
			g_TablesReady = 1;
			return true;
		}
		void	_Shutdown() override { g_TablesReady = 0; }
	};

	namespace
	{
		CBufferPreInitInternals	g_BufferPreInitInternals;
	}

	CKernelModule	&Kernel::BufferPreInitModule() { return g_BufferPreInitInternals; }

	class CBufferInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CBufferInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Buffer") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			g_TablesReady = 1;
			if (!Strings::BuildCharTables())
				return false;
			Strings::BuildHexValueTable();
			if (!Base64::BuildEncodeTable())
				return false;
			Strings::BuildBraceTable();
			return true;
		}
		void	_Shutdown() override { Base64::ReleaseEncodeTable(); }
	};

	namespace
	{
		CBufferInternals	g_BufferInternals;
	}

	CKernelModule	&Kernel::BufferModule() { return g_BufferInternals; }
}
