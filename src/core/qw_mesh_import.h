// A mesh file as Godot imports it: a mesh renderer's file as its particles
// draw it (through Godot's FBX importer, FBXDocument into an FBXState), and
// the mesh files the editor's bake reads (FBX, or glTF through GLTFDocument
// into a GLTFState):
//   meshes  every mesh of the file, in the file's order, as the arrays of
//           its surfaces (with their primitives) placed as the file places
//           the mesh: by the global transform (the parent chain of local
//           transforms) of the first node that holds it, or where it stands
//           when no node does; and its placed box;
//   whole_bounds  the box of all of them.
// An import builds no Godot mesh: build_mesh makes the ArrayMesh of one
// imported mesh, build_whole that of every surface of every mesh in the same
// order (what a particle draws when it names no mesh of the file), each one
// upload to the GPU, made only where something draws it.
// Placing moves the positions, turns the normals (by the inverse transpose,
// renormalised) and the tangents (their sign flipped with the handedness of
// a mirroring transform), and winds the triangles of a mirrored mesh the
// other way, so that it still faces out.
//
// A node chain that loops or leaves the node list ends where it does: an
// imported file is outside input. Main thread (Godot's importer).
#pragma once

#include "kr_types.h"
#include "mt_aabb.h"

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/ref.hpp>
#include <godot/templates/local_vector.hpp>
#include <godot/variant/array.hpp>
#include <godot/variant/string.hpp>
#include <godot/variant/transform3d.hpp>

namespace Flarewisp
{
	// One surface placed: its primitive (Mesh::PrimitiveType) and its arrays
	// (Godot's ARRAY_MAX entries).
	struct SQWImportedSurface
	{
		s64				primitive = 0;
		godot::Array	arrays;
	};

	struct SQWImportedMesh
	{
		godot::LocalVector<SQWImportedSurface>	surfaces;
		CAABB									bounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
	};

	struct SQWImportedMeshes
	{
		godot::LocalVector<SQWImportedMesh>	meshes;
		CAABB								whole_bounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
	};

	namespace QWMeshImport
	{
		// Godot's scene importers.
		enum class Importer
		{
			FBX,	// FBXDocument
			GLTF,	// GLTFDocument: ".gltf" and ".glb"
		};

		// The file at a Godot path; false, with nothing kept, when it does
		// not import or holds no mesh. Nothing is reported: `outError`, when
		// given, receives the importer's error (OK when the file imported but
		// holds no mesh).
		bool	import_file(const godot::String &path, SQWImportedMeshes &out, Importer importer = Importer::FBX, godot::Error *outError = nullptr);
		// The ArrayMesh of one imported mesh's surfaces, and of every surface
		// of the file.
		godot::Ref<godot::ArrayMesh>	build_mesh(const SQWImportedMesh &mesh);
		godot::Ref<godot::ArrayMesh>	build_whole(const SQWImportedMeshes &meshes);
		// One surface's arrays (Godot's ARRAY_MAX entries) placed by
		// `transform`, and the box of its positions widened into `box`.
		godot::Array	place_surface(const godot::Array &arrays, s64 primitive, const godot::Transform3D &transform, CAABB &box);
	}
}
