// A Godot ArrayMesh of the box [-1, 1]^3 in two triangle surfaces, as Godot
// winds them (front faces clockwise seen from outside): the first indexed,
// its four faces x and y with their normals, UVs (u, v) = ((a + 1) / 4,
// (b + 1) / 4) of the face's two other coordinates a, b, and the colour red;
// the second without an index array, its two faces z with their normals and
// the colour green, without UVs. Shared by the tests that sample Godot
// meshes.
#pragma once

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/mesh.hpp>
#include <godot/variant/color.hpp>
#include <godot/variant/packed_color_array.hpp>
#include <godot/variant/packed_int32_array.hpp>
#include <godot/variant/packed_vector2_array.hpp>
#include <godot/variant/packed_vector3_array.hpp>

namespace QwGodotTest
{
	// The face of axis `axis` on side `side` (+1 or -1) into the arrays: four
	// corners, and its two triangles clockwise seen from outside (as indices,
	// or as the corners repeated when `indices` is null).
	inline void	AppendBoxFace(int axis, float side, const godot::Color &colour, bool uvs, godot::PackedVector3Array &positions, godot::PackedVector3Array &normals,
							  godot::PackedVector2Array &texcoords, godot::PackedColorArray &colours, godot::PackedInt32Array *indices)
	{
		// u x v = the outward normal, so (a, b, c, d) runs counter-clockwise seen from outside.
		const int	ua = (axis + 1) % 3, va = (axis + 2) % 3;
		godot::Vector3	corners[4];
		const float	signs[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
		for (int c = 0; c < 4; ++c)
		{
			float	p[3];
			p[axis] = side;
			p[ua] = signs[c][0] * side;
			p[va] = signs[c][1];
			corners[c] = godot::Vector3(p[0], p[1], p[2]);
		}
		float	n[3] = { 0, 0, 0 };
		n[axis] = side;
		const int	clockwise[6] = { 0, 2, 1, 0, 3, 2 };
		const int	first = int(positions.size());
		auto	add = [&](int c)
		{
			positions.push_back(corners[c]);
			normals.push_back(godot::Vector3(n[0], n[1], n[2]));
			const float	p[3] = { corners[c].x, corners[c].y, corners[c].z };
			if (uvs)
				texcoords.push_back(godot::Vector2((p[ua] + 1.0f) / 4.0f, (p[va] + 1.0f) / 4.0f));
			colours.push_back(colour);
		};
		if (indices != nullptr)
		{
			for (int c = 0; c < 4; ++c)
				add(c);
			for (int i : clockwise)
				indices->push_back(first + i);
		}
		else
		{
			for (int i : clockwise)
				add(i);
		}
	}

	inline godot::Ref<godot::ArrayMesh>	TwoSurfaceBox()
	{
		godot::Ref<godot::ArrayMesh>	mesh;
		mesh.instantiate();
		for (int surface = 0; surface < 2; ++surface)
		{
			godot::PackedVector3Array	positions, normals;
			godot::PackedVector2Array	texcoords;
			godot::PackedColorArray		colours;
			godot::PackedInt32Array		indices;
			const bool					indexed = surface == 0;
			const godot::Color			colour = indexed ? godot::Color(1, 0, 0, 1) : godot::Color(0, 1, 0, 1);
			for (int axis = indexed ? 0 : 2; axis < (indexed ? 2 : 3); ++axis)
				for (float side : { 1.0f, -1.0f })
					AppendBoxFace(axis, side, colour, indexed, positions, normals, texcoords, colours, indexed ? &indices : nullptr);
			godot::Array	arrays;
			arrays.resize(godot::Mesh::ARRAY_MAX);
			arrays[godot::Mesh::ARRAY_VERTEX] = positions;
			arrays[godot::Mesh::ARRAY_NORMAL] = normals;
			arrays[godot::Mesh::ARRAY_COLOR] = colours;
			if (indexed)
			{
				arrays[godot::Mesh::ARRAY_TEX_UV] = texcoords;
				arrays[godot::Mesh::ARRAY_INDEX] = indices;
			}
			mesh->add_surface_from_arrays(godot::Mesh::PRIMITIVE_TRIANGLES, arrays);
		}
		return mesh;
	}
}
