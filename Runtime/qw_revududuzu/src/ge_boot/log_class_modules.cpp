// The library's modules that have no start-up work of their own: skeletons,
// mesh deformers and shapes only register their log class, so that their
// messages land under "Revududuzu|<area>" from the first one.
#include "ge_revududuzu.h"

namespace Flarewisp
{
	namespace
	{
		// Starts and stops its log class and nothing else.
		class CLogClassModule : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			explicit CLogClassModule(const char *logClassName) : TLoggedBootableModule<CQWRevududuzuBase>(logClassName) {}
		};

		class CSkeletonInternals : public CLogClassModule { public: CSkeletonInternals() : CLogClassModule("Revududuzu|Skeleton") {} };
		class CMeshDeformersInternals : public CLogClassModule { public: CMeshDeformersInternals() : CLogClassModule("Revududuzu|MeshDeformers") {} };
		class CShapesInternals : public CLogClassModule { public: CShapesInternals() : CLogClassModule("Revududuzu|Shapes") {} };

		CSkeletonInternals		g_SkeletonInternals;
		CMeshDeformersInternals	g_MeshDeformersInternals;
		CShapesInternals		g_ShapesInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&SkeletonModule() { return g_SkeletonInternals; }
		CRevududuzuModule	&MeshDeformersModule() { return g_MeshDeformersInternals; }
		u32					MeshDeformersLogClass() { return g_MeshDeformersInternals.LogClass(); }
		CRevududuzuModule	&ShapesModule() { return g_ShapesInternals; }
	}
}
