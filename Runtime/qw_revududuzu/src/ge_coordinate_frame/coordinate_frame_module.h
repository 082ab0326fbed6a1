// The coordinate-frame module singleton (library-internal): sets the global
// frame to frame 0 at start-up and drops the listener list at shutdown. The
// global frame and the user frames keep their values across a shutdown.
#pragma once

#include "ge_revududuzu.h"

namespace Flarewisp
{
	class CCoordinateFrameInternals : public TLoggedBootableModule<CQWRevududuzuBase>
	{
	public:
		CCoordinateFrameInternals();

	private:
		bool	_Startup(const Config &config) override;
		void	_Shutdown() override;
	};
}
