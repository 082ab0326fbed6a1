// Mesh: surfaces of arrays, each with a material.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	// Binds the base of the mesh classes: surfaces are numbered from 0 to get_surface_count() - 1,
	// and their arrays are read by ArrayType.
	class Material;

	class Mesh : public Resource
	{
		GDNATIVE_CLASS(Mesh, Resource)

	public:
		enum PrimitiveType
		{
			PRIMITIVE_POINTS = 0,
			PRIMITIVE_LINES = 1,
			PRIMITIVE_LINE_STRIP = 2,
			PRIMITIVE_TRIANGLES = 3,
			PRIMITIVE_TRIANGLE_STRIP = 4,
		};
		// Indexes into the array of one surface: positions are at 0, vertex indices at 12.
		enum ArrayType
		{
			ARRAY_VERTEX = 0,
			ARRAY_NORMAL = 1,
			ARRAY_TANGENT = 2,
			ARRAY_COLOR = 3,
			ARRAY_TEX_UV = 4,
			ARRAY_TEX_UV2 = 5,
			ARRAY_CUSTOM0 = 6,
			ARRAY_CUSTOM1 = 7,
			ARRAY_CUSTOM2 = 8,
			ARRAY_CUSTOM3 = 9,
			ARRAY_BONES = 10,
			ARRAY_WEIGHTS = 11,
			ARRAY_INDEX = 12,
			// The length of a surface's array, 13 entries, with unused ones left null.
			ARRAY_MAX = 13,
		};

		Mesh() = default;

		int32_t	get_surface_count() const;
		Array	surface_get_arrays(int32_t p_surf_idx) const;
		void	surface_set_material(int32_t p_surf_idx, const Ref<Material> &p_material);
	};
}
