// CRendererCacheBase: the render side's companion of one compiled renderer,
// which the host's renderer cache derives from (it builds the billboarding
// flags). The frame collector creates one per renderer of an enabled kind,
// builds its flags, and loads the atlas of billboard, ribbon, mesh and decal
// renderers (UpdateAtlas, LoadAtlasIFN); draw requests and frames hold
// references to it.
//
// LoadAtlasIFN (renderer, resource manager):
//  - an atlas already held, or "Atlas" false (the default): true;
//  - "Atlas.Source" non-zero, a procedural atlas of "Atlas.SubDiv" (two
//    integers, default 1, 1) columns and rows over the unit square: (0, 0)
//    is false, silently; otherwise the held atlas is handed back and the new
//    list held with the manager; no list (a zero count, no memory) or an
//    empty one logs the WARN "Renderer cache: couldn't create procedural
//    atlas for renderer"; the result is whether a list is held;
//  - else the file "Atlas.Definition": an empty path is false, silently;
//    otherwise it is loaded through the manager (rectangle lists, kept empty
//    when the file cannot be read), replacing the held atlas; a list without
//    rectangles logs the WARN "Renderer cache: couldn't load required atlas
//    file '<path>'"; the result is whether a list is held (an empty one
//    counts). Each load is handed back once: when replaced, or when the
//    cache goes.
//
// ComputeBounds (renderer, page range): the box of the range's particles as
// the renderer draws them, from the positions (slot 0) and, when bound, the
// enabled flags (slot 2), through the simulation's bounds kernels:
//   billboard  modes 0, 1: radius sqrt(2) |size| (slot 1), or with 2D sizes
//              ("General.EnableSize2D") the length of the float2 size (slot 7);
//              mode 2: the quad along the axis (slot 4); modes 3, 4: the
//              spheroid or capsule along the axis; the size being slot 1, or
//              the first float of slot 7 with 2D sizes; mode 5: the quad in
//              the plane across the normal axis (slot 5), of size slot 1 or of
//              the float2 size slot 7. The mode is "General.BillboardingMode"
//              when it is 1 to 5, else 0;
//   ribbon     radius sqrt(2) |size| (slot 1);
//   mesh       the local box of the mesh, scaled (slot 1, float3), rotated
//              (slot 14) and moved: with "MeshAtlas" the box of each
//              particle's mesh (slot 13) in m_SubMeshBounds, else m_MeshBounds;
//   triangle   the three vertices (slots 0, 11 and 12);
//   decal      the box (-1, -1, -1)..(1, 1, 1), scaled and rotated as meshes;
//   light      radius |"LightAttenuation.Range"| (an additional input);
//   sound      radius |"SoundAttenuation.Range"|;
//   other      the empty box (minimum 3.4028235e38, maximum -3.4028235e38).
// A stream whose stride is neither 0 nor its element size or more reads as
// absent. Each kind runs in the profiler scope "CRendererCacheBase::
// ComputeBounds (<Kind>)". It runs on worker threads, several pages at once,
// and writes nothing.
#pragma once

#include "ps_renderer_data.h"

#include "kr_containers_array.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CRendererCacheBase : public IRendererCacheBase
	{
	public:
		CRendererCacheBase() = default;
		~CRendererCacheBase() override = default;

		// The host's: the billboarding flags (and a mesh's submesh counts).
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &renderer) override = 0;
		// LoadAtlasIFN; a derived cache extends it (calling this first).
		bool	UpdateAtlas(const CRendererDataBase &renderer, CResourceManager *resourceManager) override;
		CAABB	ComputeBounds(const CRendererDataBase &renderer, const CParticlePageView &range) override;

		bool	LoadAtlasIFN(const CRendererDataBase &renderer, CResourceManager *resourceManager) { return UpdateAtlas(renderer, resourceManager); }

		// Local boxes of the meshes, by mesh id, and of the renderer's one mesh;
		// the derived cache fills them (zero boxes until it does).
		TArray<CAABB>	m_SubMeshBounds;
		CAABB			m_MeshBounds;
	};
}
