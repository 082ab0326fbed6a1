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
// integrations attach (m_RendererCache): the three operations are theirs to
// provide.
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

	// The render side's cache of one renderer. Its bounds operation picks the
	// bounds kernel of its renderer kind (ps_bounds.h); m_Stats is the report
	// its CPU work writes (timing entries 30 to 32), under m_Lock.
	class IRendererCacheBase : public CRefCountedObject, public CRendererAtlasHolder
	{
	public:
		IRendererCacheBase();
		~IRendererCacheBase() override;

		virtual void	UpdateThread_BuildBillboardingFlags() = 0;
		virtual void	UpdateAtlas() = 0;
		// The drawn box of the range's particles for `renderer`.
		virtual CAABB	ComputeBounds(const CRendererDataBase &renderer, const CParticlePageView &range) = 0;

		u16					m_Flags = 1;
		u8					m_Dirty = 0;
		void				*m_Buffer = nullptr;		// freed at destruction (Mem::_RawFree)
		u32					m_BufferCount = 0;
		CCriticalSection	m_Lock;
		SEvolveStatsReport	m_Stats;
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
