// The colliders module: a log class for the collision code of the library,
// nothing else yet.
#include "ge_revududuzu.h"

namespace Flarewisp
{
	namespace
	{
		class CCollidersInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CCollidersInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|Colliders") {}
		};

		CCollidersInternals	g_CollidersInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&CollidersModule() { return g_CollidersInternals; }
	}
}
