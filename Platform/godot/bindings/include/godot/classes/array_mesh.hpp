// ArrayMesh: a mesh built from surface arrays.
#pragma once

#include "godot/classes/mesh.hpp"

namespace godot
{
	// Binds the mesh whose surfaces are built at run time: each call adds one surface of a
	// primitive type, its arrays ordered by Mesh::ArrayType.
	class ArrayMesh : public Mesh
	{
		GDNATIVE_CLASS(ArrayMesh, Mesh)

	public:
		ArrayMesh() = default;

		void	add_surface_from_arrays(PrimitiveType p_primitive, const Array &p_arrays,
				const TypedArray<Array> &p_blend_shapes = TypedArray<Array>(), const Dictionary &p_lods = Dictionary(),
				int64_t p_flags = 0);
		void	clear_surfaces();
		void	set_custom_aabb(const AABB &p_aabb);
	};
}
