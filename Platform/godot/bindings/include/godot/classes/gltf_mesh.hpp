// GLTFMesh: one imported mesh of a scene file.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	class ImporterMesh;

	class GLTFMesh : public Resource
	{
		GDNATIVE_CLASS(GLTFMesh, Resource)

	public:
		GLTFMesh() = default;

		Ref<ImporterMesh>	get_mesh();
	};
}
