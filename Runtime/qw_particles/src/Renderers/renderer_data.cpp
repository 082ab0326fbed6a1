// Renderer data objects, their atlases, and the renderer cache base.
#include "ps_renderer_data.h"
#include "ps_particles.h"

#include "ge_rectangle_list.h"
#include "kr_mem.h"
#include "kr_resources.h"

namespace Flarewisp
{
	CRendererDataBase::~CRendererDataBase() = default;

	// Picks the concrete data class from the renderer class id. An id outside the listed cases
	// gives a null reference, so callers must test the result before using it.
	TRefPtr<CRendererDataBase>	CRendererDataBase::Create(u32 rendererClass, const SRendererDeclaration &declaration)
	{
		const SRendererDeclaration	*d = &declaration;
		switch (rendererClass)
		{
		case Renderer_Billboard:	return Mem::New<CRendererDataBillboard>(d);
		case Renderer_Ribbon:		return Mem::New<CRendererDataRibbon>(d);
		case Renderer_Mesh:			return Mem::New<CRendererDataMesh>(d);
		case Renderer_Triangle:		return Mem::New<CRendererDataTriangle>(d);
		case Renderer_Decal:		return Mem::New<CRendererDataDecal>(d);
		case Renderer_Light:		return Mem::New<CRendererDataLight>(d);
		case Renderer_Sound:		return Mem::New<CRendererDataSound>(d);
		default:					return nullptr;
		}
	}

	// Unloads the atlas through the handler registered for rectangle lists, then forgets it.
	// Calling it again is harmless, because both members are null by then.
	void	CRendererAtlasHolder::ReleaseAtlas()
	{
		if (m_AtlasDefinition != nullptr && m_AtlasResourceManager != nullptr)
		{
			IResourceHandler	*handler = m_AtlasResourceManager->Mapper().Map(TResourceRouter<CRectangleList>::ResourceTypeID());
			if (handler != nullptr)
				handler->Unload(m_AtlasResourceManager, TResourceRouter<CRectangleList>::ResourceTypeID(), m_AtlasDefinition.Get());
		}
		// Cleared only after Unload(), which still needs the definition and the manager. This also
		// runs when no handler was found.
		m_AtlasDefinition = nullptr;
		m_AtlasResourceManager = nullptr;
	}

	// Needs streams 0, 11 and 12 together; if only stream 11 is missing, the result is false.
	bool	CRendererDataTriangle::IsUsable() const
	{
		const SRendererDeclaration	&d = Declaration();
		return d.GetStreamId(0) != kInvalidIndex && d.GetStreamId(11) != kInvalidIndex && d.GetStreamId(12) != kInvalidIndex;
	}

	bool	CRendererDataDecal::IsUsable() const
	{
		return Declaration().GetStreamId(0) != kInvalidIndex;
	}

	//----------------------------------------------------------------------------

	IRendererCacheBase::IRendererCacheBase()
	{
		// With statistics off, neither report object is allocated.
		if (!Particles::RendererStatisticsEnabled())
			return;
		m_Stats = Mem::New<SEvolveStatsReport>();
		m_ThreadStats = Mem::New<CMediumTimingStats>();
		// The order matters: Setup() is called only once both allocations are known to have
		// succeeded.
		if (m_Stats == nullptr || m_ThreadStats == nullptr || !m_ThreadStats->Setup())
		{
			// Both or neither: a cache without them simply reports nothing.
			Mem::Delete(m_Stats);
			Mem::Delete(m_ThreadStats);
			// Nulled so that the destructor, which deletes both pointers again, doesn't free them
			// twice.
			m_Stats = nullptr;
			m_ThreadStats = nullptr;
		}
	}

	IRendererCacheBase::~IRendererCacheBase()
	{
		ReleaseAtlas();
		// The buffer is raw memory, so it is freed without running any element destructors.
		if (m_Buffer != nullptr)
			Mem::_RawFree(m_Buffer);
		m_Buffer = nullptr;
		m_BufferCount = 0;
		Mem::Delete(m_Stats);
		Mem::Delete(m_ThreadStats);
		m_Stats = nullptr;
		m_ThreadStats = nullptr;
	}
}
