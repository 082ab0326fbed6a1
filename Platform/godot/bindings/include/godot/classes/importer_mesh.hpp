// ImporterMesh: a mesh as a scene importer made it.
#pragma once

#include "godot/classes/mesh.hpp"
#include "godot/classes/resource.hpp"

namespace godot
{
	class ImporterMesh : public Resource
	{
		GDNATIVE_CLASS(ImporterMesh, Resource)

	public:
		ImporterMesh() = default;

		int32_t	get_surface_count() const;
		Array	get_surface_arrays(int32_t p_surface_idx) const;
		Mesh::PrimitiveType	get_surface_primitive_type(int32_t p_surface_idx);
	};
}
