// The renderer cache base: its atlas.
#include "rh_renderer_cache.h"
#include "rh_render_helpers.h"
#include "rh_renderer_property_names.h"

#include "kr_log.h"
#include "kr_message_stream.h"
#include "kr_resources.h"
#include "ge_rectangle_list.h"

namespace Flarewisp
{
	// Fills the cached atlas at most once: a definition already held short-circuits the call, and
	// so does a renderer with its atlas property off, which is why true can also mean that no
	// atlas is needed. Otherwise the list is either built from subdivisions or loaded from a path,
	// and it is stored together with the manager that belongs to it.
	bool	CRendererCacheBase::UpdateAtlas(const CRendererDataBase &renderer, CResourceManager *resourceManager)
	{
		using namespace RendererPropertyIds;
		if (m_AtlasDefinition != nullptr)
			return true;
		const SRendererDeclaration	&declaration = renderer.Declaration();
		if (!declaration.GetPropertyValueB(Module::Atlas, false))
			return true;

		if (declaration.GetPropertyValueI(Module::Atlas_Source, 0) != 0)
		{
			const CInt2		defaultSubdivisions(1, 1);
			const CInt2		subdivisions = *declaration.GetPropertyValueI2(Module::Atlas_SubDiv, &defaultSubdivisions);
			if (subdivisions.x() == 0 && subdivisions.y() == 0)
				return false;
			TRefPtr<CRectangleList>	list = CRectangleList::CreateFromSubdivisions(CUint2(u32(subdivisions.x()), u32(subdivisions.y())));
			ReleaseAtlas();
			if (list != nullptr)
			{
				m_AtlasDefinition = list;
				m_AtlasResourceManager = resourceManager;
			}
			// An empty list only causes the warning. The result depends on the pointer alone, so
			// an empty atlas still returns true and later calls stop at the first check.
			if (m_AtlasDefinition == nullptr || m_AtlasDefinition->Empty())
				CLog::Log(LogLevel_Warning, CRenderHelpersInternals::m_LogClass, "Renderer cache: couldn't create procedural atlas for renderer");
			return m_AtlasDefinition != nullptr;
		}

		const CString	noPath;
		const CString	&path = *declaration.GetPropertyValuePath(Module::Atlas_Definition, &noPath);
		if (path.Empty())
			return false;
		// Stays null without a resource manager, so that case ends in the warning below and
		// returns false.
		TResourcePtr<CRectangleList>	loaded;
		if (resourceManager != nullptr)
		{
			CMessageStream	messages;
			loaded = resourceManager->Load<CRectangleList>(path, false, SResourceLoadControl(false, true), messages);
		}
		// The one load goes to the holder, which hands it back when replaced or at destruction.
		ReleaseAtlas();
		// Read the manager before HandOver, while the local pointer still holds the resource.
		m_AtlasResourceManager = loaded.Manager();
		m_AtlasDefinition = loaded.HandOver();
		if (m_AtlasDefinition != nullptr && !m_AtlasDefinition->Empty())
			return true;
		CLog::Log(LogLevel_Warning, CRenderHelpersInternals::m_LogClass, "Renderer cache: couldn't load required atlas file '%s'", path.Data());
		return m_AtlasDefinition != nullptr;
	}
}
