// The mesh-resource module ("Revududuzu|MeshResource"): the mesh codec
// handler "ge_mesh" in the plug-in registry and the mesh resource handler of
// the global resource manager, from start-up to shutdown.
#include "ge_mesh_import.h"
#include "ge_mesh_resource_handler.h"
#include "ge_revududuzu.h"

namespace Flarewisp
{
	namespace
	{
		// Creates and registers the mesh codec handler, then the mesh resource handler, at
		// start-up, and takes them down in the opposite order at shutdown. The functions at the
		// end reach both through the one global instance.
		class CMeshResourceInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CMeshResourceInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|MeshResource") {}

			TRefPtr<CMeshCodecHandler>	m_Codecs;
			CResourceHandlerMesh		*m_Handler = nullptr;

		private:
			bool	_Startup(const Config &config) override
			{
				m_Codecs = Mem::New<CMeshCodecHandler>();
				if (m_Codecs == nullptr)
					return false;
				CPluginsInternals::RegisterHandler(m_Codecs.Get());
				m_Handler = Mem::New<CResourceHandlerMesh>();
				if (m_Handler == nullptr || !m_Handler->Setup())
				{
					Mem::Delete(m_Handler);
					// Cleared so that _Shutdown does not unregister and delete the handler a
					// second time.
					m_Handler = nullptr;
					return false;
				}
				CResourceManager	*manager = CResourceManager::Instance();
				// Having no resource manager counts as success: the handler is then reached only
				// through MeshResourceHandler.
				return manager == nullptr || manager->Mapper().RegisterHandler<CResourceMesh>(m_Handler);
			}

			void	_Shutdown() override
			{
				if (m_Handler != nullptr)
				{
					// Must come before the delete, since the mapper was given this raw pointer.
					if (CResourceManager *manager = CResourceManager::Instance())
						manager->Mapper().UnregisterHandler<CResourceMesh>(m_Handler);
					Mem::Delete(m_Handler);
					m_Handler = nullptr;
				}
				if (m_Codecs != nullptr)
				{
					// Unregistered while m_Codecs still holds its reference, so the pointer passed
					// is valid.
					CPluginsInternals::UnregisterHandler(m_Codecs.Get());
					m_Codecs = nullptr;
				}
			}
		};

		CMeshResourceInternals	g_MeshResourceInternals;
	}

	namespace Revududuzu
	{
		CRevududuzuModule		&MeshResourceModule() { return g_MeshResourceInternals; }
		u32						MeshResourceLogClass() { return g_MeshResourceInternals.LogClass(); }
		CMeshCodecHandler		*MeshCodecHandler() { return g_MeshResourceInternals.m_Codecs.Get(); }
		// Null before start-up and after shutdown.
		CResourceHandlerMesh	*MeshResourceHandler() { return g_MeshResourceInternals.m_Handler; }
	}
}
