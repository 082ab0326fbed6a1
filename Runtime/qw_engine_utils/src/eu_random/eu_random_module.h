// The random module singleton (library-internal).
#pragma once

#include "eu_engine_utils.h"
#include "eu_random.h"

namespace Flarewisp
{
	class CRandomInternals : public TLoggedBootableModule<CQWEngineUtilsBase>
	{
	public:
		CRandomInternals();

	private:
		bool	_Startup(const Config &config) override;
		void	_Shutdown() override;

		// Undoes the placement new of _Startup: destructor first, then the raw block. The pointer
		// must not be null.
		static void	_Destroy(CDefaultRandomGenerator *generator);
	};
}
