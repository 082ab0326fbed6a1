// What a test or a benchmark does to the Godot stand-in as Godot's editor
// would, with the stand-in alone and without the test framework: the meshes
// Godot's scene importer gives for a mesh file, a camera made current in a
// viewport (the editor's first 3D one, or the game's root), and a source
// imported by the importer the editor was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/editor.hpp"
#include "standin/meshes.hpp"
#include "standin/recorder.hpp"
#include "standin/scene.hpp"

namespace QwGodotTest
{
	// A mesh as Godot's scene importer gives it: one surface of `primitive`
	// over the positions, indexed when indices are given.
	inline standin::Ref<standin::ImporterMesh>	ImportedMesh(const std::vector<standin::Vector3> &positions, const std::vector<int32_t> &indices = {},
													 int64_t primitive = standin::Mesh::PRIMITIVE_TRIANGLES)
	{
		standin::Array	arrays;
		arrays.resize(standin::Mesh::ARRAY_MAX);
		standin::PackedVector3Array	vertices;
		for (const standin::Vector3 &v : positions)
			vertices.push_back(v);
		*arrays.at(standin::Mesh::ARRAY_VERTEX) = standin::Variant(vertices);
		if (!indices.empty())
		{
			standin::PackedInt32Array	packed;
			for (const int32_t i : indices)
				packed.push_back(i);
			*arrays.at(standin::Mesh::ARRAY_INDEX) = standin::Variant(packed);
		}
		const standin::Ref<standin::ImporterMesh>	mesh(standin::create<standin::ImporterMesh>());
		mesh->add_surface(primitive, arrays);
		return mesh;
	}

	// A mesh file of one triangle that the stand-in's importer gives for
	// `resPath` (the caller writes the file and unregisters it).
	inline void	RegisterTriangleMesh(const char *resPath)
	{
		standin::GLTFDocument::register_scene(resPath, { ImportedMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } }) });
	}

	// A camera made current in `viewport`, whose scenario it answers (the
	// frames of that viewport's world are drawn there).
	inline standin::RID	CurrentCamera(standin::Viewport *viewport, standin::Camera3D *&camera)
	{
		camera = standin::create<standin::Camera3D>();
		viewport->add_child(camera, false, 0);
		camera->make_current();
		return viewport->find_world_3d()->get_scenario();
	}

	// The same in the editor's first 3D viewport, where the editor draws.
	inline standin::RID	EditorCamera(standin::Camera3D *&camera)
	{
		return CurrentCamera(standin::EditorInterface::get()->get_editor_viewport_3d(0), camera);
	}

	// The result of importing the source to `save` (Godot's save path,
	// without extension) by the one importer the editor was given: 0 when it
	// succeeded, -1 when the editor was not given exactly one importer.
	inline int64_t	EditorImportResult(const std::string &source, const std::string &save)
	{
		const std::vector<standin::ImportPluginRecord>	importers = standin::Recorder::import_plugins();
		if (importers.size() != 1u)
			return -1;
		standin::EditorImportPlugin	*importer = static_cast<standin::EditorImportPlugin*>(importers[0].plugin);
		return importer->import(standin::String(source.c_str()), standin::String(save.c_str()), standin::Dictionary(), standin::Array(), standin::Array());
	}
}
