// Renderer data: what the render side walks for each renderer of a layer.
// The layer descriptor creates one object per renderer declaration, in class
// order (billboard, ribbon, mesh, triangle, decal, light, sound), and holds
// one reference each. An object points to its declaration inside the
// descriptor (not owned: the descriptor rebuilds both together) and reads
// inputs and properties through the declaration's look-ups.
//
// - The shared slot is for render-side users (null at construction, released
//   at destruction); what they keep there is theirs.
// - Billboards, decals and triangles hold their atlas and the resource
//   manager that loaded it (both filled by the render side). Destruction
//   hands the atlas back to the manager's rectangle-list handler when the
//   manager is known, then drops the reference.
//
// IRendererCacheBase is the base of the per-renderer caches that render
// integrations attach (m_RendererCache).
#pragma once

#include "ps_renderer_declaration.h"
#include "ps_stats.h"

#include "kr_refcounter.h"
#include "kr_locks.h"
#include "ge_rectangle_list.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CResourceManager;

	// The atlas of billboard, decal and triangle renderers.
	class CRendererAtlasHolder
	{
	public:
		CRendererAtlasHolder() = default;
		~CRendererAtlasHolder() { ReleaseAtlas(); }
		CRendererAtlasHolder(const CRendererAtlasHolder &) = delete;
		CRendererAtlasHolder	&operator=(const CRendererAtlasHolder &) = delete;

		// Unloads through the manager's rectangle-list handler when a manager is
		// known, then drops the reference and forgets the manager.
		void	ReleaseAtlas();

		TRefPtr<CRectangleList>		m_AtlasDefinition;
		CResourceManager			*m_AtlasResourceManager = nullptr;
	};

	class CRendererDataBase;
	struct CParticlePageView;

	// The render side's cache of one renderer (the render helpers'
	// CRendererCacheBase implements it):
	// - UpdateThread_BuildBillboardingFlags fills m_Flags (and, for meshes,
	//   m_SubMeshCounts) from the renderer and its material;
	// - UpdateAtlas loads the renderer's atlas unless one is held (through the
	//   atlas holder, one load and one unload per atlas); false when it needs
	//   one and none could be had;
	// - ComputeBounds gives the drawn box of the range's particles, through the
	//   bounds kernel of the renderer's kind (ps_bounds.h); it runs on worker
	//   threads, several at once, and writes nothing.
	// m_Renderable is 1 from construction: render mediums skip a cache where it
	// is 0. m_Flags is 1 until the flags are built. With the particles
	// library's renderer statistics on at construction, the cache has a
	// statistics record (m_Stats, the sum the medium's statistics add) and a
	// per-thread collector of 256 slots its CPU work writes (m_ThreadStats);
	// otherwise, or when either could not be allocated, both are null. The
	// record is read and written under m_Lock. Destruction frees m_Buffer and
	// both statistics and hands the atlas back.
	class IRendererCacheBase : public CRefCountedObject, public CRendererAtlasHolder
	{
	public:
		IRendererCacheBase();
		~IRendererCacheBase() override;

		virtual void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &renderer) = 0;
		virtual bool	UpdateAtlas(const CRendererDataBase &renderer, CResourceManager *resourceManager) = 0;
		// The drawn box of the range's particles for `renderer`.
		virtual CAABB	ComputeBounds(const CRendererDataBase &renderer, const CParticlePageView &range) = 0;

		u16					m_Flags = 1;
		u8					m_Dirty = 0;
		u8					m_Renderable = 1;
		void				*m_Buffer = nullptr;		// freed at destruction (Mem::_RawFree)
		u32					m_BufferCount = 0;
		CCriticalSection	m_Lock;
		TArray<u32>			m_SubMeshCounts;			// per level of detail of the mesh: its submeshes
		SEvolveStatsReport	*m_Stats = nullptr;
		CMediumTimingStats	*m_ThreadStats = nullptr;
	};

	class CRendererDataBase : public CRefCountedObject
	{
	public:
		CRendererDataBase(u32 rendererClass, const SRendererDeclaration *declaration)
		:	m_RendererClass(rendererClass), m_Declaration(declaration) {}
		~CRendererDataBase() override;

		// A new renderer data object of that class over the declaration; null
		// for a class above 6 or when out of memory.
		static TRefPtr<CRendererDataBase>	Create(u32 rendererClass, const SRendererDeclaration &declaration);

		u32		RendererClass() const { return m_RendererClass; }
		const SRendererDeclaration	&Declaration() const { return *m_Declaration; }

		u32								m_RendererClass;
		TRefPtr<CRefCountedObject>		m_Shared;
		const SRendererDeclaration		*m_Declaration;
		TRefPtr<IRendererCacheBase>		m_RendererCache;		// the render side's, null until it attaches one
	};

	typedef TRefPtr<CRendererDataBase>	PRendererDataBase;

	class CRendererDataBillboard : public CRendererDataBase, public CRendererAtlasHolder
	{
	public:
		explicit CRendererDataBillboard(const SRendererDeclaration *declaration) : CRendererDataBase(Renderer_Billboard, declaration) {}
	};

	class CRendererDataRibbon : public CRendererDataBase
	{
	public:
		explicit CRendererDataRibbon(const SRendererDeclaration *declaration) : CRendererDataBase(Renderer_Ribbon, declaration) {}
	};

	class CRendererDataMesh : public CRendererDataBase
	{
	public:
		explicit CRendererDataMesh(const SRendererDeclaration *declaration) : CRendererDataBase(Renderer_Mesh, declaration) {}
	};

	class CRendererDataTriangle : public CRendererDataBase, public CRendererAtlasHolder
	{
	public:
		explicit CRendererDataTriangle(const SRendererDeclaration *declaration) : CRendererDataBase(Renderer_Triangle, declaration) {}
		// Slots 0, 11 and 12 (the three vertex positions) all bound.
		bool	IsUsable() const;
	};

	class CRendererDataDecal : public CRendererDataBase, public CRendererAtlasHolder
	{
	public:
		explicit CRendererDataDecal(const SRendererDeclaration *declaration) : CRendererDataBase(Renderer_Decal, declaration) {}
		// Slot 0 (the position) bound.
		bool	IsUsable() const;
	};

	class CRendererDataLight : public CRendererDataBase
	{
	public:
		explicit CRendererDataLight(const SRendererDeclaration *declaration) : CRendererDataBase(Renderer_Light, declaration) {}
	};

	class CRendererDataSound : public CRendererDataBase
	{
	public:
		explicit CRendererDataSound(const SRendererDeclaration *declaration) : CRendererDataBase(Renderer_Sound, declaration) {}
	};

	//----------------------------------------------------------------------------

}
