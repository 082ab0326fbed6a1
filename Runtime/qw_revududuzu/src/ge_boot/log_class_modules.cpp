// The library's small modules: mesh deformers and shapes only register their
// log class, so that their messages land under "Revududuzu|<area>" from the
// first one; skeletons also register the animation track and clip classes.
#include "ge_revududuzu.h"
#include "ge_animation_track.h"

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

		// Without the object model up (tools using the geometry alone) the
		// classes find no registry and the module starts all the same. The
		// animation track and clip belong with the engine utilities' sampler
		// curves, but they are defined here, above that library: they are
		// registered where their library boots, the track before the clip and
		// the clip released first.
		class CSkeletonInternals : public CLogClassModule
		{
		public:
			CSkeletonInternals() : CLogClassModule("Revududuzu|Skeleton") {}
		protected:
			bool	_Startup(const Config &) override
			{
				CAnimationTrack::RegisterHandler();
				CAnimationClip::RegisterHandler();
				return true;
			}
			void	_Shutdown() override
			{
				CAnimationClip::UnregisterHandler();
				CAnimationTrack::UnregisterHandler();
			}
		};
		class CMeshDeformersInternals : public CLogClassModule { public: CMeshDeformersInternals() : CLogClassModule("Revududuzu|MeshDeformers") {} };
		class CShapesInternals : public CLogClassModule { public: CShapesInternals() : CLogClassModule("Revududuzu|Shapes") {} };

		CSkeletonInternals		g_SkeletonInternals;
		CMeshDeformersInternals	g_MeshDeformersInternals;
		CShapesInternals		g_ShapesInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&SkeletonModule() { return g_SkeletonInternals; }
		u32					SkeletonLogClass() { return g_SkeletonInternals.LogClass(); }
		CRevududuzuModule	&MeshDeformersModule() { return g_MeshDeformersInternals; }
		u32					MeshDeformersLogClass() { return g_MeshDeformersInternals.LogClass(); }
		CRevududuzuModule	&ShapesModule() { return g_ShapesInternals; }
	}
}
