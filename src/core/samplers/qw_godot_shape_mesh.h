// The runtime triangle mesh of what a game hands the shape sampler: a Godot
// Mesh (every surface whose primitive is triangles), a ConvexPolygonShape3D
// (the triangle surfaces of its debug mesh) or a ConcavePolygonShape3D (its
// faces).
//
// The surfaces become one CMeshNew, one after the other: positions, and
// the normals, UVs (UV and UV2: UV streams 0 and 1) and vertex colours of
// the surfaces that have them (zeros for the others' vertices), copied; a
// surface without an index array reads its vertices in order (0 .. n - 1).
// Godot's front faces are clockwise, the runtime's counter-clockwise: every
// triangle is handed over with its last two corners exchanged, so that the
// projection's distance field is positive outside a closed mesh, its volume
// positive, and rays hit its outer side. Build's mesh comes with its
// kd-tree (the fast build), surface distribution and projection structure
// built, so that the workers that sample it build nothing; it has no
// tetrahedra, so its volume cannot be sampled (the mesh shape then gives its
// defaults).
//
// Meshes are outside input. A surface is refused, and with it the whole
// resource, when it has no positions, an index outside them, a negative
// one, or a vertex or index count that is no whole number of triangles; an
// optional array whose length is not the vertex count is left out of that
// surface. Build reports a refusal as the shape sampler's (Godot's error
// print, function `_changed`); BuildTriangles hands it to its caller.
// Main thread only.
#pragma once

#include "core/qw_mesh_import.h"

#include "ge_mesh.h"

#include <godot/classes/mesh.hpp>
#include <godot/classes/resource.hpp>

namespace Flarewisp
{
	namespace GodotShapeMesh
	{
		// Why a mesh was refused: the condition that failed, in the words of
		// Godot's error print, and the reason ("given mesh has invalid index
		// buffer."); whether it was for want of a triangle surface. No
		// reason: memory ran out.
		struct SRefusal
		{
			const char	*m_Condition = nullptr;
			const char	*m_Reason = nullptr;
			bool		m_NoTriangles = false;
		};

		// The mesh with its kd-tree, surface distribution and projection, or
		// null (reported) when the resource gives no triangles or a surface is
		// refused, or memory runs out.
		PMeshNew	Build(godot::Resource &resource);
		// The triangle surfaces of an imported mesh (QWMeshImport) as one
		// runtime mesh (its bounds, area and volume computed, no structure
		// built), or null and why.
		PMeshNew	BuildTriangles(const SQWImportedMesh &mesh, SRefusal &outRefusal);
	}
}
