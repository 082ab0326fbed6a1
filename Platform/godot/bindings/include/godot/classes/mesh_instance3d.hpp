// MeshInstance3D: a node showing a mesh.
#pragma once

#include "godot/classes/node3d.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	class Mesh;

	class MeshInstance3D : public Node3D
	{
		GDNATIVE_CLASS(MeshInstance3D, Node3D)

	public:
		MeshInstance3D() = default;

		Ref<Mesh>	get_mesh() const;
	};
}
