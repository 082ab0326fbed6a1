// QWMeshBucket: one MultiMesh of a mesh batch, drawing the particles of one
// of the runtime's (level of detail, mesh) buckets with the Godot mesh that
// bucket names (QWRendererMaterial::bucket_mesh), through the scene's
// instance for it.
//
// The runtime orders a batch's transforms bucket by bucket; a bucket draws
// its slice [first, first + count) of them. Its MultiMesh is allocated with
// room for half as many more instances (count + count / 2 + 8), only when
// the slice outgrows it or falls below a quarter of it: Godot frees and
// makes a MultiMesh's buffer anew whenever its instance count changes, and
// particle counts change nearly every frame. Its visible count is the
// slice's. The shader finds a particle's fields in the batch's simulation
// data at INSTANCE_ID plus the instance parameter "in_instance_offset", the
// slice's first. The custom AABB, the visible count and the offset are sent
// only when they change.
//
// Render thread only (set-up under the collector's render-medium lock).
#pragma once

#include "kr_types.h"
#include "mt_matrix.h"

#include <godot/classes/mesh.hpp>
#include <godot/classes/ref.hpp>
#include <godot/variant/aabb.hpp>
#include <godot/variant/packed_byte_array.hpp>
#include <godot/variant/rid.hpp>
#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	class QWScene;
	class QWRendererMaterial;

	class QWMeshBucket
	{
	public:
		// Godot counts a MultiMesh's instances in 32 signed bits.
		static constexpr u32	kMaxInstances = 0x7FFFFFFFu;

		// A new MultiMesh and the scene's instance for it, with the MultiMesh
		// as its base; the material's instance settings on it and its mesh
		// set when there are (`mesh` may be null: it then draws nothing).
		void	create(QWScene *scene, const QWRendererMaterial *material, const godot::Ref<godot::Mesh> &mesh);
		// Frees the scene's instance and the MultiMesh.
		void	release(QWScene *scene);

		// This frame's slice of the batch's transforms: the instance bytes
		// sized, the MultiMesh allocated and its visible count set as the
		// header says. False for a slice Godot cannot count.
		bool	size(u32 first, u32 count);
		// The slice's transforms from the batch's staging, in Godot's layout.
		void	write(const CFloat4x4 *staging);
		// Uploads the slice, with the box Godot culls it by, and attaches the
		// instance to the frame's scenario; nothing for an empty slice.
		void	emit(QWScene *scene, const godot::RID &scenario, const godot::AABB &box);

		godot::RID				m_MultiMesh;
		u32						m_First = 0;
		u32						m_Count = 0;
		u32						m_Allocated = 0;			// the MultiMesh's instance count
		s64						m_Visible = -1;			// the visible count last set (-1: none)
		s64						m_SentOffset = 0;		// "in_instance_offset" as set (the shader's default 0)
		godot::StringName		m_OffsetName;			// its name, made once by create
		bool					m_HasBox = false;
		godot::AABB				m_Box;					// the custom AABB last set
		godot::PackedByteArray	m_Data;					// the slice's instances, 48 bytes each
	};
}
