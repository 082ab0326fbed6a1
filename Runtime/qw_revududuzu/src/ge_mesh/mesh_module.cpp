// The mesh module: owns the log class the mesh code reports under, the
// vertex semantic registry, the set-name caches and the sampler kernel slots.
#include "ge_revududuzu.h"
#include "ge_vertex_semantics.h"
#include "ge_mesh_sampler.h"

namespace Flarewisp
{
	namespace
	{
		class CMeshInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CMeshInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|Mesh") {}

		private:
			bool	_Startup(const Config &config) override
			{
				// Without a registry the caches stay invalid; start-up goes on regardless.
				if (VertexSemantics::CreateRegistry())
					VertexSemantics::BuildStreamNameCaches();
				SurfaceSampler::Startup();
				VolumeSampler::SetupDispatch();
				return true;
			}

			void	_Shutdown() override
			{
				VolumeSampler::ClearDispatch();
				SurfaceSampler::Shutdown();
				VertexSemantics::ClearStreamNameCaches();
				VertexSemantics::DestroyRegistry();
			}
		};

		CMeshInternals	g_MeshInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&MeshModule() { return g_MeshInternals; }
		u32					MeshLogClass() { return g_MeshInternals.LogClass(); }
	}
}
