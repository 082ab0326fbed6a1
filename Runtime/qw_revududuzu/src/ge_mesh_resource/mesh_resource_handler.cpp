// The mesh resource handler: the shared cache skeleton, and the conversion of
// every cached mesh when the global coordinate frame changes.
#include "ge_mesh_resource_handler.h"
#include "ge_revududuzu.h"

namespace Flarewisp
{
	u32		SMeshResourceTraits::LogClass() { return Revududuzu::MeshResourceLogClass(); }

	CResourceHandlerMesh::CResourceHandlerMesh(IFileSystem *fileSystem)
	:	TCachedResourceHandler<CResourceMesh, SMeshResourceTraits>(fileSystem)
	{
		CCoordinateFrame::AddGlobalFrameListener(CCoordinateFrame::MakeListener<CResourceHandlerMesh, &CResourceHandlerMesh::_OnCoordinateFrameModified>(this));
	}

	CResourceHandlerMesh::~CResourceHandlerMesh()
	{
		CCoordinateFrame::RemoveGlobalFrameListener(CCoordinateFrame::MakeListener<CResourceHandlerMesh, &CResourceHandlerMesh::_OnCoordinateFrameModified>(this));
	}

	void	CResourceHandlerMesh::_OnCoordinateFrameModified(ECoordinateFrame)
	{
		QW_PROFILE_SCOPE("_OnCoordinateFrameModified");
		// A listener before this one may have changed the frame again: read it now.
		const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
		ForEachCached([frame](CResourceMesh &mesh)
		{
			mesh.m_OnCoordinateFrameChanging.Broadcast(&mesh);
			mesh.ConvertToCoordinateSystem(frame);
			mesh.m_OnCoordinateFrameChanged.Broadcast(&mesh);
		});
	}
}
