// The mesh module: owns the log class the mesh code reports under.
#include "ge_revududuzu.h"

namespace Flarewisp
{
	namespace
	{
		class CMeshInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CMeshInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|Mesh") {}
		};

		CMeshInternals	g_MeshInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&MeshModule() { return g_MeshInternals; }
		u32					MeshLogClass() { return g_MeshInternals.LogClass(); }
	}
}
