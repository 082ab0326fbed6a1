// Modules of the library that only own their log class so far: skeletons,
// mesh deformers and shapes. Their code
// joins them here as it lands.
#include "ge_revududuzu.h"

namespace Flarewisp
{
	namespace
	{
		// A module that starts and stops its log class and nothing else.
		class CLogClassModule : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			explicit CLogClassModule(const char *logClassName) : TLoggedBootableModule<CQWRevududuzuBase>(logClassName) {}
		};

		CLogClassModule	g_SkeletonInternals("Revududuzu|Skeleton");
		CLogClassModule	g_MeshDeformersInternals("Revududuzu|MeshDeformers");
		CLogClassModule	g_ShapesInternals("Revududuzu|Shapes");
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&SkeletonModule() { return g_SkeletonInternals; }
		CRevududuzuModule	&MeshDeformersModule() { return g_MeshDeformersInternals; }
		u32					MeshDeformersLogClass() { return g_MeshDeformersInternals.LogClass(); }
		CRevududuzuModule	&ShapesModule() { return g_ShapesInternals; }
	}
}
