// GLTFNode: one node of an imported scene file: the mesh it places (-1 for
// none), its transform relative to its parent, and its parent (-1 for a root).
#pragma once

#include "godot/classes/resource.hpp"
#include "godot/variant/transform3d.hpp"

namespace godot
{
	class GLTFNode : public Resource
	{
		GDNATIVE_CLASS(GLTFNode, Resource)

	public:
		GLTFNode() = default;

		int32_t		get_mesh();
		Transform3D	get_xform();
		int32_t		get_parent();
	};
}
