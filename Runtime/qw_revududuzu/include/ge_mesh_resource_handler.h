// CResourceHandlerMesh: every mesh the runtime loads by path. One cached
// CResourceMesh per full path with a count of loads not yet matched by an
// unload (the shared cached-handler skeleton of kr_cached_resource_handler.h).
// A failed load with m_KeepFailed caches an empty resource that a later load,
// forced reload or change broadcast fills in place. When the global
// coordinate frame changes every cached mesh is converted in place, under the
// handler's lock, between its two frame-change broadcasts.
//
// The mesh-resource module ("Revududuzu|MeshResource") creates one for the
// global resource manager and the mesh codec handler "ge_mesh"; hosts with a
// resource manager of their own construct their own handler.
#pragma once

#include "ge_mesh_resource.h"

#include "kr_cached_resource_handler.h"

namespace Flarewisp
{
	struct SMeshResourceTraits
	{
		static TRefPtr<CResourceMesh>	LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages) { return CResourceMesh::NewFromFile(fileSystem, path, messages); }
		static TRefPtr<CResourceMesh>	CreateEmpty() { return Mem::New<CResourceMesh>(); }
		static bool		Empty(const CResourceMesh &mesh) { return mesh.Empty(); }
		static void		SwapContents(CResourceMesh &cached, CResourceMesh &fresh) { cached.SwapContents(fresh); }
		static void		Clear(CResourceMesh &mesh) { mesh.Clear(); }
		static void		OnReloading(CResourceMesh &mesh) { mesh.m_OnReloading.Broadcast(&mesh); }
		static void		OnReloaded(CResourceMesh &mesh) { mesh.m_OnReloaded.Broadcast(&mesh); }
		static u32		LogClass();
		static const char	*TypeName() { return "mesh"; }
		static constexpr bool	kEmptyIsFailure = false;		// a file of no batch and no skeleton is still a mesh
	};

	class CResourceHandlerMesh : public TCachedResourceHandler<CResourceMesh, SMeshResourceTraits>
	{
	public:
		// Follows the global coordinate frame from construction to destruction.
		explicit CResourceHandlerMesh(IFileSystem *fileSystem = nullptr);
		~CResourceHandlerMesh() override;

	private:
		void	_OnCoordinateFrameModified(ECoordinateFrame frame);
	};

	namespace Revududuzu
	{
		// The global resource manager's mesh handler; null while the module is stopped.
		CResourceHandlerMesh	*MeshResourceHandler();
	}
}
