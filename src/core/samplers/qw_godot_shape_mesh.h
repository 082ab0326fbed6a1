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
// positive, and rays hit its outer side. The mesh comes with its kd-tree
// (the fast build), surface distribution and projection structure built, so
// that the workers that sample it build nothing; it has no tetrahedra, so
// its volume cannot be sampled (the mesh shape then gives its defaults).
//
// Meshes are outside input. A surface is refused, and with it the whole
// resource (reported through Godot's error print, function `_changed`),
// when it has no positions, an index outside them, a negative one, or a
// vertex or index count that is no whole number of triangles; an optional
// array whose length is not the vertex count is left out of that surface.
// Main thread only.
#pragma once

#include "ge_mesh.h"

#include <godot/classes/resource.hpp>

namespace Flarewisp
{
	namespace GodotShapeMesh
	{
		// The mesh, or null (reported) when the resource gives no triangles or a
		// surface is refused, or memory runs out.
		PMeshNew	Build(godot::Resource &resource);
	}
}
