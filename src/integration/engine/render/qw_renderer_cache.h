// QWRendererCache: the integration's cache of one runtime renderer. The frame
// collector creates one per billboard, ribbon and mesh renderer (through
// QWFrameCollector::create_renderer_cache) and then builds its billboarding
// flags and loads its atlas.
//
// Billboarding flags (m_Flags; the first byte is bits 0-7, the second 8-15),
// from the renderer and its QWRendererMaterial:
//   bit 0   alpha blended (blend mode ALPHA or PREMUL_ALPHA)
//   bit 1   always cleared
//   bit 2   texture coordinates, always
//   bits 3, 4, 5   flip U, flip V, rotate texture (by renderer kind:
//           billboards "FlipUVs" means flip V only, then the
//           "BasicTransformUVs." flips and rotation add theirs; ribbons take
//           "TextureUVs." or "BasicTransformUVs."; triangles the
//           "BasicTransformUVs." ones)
//   bit 6   second texture coordinates (atlas blending, soft or motion vectors)
//   bit 7   kept as it was
//   bit 8   correct deformation (ribbons: "CorrectDeformation")
//   bits 9, 10   normals and tangents, both together for a lit material
// A mesh renderer whose material holds a Godot mesh gets the submesh counts
// and mesh boxes of its file (QWRendererMaterial::mesh_level_count): {N}
// with "MeshAtlas" (N meshes in the file), N levels of {1} with "MeshLOD",
// else {1}; m_SubMeshBounds the box of each mesh, m_MeshBounds the file's.
//
// The atlas buffer, read by the shaders as "in_tex_atlas_rects": the 32-bit
// rectangle count N, then N rectangles of four floats, in the atlas's order
// (16 N + 4 bytes). It is written once, when the atlas is loaded.
//
// Flags and atlas are built on the thread that creates render mediums. That
// is not Godot's render thread, the only one on which its RenderingDevice
// takes a texture: UpdateAtlas keeps the atlas's bytes, and the render
// thread's first AtlasBuffer() after it (the draw steps, before a material
// takes the buffer) uploads them; a buffer the device does not make, map or
// update leaves them to the next. The kept bytes have a lock of their own,
// taken only while they wait; the flags have none.
#pragma once

#include "core/qw_buffer.h"

#include "rh_renderer_cache.h"
#include "kr_containers_array.h"
#include "kr_locks.h"

#include <atomic>

namespace Flarewisp
{
	class QWRendererMaterial;

	class QWRendererCache : public CRendererCacheBase
	{
	public:
		QWRendererCache() = default;
		~QWRendererCache() override;

		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &renderer) override { BuildBillboardingFlags(&renderer); }
		// The base's atlas loading, then its rectangles kept for the render thread.
		bool	UpdateAtlas(const CRendererDataBase &renderer, CResourceManager *resourceManager) override;

		// The flags (see the header); a null renderer is reported and changes nothing.
		void	BuildBillboardingFlags(const CRendererDataBase *renderer);
		// Render thread: the atlas buffer, the rectangles of the last
		// UpdateAtlas uploaded into it first.
		const QWBuffer	&AtlasBuffer() const;
		// Render thread: a new reference to the atlas buffer's texture, or none before an atlas.
		godot::Ref<godot::Texture2DRD>	AtlasRectsTexture() const { return AtlasBuffer().get_srv(); }

	private:
		void	_TakeMeshes(const QWRendererMaterial &material);

		mutable QWBuffer			m_AtlasBuffer;
		mutable CCriticalSection	m_AtlasLock;		// the kept bytes
		mutable TArray<u8>			m_AtlasBytes;		// not yet uploaded
		mutable std::atomic<bool>	m_AtlasPending{ false };	// bytes wait; written under the lock
	};
}
