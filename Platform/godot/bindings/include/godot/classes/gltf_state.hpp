// GLTFState: what importing a scene file gathered.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	class GLTFMesh;
	class GLTFNode;

	class GLTFState : public Resource
	{
		GDNATIVE_CLASS(GLTFState, Resource)

	public:
		GLTFState() = default;

		TypedArray<GLTFMesh>	get_meshes();
		TypedArray<GLTFNode>	get_nodes();
	};
}
