// "Kernel|Strings": owns the "C" locale object of locale-independent formatting.
#include "kr_kernel_modules.h"
#include "kr_string_locale.h"
#include "kr_string_id.h"

namespace Flarewisp
{
	namespace
	{
		locale_t	g_CLocale = locale_t(0);
	}

	locale_t	Strings::_CLocale() { return g_CLocale; }

	bool	Strings::_CreateCLocale()
	{
		// A handle already held is kept, so a repeated call makes no second locale and still
		// returns true.
		if (g_CLocale == locale_t(0))
			g_CLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
		return g_CLocale != locale_t(0);
	}

	void	Strings::_ReleaseCLocale()
	{
		if (g_CLocale != locale_t(0))
			freelocale(g_CLocale);
		g_CLocale = locale_t(0);
	}

	class CStringInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CStringInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Strings") {}

	protected:
		// The locale comes first; if it cannot be made, && skips the dictionary and startup
		// returns false.
		bool	_Startup(const Config &config) override { return Strings::_CreateCLocale() && StringIds::CreateDictionary(); }
		void	_Shutdown() override
		{
			// Undoes _Startup in reverse order. Both calls do nothing for state that was not
			// created, so this also fits a startup that stopped halfway.
			StringIds::DestroyDictionary();
			Strings::_ReleaseCLocale();
		}
	};

	namespace
	{
		CStringInternals	g_StringInternals;
	}

	CKernelModule	&Kernel::StringModule() { return g_StringInternals; }
}
