// QWMeshCodec: the mesh codec of the editor builds, through which the
// baker's mesh oven reads the mesh files Godot imports: FBX through Godot's
// FBXDocument, glTF (".gltf", ".glb") through its GLTFDocument. The plug-in's
// baker owns one and keeps it registered with the mesh codec handler
// ("ge_mesh") while it lives, so that the editor's bake maps those
// extensions to the mesh oven (RivudIrede_EditorBake.h). The export template
// has none, and neither has the headless host.
//
// An import reads the file as the mesh renderer does (QWMeshImport: every
// mesh of the file placed as the file's nodes place it) into one mesh
// resource: mesh k of the file is batch k of its first level of detail (the
// batch a mesh shape's SubMeshIndex k samples), its triangle surfaces one
// runtime mesh with their normals, UVs and colours, wound the runtime's way
// (GodotShapeMesh::BuildTriangles). The coordinates stay Godot's, as those
// of a mesh a game hands a shape sampler: the runtime plays in Godot's
// space. The resource is then written in the import's frame
// (CustomAxisSystem, else the bake's global frame). Of the import settings
// the codec reads ImportGeometry (off: nothing is imported) and Scale (a
// finite factor above 0); it imports no animation, skeleton or levels of
// detail, and warns when a setting asks for them. A file's dependencies
// (glTF buffers, textures) are not listed: the editor's bakes never skip.
//
// Files are outside input, and Godot's importer reads them: a file Godot
// does not import, one without a mesh, and one whose surfaces are refused
// (an index outside its vertices, not whole triangles) each give one error,
// "Godot mesh loader: ...", in the bake's messages and its log, and no
// import result; the codec reads no byte itself. A mesh of the file without
// triangles (points, lines) is left out with a warning, the meshes after it
// moving up one batch.
//
// Threads: Godot's scene importers are called on its main thread only, where
// the editor runs its importers (the effect importer is not threaded). An
// import asked on another thread is refused with its error: the main thread
// may be the one waiting for it, so it cannot be handed there.
#pragma once

#include "ge_mesh_import.h"

namespace Flarewisp
{
	class QWMeshCodec : public CMeshCodecModule, public IMeshCodec
	{
	public:
		QWMeshCodec();
		~QWMeshCodec() = default;

		// The extensions the codec takes, without their dot.
		static TMemoryView<const CStringView>	Extensions();

		bool			Startup() override { return true; }
		void			Shutdown() override {}
		IMeshCodec		*CodecPart() override { return this; }
		// Any of Extensions(), ignoring case.
		bool			AcceptsExtension(CStringView extension) override;
		PMeshImportOut	Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages) override;
	};
}
