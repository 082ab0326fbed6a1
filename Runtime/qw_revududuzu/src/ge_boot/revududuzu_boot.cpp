// The geometry library's boot: its module table, started in order and
// stopped last first.
#include "ge_revududuzu.h"

#include "kr_library_boot.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	namespace
	{
		bool	g_Started = false;

		CRevududuzuModule	*const *Table()
		{
			static CRevududuzuModule	*const	modules[] =
			{
				&Revududuzu::CoordinateFrameModule(),
				&Revududuzu::SkeletonModule(),
				&Revududuzu::MeshModule(),
				&Revududuzu::MeshDeformersModule(),
				&Revududuzu::MeshResourceModule(),
				&Revududuzu::MeshKdTreeModule(),
				&Revududuzu::ShapesModule(),
				&Revududuzu::CollidersModule(),
				&Revududuzu::RectangleListModule(),
				nullptr,
			};
			return modules;
		}
	}

	CRevududuzuModule	*const *Revududuzu::Modules() { return Table(); }

	bool	CQWRevududuzu::Startup(const CQWRevududuzuBase::Config &config)
	{
		return BootLibraryModules<CQWRevududuzuBase>(Table(), config, BuildStaticConfigFlags(), g_Started,
													 "Revududuzu HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
													 "FAILED BOOTING Revududuzu");
	}

	bool	CQWRevududuzu::Shutdown() { return ShutdownLibraryModules<CQWRevududuzuBase>(Table(), g_Started); }
	bool	CQWRevududuzu::IsStarted() { return g_Started; }
}
