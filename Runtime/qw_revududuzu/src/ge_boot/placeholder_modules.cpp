// Modules of the library that only own their log class so far: skeletons,
// mesh deformers, mesh resources and shapes. Their code
// joins them here as it lands.
#include "ge_revududuzu.h"

namespace Flarewisp
{
	namespace
	{
		class CSkeletonInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CSkeletonInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|Skeleton") {}
		};

		class CMeshDeformersInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CMeshDeformersInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|MeshDeformers") {}
		};

		class CMeshResourceInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CMeshResourceInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|MeshResource") {}
		};

		class CShapesInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CShapesInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|Shapes") {}
		};

		CSkeletonInternals		g_SkeletonInternals;
		CMeshDeformersInternals	g_MeshDeformersInternals;
		CMeshResourceInternals	g_MeshResourceInternals;
		CShapesInternals		g_ShapesInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&SkeletonModule() { return g_SkeletonInternals; }
		CRevududuzuModule	&MeshDeformersModule() { return g_MeshDeformersInternals; }
		CRevududuzuModule	&MeshResourceModule() { return g_MeshResourceInternals; }
		CRevududuzuModule	&ShapesModule() { return g_ShapesInternals; }
	}
}
