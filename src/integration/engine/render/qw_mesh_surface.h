// QWMeshSurface: the Godot side that the billboard and ribbon batch drawers
// share: one ArrayMesh drawn by the scene's instance for it, the surface
// description, and the index, attribute and vertex byte arrays in Godot's
// surface layout (format version 2, the strides the rendering server gives
// for the format and the allocated vertex count):
//   index data      allocated index count x index stride (16- or 32-bit
//                   indices); the bytes after the batch's indices are 0;
//   vertex data     positions (three floats at the vertex stride), then, with
//                   normals and tangents, their packed 8 bytes per vertex at
//                   the normal-tangent stride;
//   attribute data  UV (two floats at byte 0) and UV2 (at byte 8) per vertex
//                   at the attribute stride.
// Vertex and index counts are rounded up to multiples of 1024 (the index
// count then up to a multiple of 3): the surface is added anew only when the
// format or a rounded count changes (at the next upload, however many frames
// were abandoned before it); between, each frame updates regions.
//
// Render thread only (set-up under the collector's render-medium lock).
#pragma once

#include "qw_shader_parameters.h"

#include "kr_types.h"
#include "mt_aabb.h"

#include <godot/classes/array_mesh.hpp>
#include <godot/classes/ref.hpp>
#include <godot/variant/aabb.hpp>
#include <godot/variant/dictionary.hpp>
#include <godot/variant/packed_byte_array.hpp>

namespace Flarewisp
{
	class QWScene;
	class QWRendererMaterial;
	struct SRenderContext;

	class QWMeshSurface
	{
	public:
		// Godot's array-format flags and the version field (bits 35-42).
		enum : u64
		{
			FORMAT_VERTEX = 1, FORMAT_NORMAL = 2, FORMAT_TANGENT = 4, FORMAT_TEX_UV = 16, FORMAT_TEX_UV2 = 32, FORMAT_INDEX = 4096,
			FORMAT_VERSION_MASK = 0xFFull << 35, FORMAT_VERSION_2 = 1ull << 35,
		};

		// The Godot flags of the runtime's generated-input bits (1 indices, 2
		// positions, 4 normals, 8 tangents, 16 UV, 32 UV2).
		static u64	format_flags(u64 generatedInputs);
		static u64	versioned(u64 format) { return (format & ~u64(FORMAT_VERSION_MASK)) | FORMAT_VERSION_2; }
		// `count` rounded up to a multiple of `granularity` (0 stays 0).
		static u32	round_up(u32 count, u32 granularity);
		static godot::AABB	to_aabb(const CAABB &bounds);

		QWMeshSurface() = default;
		QWMeshSurface(const QWMeshSurface &) = delete;
		QWMeshSurface	&operator=(const QWMeshSurface &) = delete;

		// A new ArrayMesh, the scene's instance for it with the mesh as base,
		// the material's instance settings, and the description's fixed keys.
		void	setup(QWScene *scene, const QWRendererMaterial *material);
		// The material's entry of the description (after a late record).
		void	set_material(const QWRendererMaterial *material);
		// Rounds the counts and, when the format or a rounded count changed,
		// takes the strides and resizes the three arrays (the rebuild flag
		// tells, until an upload adds the surface); true when it resized.
		bool	size(u64 format, u32 vertexCount, u32 indexCount);
		// The index bytes after the batch's indices set to 0.
		void	zero_index_tail();
		// The surface added anew (rebuild) or its regions updated: index, then
		// vertex, then attribute, each only when asked.
		void	upload(const godot::AABB &box, bool indices, bool vertices, bool attributes);
		// The mesh's custom AABB, when it changed (Godot updates the instance's
		// culling box at each call).
		void	set_custom_aabb(const godot::AABB &box);
		// The scene's instance attached to the context's scenario and marked drawn.
		void	attach(QWScene *scene, const SRenderContext &ctx) const;
		// Frees the scene's instance of the mesh.
		void	release(QWScene *scene);

		godot::RID	mesh_rid() const { return mesh.is_valid() ? mesh->get_rid() : godot::RID(); }
		u32			position_block_bytes() const { return allocated_vertex_count * vertex_stride; }

		u32		granularity = 1024;
		u32		total_particle_count = 0;
		u32		total_index_count = 0;
		u32		total_vertex_count = 0;
		u32		allocated_index_count = 0;
		u32		allocated_vertex_count = 0;
		u64		format = 0;
		u32		index_stride = 0;
		u32		attribute_stride = 0;
		u32		vertex_stride = 0;
		u32		normal_tangent_stride = 0;
		u32		vertex_and_normal_tangent_stride = 0;
		bool	indices32 = false;
		bool	rebuild = false;

		bool			has_custom_aabb = false;
		godot::AABB		custom_aabb;
		// What the drawer has given its material.
		QWShaderParameters	parameters;

		godot::Ref<godot::ArrayMesh>	mesh;
		godot::Dictionary				description;
		godot::PackedByteArray			index_data;
		godot::PackedByteArray			attribute_data;
		godot::PackedByteArray			vertex_data;
	};
}
